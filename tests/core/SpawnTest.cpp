/*
 * Tests DisclaimedProcess, Pipe, PipeDrain, Spawn and ProgramEnvironment by starting real
 * children, mostly `/bin/sh -c` scripts, and checking their exit status, pipe output and Linux
 * /proc entries. A test sets the executable, streams, grouping and handler first, then calls
 * run(). It reads terminationStatus() only after waitUntilExit() has returned true. The helpers
 * build shell processes, poll with a deadline, and read descriptors, thread names and process
 * groups from /proc. Several tests change process-wide state such as signal dispositions, fd 1 or
 * PATH, and restore it before any ASSERT that could return early.
 */
#include "core/Spawn.h"
#include "core/ProgramEnvironment.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds a `/bin/sh -c script` process; arguments appended later become the script's $0, $1 and so
// on, as the descendant test does with its pid file.
std::shared_ptr<DisclaimedProcess> shProcess(const QString &script)
{
    auto process = DisclaimedProcess::create();
    process->executable = QStringLiteral("/bin/sh");
    process->arguments = QStringList { QStringLiteral("-c"), script };
    return process;
}

// Gives each open descriptor as "number>target" from /proc/self/fd; the targets are kept only so
// that a failing count shows what stayed open.
QStringList openDescriptors()
{
    QStringList fds;
    for (const QFileInfo &info :
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        fds << info.fileName() + QLatin1Char('>') + info.symLinkTarget();
    return fds;
}

// Polls a condition for up to 20 seconds of real time: roomy, as a loaded machine can be slow to run a child.
template <typename Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Counts threads of this process whose kernel name in comm equals name, after trimming comm's
// trailing newline.
int threadsNamed(const QByteArray &name)
{
    int found = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++found;
    }
    return found;
}

// Whether a process of the group still runs; one that ended and waits to be reaped does not count.
bool groupRuns(pid_t group)
{
    // Entries such as /proc/sys have no stat file and are skipped when the open fails.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name's closing parenthesis: state, parent, process group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return true;
    }
    return false;
}

} // namespace

// Without an executable, run returns ENOENT and the object answers like one that never started: no
// pid, waits return at once, and terminate has nothing to signal.
TEST(DisclaimedProcess, WithoutExecutableFailsWithEnoentAndNeverRuns)
{
    auto process = DisclaimedProcess::create();
    EXPECT_EQ(process->run(), ENOENT);
    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(process->processIdentifier(), 0);
    EXPECT_TRUE(process->waitUntilExit(0.0));
    process->waitUntilExit();
    EXPECT_FALSE(process->terminate());
}

// A failed run must still close the program's copy of the child's write end and must never call
// the handler, which only follows a real end.
TEST(DisclaimedProcess, MissingExecutableFailsWithoutHandlerAndClosesItsPipeEnds)
{
    std::atomic<int> calls { 0 };
    auto out = Pipe::create();
    auto process = DisclaimedProcess::create();
    process->executable = QStringLiteral("/nonexistent/program");
    process->standardOutput = out;
    process->setTerminationHandler([&](DisclaimedProcess &) { ++calls; });
    EXPECT_EQ(process->run(), ENOENT);
    EXPECT_FALSE(process->isRunning());
    // A write end of -1 means the program no longer holds it, so readToEnd sees end of file at
    // once.
    EXPECT_EQ(out->writeFd(), -1);
    EXPECT_EQ(out->readToEnd(), QByteArray()); // no writer left: reading cannot hang
    EXPECT_EQ(calls.load(), 0);
    // The description is the system's text for the errno value.
    EXPECT_EQ(Spawn::errorDescription(ENOENT), QStringLiteral("No such file or directory"));
}

