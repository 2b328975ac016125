#include "core/AppendedFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AppendedFile::AppendedFile()
    : AppendedFile(Options {})
{ }

AppendedFile::AppendedFile(Options options)
    : m_options(options)
    , m_lines(options.lineCap)
{ }

AppendedFile::~AppendedFile()
{
    closeDescriptor();
}

void AppendedFile::closeDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void AppendedFile::reset()
{
    m_offset = 0;
    m_lines.clear();
    m_file.reset();
    m_restarted = false;
    closeDescriptor();
}

std::optional<AppendedFile::Read> AppendedFile::read(const QString &path, quint64 until)
{
    if (path.isEmpty())
        return std::nullopt;
    if (path != m_path) {
        m_path = path;
        m_native = QFile::encodeName(path);
        closeDescriptor();
    }
    // Nothing new costs one stat: of the open file while it still has a name, else of the path.
    struct stat st;
    bool byDescriptor = false;
    if (m_fd >= 0 && m_looks < looksByDescriptor && ::fstat(m_fd, &st) == 0) {
        byDescriptor = st.st_nlink > 0;
        // Removed or replaced: whatever comes to the path is another file, even one that gets the same inode.
        if (!byDescriptor) {
            reset();
            m_restarted = true;
        }
    }
    if (byDescriptor) {
        ++m_looks;
    } else {
        m_looks = 0;
        if (::stat(m_native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            closeDescriptor();
            return std::nullopt;
        }
    }
    const FileId id { st.st_dev, st.st_ino };
    const quint64 size = quint64(st.st_size);
    const quint64 lineStart = m_offset - quint64(m_lines.pending());
    if (m_file && *m_file == id && size < m_offset && size >= lineStart && !m_lines.skipping()) {
        // Only the unfinished line was cut back: the whole lines before it stand, and the line is read again.
        m_lines.clear();
        m_offset = lineStart;
    } else if ((m_file && !(*m_file == id)) || size < m_offset) {
        reset();
        m_restarted = true;
    }
    if (m_fd >= 0 && !(m_fdFile == id))
        closeDescriptor();
    if (m_fd < 0) {
        int fd;
        do {
            fd = ::open(m_native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return std::nullopt;
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !(FileId { opened.st_dev, opened.st_ino } == id)) {
            // Replaced between the stat and the open: the next read sees the new file.
            ::close(fd);
            return std::nullopt;
        }
        m_fd = fd;
        m_fdFile = id;
    }
    Read result;
    result.size = size;
    result.end = m_offset;
    if (m_offset >= size) {
        m_file = id;
        result.restarted = std::exchange(m_restarted, false);
        return result;
    }
    const int fd = m_fd;
    quint64 from = m_offset;
    const bool tailOnly = m_offset == 0 && m_options.firstReadLimit > 0 && size > quint64(m_options.firstReadLimit);
    if (tailOnly)
        from = size - quint64(m_options.firstReadLimit);
    const quint64 stop = std::max(from, std::min(size, until));
    const bool sliced = m_options.sliceBytes > 0 && stop - from > quint64(m_options.sliceBytes);
    // A bounded read takes exactly its share; an open one also what is appended while it runs.
    const bool bounded = sliced || stop < size;
    const qsizetype want = sliced ? m_options.sliceBytes : qsizetype(stop - from);
    // Room for what the stat saw and for a little more appended meanwhile, so the end is found without growing.
    QByteArray bytes;
    bytes.resize(bounded ? want : want + 65536);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bounded)
                break;
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(from + quint64(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            closeDescriptor();
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    m_file = id;
    m_offset = from + quint64(got);
    if (tailOnly)
        m_lines.skipToNextLine();
    result.restarted = std::exchange(m_restarted, false);
    result.grew = got > 0;
    result.more = bounded && got == want && m_offset < size;
    result.end = m_offset;
    result.lines = m_lines.feed(bytes);
    return result;
}
