#pragma once

#include "core/Pipe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <sys/types.h>

// How one standard stream of a child is wired: inherited from the program, a pipe, or a file handle.
using StandardStream = std::variant<std::monostate, std::shared_ptr<Pipe>, FileHandle>;

namespace Spawn {
struct Command
{
    QString executable;
    QStringList arguments;
};

// The shell used for command lines and login-shell launches: /bin/zsh when present, else the user's
// login shell when it is bash or zsh, else /bin/bash, else /bin/sh.
QString commandShell();

// Runs a script through the login command shell so the user's profile and PATH apply, without any
// argument being parsed by a shell: <shell> -lc 'exec "$0" "$@"' <script> <args…>.
// `script` must be an absolute path.
Command script(const QString &script, const QStringList &arguments = {});

// A readable description of a POSIX error code ("No such file or directory").
QString errorDescription(int code);
}

// A child process started with posix_spawn and reaped by a waiter thread of its own.
// Create with create(); the object stays alive until its child has been reaped and the handler ran.
class DisclaimedProcess : public std::enable_shared_from_this<DisclaimedProcess>
{
    struct Passkey
    {
    };

public:
    explicit DisclaimedProcess(Passkey);
    ~DisclaimedProcess();
    DisclaimedProcess(const DisclaimedProcess &) = delete;
    DisclaimedProcess &operator=(const DisclaimedProcess &) = delete;

    static std::shared_ptr<DisclaimedProcess> create();
    static std::shared_ptr<DisclaimedProcess> create(const Spawn::Command &command);
    // Starts `executable` with its output discarded and nothing waiting on it (the child reports back through
    // files, if at all); returns run()'s result.
    static int startUnwatched(const QString &executable, const QStringList &arguments);

    enum class Grouping {
        inherit, // the child stays in the program's process group and session
        newSession, // the child leads a new session and process group, without a controlling terminal;
                    // signals then go to its whole group
    };

    // Set before run(). The executable is a full path (PATH is never searched) and also argument 0.
    std::optional<QString> executable;
    QStringList arguments;
    // The child's whole environment; none means ProgramEnvironment at the moment of run().
    std::optional<std::map<QString, QString>> environment;
    std::optional<QString> currentDirectory;
    StandardStream standardInput;
    StandardStream standardOutput;
    StandardStream standardError;
    Grouping grouping = Grouping::inherit;

    void setCommand(const Spawn::Command &command);

    // Called once on the waiter thread after the child ended (isRunning() is false by then), then dropped.
    // A handler set after the end is never called.
    using TerminationHandler = std::function<void(DisclaimedProcess &)>;
    void setTerminationHandler(TerminationHandler handler);

    // Starts the child: 0, or the POSIX error code (ENOENT without an executable; EIO for an unknown
    // spawn failure). On failure the handler is never called and the pipes' child-side ends are closed.
    [[nodiscard]] int run();

    bool isRunning() const;
    // Exit code, or the signal number when a signal ended the child; -1 when the end could not be
    // observed. Meaningful once isRunning() is false.
    int terminationStatus() const;
    pid_t processIdentifier() const;

    // A descriptor that becomes readable when the child ends (the caller closes it); -1 when the child was
    // already reaped or never started, or the system has none.
    int openEndDescriptor() const;

    // Returns at once when the child never started.
    void waitUntilExit() const;
    // True when the child has ended (or never started) within the time.
    bool waitUntilExit(double timeoutSeconds) const;

    // Signals are sent only while the child has not been reaped, so never to a reused pid.
    // With Grouping::newSession they reach the child's whole process group. True when sent.
    bool terminate(); // SIGTERM
    bool kill(); // SIGKILL
    bool sendSignal(int signal);
    // With Grouping::newSession: once the child has ended, SIGKILL what is left of its group before
    // reaping it, so descendants do not outlive a command that was given up on.
    void killGroupWhenEnded();

private:
    void waitForEnd(std::shared_ptr<DisclaimedProcess> self);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_ended;
    pid_t m_pid = 0;
    bool m_running = false;
    bool m_started = false;
    bool m_killGroupWhenEnded = false;
    int m_status = 0;
    TerminationHandler m_handler;
};

namespace Spawn {
struct Captured
{
    // Exit code, or the signal number when a signal ended the child; -1 after the time-out or once the output
    // passed the limit; 127 when the child could not be started.
    int status = 127;
    QByteArray out; // standard output, trimmed; empty once the output passed the limit
    QByteArray err; // standard error, trimmed; after a failed start or past the limit, what went wrong
    bool timedOut = false;
    bool tooLong = false; // a stream passed the limit: the child was stopped
};

// Starts `process` (set up by the caller, in a new session) with its standard output and error on pipes,
// reads both while it runs and waits up to `timeout` seconds. At the time-out, or as soon as either stream
// passes `limit` bytes, the whole group gets SIGTERM and, 0.1 s later, SIGKILL. Blocking: for background threads.
Captured runCaptured(
    const std::shared_ptr<DisclaimedProcess> &process, double timeout, qsizetype limit = PipeDrain::defaultLimit);

// For the program's end: ends every captured run still going (SIGTERM to its group, SIGKILL 0.2 s later for what
// is left), and a run asked for from now on fails without starting. Nobody is left to read their answers, and a
// probe that hangs must not outlive the program. Blocks for at most about 0.2 s.
void endCapturedRuns();
}