// terminationStatus is the exit code after a normal exit and the signal number after a death by
// signal. So "kill -KILL $$" reports 9, the same as "exit 9" would.
TEST(DisclaimedProcess, StatusIsExitCodeOrSignalNumber)
{
    const struct
    {
        const char *script;
        int status;
    } cases[] = {
        { "exit 0", 0 },
        { "exit 3", 3 },
        { "kill -KILL $$", 9 },
        { "kill -TERM $$", 15 },
    };
    for (const auto &c : cases) {
        auto process = shProcess(QString::fromLatin1(c.script));
        ASSERT_EQ(process->run(), 0) << c.script;
        process->waitUntilExit();
        EXPECT_FALSE(process->isRunning());
        EXPECT_EQ(process->terminationStatus(), c.status) << c.script;
    }
}

TEST(DisclaimedProcess, TerminateEndsARunningChildAndSendsNothingAfterTheEnd)
{
    // exec makes sleep replace the shell, so SIGTERM reaches sleep itself and the status is
    // SIGTERM's number.
    auto process = shProcess(QStringLiteral("exec sleep 30"));
    ASSERT_EQ(process->run(), 0);
    EXPECT_TRUE(process->isRunning());
    EXPECT_GT(process->processIdentifier(), 0);
    // A 0.05-second wait on a 30-second sleep returns false without waiting further.
    EXPECT_FALSE(process->waitUntilExit(0.05));
    EXPECT_TRUE(process->terminate());
    EXPECT_TRUE(process->waitUntilExit(20.0));
    EXPECT_EQ(process->terminationStatus(), SIGTERM);
    // After the end has been collected, terminate and kill return false instead of signalling the
    // old pid.
    EXPECT_FALSE(process->terminate());
    EXPECT_FALSE(process->kill());
}

TEST(DisclaimedProcess, HandlerRunsOnceAfterTheEndAndReleasesTheProcessItCaptured)
{
    std::weak_ptr<DisclaimedProcess> weak;
    std::atomic<int> calls { 0 };
    std::atomic<int> seenStatus { -100 };
    std::atomic<bool> sawRunning { true };
    {
        auto process = shProcess(QStringLiteral("exit 7"));
        weak = process;
        process->setTerminationHandler([process, &calls, &seenStatus, &sawRunning](DisclaimedProcess &p) {
            ++calls;
            seenStatus = p.terminationStatus();
            // Reads the captured pointer: by the time the handler runs, isRunning is already
            // false.
            sawRunning = process->isRunning();
        });
        ASSERT_EQ(process->run(), 0);
    }
    // The test holds no strong pointer any more, so it waits for the object's release rather than
    // calling waitUntilExit.
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seenStatus.load(), 7);
    EXPECT_FALSE(sawRunning.load());
}

TEST(DisclaimedProcess, HandlerSetAfterTheEndIsNeverCalled)
{
    auto process = shProcess(QStringLiteral("exit 0"));
    ASSERT_EQ(process->run(), 0);
    process->waitUntilExit();
    std::atomic<bool> called { false };
    // Set only after waitUntilExit has returned, when the end has already been handled.
    process->setTerminationHandler([&](DisclaimedProcess &) { called = true; });
    // Once its waiter has let go of the process, nothing is left that could call the handler.
    const std::weak_ptr<DisclaimedProcess> weak = process;
    process.reset();
    ASSERT_TRUE(eventually([&] { return weak.expired(); }));
    EXPECT_FALSE(called);
}

TEST(DisclaimedProcess, OnePipeForOutputAndErrorGetsBothAndEndsWithTheLastHolder)
{
    auto pipe = Pipe::create();
    // The background subshell inherits the pipe and writes after the shell itself has exited.
    auto process = shProcess(QStringLiteral("echo out; echo err >&2; (sleep 0.2; echo late) &"));
    process->standardOutput = pipe;
    process->standardError = pipe;
    ASSERT_EQ(process->run(), 0);
    // run closes the program's copy of the write end, so end of file depends only on the child and
    // whatever it passed the pipe to.
    EXPECT_EQ(pipe->writeFd(), -1);
    // Both streams share one pipe, so stdout and stderr lines come in the order they were written.
    EXPECT_EQ(pipe->readToEnd(), QByteArray("out\nerr\nlate\n"));
    process->waitUntilExit();
    EXPECT_EQ(process->terminationStatus(), 0);
}

