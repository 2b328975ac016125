/*
 * Unit tests for WarmAgent's supervision, run at fixed "now" values with fake probes and processes
 * so every decision is repeatable. The fixture's probes read its own fields (executable date,
 * shell readiness, bin folder), and its AgentProcesses fakes record launch scripts, `claude`
 * argument lists and terminal scripts and keep the launch's exit callback. Each test writes
 * agent.json or call.json into a TempHome, then calls poll, callReported or start and checks the
 * state, the stop calls, whether the record was deleted and the log lines gathered by LogCapture.
 * Further tests cover openAgentCommand quoting, the agent menu commands, parked restarts and id
 * validation.
 */
#include "core/WarmAgent.h"

#include "core/AgentWatch.h"
#include "core/Log.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <QThreadPool>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Record times are written as N minus an age in seconds, so each case's age reads straight off the
// number.
constexpr double N = 1000000; // "now" in every step below
// The alive probes below accept only this pid, so records holding it count as running and those
// holding deadPid as gone.
const qint64 alivePid = getpid();
constexpr qint64 deadPid = 0x7ffffff0; // beyond any pid_max

// Collects the warm agent's log lines.
class LogCapture
{
public:
    // Clears earlier lines so each capture starts empty, routes all messages through handle and
    // turns on info output for the agent's category, which would otherwise be filtered out.
    LogCapture()
    {
        std::lock_guard lock(mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("app.quarn.mellowin.call-agent.info=true"));
    }
    // Puts back whatever handler was installed before and drops the filter rule.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // Returns a copy taken under the lock, so callers never read the list while a handler appends.
    static QStringList taken()
    {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    // Function-local statics give the static handler a shared list and lock without a global
    // constructor order to worry about.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Messages from every other category are ignored; the lock matters because Qt may call the
    // handler from any thread.
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && QByteArray(context.category) == "app.quarn.mellowin.call-agent") {
            std::lock_guard lock(mutex());
            lines().append(message);
        }
    }
    QtMessageHandler m_previous = nullptr;
};

class WarmAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bin folder lives inside the temporary home, so scripts written here never touch the
        // real one.
        bin = home.root() + QStringLiteral("/share/mellowin/bin");
        QDir().mkpath(bin);
        // An executable script that exits 0, so by default the launch path finds a runnable
        // mellowin-agent.
        setScript("#!/bin/sh\nexit 0\n");

        // These probes read the fixture's fields when called, so a test can change shellReady or
        // exeModified between polls.
        WarmAgent::Probes probes;
        probes.linkUp = [] { return std::optional<QString>(); };
        probes.exeModified = [this] { return exeModified; };
        probes.shellReady = [this] { return shellReady; };
        probes.alive = [](std::int64_t pid) { return pid == alivePid; };
        probes.bin = [this] { return bin; };
        agent.setProbesForTesting(probes);
        agent.setProcessesForTesting(fakes());
    }

    // A ready shell, no link or build change to notice, and no process alive.
    WarmAgent::Probes settledProbes() const
    {
        WarmAgent::Probes probes;
        probes.linkUp = [] { return std::optional<QString>(); };
        probes.exeModified = [] { return std::optional<double>(); };
        probes.shellReady = [] { return true; };
        probes.alive = [](std::int64_t) { return false; };
        probes.bin = [this] { return bin; };
        return probes;
    }

    // Each call returns fakes tied to this fixture, so several WarmAgent objects in one test share
    // the same recorded lists.
    AgentProcesses fakes()
    {
        AgentProcesses processes;
        processes.launch = [this](const QString &script, std::function<void(int)> onExit) {
            launches.append(script);
            // Keeps only the latest exit callback, so a test can report the end of the most recent
            // launch from any thread after poll returns.
            this->onExit = std::move(onExit);
            // A non-zero launchError makes the launch fail with that errno, which WarmAgent turns
            // into a problem message.
            return launchError;
        };
        processes.claude = [this](const QStringList &arguments) { claudeCalls.append(arguments); };
        processes.terminal = [this](const QString &script) {
            terminals.append(script);
            // An empty optional means the terminal opened without error.
            return std::optional<QString>();
        };
        return processes;
    }

    void setScript(const QByteArray &text)
    {
        // Fails the calling test at once if the script can't be written.
        ASSERT_TRUE(TestTools::writeFile(bin + QStringLiteral("/mellowin-agent"), text));
    }

    // Writes agent.json in the mellowin home folder, the same place recordExists looks.
    void record(const QJsonObject &object) { home.write("agent.json", QJsonDocument(object).toJson()); }
    bool recordExists() const { return QFileInfo::exists(home.mellowinHome() + "/agent.json"); }

    TempHome home;
    QString bin;
    std::optional<double> exeModified;
    bool shellReady = true;
    int launchError = 0;
    QStringList launches;
    QList<QStringList> claudeCalls;
    QStringList terminals;
    std::function<void(int)> onExit;
    WarmAgent agent;
};

