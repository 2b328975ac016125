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
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        // The system gives its reason only to the next write. What that write adds is taken back too: a line in two
        // writes may have another writer's line between its parts.
        ssize_t more;
        do {
            more = ::write(fd, bytes.constData() + n, size_t(bytes.size() - n));
        } while (more < 0 && errno == EINTR);
        const int reason = more < 0 ? errno : 0;
        if (reason != 0)
            *failure += QStringLiteral(": ") + qt_error_string(reason);
        // Each write ended where the file ended; a larger file, or a gap between the two, means another writer has
        // appended after them.
        const off_t last = more > 0 ? ::lseek(fd, 0, SEEK_CUR) : end;
        struct stat now;
        if (end >= n && (more <= 0 || last - more == end) && ::fstat(fd, &now) == 0 && now.st_size == last) {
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
