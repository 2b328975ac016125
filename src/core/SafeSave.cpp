#include "core/SafeSave.h"

#include "core/PrivateFiles.h"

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

void SafeSave::removeLeftovers(const QStringList &targets)
{
    // QSaveFile names its temporary file after the target, with a dot and six random letters or digits.
    QHash<QString, QStringList> byFolder;
    for (const QString &target : targets) {
        const QFileInfo info(target);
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
            if (dot < 1 || name.at(dot) != '.' || !folder->contains(QFile::decodeName(name.left(dot))))
                continue;
            bool random = true;
            for (qsizetype i = dot + 1; i < name.size(); ++i) {
                const char c = name.at(i);
                random = random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
            }
            if (random)
                leftovers.append(QFile::encodeName(folder.key()) + '/' + name);
        }
        ::closedir(dir);
        for (const QByteArray &path : std::as_const(leftovers)) {
            struct stat info;
            if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode))
                ::unlink(path.constData());
        }
    }
}