TEST(DisclaimedProcess, StandardInputPipeFeedsTheChild)
{
    auto in = Pipe::create();
    auto out = Pipe::create();
    auto process = DisclaimedProcess::create();
    process->executable = QStringLiteral("/bin/cat");
    process->standardInput = in;
    process->standardOutput = out;
    ASSERT_EQ(process->run(), 0);
    // For standard input the program keeps only the write end; run closes the read end the child
    // took over.
    EXPECT_EQ(in->readFd(), -1);
    EXPECT_TRUE(in->writeAll("card body"));
    // Closing the write end gives cat end of file; without it cat never exits and readToEnd on out
    // waits forever.
    in->closeWriteEnd();
    EXPECT_EQ(out->readToEnd(), QByteArray("card body"));
    process->waitUntilExit();
    EXPECT_EQ(process->terminationStatus(), 0);
}

TEST(DisclaimedProcess, WritingToAChildThatStoppedReadingFailsWithoutSigpipe)
{
    auto in = Pipe::create();
    auto process = shProcess(QStringLiteral("exit 0"));
    process->standardInput = in;
    ASSERT_EQ(process->run(), 0);
    process->waitUntilExit();
    // The child has exited and the program holds no read end, so the write fails instead of
    // blocking, whatever its size.
    EXPECT_FALSE(in->writeAll(QByteArray(1 << 20, 'x')));
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // SIGPIPE's default action would end the test program; a pending SIGPIPE would show one raised
    // while blocked.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(DisclaimedProcess, FileHandleStaysOpenInTheProgramAndReceivesOutput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // O_CLOEXEC keeps this descriptor out of the child unless run installs it as the child's
    // standard output.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto process = shProcess(QStringLiteral("echo to-file; echo gone >&2"));
    process->standardOutput = FileHandle { fd };
    process->standardError = FileHandle::nullDevice();
    ASSERT_EQ(process->run(), 0);
    process->waitUntilExit();
    // The FileHandle is not closed by the process: the program's own descriptor and the shared
    // null device stay open after the run.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    EXPECT_NE(::fcntl(FileHandle::nullDevice().fd, F_GETFD), -1);
    ::close(fd);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("to-file\n"));
}

TEST(DisclaimedProcess, UnsetStreamIsInheritedFromTheProgram)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inherited.txt"));
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    // Flushed first so that text buffered for stdout is not written into the file once fd 1 points
    // there.
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(file, 1);
    auto process = shProcess(QStringLiteral("echo inherited"));
    const int rc = process->run();
    if (rc == 0)
        process->waitUntilExit();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    // Checked only after fd 1 is restored, so a failure cannot leave the test program's stdout
    // redirected.
    ASSERT_EQ(rc, 0);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("inherited\n"));
}

TEST(DisclaimedProcess, ChildGetsOnlyTheStandardDescriptors)
{
    // A descriptor opened without close-on-exec must still not leak into the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // At least 3, so the descriptor is not one of the standard three that the child is meant to
    // get.
    ASSERT_GE(leaky, 3);
    auto out = Pipe::create();
    // The shell lists the numbers of its own open descriptors.
    auto process = shProcess(QStringLiteral("for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done"));
    process->standardOutput = out;
    ASSERT_EQ(process->run(), 0);
    const QByteArrayList fds = out->readToEnd().trimmed().split('\n');
    process->waitUntilExit();
    ::close(leaky);
    EXPECT_FALSE(fds.contains(QByteArray::number(leaky))) << fds.join(',').constData();
    // The program's read end of the output pipe must not appear in the child either.
    EXPECT_FALSE(fds.contains(QByteArray::number(out->readFd())));
}

