/*
 * Starts child processes with posix_spawn and follows each one to its end. DisclaimedProcess::run
 * sets up the descriptors, signals, session and environment, then spawns. It hands a shared
 * reference of itself to a detached waiter thread, which reaps the child, records its status and
 * runs the termination handler, so the object lives at least until then. runCaptured lists a
 * process among the captured runs, collects its output and error pipes while waiting with a
 * time-out, and stops the whole group when it runs late. endCapturedRuns stops every listed run
 * when the program ends.
 */
#include "core/Spawn.h"

#include "core/ProgramEnvironment.h"
#include "core/ShellPath.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- Spawn ----

QString Spawn::commandShell()
{
    // Chosen once per process, and the static initialisation is thread-safe. The order is /bin/zsh
    // if executable, else an absolute bash or zsh login shell, else /bin/bash, else /bin/sh.
    static const QString shell = [] {
        const auto executable = [](const QString &path) { return ::access(QFile::encodeName(path), X_OK) == 0; };
        if (executable(QStringLiteral("/bin/zsh")))
            return QStringLiteral("/bin/zsh");
        const QString login = ShellPath::loginShell();
        const QString name = QFileInfo(login).fileName();
        if ((name == QLatin1String("bash") || name == QLatin1String("zsh")) && login.startsWith(QLatin1Char('/'))
            && executable(login))
            return login;
        if (executable(QStringLiteral("/bin/bash")))
            return QStringLiteral("/bin/bash");
        return QStringLiteral("/bin/sh");
    }();
    return shell;
}

Spawn::Command Spawn::script(const QString &script, const QStringList &arguments)
{
    Command command;
    command.executable = commandShell();
    // With -c, the word after the command becomes $0 and the rest become $@. exec "$0" "$@"
    // therefore runs the script with its arguments as given, never parsed as shell text. For
    // example, script "/x/run.sh" with argument "a b" runs /x/run.sh with the single argument "a
    // b".
    command.arguments = QStringList { QStringLiteral("-lc"), QStringLiteral("exec \"$0\" \"$@\""), script };
    command.arguments += arguments;
    return command;
}

QString Spawn::errorDescription(int code)
{
    return QString::fromLocal8Bit(std::generic_category().message(code));
}

// ---- DisclaimedProcess ----

DisclaimedProcess::DisclaimedProcess(Passkey) { }

DisclaimedProcess::~DisclaimedProcess() = default;

std::shared_ptr<DisclaimedProcess> DisclaimedProcess::create()
{
    // Built with make_shared, so every instance has the shared owner that run's shared_from_this
    // needs.
    return std::make_shared<DisclaimedProcess>(Passkey {});
}

std::shared_ptr<DisclaimedProcess> DisclaimedProcess::create(const Spawn::Command &command)
{
    auto process = create();
    process->setCommand(command);
    return process;
}

int DisclaimedProcess::startUnwatched(const QString &executable, const QStringList &arguments)
{
    auto process = create();
    process->executable = executable;
    process->arguments = arguments;
    process->standardOutput = FileHandle::nullDevice();
    process->standardError = FileHandle::nullDevice();
    // Only its waiter thread observes the child's end. The result is run's error code, 0 once
    // spawned.
    return process->run();
}

void DisclaimedProcess::setCommand(const Spawn::Command &command)
{
    executable = command.executable;
    arguments = command.arguments;
}

void DisclaimedProcess::setTerminationHandler(TerminationHandler handler)
{
    std::lock_guard lock(m_lock);
    // Once ended, the waiter has already taken the handler slot, so a handler set now would never
    // run and is dropped.
    if (m_started && !m_running)
        return; // ended: never called
    m_handler = std::move(handler);
}

namespace {

// C strings that live as long as the vector built from them.
class CStringVector
{
public:
    void add(QByteArray s) { m_strings.push_back(std::move(s)); }
    // Pointers are taken only after every string has been added, and the array ends with the null
    // entry that argv and envp need.
    char **data()
    {
        m_pointers.clear();
        for (QByteArray &s : m_strings)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_strings;
    std::vector<char *> m_pointers;
};

// Each destroy runs only if the matching init succeeded, whichever return path run takes.
struct SpawnResources
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    bool haveAttributes = false;
    bool haveActions = false;
    ~SpawnResources()
    {
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes)
            posix_spawnattr_destroy(&attributes);
    }
};

bool isKnownErrorCode(int code)
{
    // Only codes the C library has a name for are passed on. run turns any other spawn result into
    // EIO.
    return code > 0 && ::strerrorname_np(code) != nullptr;
}

} // namespace

