/*
 * Wraps a close-on-exec pipe with read and write loops that survive EINTR, non-blocking ends and a
 * vanished reader. It also drains several pipes while a child runs. PipeDrain makes every read end
 * non-blocking and sweeps them into per-pipe buffers capped at the limit. A reader thread, or the
 * caller's readUntil(), polls them. finish() wakes that thread through an eventfd, or sweeps
 * directly, and only after it is collected() complete.
 */
#include "core/Pipe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

Pipe::Pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // The EMFILE fallback keeps error() nonzero, so isValid() reports the failure even when
        // errno reads 0.
        m_error = errno ? errno : EMFILE;
        return;
    }
    m_read = fds[0];
    m_write = fds[1];
}

Pipe::~Pipe()
{
    closeReadEnd();
    closeWriteEnd();
}

void Pipe::closeReadEnd()
{
    if (m_read >= 0)
        ::close(m_read);
    // Setting -1 makes a second close, such as the destructor's after an explicit close, do
    // nothing.
    m_read = -1;
}

void Pipe::closeWriteEnd()
{
    if (m_write >= 0)
        ::close(m_write);
    m_write = -1;
}

QByteArray Pipe::readToEnd(qsizetype limit, bool *overflowed)
{
    QByteArray bytes;
    if (overflowed)
        *overflowed = false;
    if (m_read < 0)
        return bytes;
    char buffer[65536];
    for (;;) {
        // One byte past the limit tells an answer of exactly `limit` bytes from a longer one.
        const size_t want = size_t(std::min<qsizetype>(qsizetype(sizeof buffer), limit + 1 - bytes.size()));
        const ssize_t n = ::read(m_read, buffer, want);
        if (n > 0) {
            bytes.append(buffer, n);
            if (bytes.size() > limit) {
                bytes.truncate(limit);
                if (overflowed)
                    *overflowed = true;
                return bytes;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN happens only when the end is non-blocking, as PipeDrain makes it. poll then waits
        // for data before retrying.
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd { m_read, POLLIN, 0 };
            ::poll(&pfd, 1, -1);
            continue;
        }
        // n == 0 means every writer has closed its end. Any other error also ends the read with
        // what came so far.
        return bytes;
    }
}

bool Pipe::writeAll(const QByteArray &bytes)
{
    if (m_write < 0)
        return false;
    // A reader that is gone raises SIGPIPE, which would end the program: block it on this thread for the
    // write and swallow the one this write raised.
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigemptyset(&pending);
    ::sigpending(&pending);
    // If SIGPIPE was already pending, this write's signal merges into it, so none is consumed and
    // the earlier one keeps its usual handling.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

    bool ok = true;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_write, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd { m_write, POLLOUT, 0 };
            ::poll(&pfd, 1, -1);
            continue;
        }
        ok = false;
        if (n < 0 && errno == EPIPE && !alreadyPending) {
            const timespec zero { 0, 0 };
            // A zero timeout takes the pending SIGPIPE while it is still blocked, so restoring the
            // mask does not deliver it.
            while (::sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) { }
        }
        break;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

FileHandle FileHandle::nullDevice()
{
    // A static local is initialised once, safely across threads. Every handle then shares this
    // descriptor.
    static const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return FileHandle { fd };
}

// ---- PipeDrain ----

struct PipeDrain::State
{
    std::vector<std::shared_ptr<Pipe>> pipes;
    std::vector<QByteArray> data;
    std::vector<bool> atEnd;
    qsizetype limit = defaultLimit;
    std::function<void()> onOverflow;
    // Atomic because the drain thread sets it while the owner reads overflowed().
    std::atomic<bool> overflowed { false };
    Reader reader = Reader::ownThread;
    int wake = -1;
    std::thread thread;
    bool finished = false;

    void keep(size_t index, const char *bytes, qsizetype size)
    {
        QByteArray &kept = data[index];
        // Example: limit 100, 90 bytes kept, 20 bytes arrive. Only 10 are appended, and onOverflow
        // runs once across all pipes because of the exchange. Later bytes add nothing.
        if (kept.size() + size <= limit) {
            kept.append(bytes, size);
            return;
        }
        kept.append(bytes, limit - kept.size());
        if (!overflowed.exchange(true) && onOverflow)
            onOverflow();
    }

    // Reads what is there without waiting; marks a pipe at its end when every writer closed it.
    void sweep(size_t index)
    {
        const int fd = pipes[index]->readFd();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                keep(index, buffer, n);
                // The caller's thread goes back to stop the child.
                if (overflowed && reader == Reader::caller)
                    return;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // EAGAIN only means the pipe is empty for now. End of file and other errors take the
            // pipe out of polling.
            if (n == 0 || (n < 0 && errno != EAGAIN))
                atEnd[index] = true;
            return;
        }
    }

    void sweepAll()
    {
        for (size_t i = 0; i < pipes.size(); ++i) {
            if (!atEnd[i])
                sweep(i);
        }
    }

    // Reads the pipes until `stop` becomes readable (true), the deadline passes or polling fails (false).
    bool readUntil(int stop, std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<size_t> indices;
            for (size_t i = 0; i < pipes.size(); ++i) {
                if (!atEnd[i]) {
                    fds.push_back(pollfd { pipes[i]->readFd(), POLLIN, 0 });
                    indices.push_back(i);
                }
            }
            // The stop descriptor goes last, so fds.back() is the one to check.
            fds.push_back(pollfd { stop, POLLIN, 0 });
            int timeout = -1;
            if (deadline) {
                // Rounding up keeps poll from waking before the deadline. A deadline already past
                // clamps to 0.
                const auto left
                    = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                timeout = int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
            }
            const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // Stop wins over data. What remains in the pipes is left for a later sweep or
            // finish().
            if (fds.back().revents)
                return true;
            // A zero timeout with nothing ready means the deadline has passed. A nonzero timeout
            // loops to recompute it.
            if (ready == 0 && timeout == 0)
                return false;
            for (size_t k = 0; k < indices.size(); ++k) {
                if (fds[k].revents)
                    sweep(indices[k]);
            }
            // Only a caller-side reader returns here, so it can stop the child. The own thread
            // keeps reading and dropping.
            if (overflowed && reader == Reader::caller)
                return false;
        }
    }

    void loop()
    {
        // The final sweep picks up what arrived between the last poll and the wake-up.
        if (readUntil(wake, std::nullopt))
            sweepAll();
    }
};