TEST(DisclaimedProcess, ChildStartsWithDefaultSignalsAndInWorkingFolder)
{
    QTemporaryDir dir;
    auto out = Pipe::create();
    // A signal ignored or blocked in the program must reach the child at its default.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    // Ignored dispositions and the signal mask both survive fork and exec, so run must reset them.
    // Both are restored before any ASSERT.
    sigaction(SIGUSR1, &ignore, &previous);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    // grep reads its own status: a shell waiting for a child blocks every signal for a moment.
    auto process = shProcess(QStringLiteral("pwd; exec grep -E '^Sig(Ign|Blk)' /proc/self/status"));
    process->currentDirectory = dir.path();
    process->standardOutput = out;
    const int rc = process->run();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_EQ(rc, 0);
    const QByteArrayList lines = out->readToEnd().trimmed().split('\n');
    process->waitUntilExit();
    // Expects three lines: the folder from pwd, SigBlk and SigIgn.
    ASSERT_EQ(lines.size(), 3);
    // Compared in canonical form, with symbolic links in the temporary path resolved.
    EXPECT_EQ(lines[0], QFile::encodeName(QDir(dir.path()).canonicalPath()));
    // Parses the hex mask after a prefix; a missing line gives all bits set, so the checks below
    // fail.
    const auto mask = [&](const char *prefix) {
        for (const QByteArray &line : lines) {
            if (line.startsWith(prefix))
                return line.mid(int(strlen(prefix))).trimmed().toULongLong(nullptr, 16);
        }
        return ~0ULL;
    };
    // In these masks signal n is bit n-1, so this tests SIGUSR1's bit alone.
    EXPECT_EQ(mask("SigIgn:") & (1ULL << (SIGUSR1 - 1)), 0ULL);
    // The whole blocked mask must be empty, not just SIGUSR2's bit.
    EXPECT_EQ(mask("SigBlk:"), 0ULL);
}

TEST(DisclaimedProcess, ChildSeesTheProgramEnvironmentOrTheGivenOne)
{
    // The program setting and the process's own variable both reach a child that has no
    // environment of its own.
    ProgramEnvironment::set("MELLOWIN_SPAWN_TEST", "from the program");
    ScopedEnv processValue("MELLOWIN_SPAWN_BASE", "from the process");
    auto out = Pipe::create();
    auto process = shProcess(QStringLiteral("echo \"$MELLOWIN_SPAWN_TEST|$MELLOWIN_SPAWN_BASE\""));
    process->standardOutput = out;
    ASSERT_EQ(process->run(), 0);
    EXPECT_EQ(out->readToEnd(), QByteArray("from the program|from the process\n"));
    process->waitUntilExit();

    auto given = Pipe::create();
    auto isolated = shProcess(QStringLiteral("echo \"$MELLOWIN_SPAWN_TEST|$ONLY\""));
    // A given environment replaces all others: the program's MELLOWIN_SPAWN_TEST expands to empty,
    // giving "|this".
    isolated->environment = std::map<QString, QString> { { QStringLiteral("ONLY"), QStringLiteral("this") } };
    isolated->standardOutput = given;
    ASSERT_EQ(isolated->run(), 0);
    EXPECT_EQ(given->readToEnd(), QByteArray("|this\n"));
    isolated->waitUntilExit();

    // unset hides a variable the process has; reset drops the program's setting, so the process's
    // own value shows again.
    ProgramEnvironment::unset("MELLOWIN_SPAWN_BASE");
    EXPECT_FALSE(ProgramEnvironment::value("MELLOWIN_SPAWN_BASE").has_value());
    ProgramEnvironment::reset("MELLOWIN_SPAWN_BASE");
    EXPECT_EQ(ProgramEnvironment::value("MELLOWIN_SPAWN_BASE"), QByteArray("from the process"));
    // The program environment is shared by every test, so the setting is removed before the test
    // ends.
    ProgramEnvironment::reset("MELLOWIN_SPAWN_TEST");
}

