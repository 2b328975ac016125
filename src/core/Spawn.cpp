#include "core/Spawn.h"

#include "core/ShellPath.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// ---- ProgramEnvironment ----

namespace {

std::mutex &environmentLock()
{
    static std::mutex lock;
    return lock;
}

// The program's own values; nullopt means explicitly unset.
std::map<QByteArray, std::optional<QByteArray>> &environmentOverrides()
{
    static std::map<QByteArray, std::optional<QByteArray>> overrides;
    return overrides;
}

// Folders the PATH merge appended; engaged once PATH was set by the merge.
std::optional<QByteArrayList> &pathAdditions()
{
    static std::optional<QByteArrayList> additions;
    return additions;
}

// Called under the environment lock with pathAdditions() engaged.
QByteArray composedPath()
{
    const char *base = ::getenv("PATH");
    QByteArrayList folders;
    for (const QByteArray &folder : QByteArray(base ? base : "/usr/bin:/bin:/usr/sbin:/sbin").split(':')) {
        if (!folder.isEmpty())
            folders << folder;
    }
    for (const QByteArray &folder : *pathAdditions()) {
        if (!folder.isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    return folders.join(':');
}

} // namespace

std::optional<QByteArray> ProgramEnvironment::value(const QByteArray &name)
{
    std::lock_guard lock(environmentLock());
    const auto &overrides = environmentOverrides();
    if (const auto it = overrides.find(name); it != overrides.end())
        return it->second;
    if (name == "PATH" && pathAdditions())
        return composedPath();
    if (const char *v = ::getenv(name.constData()))
        return QByteArray(v);
    return std::nullopt;
}

void ProgramEnvironment::set(const QByteArray &name, const QByteArray &value)
{
    std::lock_guard lock(environmentLock());
    environmentOverrides()[name] = value;
}

void ProgramEnvironment::unset(const QByteArray &name)
{
    std::lock_guard lock(environmentLock());
    environmentOverrides()[name] = std::nullopt;
}

void ProgramEnvironment::reset(const QByteArray &name)
{
    std::lock_guard lock(environmentLock());
    environmentOverrides().erase(name);
    if (name == "PATH")
        pathAdditions().reset();
}

void ProgramEnvironment::appendToPath(const QByteArrayList &folders)
{
    std::lock_guard lock(environmentLock());
    auto &overrides = environmentOverrides();
    if (const auto it = overrides.find("PATH"); it != overrides.end()) {
        // A PATH the program set itself takes the folders directly.
        QByteArrayList list;
        for (const QByteArray &folder : it->second.value_or("/usr/bin:/bin:/usr/sbin:/sbin").split(':')) {
            if (!folder.isEmpty() && !list.contains(folder))
                list << folder;
        }
        for (const QByteArray &folder : folders) {
            if (!folder.isEmpty() && !list.contains(folder))
                list << folder;
        }
        it->second = list.join(':');
        return;
    }
    auto &additions = pathAdditions();
    if (!additions)
        additions.emplace();
    for (const QByteArray &folder : folders) {
        if (!additions->contains(folder))
            *additions << folder;
    }
}

std::vector<QByteArray> ProgramEnvironment::snapshot()
{
    std::lock_guard lock(environmentLock());
    const auto &overrides = environmentOverrides();
    std::vector<QByteArray> entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = line.left(eq);
        if (overrides.count(name) || (name == "PATH" && pathAdditions()))
            continue;
        entries.push_back(line);
    }
    if (pathAdditions() && !overrides.count("PATH"))
        entries.push_back("PATH=" + composedPath());
    for (const auto &[name, value] : overrides) {
        if (value)
            entries.push_back(name + '=' + *value);
    }
    return entries;
}

// ---- Pipe ----

Pipe::Pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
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
    m_read = -1;
}

void Pipe::closeWriteEnd()
{
    if (m_write >= 0)
        ::close(m_write);
    m_write = -1;
}

QByteArray Pipe::readToEnd()
{
    QByteArray bytes;
    if (m_read < 0)
        return bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_read, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd { m_read, POLLIN, 0 };
            ::poll(&pfd, 1, -1);
            continue;
        }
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
            while (::sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) { }
        }
        break;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

FileHandle FileHandle::nullDevice()
{
    static const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return FileHandle { fd };
}

// ---- Spawn ----

QString Spawn::commandShell()
{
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
    return std::make_shared<DisclaimedProcess>(Passkey {});
}

std::shared_ptr<DisclaimedProcess> DisclaimedProcess::create(const Spawn::Command &command)
{
    auto process = create();
    process->setCommand(command);
    return process;
}

void DisclaimedProcess::setCommand(const Spawn::Command &command)
{
    executable = command.executable;
    arguments = command.arguments;
}

void DisclaimedProcess::setTerminationHandler(TerminationHandler handler)
{
    std::lock_guard lock(m_lock);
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
    return code > 0 && ::strerrorname_np(code) != nullptr;
}

} // namespace

