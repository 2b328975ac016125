#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// Cuts a byte stream into lines at each newline (dropped). An unfinished line longer than the cap is
// thrown away together with the rest of that line, so a peer that never writes a newline cannot grow it.
class StreamLines
{
public:
    static constexpr qsizetype defaultCap = 1 << 20;

    explicit StreamLines(qsizetype cap = defaultCap)
        : m_cap(cap)
    { }

    QList<QByteArray> feed(const QByteArray &chunk);
    // Reads `fd` until its end or an error (blocking), handing on each whole line; true when any byte came.
    bool readAll(int fd, const std::function<void(const QByteArray &)> &onLine);
    void clear();
    // Drops everything up to the next newline: the stream is known to start inside a line.
    void skipToNextLine();
    // Inside a line that outgrew the cap (its bytes are no longer kept).
    bool skipping() const { return m_skipping; }
    qsizetype pending() const { return m_buffer.size(); }
    const QByteArray &pendingBytes() const { return m_buffer; }

private:
    QByteArray m_buffer;
    qsizetype m_cap;
    bool m_skipping = false; // inside a line that outgrew the cap
};
