#include "core/SafeSave.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> SafeSave::write(
    const QString &path, const QByteArray &bytes, Access access, const std::function<bool()> &stillWanted)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (access != Access::asBefore) {
        const mode_t mode = access == Access::ownerRun ? PrivateFiles::folderMode : PrivateFiles::fileMode;
        if (::fchmod(file.handle(), mode) != 0) {
            const QString failure = qt_error_string(errno);
            file.cancelWriting();
            return failure;
        }
    }
    // QSaveFile commits after a short write and after a failed flush alike, and then names no reason ("Unknown
    // error"): the bytes go straight to the descriptor, each step is checked here with the system's own reason,
    // and the old file stays unless all went well.
    const int fd = file.handle();
    std::optional<QString> failure;
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = (n < 0 ? qt_error_string(errno) : QStringLiteral("nothing more could be written"))
                + QStringLiteral(" (after %1 of %2 bytes)").arg(written).arg(bytes.size());
            break;
        }
        written += n;
    }
    if (!failure && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        // Some file systems report a full disk only when the data reaches it.
        failure = qt_error_string(errno);
    } else if (!failure && stillWanted && !stillWanted()) {
        failure = QStringLiteral("not saved: no longer wanted");
    }
    if (failure) {
        file.cancelWriting();
        return failure;
    }
    errno = 0;
    if (!file.commit())
        return errno != 0 ? qt_error_string(errno) : file.errorString();
    return std::nullopt;
}

namespace {

// Six ASCII letters as QSaveFile's random names have them: upper and lower case mixed, and not a capitalised word.
bool randomSuffix(const QByteArray &suffix)
{
    if (suffix.size() != 6)
        return false;
    int upper = 0;
    for (const char c : suffix) {
        const bool isUpper = c >= 'A' && c <= 'Z';
        if (!isUpper && !(c >= 'a' && c <= 'z'))
            return false;
        upper += isUpper ? 1 : 0;
    }
    const bool capitalised = upper == 1 && suffix.at(0) >= 'A' && suffix.at(0) <= 'Z';
    return upper > 0 && upper < suffix.size() && !capitalised;
}

} // namespace

void SafeSave::removeLeftovers(const QString &home, const QStringList &targets, double now, double minAge)
{
    const QString inside = QDir::cleanPath(QDir(home).absolutePath()) + QLatin1Char('/');
    QHash<QString, QStringList> byFolder;
    for (const QString &target : targets) {
        const QFileInfo info(QDir::cleanPath(QDir(target).absolutePath()));
        if ((info.absolutePath() + QLatin1Char('/')).startsWith(inside))
            byFolder[info.absolutePath()].append(info.fileName());
    }
    for (auto folder = byFolder.cbegin(); folder != byFolder.cend(); ++folder) {
        DIR *dir = ::opendir(QFile::encodeName(folder.key()).constData());
        if (!dir)
            continue;
        QList<QByteArray> leftovers;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            const qsizetype dot = name.size() - 7;
            if (dot < 1 || name.at(dot) != '.' || !folder->contains(QFile::decodeName(name.left(dot)))
                || !randomSuffix(name.mid(dot + 1)))
                continue;
            leftovers.append(QFile::encodeName(folder.key()) + '/' + name);
        }
        ::closedir(dir);
        for (const QByteArray &path : std::as_const(leftovers)) {
            struct stat info;
            // A save in progress, in this program or another run of it, is younger than a save can take.
            if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1
                && info.st_uid == ::getuid() && double(info.st_mtime) <= now - minAge)
                ::unlink(path.constData());
        }
    }
}