int DisclaimedProcess::run()
{
    // The program's copies of the child-side ends: closed after the spawn whether it worked or not, once
    // per pipe end (one pipe may serve both output and error).
    std::vector<std::pair<std::shared_ptr<Pipe>, bool /*write end*/>> childEnds;
    const StandardStream *streams[3] = { &standardInput, &standardOutput, &standardError };
    // A pipe used for both output and error is listed once. For example, the same pipe on
    // descriptors 1 and 2 gives one (pipe, write end) entry, so its write end is closed once.
    // Standard input uses the read end.
    for (int fd = 0; fd < 3; ++fd) {
        if (const auto *pipe = std::get_if<std::shared_ptr<Pipe>>(streams[fd]); pipe && *pipe) {
            const bool writeEnd = fd != 0;
            bool seen = false;
            for (const auto &[p, w] : childEnds)
                seen = seen || (p == *pipe && w == writeEnd);
            if (!seen)
                childEnds.emplace_back(*pipe, writeEnd);
        }
    }
    const auto closeChildEnds = [&childEnds] {
        for (auto &[pipe, writeEnd] : childEnds) {
            if (writeEnd)
                pipe->closeWriteEnd();
            else
                pipe->closeReadEnd();
        }
    };
    // Each failure before the spawn still closes the program's copies of the child ends, so the
    // other ends are not left waiting on a pipe no child holds.
    const auto fail = [&](int code) {
        closeChildEnds();
        return code;
    };

    // A missing executable reports ENOENT, like a file not found.
    if (!executable || executable->isEmpty())
        return fail(ENOENT);

    SpawnResources resources;
    if (int rc = posix_spawnattr_init(&resources.attributes); rc != 0)
        return fail(rc);
    resources.haveAttributes = true;
    sigset_t mask, defaults;
    // The child starts with no signals blocked and every changeable signal at its default,
    // whatever this program blocks or ignores. SIGKILL and SIGSTOP are taken out because they
    // cannot be changed.
    sigemptyset(&mask);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&resources.attributes, &mask);
    posix_spawnattr_setsigdefault(&resources.attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A new session also makes a process group led by the child, so a signal to -pid reaches
    // everything it starts.
    if (grouping == Grouping::newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&resources.attributes, flags);

    if (int rc = posix_spawn_file_actions_init(&resources.actions); rc != 0)
        return fail(rc);
    resources.haveActions = true;
    for (int fd = 0; fd < 3; ++fd) {
        int source = -1;
        if (const auto *pipe = std::get_if<std::shared_ptr<Pipe>>(streams[fd]); pipe && *pipe) {
            if (!(*pipe)->isValid())
                return fail((*pipe)->error());
            source = fd == 0 ? (*pipe)->readFd() : (*pipe)->writeFd();
            if (source < 0)
                return fail(EBADF);
        } else if (const auto *handle = std::get_if<FileHandle>(streams[fd])) {
            if (handle->fd < 0)
                return fail(EBADF);
            source = handle->fd;
        } else {
            continue; // inherited: descriptors 0-2 stay open across exec
        }
        if (int rc = posix_spawn_file_actions_adddup2(&resources.actions, source, fd); rc != 0)
            return fail(rc);
    }
    // Nothing but 0-2 reaches the child, whatever other threads opened without close-on-exec.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&resources.actions, 3); rc != 0)
        return fail(rc);
    if (currentDirectory) {
        const QByteArray dir = QFile::encodeName(*currentDirectory);
        // The child changes folder before exec, and a failing change shows up as posix_spawn's
        // error.
        if (int rc = posix_spawn_file_actions_addchdir_np(&resources.actions, dir.constData()); rc != 0)
            return fail(rc);
    }

    const QByteArray path = QFile::encodeName(*executable);
    CStringVector argv;
    argv.add(path);
    for (const QString &argument : arguments)
        argv.add(argument.toUtf8());
    CStringVector envp;
    // A given environment replaces the program's entirely. Otherwise the child gets
    // ProgramEnvironment's snapshot.
    if (environment) {
        for (const auto &[name, value] : *environment)
            envp.add((name + QLatin1Char('=') + value).toUtf8());
    } else {
        for (QByteArray &entry : ProgramEnvironment::snapshot())
            envp.add(std::move(entry));
    }

    pid_t pid = 0;
    const int rc
        = ::posix_spawn(&pid, path.constData(), &resources.actions, &resources.attributes, argv.data(), envp.data());
    // Closed straight after the spawn, so that the child holds the only copies of its pipe ends.
    closeChildEnds();
    if (rc != 0)
        return isKnownErrorCode(rc) ? rc : EIO;

    {
        // m_started is set before the waiter exists, so setTerminationHandler stores handlers from
        // here on. The waiter reads m_pid under this lock.
        std::lock_guard lock(m_lock);
        m_pid = pid;
        m_running = true;
        m_started = true;
    }
    try {
        // The waiter's shared_ptr keeps the object alive until the child is reaped and the handler
        // has run. Thread names are cut to 15 bytes plus the terminating null.
        std::thread waiter(&DisclaimedProcess::waitForEnd, this, shared_from_this());
        const QByteArray name = "child-" + QByteArray::number(pid);
        pthread_setname_np(waiter.native_handle(), name.left(15).constData());
        waiter.detach();
    } catch (const std::system_error &) {
        // No thread to reap it: end the child now rather than leave it unwatched.
        std::lock_guard lock(m_lock);
        ::kill(grouping == Grouping::newSession ? -pid : pid, SIGKILL);
        // Killed and reaped here, so no unwatched child is left. m_started goes back to false, as
        // if nothing had been spawned.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_pid = 0;
        m_running = false;
        m_started = false;
        return EAGAIN;
    }
    return 0;
}