// Additions are kept apart and appended to whatever the process PATH is at the time, skipping
// folders already present. With "/usr/bin:/bin", "/bin" is skipped. Once PATH becomes
// "/extra/two:/sbin", "/extra/two" is skipped and "/bin" is appended.
TEST(ProgramEnvironment, PathAdditionsFollowTheProcessPathOnce)
{
    ScopedEnv path("PATH", "/usr/bin:/bin");
    ProgramEnvironment::appendToPath({ "/extra/one", "/bin", "/extra/two" });
    EXPECT_EQ(ProgramEnvironment::value("PATH"), QByteArray("/usr/bin:/bin:/extra/one:/extra/two"));
    {
        ScopedEnv changed("PATH", "/extra/two:/sbin");
        EXPECT_EQ(ProgramEnvironment::value("PATH"), QByteArray("/extra/two:/sbin:/extra/one:/bin"));
        int entries = 0;
        for (const QByteArray &entry : ProgramEnvironment::snapshot()) {
            if (entry.startsWith("PATH=")) {
                ++entries;
                EXPECT_EQ(entry, QByteArray("PATH=/extra/two:/sbin:/extra/one:/bin"));
            }
        }
        // The snapshot holds one PATH entry, already combined, never a base and an added one side
        // by side.
        EXPECT_EQ(entries, 1);
    }
    // reset drops the additions, leaving the process PATH as it is.
    ProgramEnvironment::reset("PATH");
    EXPECT_EQ(ProgramEnvironment::value("PATH"), QByteArray("/usr/bin:/bin"));
}

TEST(DisclaimedProcess, ScriptLauncherPassesArgumentsUninterpreted)
{
    QTemporaryDir dir;
    // The space in the file name checks that the script's path itself is passed unsplit.
    const QString script = dir.filePath(QStringLiteral("print args.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Each argument would do something if a shell parsed it as text: command substitution, a
    // separator, quotes, an empty word, a glob.
    const QStringList arguments { QStringLiteral("$(touch pwned)"), QStringLiteral("a b; echo no"),
        QStringLiteral("it's \"quoted\""), QString(), QStringLiteral("*") };
    const Spawn::Command command = Spawn::script(script, arguments);
    EXPECT_EQ(command.executable, Spawn::commandShell());
    // The login shell's only command text is fixed. The script becomes $0 and the arguments become
    // "$@", so they are passed on as words and never parsed.
    EXPECT_EQ(command.arguments.mid(0, 3),
        (QStringList { QStringLiteral("-lc"), QStringLiteral("exec \"$0\" \"$@\""), script }));

    auto out = Pipe::create();
    auto process = DisclaimedProcess::create(command);
    process->currentDirectory = dir.path();
    process->standardOutput = out;
    ASSERT_EQ(process->run(), 0);
    const QByteArray text = out->readToEnd();
    process->waitUntilExit();
    EXPECT_EQ(process->terminationStatus(), 0);
    // A login shell's profile may print; the script's own lines come last.
    EXPECT_TRUE(text.endsWith("[$(touch pwned)]\n[a b; echo no]\n[it's \"quoted\"]\n[]\n[*]\n")) << text.constData();
    // The working folder is dir, so an evaluated $(touch pwned) would have created the file here.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
}

TEST(DisclaimedProcess, CommandShellIsAnExecutableBashOrZshOrSh)
{
    const QString shell = Spawn::commandShell();
    EXPECT_TRUE(QFileInfo(shell).isExecutable()) << shell.toStdString();
    // Only the preference for zsh is checked; otherwise any executable shell passes.
    if (QFileInfo(QStringLiteral("/bin/zsh")).isExecutable()) {
        EXPECT_EQ(shell, QStringLiteral("/bin/zsh"));
    }
}

TEST(PipeDrain, DrainsAMegabyteWhileTheChildRuns)
{
    auto out = Pipe::create();
    auto err = Pipe::create();
    auto process = shProcess(QStringLiteral("head -c 1048576 /dev/zero; head -c 300000 /dev/zero >&2"));
    process->standardOutput = out;
    process->standardError = err;
    ASSERT_EQ(process->run(), 0);
    // Started right after run, the drain reads both pipes while the child writes. collected takes
    // the index in the order the pipes were given.
    PipeDrain drain({ out, err });
    // Without draining, the child would block on the full pipe and never end.
    ASSERT_TRUE(process->waitUntilExit(10.0));
    drain.finish();
    // 1048576 bytes is 1 MiB, more than a pipe holds, so all of it must have been read as it came.
    EXPECT_EQ(drain.collected(0).size(), 1048576);
    EXPECT_EQ(drain.collected(1).size(), 300000);
}

TEST(PipeDrain, FinishDoesNotWaitForADescendantHoldingThePipe)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("descendant"));
    auto out = Pipe::create();
    // "$0" is the pid file appended below. The background sleep inherits stdout and keeps the
    // pipe's write end open after the shell exits.
    auto process = shProcess(QStringLiteral("echo early; sleep 60 & echo $! > \"$0\""));
    process->arguments.append(pidFile);
    process->standardOutput = out;
    ASSERT_EQ(process->run(), 0);
    PipeDrain drain({ out });
    ASSERT_TRUE(process->waitUntilExit(20.0));
    const auto start = std::chrono::steady_clock::now();
    drain.finish();
    // Waiting for the descendant would take a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(drain.collected(0), QByteArray("early\n"));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The descendant is killed at the end so it does not outlive the test.
    const pid_t descendant = file.readAll().trimmed().toInt();
    ASSERT_GT(descendant, 0);
    ::kill(descendant, SIGKILL);
}

