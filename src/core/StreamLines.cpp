/*
 * Cuts byte chunks into lines, keeping the unfinished tail in m_buffer between calls and setting
 * m_skipping once that tail outgrows the cap, so the rest of that line is dropped. readAll drives
 * feed from a blocking descriptor, and clear and skipToNextLine reset that shared state.
 */
#include "core/StreamLines.h"

#include <cerrno>

#include <unistd.h>

QList<QByteArray> StreamLines::feed(const QByteArray &chunk)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < chunk.size()) {
        const qsizetype newline = chunk.indexOf('\n', from);
        if (newline < 0) {
            if (!m_skipping)
                m_buffer.append(chunk.constData() + from, chunk.size() - from);
            break;
        }
        // A newline ends the skipped line; the line after it starts clean.
        if (m_skipping) {
            m_skipping = false;
        } else {
            m_buffer.append(chunk.constData() + from, newline - from);
            // A line completed in this chunk can still be too long: with cap 4, a buffered "ab"
            // plus "cde" makes 5 bytes, and that line is silently dropped.
            if (m_buffer.size() <= m_cap)
                lines.append(m_buffer);
        }
        m_buffer.clear();
        from = newline + 1;
    }
    // Only an unfinished tail can be left here. With cap 4 and "abcdef" with no newline, the 6
    // bytes are discarded and every byte up to the next newline is skipped.
    if (m_buffer.size() > m_cap) {
        m_buffer.clear();
        m_skipping = true;
    }
    return lines;
}

bool StreamLines::readAll(int fd, const std::function<void(const QByteArray &)> &onLine)
{
    bool any = false;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 is end of file and a negative one is an error; a partial line stays in
        // m_buffer and is not handed on.
        if (count <= 0)
            return any;
        any = true;
        // fromRawData does not copy, but feed copies what it keeps into m_buffer, so the stack
        // buffer can be reused on the next read.
        for (const QByteArray &line : feed(QByteArray::fromRawData(buffer, count)))
            onLine(line);
    }
}

void StreamLines::clear()
{
    m_buffer.clear();
    m_skipping = false;
}

void StreamLines::skipToNextLine()
{
    m_buffer.clear();
    m_skipping = true;
}
