#pragma once

#include "core/StreamLines.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

// A file another program appends to (a call's notebook, the agent's session transcript), read one poll at a
// time: never blocking on a FIFO, regular files only, only the bytes added since the last read, cut into lines
// with a cap on a line's length. A file that got shorter (truncated) or another file at the path (replaced) is
// read again from its start, except when only its unfinished last line was taken back: a writer undoing an append
// it could not finish.
class AppendedFile
{
public:
    // Looks answered by the file kept open before the path is looked up again: a file that still has a name has
    // not been replaced or removed, but one renamed away, with another made at its path, is only seen by name.
    static constexpr int looksByDescriptor = 4;

    struct Options
    {
        // A line longer than this is dropped, also while it is still unfinished.
        qsizetype lineCap = 4 * 1024 * 1024;
        // At the first read of a larger file, only its last this many bytes (from the first whole line); 0: all.
        qint64 firstReadLimit = 0;
        // At most this many bytes per read, so a huge file is read in slices; 0: all there is.
        qsizetype sliceBytes = 0;
    };

    struct Read
    {
        // The file was truncated or replaced since the last read: what came from it before is void.
        bool restarted = false;
        // Some bytes were read.
        bool grew = false;
        // The read stopped at the slice limit or at `until`: more bytes are waiting.
        bool more = false;
        // The file's size when the read began, and the offset this read reached.
        quint64 size = 0;
        quint64 end = 0;
        QList<QByteArray> lines;
    };

    AppendedFile();
    explicit AppendedFile(Options options);
    ~AppendedFile();
    AppendedFile(const AppendedFile &) = delete;
    AppendedFile &operator=(const AppendedFile &) = delete;

    // The new whole lines; none when the file is missing, not a regular file or could not be read (the next
    // read tries again from the same place). No byte at or past offset `until` is read.
    static constexpr quint64 noLimit = ~quint64(0);
    std::optional<Read> read(const QString &path, quint64 until = noLimit);
    // Reads from the start next time (the caller starts over too: no restart is reported).
    void reset();

    quint64 offset() const { return m_offset; }
    qsizetype pending() const { return m_lines.pending(); }
    const QByteArray &pendingBytes() const { return m_lines.pendingBytes(); }

private:
    struct FileId
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId &) const = default;
    };

    void closeDescriptor();

    Options m_options;
    StreamLines m_lines;
    quint64 m_offset = 0;
    std::optional<FileId> m_file;
    bool m_restarted = false; // a restart not yet reported by a successful read
    // The last path and its file, kept open between reads: most looks then cost no walk along the path.
    QString m_path;
    QByteArray m_native;
    int m_fd = -1;
    FileId m_fdFile;
    int m_looks = 0;
};
