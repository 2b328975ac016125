#include "core/PrivateFiles.h"

#include <QDir>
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

std::optional<QString> PrivateFiles::narrowOnce(const QStringList &folders, const QString &marker)
{
    const QByteArray markerPath = QFile::encodeName(marker);
    if (::access(markerPath.constData(), F_OK) == 0)
        return std::nullopt;
    if (!exists(QFileInfo(marker).path()))
        return std::nullopt;
    for (const QString &folder : folders) {
        const QByteArray native = QFile::encodeName(folder);
        struct stat info;
        if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) == 0)
            continue;
        if (::chmod(native.constData(), info.st_mode & 07700) != 0)
            return folder + QStringLiteral(": ") + qt_error_string(errno);
    }
    const int fd = ::open(markerPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, fileMode);
    if (fd < 0)
        return marker + QStringLiteral(": ") + qt_error_string(errno);
    ::close(fd);
    return std::nullopt;
}
