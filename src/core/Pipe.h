#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

// A pipe whose both ends are created close-on-exec. A child gets an end only through DisclaimedProcess.
// Not thread-safe: one owner reads, writes and closes.
class Pipe
{
public:
    Pipe(); // on failure both ends are -1 and error() tells why
    ~Pipe();
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    static std::shared_ptr<Pipe> create() { return std::make_shared<Pipe>(); }

    bool isValid() const { return m_error == 0; }
    int error() const { return m_error; }
    int readFd() const { return m_read; }
    int writeFd() const { return m_write; }
    void closeReadEnd();
    void closeWriteEnd();

    // What a reader of a child's output keeps by default: far more than any answer a child gives here, and a
    // child printing without end must not take the program's memory with it.
    static constexpr qsizetype defaultLimit = 1 << 20;

    // Reads until every writer has closed its end (blocking), or until more than `limit` bytes came: then only
    // `limit` bytes are returned, `overflowed` is set and the rest is left in the pipe.
    QByteArray readToEnd(qsizetype limit = defaultLimit, bool *overflowed = nullptr);
    // Writes everything, retrying short writes; a reader that went away gives false, never SIGPIPE.
    bool writeAll(const QByteArray &bytes);

private:
    int m_read = -1;
    int m_write = -1;
    int m_error = 0;
};

// A descriptor the program keeps owning; the child gets a duplicate.
struct FileHandle
{
    int fd = -1;
    // The program's shared handle on /dev/null (opened once, never closed).
    static FileHandle nullDevice();
};

// Reads pipes while a child runs, so the child never stalls on a full pipe: on a thread of its own, or on the
// caller's thread inside readUntil(). Keeps at most `limit` bytes of each pipe; past it the pipe has overflowed:
// `onOverflow` runs once, on the reading thread (the owner stops the child there), and what still comes is read
// and dropped.
class PipeDrain
{
public:
    enum class Reader { ownThread, caller };
    static constexpr qsizetype defaultLimit = Pipe::defaultLimit;

    explicit PipeDrain(std::vector<std::shared_ptr<Pipe>> pipes, Reader reader = Reader::ownThread,
        qsizetype limit = defaultLimit, std::function<void()> onOverflow = {});
    ~PipeDrain();
    PipeDrain(const PipeDrain &) = delete;
    PipeDrain &operator=(const PipeDrain &) = delete;

    // Reader::caller: reads until `endFd` becomes readable (true), or the time runs out or a pipe overflows
    // (false).
    bool readUntil(int endFd, double seconds);
    bool overflowed() const;
    // Takes what the pipes hold now and stops: a descendant still holding a pipe open is not waited for.
    // Call once the child has ended.
    void finish();
    // The bytes read from pipes[index]; complete after finish().
    QByteArray collected(size_t index) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
