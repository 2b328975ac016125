/*
 * Reads a whole small file through one descriptor. It checks the file's type and size on that open
 * descriptor before reading and keeps the size cap while reading. Each failure is reported as a
 * Failure value, which describe turns into words for logs.
 */
#include "core/SmallFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SmallFile {

std::optional<QByteArray> read(const QString &path, qint64 limit, Failure *failure)
{
    const auto fail = [&](Failure why) -> std::optional<QByteArray> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (path.isEmpty())
        return fail(Failure::missing);
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise; O_NOCTTY: a terminal never becomes ours.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? Failure::missing
                : errno == ENXIO                        ? Failure::notRegular
                                                        : Failure::unreadable);
    struct stat st
    {
    };
    // The checks use the descriptor rather than the path, so the file checked is the same file
    // that is read.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(Failure::unreadable);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Failure::notRegular);
    }
    // A file reported over the cap fails before any byte is read.
    if (st.st_size > limit) {
        ::close(fd);
        return fail(Failure::tooLarge);
    }
    // The size is only a hint: the file may grow while it is read, and some files report none.
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return fail(Failure::unreadable);
        }
        if (n == 0)
            break;
        // The cap also holds while reading, so a file that grows fails as tooLarge instead of
        // being cut short. For example, with a 1 MiB limit, a file reported at 1000 KiB that grows
        // by 100 KiB fails on the chunk that crosses the cap.
        if (bytes.size() + n > limit) {
            ::close(fd);
            return fail(Failure::tooLarge);
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

QString describe(Failure failure)
{
    switch (failure) {
    case Failure::missing:
        return QStringLiteral("missing");
    case Failure::notRegular:
        return QStringLiteral("not a regular file");
    case Failure::tooLarge:
        return QStringLiteral("too large");
    case Failure::unreadable:
        return QStringLiteral("unreadable");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

} // namespace SmallFile
