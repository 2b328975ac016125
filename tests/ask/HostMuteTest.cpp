#include "ask/HostMute.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {
const QString callID = QStringLiteral("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
// The simulated tool and the test's scripts must answer: a roomy limit, so that a loaded machine never makes them
// late. The tests of a hanging tool shorten it.
const HostTiming roomy { TestTools::roomyMs / 1000.0, 1.0, 0.5 };

// The simulated host with its tools linked in the home folder.
struct HostFixture : ::testing::Test
{
    TempHome home;
    ScopedEnv simDir { "QUARN_SIM_DIR", (home.root() + "/sim").toUtf8() };

    HostFixture() { EXPECT_EQ(sim({ "init", "--home", home.mellowinHome(), "--no-claude" }), 0); }
    // The simulated host's process ends with the test.
    ~HostFixture() override
    {
        QList<qint64> pids;
        QFile state(home.root() + "/sim/host.json");
        if (state.open(QIODevice::ReadOnly)) {
            const QJsonObject running = QJsonDocument::fromJson(state.readAll()).object()["hostPids"].toObject();
            for (const QJsonValue &pid : running)
                pids.append(pid.toInteger());
        }
        sim({ "host", "down" });
        EXPECT_TRUE(TestTools::waitFor([&] {
            return std::none_of(pids.begin(), pids.end(), [](qint64 pid) { return TestTools::processAlive(pid); });
        }));
    }

    int sim(const QStringList &arguments)
    {
        QProcess process;
        process.start(TestPaths::simBinary(), arguments);
        process.waitForFinished(10000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString tool(const QString &name = QStringLiteral("quarn")) const { return home.mellowinHome() + "/quarn/" + name; }
    bool hostMuted() const
    {
        const auto out = HostMute::run(tool(), { "state", "--format", "json" }, roomy);
        return out && QJsonDocument::fromJson(out->toUtf8()).object()["call"].toObject()["muted"].toBool();
    }
    // How often the host tool ran with these arguments.
    int ran(const QStringList &arguments) const
    {
        int n = 0;
        for (const QJsonObject &o : TestTools::jsonLines(home.root() + "/sim/invocations.ndjson")) {
            QStringList argv;
            for (const QJsonValue &v : o["argv"].toArray())
                argv.append(v.toString());
            if (argv.mid(1) == arguments || argv == arguments)
                ++n;
        }
        return n;
    }
    void allow(const QStringList &envs)
    {
        QJsonObject config = QJsonDocument::fromJson(home.read("config.json")).object();
        for (const QString &env : envs)
            config.insert(env == "prod" ? QStringLiteral("quarnCLI") : "quarnCLI." + env, "allowed");
        home.write("config.json", QJsonDocument(config).toJson());
    }
    // Mutes through the system host and waits for the outcome.
    HostMute::Outcome mute()
    {
        auto host = HostMute::system(home.mellowinHome(), roomy);
        std::optional<HostMute::Outcome> outcome;
        QObject context;
        host->mute(&context, [&](const HostMute::Outcome &o) { outcome = o; });
        // Finding the tool and muting run it a few times.
        EXPECT_TRUE(TestTools::waitFor([&] { return outcome.has_value(); }, 3 * TestTools::roomyMs));
        return outcome.value_or(HostMute::Outcome {});
    }
};
}

TEST_F(HostFixture, MutesAndUnmutesTheHost)
{
    ASSERT_EQ(sim({ "call-start", "--id", callID }), 0);
    const HostMute::Outcome outcome = mute();
    EXPECT_EQ(outcome.cli, tool());
    EXPECT_TRUE(outcome.muted);
    EXPECT_FALSE(outcome.alreadyMuted);
    EXPECT_TRUE(hostMuted());

    auto host = HostMute::system(home.mellowinHome(), roomy);
    std::optional<bool> unmuted;
    QObject context;
    host->unmute(tool(), &context, [&](bool ok) { unmuted = ok; });
    ASSERT_TRUE(TestTools::waitFor([&] { return unmuted.has_value(); }));
    EXPECT_TRUE(*unmuted);
    EXPECT_FALSE(hostMuted());
}

TEST_F(HostFixture, CommandsReachTheHostInTheOrderAsked)
{
    ASSERT_EQ(sim({ "call-start", "--id", callID }), 0);
    ASSERT_TRUE(HostMute::run(tool(), { "call", "mute" }, roomy));
    // One question's unmute, slow to answer, then the next question's mute: were the mute to look at the host
    // before the unmute landed, it would find it muted, send nothing, and the question would go out unmuted.
    const QString slow = home.root() + "/slow-quarn";
    ASSERT_TRUE(TestTools::writeFile(slow, "#!/bin/sh\nsleep 1\nexec '" + tool().toUtf8() + "' \"$@\"\n"));
    auto host = HostMute::system(home.mellowinHome(), roomy);
    QObject context;
    std::optional<bool> unmuted;
    std::optional<HostMute::Outcome> muted;
    host->unmute(slow, &context, [&](bool ok) { unmuted = ok; });
    host->mute(&context, [&](const HostMute::Outcome &o) { muted = o; });
    ASSERT_TRUE(TestTools::waitFor([&] { return muted && unmuted; }, 4 * TestTools::roomyMs));
    EXPECT_TRUE(*unmuted);
    EXPECT_TRUE(muted->muted);
    EXPECT_FALSE(muted->alreadyMuted);
    EXPECT_TRUE(hostMuted());
}

TEST_F(HostFixture, AnAlreadyMutedHostGetsNoMuteCommand)
{
    ASSERT_EQ(sim({ "call-start", "--id", callID }), 0);
    ASSERT_TRUE(HostMute::run(tool(), { "call", "mute" }, roomy));
    const HostMute::Outcome outcome = mute();
    EXPECT_TRUE(outcome.alreadyMuted);
    EXPECT_FALSE(outcome.muted);
    EXPECT_EQ(ran({ "call", "mute" }), 1); // only the test's own
    EXPECT_TRUE(hostMuted());
}

TEST_F(HostFixture, WithoutACallTheFirstAllowedToolIsUsed)
{
    EXPECT_EQ(HostMute::findCLI(home.mellowinHome(), roomy), tool());
    const HostMute::Outcome outcome = mute();
    EXPECT_EQ(outcome.cli, tool());
    EXPECT_FALSE(outcome.muted); // "not in a call"
}

TEST_F(HostFixture, AgentJsonNamesTheVariantUnlessItsToolIsMissing)
{
    allow({ "staging" });
    home.write("agent.json", R"({"env":"staging","id":"a1"})");
    EXPECT_EQ(HostMute::findCLI(home.mellowinHome(), roomy), tool("quarn-staging"));

    ASSERT_TRUE(QFile::remove(tool("quarn-staging")));
    ASSERT_EQ(sim({ "call-start", "--id", callID }), 0);
    EXPECT_EQ(HostMute::findCLI(home.mellowinHome(), roomy), tool());
    EXPECT_EQ(ran({ "call", "show", "--only", "id" }), 1);
}

TEST(HostMute, ACallIdIsThirtySixCharacters)
{
    const QString id36 = QString(36, u'a');
    EXPECT_TRUE(HostMute::namesCall(id36 + "\n"));
    EXPECT_TRUE(HostMute::namesCall("  " + id36 + "\r\n"));
    EXPECT_FALSE(HostMute::namesCall(QString(35, u'a') + "\n"));
    EXPECT_FALSE(HostMute::namesCall(QString(37, u'a')));

    // A variant whose probe prints 35 characters is passed over for one that prints 36 and a line break.
    TempHome home;
    const QString bin = home.home() + "/.local/bin/";
    ASSERT_TRUE(TestTools::writeFile(bin + "quarn", "#!/bin/sh\nprintf '%s\\n' " + QByteArray(35, 'b') + "\n"));
    ASSERT_TRUE(TestTools::writeFile(bin + "quarn-staging", "#!/bin/sh\nprintf '%s\\n' " + QByteArray(36, 'c') + "\n"));
    home.write("config.json", R"({"quarnCLI":"allowed","quarnCLI.staging":"allowed"})");
    EXPECT_EQ(HostMute::findCLI(home.mellowinHome(), roomy), bin + "quarn-staging");
}

TEST(HostMute, AToolThatHangsIsStopped)
{
    TempHome home;
    const QString bin = home.home() + "/.local/bin/";
    // Ignores SIGTERM, and leaves a helper holding the output open.
    ASSERT_TRUE(TestTools::writeFile(bin + "stubborn",
        "#!/bin/sh\ntrap '' TERM\nsleep 60 &\necho $! > " + (home.root() + "/helper").toUtf8()
            + "\nwhile :; do sleep 0.1; done\n"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(HostMute::run(bin + "stubborn", { "call", "mute" }, { 0.3, 0.3, 0.2 }));
    // Ignoring SIGTERM would block forever without the escalation to SIGKILL.
    EXPECT_LT(timer.elapsed(), 10000);
    QFile pid(home.root() + "/helper");
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const qint64 helper = pid.readAll().trimmed().toLongLong();
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(TestTools::waitFor([&] { return !TestTools::processAlive(helper); }));

    // A tool that exits at once but leaves a helper behind holding the output: its output still comes back,
    // and the helper, not given up on, keeps running. Waiting for the helper would run into the limit and give
    // no output at all.
    ASSERT_TRUE(TestTools::writeFile(
        bin + "quick", "#!/bin/sh\nsleep 60 &\necho $! > " + (home.root() + "/kept").toUtf8() + "\necho done\n"));
    EXPECT_EQ(HostMute::run(bin + "quick", {}, roomy), QStringLiteral("done\n"));
    QFile keptPid(home.root() + "/kept");
    ASSERT_TRUE(keptPid.open(QIODevice::ReadOnly));
    const qint64 kept = keptPid.readAll().trimmed().toLongLong();
    ASSERT_GT(kept, 0);
    EXPECT_TRUE(TestTools::processAlive(kept));
    ::kill(pid_t(kept), SIGKILL);
}