int DisclaimedProcess::run()
{
    // The program's copies of the child-side ends: closed after the spawn whether it worked or not, once
    // per pipe end (one pipe may serve both output and error).
    std::vector<std::pair<std::shared_ptr<Pipe>, bool /*write end*/>> childEnds;
    const StandardStream *streams[3] = { &standardInput, &standardOutput, &standardError };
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
    const auto fail = [&](int code) {
        closeChildEnds();
        return code;
    };

    if (!executable || executable->isEmpty())
        return fail(ENOENT);

    SpawnResources resources;
    if (int rc = posix_spawnattr_init(&resources.attributes); rc != 0)
        return fail(rc);
    resources.haveAttributes = true;
    sigset_t mask, defaults;
    sigemptyset(&mask);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&resources.attributes, &mask);
    posix_spawnattr_setsigdefault(&resources.attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (grouping == Grouping::NewSession)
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
        if (int rc = posix_spawn_file_actions_addchdir_np(&resources.actions, dir.constData()); rc != 0)
            return fail(rc);
    }

    const QByteArray path = QFile::encodeName(*executable);
    CStringVector argv;
    argv.add(path);
    for (const QString &argument : arguments)
        argv.add(argument.toUtf8());
    CStringVector envp;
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
    closeChildEnds();
    if (rc != 0)
        return isKnownErrorCode(rc) ? rc : EIO;

    {
        std::lock_guard lock(m_lock);
        m_pid = pid;
        m_running = true;
        m_started = true;
    }
    try {
        std::thread waiter(&DisclaimedProcess::waitForEnd, this, shared_from_this());
        const QByteArray name = "child-" + QByteArray::number(pid);
        pthread_setname_np(waiter.native_handle(), name.left(15).constData());
        waiter.detach();
    } catch (const std::system_error &) {
        // No thread to reap it: end the child now rather than leave it unwatched.
        std::lock_guard lock(m_lock);
        ::kill(grouping == Grouping::NewSession ? -pid : pid, SIGKILL);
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
        rc = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);

    TerminationHandler handler;
    {
        std::lock_guard lock(m_lock);
        int status = -1; // an end that could not be observed is a failure, never a success
        if (rc == 0) {
            if (m_killGroupWhenEnded && grouping == Grouping::NewSession)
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
        handler = std::move(m_handler);
        m_handler = nullptr;
    }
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

void DisclaimedProcess::waitUntilExit() const
{
    std::unique_lock lock(m_lock);
    m_ended.wait(lock, [this] { return !m_running; });
}

bool DisclaimedProcess::waitUntilExit(double timeoutSeconds) const
{
    std::unique_lock lock(m_lock);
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
    return ::kill(grouping == Grouping::NewSession ? -m_pid : m_pid, signal) == 0;
}

void DisclaimedProcess::killGroupWhenEnded()
{
    std::lock_guard lock(m_lock);
    m_killGroupWhenEnded = true;
}

// ---- PipeDrain ----

struct PipeDrain::State
{
    std::vector<std::shared_ptr<Pipe>> pipes;
    std::vector<QByteArray> data;
    std::vector<bool> atEnd;
    int wake = -1;
    std::thread thread;
    bool finished = false;

    // Reads what is there without waiting; marks a pipe at its end when every writer closed it.
    void sweep(size_t index)
    {
        const int fd = pipes[index]->readFd();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                data[index].append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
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

    void loop()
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
            fds.push_back(pollfd { wake, POLLIN, 0 });
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds.back().revents) {
                sweepAll();
                return;
            }
            for (size_t k = 0; k < indices.size(); ++k) {
                if (fds[k].revents)
                    sweep(indices[k]);
            }
        }
    }
};

PipeDrain::PipeDrain(std::vector<std::shared_ptr<Pipe>> pipes)
    : m_state(std::make_shared<State>())
{
    State &s = *m_state;
    s.pipes = std::move(pipes);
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
    s.wake = ::eventfd(0, EFD_CLOEXEC);
    if (s.wake < 0)
        return; // finish() then reads what the pipes hold
    try {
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

void PipeDrain::finish()
{
    State &s = *m_state;
    if (s.finished)
        return;
    s.finished = true;
    if (s.thread.joinable()) {
        const uint64_t one = 1;
        while (::write(s.wake, &one, sizeof one) < 0 && errno == EINTR) { }
        s.thread.join();
    } else {
        s.sweepAll();
    }
}

QByteArray PipeDrain::collected(size_t index) const
{
    return index < m_state->data.size() ? m_state->data[index] : QByteArray();
}

Spawn::Captured Spawn::runCaptured(const std::shared_ptr<DisclaimedProcess> &process, double timeout)
{
    Captured result;
    auto out = Pipe::create();
    auto err = Pipe::create();
    if (!out->isValid() || !err->isValid()) {
        result.err = errorDescription(out->isValid() ? err->error() : out->error()).toUtf8();
        return result;
    }
    process->standardOutput = out;
    process->standardError = err;
    if (const int code = process->run()) {
        result.err = errorDescription(code).toUtf8();
        return result;
    }
    PipeDrain drain({ out, err });
    result.timedOut = !process->waitUntilExit(timeout);
    if (result.timedOut) {
        process->killGroupWhenEnded();
        process->terminate();
        if (!process->waitUntilExit(0.1))
            process->kill();
        process->waitUntilExit(0.5);
    }
    // Descendants that still hold a pipe open are not waited for.
    drain.finish();
    result.out = drain.collected(0).trimmed();
    result.err = drain.collected(1).trimmed();
    result.status = result.timedOut ? -1 : process->terminationStatus();
    return result;
}
