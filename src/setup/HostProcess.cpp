#include "setup/HostProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        if (file.open(QIODevice::ReadOnly) && file.read(64).trimmed() == comm)
            return true;
        const QString exe = QFileInfo(proc.filePath(entry) + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty() && QFileInfo(exe).fileName() == name)
            return true;
    }
    return false;
}
