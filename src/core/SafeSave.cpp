#include "core/SafeSave.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A save's temporary file is named ".<file>" + this + six letters or digits: a name no user and no other program
// gives a file, so that a start can tell a killed save's leftover from everything else beside it.
constexpr char tempMark[] = ".mellowin-save-";
constexpr int randomLength = 6;

bool isTempOf(const QByteArray &name, const QByteArray &target)
{
    const QByteArray prefix = '.' + target + tempMark;
    if (name.size() != prefix.size() + randomLength || !name.startsWith(prefix))
        return false;
    for (const char c : name.mid(prefix.size())) {
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// Where a link at `path` leads, through every link on the way, so that a save replaces the file the user linked
// and leaves the link.
QString finalPath(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

} // namespace

std::optional<QString> SafeSave::write(
    const QString &path, const QByteArray &bytes, Access access, const std::function<bool()> &stillWanted)
{
    const QString target = finalPath(path);
    const QFileInfo targetInfo(target);
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
    const QByteArray native = QFile::encodeName(targetInfo.absoluteFilePath());
    struct stat old;
    const bool existed = ::stat(native.constData(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode))
        return qt_error_string(EISDIR);
    if (existed && ::access(native.constData(), W_OK) != 0)
        return qt_error_string(errno);

    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray prefix = folder + "/." + QFile::encodeName(targetInfo.fileName()) + tempMark;
    // Another program's new file gets the usual bits less the umask; anything else is private until set.
    const mode_t first = access == Access::asBefore && !existed ? 0666 : PrivateFiles::fileMode;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix;
        for (int i = 0; i < randomLength; ++i)
            temp += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        do {
            fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, first);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            return qt_error_string(errno);
    }
    if (fd < 0)
        return qt_error_string(EEXIST);

    // The old file stays: the temporary file goes.
    const auto fail = [&](const QString &why) -> std::optional<QString> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        return why;
    };
    const int mode = access == Access::ownerRun ? int(PrivateFiles::folderMode)
        : access == Access::owner               ? int(PrivateFiles::fileMode)
        : existed                               ? int(old.st_mode & 07777)
                                                : -1;
    if (mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0)
        return fail(qt_error_string(errno));
    // Each step is checked with the system's own reason, and the old file stays unless all went well.
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            return fail((n < 0 ? qt_error_string(errno) : QStringLiteral("nothing more could be written"))
                + QStringLiteral(" (after %1 of %2 bytes)").arg(written).arg(bytes.size()));
        }
        written += n;
    }
    // Some file systems report a full disk only when the data reaches it.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return fail(qt_error_string(errno));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return fail(qt_error_string(errno));
    if (stillWanted && !stillWanted())
        return fail(QStringLiteral("not saved: no longer wanted"));
    if (::rename(temp.constData(), native.constData()) != 0)
        return fail(qt_error_string(errno));
    return std::nullopt;
}

void SafeSave::removeLeftovers(const QString &home, const QStringList &targets, double now, double minAge)
{
    const QString root = QDir::cleanPath(QDir(home).absolutePath());
    QHash<QString, QList<QByteArray>> byFolder; // folder inside the home, relative to it -> file names
    for (const QString &target : targets) {
        const QString clean = QDir::cleanPath(QDir(target).absolutePath());
        if (!clean.startsWith(root + QLatin1Char('/')))
            continue; // a user's folder keeps whatever is in it
        const QString inside = clean.mid(root.size() + 1);
        const qsizetype slash = inside.lastIndexOf(QLatin1Char('/'));
        byFolder[slash < 0 ? QString() : inside.left(slash)].append(QFile::encodeName(inside.mid(slash + 1)));
    }
    const int homeFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeFd < 0)
        return;
    for (auto folder = byFolder.cbegin(); folder != byFolder.cend(); ++folder) {
        // Step by step from the home, through no link: a linked folder may lead anywhere.
        int fd = ::dup(homeFd);
        for (const QString &step : folder.key().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (fd < 0)
                break;
            const int next
                = ::openat(fd, QFile::encodeName(step).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd < 0)
            continue;
        const int listFd = ::dup(fd);
        DIR *dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            ::close(fd);
            continue;
        }
        QList<QByteArray> leftovers;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            for (const QByteArray &target : folder.value()) {
                if (isTempOf(name, target))
                    leftovers.append(name);
            }
        }
        ::closedir(dir);
        for (const QByteArray &name : std::as_const(leftovers)) {
            struct stat info;
            // A save in progress, in this program or another run of it, is younger than a save can take.
            if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
                && info.st_nlink == 1 && info.st_uid == ::getuid() && double(info.st_mtime) <= now - minAge)
                ::unlinkat(fd, name.constData(), 0);
        }
        ::close(fd);
    }
    ::close(homeFd);
}
