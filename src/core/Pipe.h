#pragma once

#include <QByteArray>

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

    // Reads until every writer has closed its end (blocking).
    QByteArray readToEnd();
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
// caller's thread inside readUntil().
class PipeDrain
{
public:
    enum class Reader { ownThread, caller };
    explicit PipeDrain(std::vector<std::shared_ptr<Pipe>> pipes, Reader reader = Reader::ownThread);
    ~PipeDrain();
    PipeDrain(const PipeDrain &) = delete;
    PipeDrain &operator=(const PipeDrain &) = delete;

    // Reader::caller: reads until `endFd` becomes readable (true) or the time runs out (false).
    bool readUntil(int endFd, double seconds);
    // Takes what the pipes hold now and stops: a descendant still holding a pipe open is not waited for.
    // Call once the child has ended.
    void finish();
    // The bytes read from pipes[index]; complete after finish().
    QByteArray collected(size_t index) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