void DisclaimedProcess::waitForEnd(std::shared_ptr<DisclaimedProcess> self)
{
    pid_t pid;
    {
        std::lock_guard lock(m_lock);
        pid = m_pid;
    }
    // Wait without reaping, so the pid stays ours while signals may still be sent under the lock.
    siginfo_t info;
    int rc;
    do {
        std::memset(&info, 0, sizeof info);
        // WNOWAIT leaves the child unreaped, so its pid cannot be reused while sendSignal or
        // openEndDescriptor use it under the lock.
        rc = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);

    TerminationHandler handler;
    {
        std::lock_guard lock(m_lock);
        int status = -1; // an end that could not be observed is a failure, never a success
        if (rc == 0) {
            // Set by stopGroup or endCapturedRuns. Once the leader has ended, whatever is left in
            // its group is killed before the reap, while -pid still names that group.
            if (m_killGroupWhenEnded && grouping == Grouping::newSession)
                ::kill(-pid, SIGKILL);
            int waitStatus = 0;
            pid_t reaped;
            do {
                reaped = ::waitpid(pid, &waitStatus, 0);
            } while (reaped < 0 && errno == EINTR);
            if (reaped == pid)
                status = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
        }
        m_status = status;
        m_running = false;
        // Taken out under the lock, so the handler runs once and outside the lock.
        handler = std::move(m_handler);
        m_handler = nullptr;
    }
    // Waiters wake before the handler runs, so waitUntilExit may return while the handler is still
    // working.
    m_ended.notify_all();
    if (handler)
        handler(*this);
    // The handler (and whatever it captured, possibly this object) goes before `self`.
    handler = nullptr;
    self.reset();
}

bool DisclaimedProcess::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_running;
}

int DisclaimedProcess::terminationStatus() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

pid_t DisclaimedProcess::processIdentifier() const
{
    std::lock_guard lock(m_lock);
    return m_pid;
}

int DisclaimedProcess::openEndDescriptor() const
{
    // Under the lock the waiter cannot reap the child, so the pid is still this child's.
    std::lock_guard lock(m_lock);
    if (!m_running || m_pid <= 0)
        return -1;
    // Gives -1 once ended or when pidfd_open fails. The caller closes the descriptor.
    return int(::syscall(SYS_pidfd_open, m_pid, 0));
}

void DisclaimedProcess::waitUntilExit() const
{
    std::unique_lock lock(m_lock);
    m_ended.wait(lock, [this] { return !m_running; });
}

bool DisclaimedProcess::waitUntilExit(double timeoutSeconds) const
{
    std::unique_lock lock(m_lock);
    // A negative time-out becomes zero, which only checks whether the process has already ended.
    const auto duration = std::chrono::duration<double>(std::max(0.0, timeoutSeconds));
    return m_ended.wait_for(
        lock, std::chrono::duration_cast<std::chrono::nanoseconds>(duration), [this] { return !m_running; });
}

bool DisclaimedProcess::terminate()
{
    return sendSignal(SIGTERM);
}

bool DisclaimedProcess::kill()
{
    return sendSignal(SIGKILL);
}

bool DisclaimedProcess::sendSignal(int signal)
{
    std::lock_guard lock(m_lock);
    if (!m_running || m_pid <= 0)
        return false;
    // With its own session, the signal goes to the whole process group.
    return ::kill(grouping == Grouping::newSession ? -m_pid : m_pid, signal) == 0;
}

void DisclaimedProcess::killGroupWhenEnded()
{
    std::lock_guard lock(m_lock);
    m_killGroupWhenEnded = true;
}

namespace {

// The captured runs going on, so that the program's end can end them.
struct CapturedRuns
{
    std::mutex lock;
    std::vector<std::shared_ptr<DisclaimedProcess>> running;
    // Never cleared: once set, no new captured run is started.
    bool ending = false;