// Builds the exact log line expected when an agent is stopped, so tests can look for it among the
// captured lines.
QString stopLine(const QString &id, const QString &why)
{
    return QStringLiteral("stopping call agent %1: %2").arg(id, why);
}

} // namespace

// Each row sets up agent.json, call.json, the on-call answer and the executable date, runs one
// poll at N, and checks the state, whether `claude stop <id>` ran with the logged reason, whether
// the record was deleted and whether a launch happened.
TEST_F(WarmAgentTest, SupervisionDecisions)
{
    struct Case
    {
        const char *name;
        QJsonObject record; // empty: no agent.json at all
        bool onCall = false;
        bool callFile = false;
        std::optional<double> exeModified;
        WarmAgent::State state;
        const char *why; // null: not stopped
        bool launched;
    };
    // Differs from the fixture's bin, so a record naming it counts as started by another copy.
    const QString otherBin = QStringLiteral("/opt/other/share/mellowin/bin");
    using S = WarmAgent::State;
    // Boundaries traced by the rows: listeningAt 299 s old stays ready and 300 s stops; with no
    // pid, startedAt 179 s old still boots and 180 s stops; lastCallAt 1200 s old stays ready and
    // 1201 s ends it; started before the executable stops unless call.json exists or the host
    // reports a call, and that reason wins over calls being over. An invalid id means no agent:
    // nothing is stopped, the record stays and a new agent is launched.
    const Case cases[] = {
        { "no record", {}, false, false, {}, S::none, nullptr, true },
        { "booting", { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 10 } }, false, false, N - 100, S::booting,
            nullptr, false },
        { "listening 299 s ago",
            { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 1000 }, { "listeningAt", N - 299 } }, false, false,
            N - 2000, S::ready, nullptr, false },
        { "listening 300 s ago",
            { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 1000 }, { "listeningAt", N - 300 } }, false, false,
            N - 2000, S::none, "it stopped listening", true },
        { "no pid, 179 s", { { "id", "a" }, { "startedAt", N - 179 } }, false, false, {}, S::booting, nullptr, false },
        { "no pid, 180 s", { { "id", "a" }, { "startedAt", N - 180 } }, false, false, {}, S::none,
            "it stopped listening", true },
        { "pid beyond 32 bits counts as none", { { "id", "a" }, { "pid", 4294967296.0 }, { "startedAt", N - 10 } },
            false, false, {}, S::booting, nullptr, false },
        { "process gone", { { "id", "a" }, { "pid", deadPid }, { "startedAt", N - 10 }, { "listeningAt", N - 5 } },
            false, false, {}, S::none, "it stopped listening", true },
        { "no startedAt, executable date known", { { "id", "a" }, { "pid", alivePid } }, false, false, N - 100, S::none,
            "it predates this build", true },
        { "no startedAt, executable date unknown", { { "id", "a" }, { "pid", alivePid } }, false, false, {}, S::none,
            "it stopped listening", true },
        { "started before the executable, call file present",
            { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 100 }, { "listeningAt", N - 10 },
                { "lastCallAt", N - 7200 } },
            false, true, N - 50, S::ready, nullptr, false },
        { "started before the executable, host reports a call",
            { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 100 }, { "listeningAt", N - 10 },
                { "lastCallAt", N - 7200 } },
            true, false, N - 50, S::ready, nullptr, false },
        { "last call 1200 s ago",
            { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 3000 }, { "listeningAt", N - 10 },
                { "lastCallAt", N - 1200 } },
            false, false, N - 5000, S::ready, nullptr, false },
        { "last call 1201 s ago",
            { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 3000 }, { "listeningAt", N - 10 },
                { "lastCallAt", N - 1201 } },
            false, false, N - 5000, S::none, "its calls are over", true },
        { "another copy's bin comes first",
            { { "id", "a" }, { "pid", deadPid }, { "listeningAt", N - 900 }, { "lastCallAt", N - 9000 },
                { "bin", otherBin } },
            false, false, N - 50, S::none, "another copy of Mellowin started it", true },
        { "predates before calls over",
            { { "id", "a" }, { "pid", alivePid }, { "startedAt", N - 100 }, { "listeningAt", N - 10 },
                { "lastCallAt", N - 9000 } },
            false, false, N - 50, S::none, "it predates this build", true },
        { "id that can't be passed on is no agent", { { "id", "-rf" }, { "pid", alivePid }, { "startedAt", N - 10 } },
            false, false, {}, S::none, nullptr, true },
        { "id with a blank is no agent", { { "id", "a b" }, { "pid", alivePid }, { "startedAt", N - 10 } }, false,
            false, {}, S::none, nullptr, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop so each row's captured lines start empty and the handler is
        // removed after the row.
        LogCapture log;
        // A fresh WarmAgent per row, so an id stopped in an earlier row can't keep this row from
        // stopping its own.
        WarmAgent a;
        launches.clear();
        claudeCalls.clear();
        WarmAgent::Probes probes;
        probes.linkUp = [] { return std::optional<QString>(); };
        probes.exeModified = [&c] { return c.exeModified; };
        probes.shellReady = [] { return true; };
        probes.alive = [](std::int64_t pid) { return pid == alivePid; };
        probes.bin = [this] { return bin; };
        a.setProbesForTesting(probes);
        a.setProcessesForTesting(fakes());
        // Both files are cleared so each row sees only what it writes.
        QFile::remove(home.mellowinHome() + "/agent.json");
        QFile::remove(home.mellowinHome() + "/call.json");
        if (!c.record.isEmpty())
            record(c.record);
        if (c.callFile)
            home.write("call.json", "{}");
        const bool onCall = c.onCall;
        a.start([] { return true; }, [onCall] { return onCall; });

        // One poll both judges the recorded agent and, when none is left, launches mellowin-agent
        // and records N as lastLaunch.
        a.poll(N);
        EXPECT_EQ(a.state(), c.state);
        // A stop is always a single `claude stop <id>` call, followed by the logged reason and the
        // deletion of the record.
        if (c.why) {
            ASSERT_EQ(claudeCalls.size(), 1);
            EXPECT_EQ(claudeCalls[0], (QStringList { "stop", c.record.value("id").toString() }));
            EXPECT_TRUE(LogCapture::taken().contains(stopLine(c.record.value("id").toString(), c.why)))
                << LogCapture::taken().join('\n').toStdString();
            EXPECT_FALSE(recordExists());
        } else {
            EXPECT_TRUE(claudeCalls.isEmpty());
            // Without a stop the record is left in place, so it exists exactly when the row wrote
            // one, invalid ids included.
            EXPECT_EQ(recordExists(), !c.record.isEmpty());
        }
        EXPECT_EQ(launches.size(), c.launched ? 1 : 0);
        if (c.launched) {
            EXPECT_EQ(launches[0], bin + "/mellowin-agent");
            EXPECT_EQ(a.lastLaunch(), N);
        }
    }
}