PipeDrain::PipeDrain(
    std::vector<std::shared_ptr<Pipe>> pipes, Reader reader, qsizetype limit, std::function<void()> onOverflow)
    : m_state(std::make_shared<State>())
{
    State &s = *m_state;
    s.pipes = std::move(pipes);
    // A negative limit counts as 0, so the first byte read overflows.
    s.limit = std::max<qsizetype>(0, limit);
    s.onOverflow = std::move(onOverflow);
    s.reader = reader;
    s.data.resize(s.pipes.size());
    s.atEnd.resize(s.pipes.size(), false);
    for (size_t i = 0; i < s.pipes.size(); ++i) {
        const int fd = s.pipes[i] ? s.pipes[i]->readFd() : -1;
        if (fd < 0) {
            s.atEnd[i] = true;
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (reader == Reader::caller)
        return;
    // The eventfd is the thread's stop signal, written only by finish().
    s.wake = ::eventfd(0, EFD_CLOEXEC);
    if (s.wake < 0)
        return; // finish() then reads what the pipes hold
    try {
        // The thread holds its own reference to the shared state.
        s.thread = std::thread([state = m_state] { state->loop(); });
        pthread_setname_np(s.thread.native_handle(), "pipe-drain");
    } catch (const std::system_error &) { }
}

PipeDrain::~PipeDrain()
{
    finish();
    if (m_state->wake >= 0)
        ::close(m_state->wake);
}

bool PipeDrain::readUntil(int endFd, double seconds)
{
    // Negative seconds become zero, which means a single poll.
    const auto duration = std::chrono::duration<double>(std::max(0.0, seconds));
    return m_state->readUntil(
        endFd, std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration));
}

void PipeDrain::finish()
{
    State &s = *m_state;
    // A second call, for example from the destructor, does nothing.
    if (s.finished)
        return;
    s.finished = true;
    if (s.thread.joinable()) {
        const uint64_t one = 1;
        // Writing 1 makes the eventfd readable, so the thread's readUntil returns true, sweeps and
        // ends.
        while (::write(s.wake, &one, sizeof one) < 0 && errno == EINTR) { }
        s.thread.join();
    } else {
        // With no thread (caller mode, or eventfd or thread creation failed) the pipes are swept
        // here.
        s.sweepAll();
    }
}

bool PipeDrain::overflowed() const
{
    return m_state->overflowed;
}

QByteArray PipeDrain::collected(size_t index) const
{
    // An index past the pipes gives an empty array.
    return index < m_state->data.size() ? m_state->data[index] : QByteArray();
}
