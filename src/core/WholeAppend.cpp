#include "core/WholeAppend.h"

#include "core/PrivateFiles.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> WholeAppend::append(const QString &path, const QByteArray &bytes, Links links)
{
    const QByteArray native = QFile::encodeName(path);
    // Without blocking: a FIFO at the path must not hold the program up.
    const int flags
        = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    int fd;
    do {
        fd = ::open(native.constData(), flags, PrivateFiles::fileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return qt_error_string(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return QStringLiteral("not a regular file");
    }
    // One write on an appending descriptor never interleaves with another writer's.
    ssize_t n;
    do {
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    std::optional<QString> failure;
    if (n < 0) {
        failure = qt_error_string(errno);
    } else if (n < bytes.size()) {
        failure = QStringLiteral("only %1 of %2 bytes could be written").arg(qint64(n)).arg(bytes.size());
        // The write ended where the file ends; a larger file means another writer has appended after it.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat now;
        if (end >= n && ::fstat(fd, &now) == 0 && now.st_size == end) {
            int cut;
            do {
                cut = ::ftruncate(fd, end - n);
            } while (cut < 0 && errno == EINTR);
            if (cut < 0)
                *failure += QStringLiteral("; the part written could not be taken back: ") + qt_error_string(errno);
        } else {
            *failure += QStringLiteral("; the part written could not be taken back");
        }
    }
    ::close(fd);
    return failure;
}