TEST_F(WarmAgentTest, StopsEachAgentOnce)
{
    LogCapture log;
    const QJsonObject stale { { "id", "a" }, { "pid", deadPid }, { "startedAt", N - 10 } };
    record(stale);
    // The dead pid makes this poll stop "a" and delete its record.
    agent.poll(N);
    record(stale); // the agent side wrote it again before the next step
    // The rewritten record names the id already stopped, so no second call is made, nothing more
    // is logged and the record stays.
    agent.poll(N + 5);
    EXPECT_EQ(claudeCalls.size(), 1);
    EXPECT_EQ(LogCapture::taken().count(stopLine("a", "it stopped listening")), 1);
    EXPECT_EQ(agent.stopped(), QStringLiteral("a"));
    EXPECT_TRUE(recordExists()); // not stopped the second time, so not deleted either

    record({ { "id", "b" }, { "pid", deadPid }, { "startedAt", N - 10 } });
    // A different id is stopped as usual, which shows that only a repeated id is skipped.
    agent.poll(N + 10);
    EXPECT_EQ(claudeCalls.size(), 2);
}

TEST_F(WarmAgentTest, LaunchBackOffAndGates)
{
    // No record, so the first poll launches at once.
    agent.poll(N);
    ASSERT_EQ(launches.size(), 1);
    // 90 s after the last launch is still inside the back-off; 90.1 s is past it, so the wait must
    // be longer than 90 s, not just equal.
    agent.poll(N + 90);
    EXPECT_EQ(launches.size(), 1);
    agent.poll(N + 90.1);
    EXPECT_EQ(launches.size(), 2);

    shellReady = false;
    // Well past the back-off, but a shell that isn't ready holds back the launch.
    agent.poll(N + 500);
    EXPECT_EQ(launches.size(), 2);
    shellReady = true;

    // Not enabled: a stale agent is still stopped and deleted, but nothing is started.
    WarmAgent disabled;
    // A second agent with its own settled probes, so the fixture agent's polls above don't affect
    // it.
    disabled.setProcessesForTesting(fakes());
    disabled.setProbesForTesting(settledProbes());
    disabled.start([] { return false; }, [] { return false; });
    record({ { "id", "z" }, { "pid", deadPid }, { "startedAt", N - 10 }, { "listeningAt", N - 5 } });
    // Stopping runs even when start's enabled check returns false; only the launch is skipped.
    disabled.poll(N);
    EXPECT_EQ(disabled.state(), WarmAgent::State::none);
    EXPECT_FALSE(recordExists());
    // This is the only stop in the test, since the fixture agent's polls found no record.
    EXPECT_EQ(claudeCalls.size(), 1);
    EXPECT_EQ(launches.size(), 2);
}