    static CapturedRuns &instance()
    {
        static CapturedRuns runs;
        return runs;
    }

    // False once the program is ending.
    bool add(const std::shared_ptr<DisclaimedProcess> &process)
    {
        std::lock_guard guard(lock);
        if (ending)
            return false;
        running.push_back(process);
        return true;
    }

    void remove(const std::shared_ptr<DisclaimedProcess> &process)
    {
        std::lock_guard guard(lock);
        std::erase(running, process);
    }

    bool isEnding()
    {
        std::lock_guard guard(lock);
        return ending;
    }
};

// Marks the group for killing when its leader ends, sends SIGTERM, and sends SIGKILL if there is
// no end within `grace` seconds.
void stopGroup(DisclaimedProcess &process, double grace)
{
    process.killGroupWhenEnded();
    process.terminate();
    if (!process.waitUntilExit(grace))
        process.kill();
}

} // namespace

void Spawn::endCapturedRuns()
{
    CapturedRuns &runs = CapturedRuns::instance();
    std::vector<std::shared_ptr<DisclaimedProcess>> running;
    {
        std::lock_guard guard(runs.lock);
        // Set together with the snapshot under one lock, so a run added before this is in the
        // snapshot and one added after it is refused.
        runs.ending = true;
        running = runs.running;
    }
    for (const auto &process : running) {
        process->killGroupWhenEnded();
        process->terminate();
    }
    // All runs are asked to end first, then share one 200 ms deadline. For example, if the first
    // takes 150 ms, the rest get at most 50 ms together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (const auto &process : running) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (!process->waitUntilExit(std::max(0.0, left)))
            process->kill();
    }
}

Spawn::Captured Spawn::runCaptured(const std::shared_ptr<DisclaimedProcess> &process, double timeout, qsizetype limit)
{
    Captured result;
    CapturedRuns &runs = CapturedRuns::instance();
    if (!runs.add(process)) {
        result.err = QByteArrayLiteral("not started: the program is quitting");
        return result;
    }
    // Every return below takes the process off the list.
    const auto forget = qScopeGuard([&] { runs.remove(process); });
    auto out = Pipe::create();
    auto err = Pipe::create();
    if (!out->isValid() || !err->isValid()) {
        // Reports the error of the first invalid pipe.
        result.err = errorDescription(out->isValid() ? err->error() : out->error()).toUtf8();
        return result;
    }
    process->standardOutput = out;
    process->standardError = err;
    if (const int code = process->run()) {
        result.err = errorDescription(code).toUtf8();
        return result;
    }
    // The program's end may have come while it started, too late to find it running.
    if (runs.isEnding())
        stopGroup(*process, 0.1);
    // Read on this thread while it waits anyway; a reader thread only where the end cannot be polled.
    const int ended = process->openEndDescriptor();
    std::optional<PipeDrain> drain;
    bool inTime = true;
    if (ended >= 0) {
        // With an end descriptor, this thread reads both pipes until the child ends or the
        // time-out passes.
        drain.emplace(std::vector { out, err }, PipeDrain::Reader::caller, limit);
        inTime = drain->readUntil(ended, timeout);
        ::close(ended);
        if (inTime)
            process->waitUntilExit(); // it has ended: its waiter reaps it at once
    } else {
        // This thread blocks in waitUntilExit, so the pipes are read on their own thread. That
        // reader gets a callback that kills the whole group.
        drain.emplace(std::vector { out, err }, PipeDrain::Reader::ownThread, limit, [process] {
            process->killGroupWhenEnded();
            process->kill();
        });
        inTime = process->waitUntilExit(timeout);
    }
    if (!inTime) {
        // When late, the group gets SIGTERM, then SIGKILL after 0.1 s. The waiter then has up to
        // 0.5 s more to reap it.
        stopGroup(*process, 0.1);
        process->waitUntilExit(0.5);
    }
    // Descendants that still hold a pipe open are not waited for.
    drain->finish();
    // Also what the pipes still held at the end counts.
    result.tooLong = drain->overflowed();
    result.out = drain->collected(0).trimmed();
    result.err = drain->collected(1).trimmed();
    // Overflow takes precedence. A run that both overflowed and ran late reports tooLong, not
    // timedOut, and status is -1 in either case.
    result.timedOut = !inTime && !result.tooLong;
    result.status = inTime && !result.tooLong ? process->terminationStatus() : -1;
    if (result.tooLong) {
        result.out.clear();
        // For example, a limit of 1048576 bytes gives "stopped: its output passed 1024 KB".
        // Integer division drops any remainder.
        result.err = QByteArrayLiteral("stopped: its output passed ") + QByteArray::number(limit / 1024)
            + QByteArrayLiteral(" KB");
    }
    return result;
}