// A captured run reads the child's output on the thread that waits for it: no reader thread per command.
TEST(SpawnCaptured, ReadsOnTheWaitingThread)
{
    // The watcher samples every millisecond for threads named "pipe-drain"; the largest count seen
    // must stay 0.
    std::atomic<bool> done { false };
    std::atomic<int> readers { 0 };
    std::thread watcher([&] {
        while (!done) {
            readers = std::max(readers.load(), threadsNamed("pipe-drain"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const Spawn::Captured result = Spawn::runCaptured(
        shProcess(QStringLiteral("head -c 1048576 /dev/zero | tr '\\000' x; echo done >&2; sleep 0.2; exit 3")), 20.0);
    done = true;
    watcher.join();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out.size(), 1048576);
    EXPECT_EQ(result.err, QByteArray("done"));
    EXPECT_EQ(readers, 0);
}

// A child printing without end is stopped once a stream passes the limit and the run fails, well before its
// time-out; nothing of its group is left. An answer of exactly the limit is still whole.
TEST(SpawnCaptured, OutputPastTheLimitStopsTheChildAndFails)
{
    // Each case gives a script, a per-stream byte limit, and whether the run should fail as too
    // long.
    struct Case
    {
        const char *script;
        qsizetype limit;
        bool tooLong;
    };
    const Case cases[] = {
        { "yes", 4096, true },
        { "yes >&2", 4096, true },
        // The group's other members go too, and a child that ignores SIGTERM.
        { "trap '' TERM; yes | cat", 4096, true },
        { "yes | head -c 1048577", PipeDrain::defaultLimit, true },
        { "yes | head -c 1048576", PipeDrain::defaultLimit, false },
        { "yes | head -c 4096 >&2; yes | head -c 4096", 4096, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        auto process = shProcess(QString::fromLatin1(c.script));
        // A new session makes the child lead its own group, so the pid also names the group
        // checked at the end.
        process->grouping = DisclaimedProcess::Grouping::newSession;
        const auto start = std::chrono::steady_clock::now();
        const Spawn::Captured result = Spawn::runCaptured(process, 60.0, c.limit);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.tooLong, c.tooLong);
        if (c.tooLong) {
            // A stopped run reports status -1, drops stdout and puts a message in stderr instead.
            EXPECT_EQ(result.status, -1);
            EXPECT_TRUE(result.out.isEmpty());
            EXPECT_TRUE(result.err.startsWith("stopped: its output passed")) << result.err.constData();
        } else {
            EXPECT_EQ(result.status, 0);
            // For 1048576 bytes of "y\n", trimming the last newline leaves 1048575, one less than
            // the limit.
            EXPECT_EQ(result.out.size() + 1, c.limit); // "y\n"… trimmed of its last newline
        }
        EXPECT_TRUE(eventually([&] { return !groupRuns(process->processIdentifier()); }));
    }
}

// A drain on its own thread keeps at most the limit and tells its owner, who stops the child.
TEST(PipeDrain, OverflowOnItsOwnThreadKeepsTheLimitAndCallsTheOwnerOnce)
{
    auto out = Pipe::create();
    auto process = shProcess(QStringLiteral("yes"));
    process->standardOutput = out;
    ASSERT_EQ(process->run(), 0);
    std::atomic<int> calls { 0 };
    // With ownThread the drain reads on a thread of its own, keeps at most 10000 bytes and calls
    // the callback on overflow. yes keeps writing until the kill, yet the callback must run only
    // once.
    PipeDrain drain({ out }, PipeDrain::Reader::ownThread, 10000, [&] {
        ++calls;
        process->kill();
    });
    ASSERT_TRUE(process->waitUntilExit(20.0));
    drain.finish();
    EXPECT_TRUE(drain.overflowed());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(process->terminationStatus(), SIGKILL);
    EXPECT_EQ(drain.collected(0).size(), 10000);
}

TEST(Pipe, ReadToEndStopsPastTheLimit)
{
    // readToEnd returns at most the limit. The overflow flag is preset to the opposite of the
    // expected value, so the call must set it. 5000 bytes overflows; exactly 4096 does not.
    for (const auto &[bytes, overflows] : { std::pair { 5000, true }, std::pair { 4096, false } }) {
        auto out = Pipe::create();
        auto process = shProcess(QStringLiteral("yes | head -c %1").arg(bytes));
        process->standardOutput = out;
        ASSERT_EQ(process->run(), 0);
        bool overflowed = !overflows;
        EXPECT_EQ(out->readToEnd(4096, &overflowed).size(), 4096);
        EXPECT_EQ(overflowed, overflows);
        out->closeReadEnd();
        EXPECT_TRUE(process->waitUntilExit(20.0));
    }
}

TEST(DisclaimedProcess, NewSessionSignalsReachTheWholeGroup)
{
    auto out = Pipe::create();
    // The shell prints the background sleep's pid and waits, so the pipe stays open until both
    // end.
    auto process = shProcess(QStringLiteral("sleep 30 & echo $!; wait"));
    process->grouping = DisclaimedProcess::Grouping::newSession;
    process->standardOutput = out;
    ASSERT_EQ(process->run(), 0);
    QByteArray line;
    char c = 0;
    // Read one byte at a time up to the newline: readToEnd would wait for the sleeping descendant,
    // which holds the pipe.
    while (::read(out->readFd(), &c, 1) == 1 && c != '\n')
        line.append(c);
    const pid_t sleeper = line.toInt();
    ASSERT_GT(sleeper, 0);
    // The sleeper shares the child's group, and the child leads its own session.
    EXPECT_EQ(::getpgid(sleeper), process->processIdentifier());
    EXPECT_EQ(::getsid(process->processIdentifier()), process->processIdentifier());
    // terminate signals the whole group, so the sleeper must end too; it counts as ended once it
    // is gone or a zombie.
    EXPECT_TRUE(process->terminate());
    ASSERT_TRUE(process->waitUntilExit(20.0));
    EXPECT_TRUE(eventually([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(sleeper));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    }));
}

TEST(DisclaimedProcess, EndThatCannotBeObservedIsNotSuccess)
{
    // With SIGCHLD ignored the kernel reaps children itself, so the waiter cannot collect a status.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &previous);
    auto process = shProcess(QStringLiteral("exit 0"));
    const int rc = process->run();
    const bool ended = rc == 0 && process->waitUntilExit(20.0);
    // Restored before the ASSERTs so that a failure cannot leave SIGCHLD ignored for later tests.
    sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(ended);
    // A lost status is reported as -1, never as the 0 of a clean exit.
    EXPECT_EQ(process->terminationStatus(), -1);
}

TEST(DisclaimedProcess, HundredSpawnsLeaveNoDescriptorBehind)
{
    // Warm up the shared null device and any lazily opened descriptors.
    {
        auto process = shProcess(QStringLiteral("exit 0"));
        process->standardError = FileHandle::nullDevice();
        ASSERT_EQ(process->run(), 0);
        process->waitUntilExit();
    }
    const QStringList before = openDescriptors();
    std::vector<std::weak_ptr<DisclaimedProcess>> processes;
    for (int i = 0; i < 100; ++i) {
        auto in = Pipe::create();
        auto out = Pipe::create();
        auto process = DisclaimedProcess::create();
        // Alternates a real and a missing program, so failed runs, which get no drain, are counted
        // too.
        process->executable = i % 2 ? QStringLiteral("/bin/true") : QStringLiteral("/nonexistent/true");
        process->standardInput = in;
        process->standardOutput = out;
        process->standardError = out;
        processes.push_back(process);
        if (process->run() == 0) {
            PipeDrain drain({ out });
            process->waitUntilExit();
            drain.finish();
        }
    }
    // A process object (and the pipes it names) lives until its waiter thread has finished with it.
    EXPECT_TRUE(eventually(
        [&] { return std::all_of(processes.begin(), processes.end(), [](const auto &p) { return p.expired(); }); }));
    // Only the counts are compared; the listings are printed to show which descriptor stayed open.
    EXPECT_EQ(openDescriptors().size(), before.size()) << openDescriptors().join(' ').toStdString() << "\n"
                                                       << before.join(' ').toStdString();
}

TEST(DisclaimedProcess, ChildrenStartedWhilePathGrowsGetAWholePath)
{
    ScopedEnv path("PATH", "/usr/bin:/bin");
    // Drops additions left by earlier tests, so every child's PATH starts with exactly the two
    // base folders.
    ProgramEnvironment::reset("PATH");
    std::atomic<bool> stop { false };
    std::thread grower([&] {
        // Appends /grown/0, /grown/1 and so on every half millisecond, up to 200 folders, while
        // four threads start ten children each.
        for (int i = 0; !stop && i < 200; ++i) {
            ProgramEnvironment::appendToPath({ "/grown/" + QByteArray::number(i) });
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<std::thread> starters;
    std::atomic<int> bad { 0 };
    for (int t = 0; t < 4; ++t) {
        starters.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto out = Pipe::create();
                auto process = shProcess(QStringLiteral("printf %s \"$PATH\""));
                process->standardOutput = out;
                if (process->run() != 0) {
                    ++bad;
                    continue;
                }
                const QByteArrayList folders = out->readToEnd().split(':');
                process->waitUntilExit();
                // Every child sees the base, then grown folders in order with none torn or skipped.
                bool ok = folders.size() >= 2 && folders[0] == "/usr/bin" && folders[1] == "/bin";
                // For "/usr/bin:/bin:/grown/0:/grown/1", folder k must be /grown/(k-2); a gap, a
                // repeat or a half-written name fails.
                for (qsizetype k = 2; ok && k < folders.size(); ++k)
                    ok = folders[k] == "/grown/" + QByteArray::number(k - 2);
                if (!ok)
                    ++bad;
            }
        });
    }
    for (auto &starter : starters)
        starter.join();
    stop = true;
    grower.join();
    // Removes the grown folders so they do not reach later tests.
    ProgramEnvironment::reset("PATH");
    EXPECT_EQ(bad.load(), 0);
}