TEST_F(WarmAgentTest, MissingScriptIsAProblemAndCountsAsAnAttempt)
{
    // With no script, poll reports a problem but still sets lastLaunch, so the back-off also
    // spaces out retries of a missing script.
    QFile::remove(bin + "/mellowin-agent");
    agent.poll(N);
    EXPECT_EQ(agent.problem(), QStringLiteral("mellowin-agent not found"));
    EXPECT_EQ(agent.lastLaunch(), N);
    EXPECT_TRUE(launches.isEmpty());

    setScript("#!/bin/sh\nexit 0\n");
    // The script is back, but 60 s is still within the back-off from N; 91 s is past it.
    agent.poll(N + 60);
    EXPECT_TRUE(launches.isEmpty());
    agent.poll(N + 91);
    EXPECT_EQ(launches.size(), 1);

    // A file that is not executable is not a script either.
    QFile::setPermissions(bin + "/mellowin-agent", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    agent.poll(N + 200);
    EXPECT_EQ(launches.size(), 1);
    EXPECT_EQ(agent.problem(), QStringLiteral("mellowin-agent not found"));
}

TEST_F(WarmAgentTest, LaunchOutcomes)
{
    // The launch fake returns this errno, and its system text ends up in the problem.
    launchError = ENOENT;
    agent.poll(N);
    EXPECT_EQ(agent.problem(), QStringLiteral("Couldn't start the call agent: No such file or directory"));

    launchError = 0;
    // 100 s after the failed attempt, so the back-off allows a new launch.
    agent.poll(N + 100);
    ASSERT_TRUE(onExit);
    std::thread([exit = onExit] { exit(3); }).join(); // the waiter thread reports
    EXPECT_EQ(agent.state(), WarmAgent::State::none); // handled on the main thread only
    // Delivers the queued exit report; exit status 3 becomes a problem pointing at the launch log,
    // and the state stays none.
    QCoreApplication::processEvents();
    EXPECT_EQ(
        agent.problem(), QStringLiteral("Couldn't start the call agent (see ~/.quarn/mellowin/agent-launch.log)"));
    EXPECT_EQ(agent.state(), WarmAgent::State::none);

    agent.poll(N + 200);
    // Exit status 0 clears the problem and moves the state to booting.
    std::thread([exit = onExit] { exit(0); }).join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(agent.problem());
    EXPECT_EQ(agent.state(), WarmAgent::State::booting);
}

TEST_F(WarmAgentTest, EndedLaunchAfterTheAgentIsGoneDoesNothing)
{
    std::function<void(int)> exit;
    {
        // Destroyed at the end of this block while its exit callback lives on in exit.
        WarmAgent shortLived;
        shortLived.setProcessesForTesting(fakes());
        shortLived.setProbesForTesting(settledProbes());
        shortLived.poll(N);
        exit = onExit;
    }
    ASSERT_TRUE(exit);
    // Reports the end after the agent is gone; the queued report must be dropped rather than
    // delivered to a dead object.
    std::thread([exit] { exit(0); }).join();
    QCoreApplication::processEvents(); // must not touch the deleted object
}

TEST_F(WarmAgentTest, OnlyANewCallLiftsTheBackOff)
{
    // The first report of a call launches even with no poll before it.
    agent.callReported("prod", QStringLiteral("call-1"), N);
    EXPECT_EQ(launches.size(), 1);
    // The same variant and call id again, inside the back-off, launch nothing.
    agent.callReported("prod", QStringLiteral("call-1"), N + 5); // repeated report
    agent.callReported("prod", QStringLiteral("call-1"), N + 10);
    EXPECT_EQ(launches.size(), 1);
    // Only 15 s after the first launch, yet a call new for this variant launches anyway.
    agent.callReported("staging", QStringLiteral("call-1"), N + 15); // new for that variant
    EXPECT_EQ(launches.size(), 2);
    agent.callReported("prod", QStringLiteral("call-2"), N + 20);
    EXPECT_EQ(launches.size(), 3);
    // After an end report, call-2 counts as new again; the two reports together add one launch.
    agent.callReported("prod", std::nullopt, N + 25);
    agent.callReported("prod", QStringLiteral("call-2"), N + 30); // the same call again after an end report
    EXPECT_EQ(launches.size(), 4);
}

TEST_F(WarmAgentTest, StartRetiresAnOlderBuildsFiles)
{
    // Files an older build left: warm-agent.json names an agent to stop, and the other two are
    // removed with it.
    home.write("warm-agent.json", R"({"id":"old-agent"})");
    home.write("wake.json", "{}");
    home.write("claims/one", "x");
    agent.start([] { return true; }, [] { return false; });
    // The stop waits for the PATH merge, off the main thread.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(claudeCalls, (QList<QStringList> { { "stop", "old-agent" } }));
    for (const char *name : { "warm-agent.json", "wake.json", "claims" })
        EXPECT_FALSE(QFileInfo::exists(home.mellowinHome() + "/" + name)) << name;
    // start only retires old files; launching waits for the first poll.
    EXPECT_TRUE(launches.isEmpty()); // start does not poll

    // "claims" as a link to someone's folder: the link goes, the folder stays.
    const QString outside = home.root() + "/outside";
    QDir().mkpath(outside);
    QFile(outside + "/keep").open(QIODevice::WriteOnly);
    // claims is now a symlink pointing outside the home folder.
    QFile::link(outside, home.mellowinHome() + "/claims");
    WarmAgent second;
    second.setProcessesForTesting(fakes());
    second.start([] { return true; }, [] { return false; });
    QThreadPool::globalInstance()->waitForDone();
    // The link is removed without following it, so the linked folder and its file survive.
    EXPECT_FALSE(QFileInfo(home.mellowinHome() + "/claims").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep"));
    // No warm-agent.json this time, so no further stop.
    EXPECT_EQ(claudeCalls.size(), 1);
}

TEST_F(WarmAgentTest, RunsTheRealLaunchScriptThroughTheLoginShell)
{
    // Real processes run the script through the login shell, so the exit report arrives from a
    // real waiter thread.
    agent.setProcessesForTesting(AgentProcesses::real());
    setScript("#!/bin/sh\nexit 4\n");
    agent.poll(N);
    QElapsedTimer waited;
    waited.start();
    // Pumps events in 20 ms slices for up to 10 s, until the exit report has been handled.
    while (!agent.problem() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(
        agent.problem(), QStringLiteral("Couldn't start the call agent (see ~/.quarn/mellowin/agent-launch.log)"));
}

TEST(OpenAgentCommand, QuotesEveryValue)
{
    AgentInfo info;
    info.id = QStringLiteral("agent_1.x");
    info.sessionId = QStringLiteral("5f0c-11");
    info.cwd = QStringLiteral("/home/u/it's a folder");
    // Running agents are attached by id and ended ones resumed by session id; the script starts
    // with the shell as a login shell, changes to cwd, and quotes each value in single quotes,
    // with a quote inside written as '\''.
    EXPECT_EQ(*openAgentCommand(info, true, QStringLiteral("/bin/zsh")),
        QByteArray("#!/bin/zsh -l\ncd -- '/home/u/it'\\''s a folder'\nexec claude attach 'agent_1.x'\n"));
    EXPECT_EQ(*openAgentCommand(info, false, QStringLiteral("/bin/bash")),
        QByteArray("#!/bin/bash -l\ncd -- '/home/u/it'\\''s a folder'\nexec claude --resume '5f0c-11'\n"));

    // A session id with shell characters makes the resume command fail with an empty result, but
    // attach ignores the session id and still succeeds.
    info.sessionId = QStringLiteral("x;rm -rf ~");
    EXPECT_FALSE(openAgentCommand(info, false, QStringLiteral("/bin/zsh")));
    EXPECT_TRUE(openAgentCommand(info, true, QStringLiteral("/bin/zsh")));
    // An id starting with '-' fails validation, so no attach command is made.
    info.id = QStringLiteral("--help");
    EXPECT_FALSE(openAgentCommand(info, true, QStringLiteral("/bin/zsh")));
}

TEST_F(WarmAgentTest, AgentMenuCommands)
{
    AgentWatch watch(home.mellowinHome());
    const QString command = home.mellowinHome() + "/open-agent.command";

    // No agent.json yet, so neither command writes a script, opens a terminal or calls `claude`.
    openAgentInTerminal(watch, home.mellowinHome(), fakes());
    stopAgent(watch, fakes());
    EXPECT_FALSE(QFileInfo::exists(command));
    EXPECT_TRUE(terminals.isEmpty());
    EXPECT_TRUE(claudeCalls.isEmpty());

    // Known but ended: resume the session; stopping does nothing.
    home.write("agent.json", R"({"id":"ag-1","session_id":"s-1","pid":2147483600,"cwd":"/w"})");
    // This pid is reported as not running, so the agent counts as known but ended.
    watch.pollAgent(N);
    ASSERT_FALSE(watch.running());
    openAgentInTerminal(watch, home.mellowinHome(), fakes());
    EXPECT_TRUE(home.read("open-agent.command").endsWith("exec claude --resume 's-1'\n"));
    EXPECT_EQ(int(QFileInfo(command).permissions()) & 0x7077, 0x7000); // 0700
    EXPECT_EQ(terminals, QStringList { command });
    stopAgent(watch, fakes());
    EXPECT_TRUE(claudeCalls.isEmpty());

    // Running: attach, and stopping asks Claude Code while the record stays.
    home.write("agent.json", R"({"id":"ag-2","session_id":"s-2","pid":)" + QByteArray::number(getpid()) + "}");
    watch.pollAgent(N);
    ASSERT_TRUE(watch.running());
    openAgentInTerminal(watch, home.mellowinHome(), fakes());
    EXPECT_TRUE(home.read("open-agent.command").endsWith("exec claude attach 'ag-2'\n"));
    stopAgent(watch, fakes());
    // Stopping a running agent goes through `claude stop <id>` only; the menu leaves agent.json in
    // place.
    EXPECT_EQ(claudeCalls, (QList<QStringList> { { "stop", "ag-2" } }));
    EXPECT_TRUE(recordExists());
}

TEST_F(WarmAgentTest, RestartParkedAgent)
{
    // While call.json exists a parked agent is left alone.
    record({ { "id", "parked" } });
    home.write("call.json", "{}");
    WarmAgentRestart::restartParked(fakes());
    EXPECT_TRUE(claudeCalls.isEmpty());
    EXPECT_TRUE(recordExists());

    QFile::remove(home.mellowinHome() + "/call.json");
    // Neither an empty id nor one with shell characters passes validation, so neither is stopped.
    record({ { "id", "" } });
    WarmAgentRestart::restartParked(fakes());
    record({ { "id", "$(reboot)" } });
    WarmAgentRestart::restartParked(fakes());
    EXPECT_TRUE(claudeCalls.isEmpty());

    // A valid id with no call in progress is stopped and its record deleted.
    record({ { "id", "parked" } });
    WarmAgentRestart::restartParked(fakes());
    EXPECT_EQ(claudeCalls, (QList<QStringList> { { "stop", "parked" } }));
    EXPECT_FALSE(recordExists());
}

TEST(WarmAgentIds, ValidIds)
{
    // The accepted examples use only letters, digits, '.', '_' and '-', and may start with a
    // digit.
    for (const char *id : { "a", "agent-1", "A.b_c-9", "5f0c2a1e-0000-4000-8000-000000000000" })
        EXPECT_TRUE(WarmAgent::validId(QString::fromUtf8(id))) << id;
    // The rejected examples include the empty string, a leading '-', a space, '/', a quote, a
    // newline and a non-ASCII letter.
    for (const char *id : { "", "-a", "a b", "a/b", "a'b", "a\nb", "é" })
        EXPECT_FALSE(WarmAgent::validId(QString::fromUtf8(id))) << id;
}
