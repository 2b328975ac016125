// The warm agent and the agent watcher against the simulator's stand-in agent scripts and `claude`.
#include "SimTest.h"
#include "TestTools.h"

#include "core/AgentWatch.h"
#include "core/ProgramEnvironment.h"
#include "core/Spawn.h"
#include "core/WarmAgent.h"

#include <QCoreApplication>

namespace {

using TestTools::processAlive;

// Returns what TestTools::waitFor returns for the condition, which the callers assert on.
bool pumpUntil(const std::function<bool()> &done)
{
    return TestTools::waitFor(done);
}

} // namespace

class WarmAgentSimTest : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The stand-in `claude` lives in ~/.local/bin, which the login shell's PATH must reach.
        const QByteArray path = ProgramEnvironment::value("PATH").value_or(QByteArray("/usr/bin:/bin"));
        // Puts ~/.local/bin in front of the current PATH, or of /usr/bin:/bin when PATH is unset,
        // so the login shell finds this `claude` first.
        ProgramEnvironment::set("PATH", (home.home() + QStringLiteral("/.local/bin:")).toUtf8() + path);
    }
    void TearDown() override
    {
        // Restores PATH, then terminates the agent the test recorded so that a failing assertion
        // leaves no process running.
        ProgramEnvironment::reset("PATH");
        if (pid > 0 && processAlive(pid))
            ::kill(pid_t(pid), SIGTERM);
    }

    // Filled in once the watcher reports the agent's pid, so TearDown knows what to kill.
    qint64 pid = 0;
};

TEST_F(WarmAgentSimTest, LaunchesWatchesAndStopsTheStandInAgent)
{
    WarmAgent agent;
    WarmAgent::Probes probes = WarmAgent::Probes::real();
    // All probes are real except these three: no wiki link to make, a shell that counts as ready
    // and the simulator's bin folder, so the first poll goes straight to launching.
    probes.linkUp = [] { return std::optional<QString>(); };
    probes.shellReady = [] { return true; };
    probes.bin = [] { return bin(); };
    agent.setProbesForTesting(probes);
    AgentWatch watch(H());

    agent.poll();
    // Stops waiting on a problem too, so a failed launch ends the wait early and its text is
    // printed by the next check.
    ASSERT_TRUE(pumpUntil([&] { return agent.state() == WarmAgent::State::booting || agent.problem(); }));
    EXPECT_FALSE(agent.problem()) << agent.problem()->toStdString();

    // Each round rereads the status and agent files; the agent is up once the boot phase is
    // "listening" and its info record exists.
    ASSERT_TRUE(pumpUntil([&] {
        watch.pollStatus();
        watch.pollAgent();
        return watch.boot() && watch.boot()->phase == QLatin1String("listening") && watch.info();
    }));
    EXPECT_LE(watch.boot()->startedAt, watch.boot()->at);
    EXPECT_TRUE(watch.running());
    ASSERT_TRUE(watch.info()->pid);
    pid = *watch.info()->pid;

    ASSERT_TRUE(pumpUntil([&] {
        agent.poll();
        return agent.state() == WarmAgent::State::ready;
    }));
    EXPECT_EQ(agent.stopped(), QString());

    // Stopping goes through the login shell to `claude stop <id>`.
    WarmAgent::stopRecorded(watch.info()->id);
    // stopRecorded removes the record file at once, while the process itself may take a moment to
    // exit.
    EXPECT_FALSE(QFileInfo::exists(WarmAgent::file()));
    EXPECT_TRUE(pumpUntil([&] { return !processAlive(pid); }));
}
