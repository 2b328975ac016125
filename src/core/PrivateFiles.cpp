#include "core/PrivateFiles.h"

#include "core/SafeSave.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

bool PrivateFiles::makeFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = folder; !exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (at == QLatin1String("/"))
            break;
    }
    for (const QString &at : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(at).constData(), folderMode) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(folder).isDir();
}

namespace {

// Takes group and other access off a file or folder, never through a link.
bool narrow(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0)
        return true;
    return ::fchmodat(AT_FDCWD, native.constData(), info.st_mode & 07700, 0) == 0;
}

// When the folder came into being, if the file system keeps it.
std::optional<qint64> bornAt(const QByteArray &path)
{
    struct statx info;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0
        || !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return qint64(info.stx_btime.tv_sec);
}

} // namespace

std::optional<QString> PrivateFiles::narrowOnce(const QStringList &folders, const QString &marker)
{
    if (!exists(QFileInfo(marker).path()))
        return std::nullopt;
    const QByteArray markerPath = QFile::encodeName(marker);
    // The marker lists the folders already narrowed, one a line. An empty one, from before it listed them, stands
    // for every folder that was there when it was made.
    struct stat markerInfo;
    const bool hadMarker = ::stat(markerPath.constData(), &markerInfo) == 0;
    QFile file(marker);
    const QByteArray listed = hadMarker && file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
    file.close();
    const QStringList done = QString::fromUtf8(listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QByteArray record;
    for (const QString &folder : folders) {
        if (done.contains(folder))
            continue;
        const QByteArray native = QFile::encodeName(folder);
        struct stat info;
        if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue; // narrowed by the first start that finds it
        if (hadMarker && done.isEmpty()) {
            const std::optional<qint64> born = bornAt(native);
            if (!born || *born <= qint64(markerInfo.st_mtime))
                continue;
        }
        // Once: a user who opens the folder again later is not overruled.
        if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), info.st_mode & 07700) != 0)
            return folder + QStringLiteral(": ") + qt_error_string(errno);
        record += folder.toUtf8() + '\n';
    }
    if (record.isEmpty())
        return std::nullopt;
    if (hadMarker && done.isEmpty()) {
        // An old marker: what it stood for is written out before the first new line.
        for (const QString &folder : folders) {
            if (!record.contains(folder.toUtf8() + '\n') && exists(folder))
                record.prepend(folder.toUtf8() + '\n');
        }
    }
    // Whole or not at all: an empty marker would stand for the old kind.
    struct stat link;
    if (::lstat(markerPath.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return marker + QStringLiteral(": ") + qt_error_string(ELOOP);
    const QByteArray kept = done.isEmpty() || listed.endsWith('\n') ? listed : listed + '\n';
    if (const std::optional<QString> failure = SafeSave::write(marker, (done.isEmpty() ? QByteArray() : kept) + record))
        return marker + QStringLiteral(": ") + *failure;
    return std::nullopt;
}

std::optional<QString> PrivateFiles::narrowWhatIsMade(const QString &folder, const std::function<void()> &make)
{
    // What is there before: the outermost missing folder on the way, or else the folder's own entries.
    QString top;
    for (QString at = QDir::cleanPath(QDir(folder).absolutePath()); !exists(at) && at != QLatin1String("/");
         at = QFileInfo(at).path())
        top = at;
    const QStringList before = top.isEmpty()
        ? QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        : QStringList();
    make();
    QStringList made;
    if (!top.isEmpty()) {
        made.append(top);
    } else {
        for (const QString &name :
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!before.contains(name))
                made.append(QDir(folder).filePath(name));
        }
    }
    for (const QString &path : std::as_const(made)) {
        if (!narrow(path))
            return path + QStringLiteral(": ") + qt_error_string(errno);
        if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
            continue;
        QDirIterator below(
            path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString at = below.next();
            if (!narrow(at))
                return at + QStringLiteral(": ") + qt_error_string(errno);
        }
    }
    return std::nullopt;
}
