#include "setup/HostProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The process has exited and only waits to be reaped (state Z, or X while it goes).
bool ended(const QString &folder)
{
    QFile stat(folder + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(4096);
    // The state follows the command name, which may itself hold parentheses.
    const qsizetype paren = line.lastIndexOf(')');
    if (paren < 0 || paren + 2 >= line.size())
        return true;
    const char state = line.at(paren + 2);
    return state == 'Z' || state == 'X';
}

}

bool HostProcess::running(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QByteArray wanted = name.toUtf8();
    const QByteArray comm = wanted.left(15);
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file(proc.filePath(entry) + QStringLiteral("/comm"));
        const bool named = file.open(QIODevice::ReadOnly) && file.read(64).trimmed() == comm;
        if (!named) {
            const QString exe = QFileInfo(proc.filePath(entry) + QStringLiteral("/exe")).symLinkTarget();
            if (exe.isEmpty() || QFileInfo(exe).fileName() != name)
                continue;
        }
        // A host that quit but whose parent has not collected it yet is no longer running.
        if (!ended(proc.filePath(entry)))
            return true;
    }
    return false;
}
