// The road of one call through the built program, against the simulated host, agent and scripts.
#include "LiveRun.h"
#include "TestTools.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString arrived(const QString &note)
{
    return QStringLiteral("card arrived \"%1\"").arg(note);
}

QString inCall(const QString &call)
{
    return QStringLiteral("calls QMap((\"prod\", \"%1\"))").arg(call);
}

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString startCall(LiveRun &run, const QStringList &extra = {})
{
    const LiveRun::Result r = run.sim(QStringList { QStringLiteral("call-start"), QStringLiteral("--people"),
                                          QStringLiteral("Sam Rivera,Priya Shah") }
        + extra);
    return r.code == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

} // namespace

TEST(Road, OneCallFromWarmAgentToAfterCall)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.start());

    // The warm agent's first step comes 3 s after start; with no agent recorded it launches one.
    ASSERT_TRUE(LiveRun::waitFor(
        [&] { return !run.invocations(QStringLiteral("mellowin-agent")).isEmpty(); }, TestTools::roomyMs))
        << run.log().toStdString();
    const double launchedAfter
        = LiveRun::time(run.invocations(QStringLiteral("mellowin-agent")).first()) - run.startedAt();
    EXPECT_GE(launchedAfter, 2.9);
    ASSERT_TRUE(LiveRun::waitFor([&] { return run.statusIs(QStringLiteral("listening")); }, TestTools::roomyMs));
    const auto agent = run.homeObject(QStringLiteral("agent.json"));
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->value(QStringLiteral("bin")).toString(), QDir::cleanPath(LiveRun::bin()));

    // 1. The host starts a call with two people: the program adopts it, writes call.json and asks for capture.
    const double callStarted = nowSeconds();
    const QString call = startCall(run);
    ASSERT_EQ(call.size(), 36);
    ASSERT_TRUE(LiveRun::waitFor([&] { return run.liveCallIs(call); }, TestTools::roomyMs)) << run.log().toStdString();
    const QJsonObject live = *run.homeObject(QStringLiteral("call.json"));
    EXPECT_EQ(live.keys(), (QStringList { QStringLiteral("at"), QStringLiteral("call"), QStringLiteral("env") }));
    EXPECT_EQ(live.value(QStringLiteral("env")).toString(), QStringLiteral("prod"));
    const double at = live.value(QStringLiteral("at")).toDouble();
    EXPECT_EQ(at, std::floor(at));
    EXPECT_GE(at / 1000, callStarted - 1);
    EXPECT_LE(at / 1000, nowSeconds() + 1);
    ASSERT_TRUE(LiveRun::waitFor(
        [&] {
            return !run.invocations(QStringLiteral("quarn"),
                           { QStringLiteral("capture"), QStringLiteral("start"), QStringLiteral("--call"), call })
                        .isEmpty();
        },
        TestTools::roomyMs));
    EXPECT_EQ(
        LiveRun::argv(
            run.invocations(QStringLiteral("quarn"), { QStringLiteral("capture"), QStringLiteral("start") }).first()),
        (QStringList { QStringLiteral("capture"), QStringLiteral("start"), QStringLiteral("--call"), call }));
    EXPECT_TRUE(LiveRun::waitFor([&] { return run.logCount(inCall(call)) > 0; }, TestTools::roomyMs));

    // 3. The warm agent joins the call and listens.
    EXPECT_TRUE(LiveRun::waitFor([&] { return run.statusIs(QStringLiteral("listening"), call); }, TestTools::roomyMs));

    // 4. The agent's notes become cards, each within about one notebook poll of its line.
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(arrived(QStringLiteral("agent-recap"))) > 0; }, TestTools::roomyMs))
        << run.log().toStdString();
    EXPECT_EQ(run.logCount(arrived(QStringLiteral("agent-welcome"))), 1);
    ASSERT_EQ(run.tool(QStringLiteral("mellowin"),
                     { QStringLiteral("note"),
                         QStringLiteral(R"({"id":"n-volumes","title":"Invoice volumes by region",)"
                                        R"("body":"| Region | Share |\n|---|---:|\n| EU | 46% |",)"
                                        R"("options":[{"name":"Phased","state":"open"}]})") })
                  .code,
        0);
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(arrived(QStringLiteral("n-volumes"))) > 0; }, TestTools::roomyMs));
    const QList<QJsonObject> notes = run.records(call, QStringLiteral("note"));
    ASSERT_EQ(notes.size(), 3);
    for (const QJsonObject &note : notes) {
        const QString id = note.value(QStringLiteral("id")).toString();
        const QList<double> times = run.logTimes(arrived(id));
        ASSERT_EQ(times.size(), 1) << id.toStdString();
        // Not left for a later read; how fast it is, is measured in bench/.
        EXPECT_LT(times.first() - note.value(QStringLiteral("at")).toDouble() / 1000, 10.0) << id.toStdString();
    }

    // 5. A participant reads a card's title out: an up-vote from reading aloud, for that card only.
    ASSERT_EQ(run.sim({ QStringLiteral("say"), QStringLiteral("--speaker"), QStringLiteral("Priya Shah"),
                          QStringLiteral("--text"), QStringLiteral("Morning everyone, let's begin.") })
                  .code,
        0);
    ASSERT_EQ(run.sim({ QStringLiteral("say"), QStringLiteral("--speaker"), QStringLiteral("Sam Rivera"),
                          QStringLiteral("--text"), QStringLiteral("Invoice volumes by region") })
                  .code,
        0);
    ASSERT_TRUE(LiveRun::waitFor(
        [&] { return !run.records(call, QStringLiteral("vote"), QStringLiteral("n-volumes")).isEmpty(); },
        TestTools::roomyMs))
        << run.log().toStdString();
    const QList<QJsonObject> votes = run.records(call, QStringLiteral("vote"));
    ASSERT_EQ(votes.size(), 1);
    EXPECT_EQ(votes.first().value(QStringLiteral("vote")).toString(), QStringLiteral("up"));
    EXPECT_EQ(votes.first().value(QStringLiteral("source")).toString(), QStringLiteral("read_aloud"));

    // 7. The call ends: call.json goes, the live cards leave, the after-call script runs for the call.
    ASSERT_EQ(run.sim({ QStringLiteral("call-end") }).code, 0);
    ASSERT_TRUE(LiveRun::waitFor([&] { return !run.homeHas(QStringLiteral("call.json")); }, TestTools::roomyMs));
    EXPECT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(QStringLiteral("live cards cleared")) == 1; }, TestTools::roomyMs));
    EXPECT_TRUE(LiveRun::waitFor(
        [&] { return !run.invocations(QStringLiteral("mellowin-after-call")).isEmpty(); }, TestTools::roomyMs));
    const QList<QJsonObject> afterCall = run.invocations(QStringLiteral("mellowin-after-call"));
    ASSERT_EQ(afterCall.size(), 1);
    EXPECT_EQ(LiveRun::argv(afterCall.first()),
        (QStringList { QStringLiteral("--env"), QStringLiteral("prod"), QStringLiteral("--call"), call }));
    EXPECT_TRUE(LiveRun::waitFor([&] { return run.statusIs(QStringLiteral("done")); }, TestTools::roomyMs));

    // A note that arrives with no call on stays in the notebook but never becomes a card.
    ASSERT_EQ(run.tool(QStringLiteral("mellowin"),
                     { QStringLiteral("--call"), call, QStringLiteral("note"), QStringLiteral("--id"),
                         QStringLiteral("n-late"), QStringLiteral("--title"), QStringLiteral("Too late") })
                  .code,
        0);
    LiveRun::waitFor([] { return false; }, 600);
    EXPECT_EQ(run.logCount(arrived(QStringLiteral("n-late"))), 0);

    // The program judged the agent healthy throughout: it never stopped it.
    EXPECT_TRUE(run.invocations(QStringLiteral("claude"), { QStringLiteral("stop") }).isEmpty());
    EXPECT_TRUE(run.running());
}

TEST(Road, StartedDuringACallAdoptsItAndClearsLeftovers)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    // Left by an older build: its agent is stopped once and its files removed at a live start.
    ASSERT_TRUE(LiveRun::append(run.mellowinHome() + QStringLiteral("/warm-agent.json"), R"({"id":"agent_old1"})"));
    ASSERT_TRUE(LiveRun::append(run.mellowinHome() + QStringLiteral("/wake.json"), "{}"));
    ASSERT_TRUE(QDir().mkpath(run.mellowinHome() + QStringLiteral("/claims/x")));
    // The user's own PATH has claude on it, as the stop happens before the program has merged its PATH.
    run.setEnv(QStringLiteral("PATH"), run.home() + QStringLiteral("/.local/bin:") + qEnvironmentVariable("PATH"));
    const QString call = startCall(run);
    ASSERT_FALSE(call.isEmpty());
    ASSERT_TRUE(run.start());

    ASSERT_TRUE(LiveRun::waitFor([&] { return run.liveCallIs(call); }, TestTools::roomyMs)) << run.log().toStdString();
    EXPECT_TRUE(LiveRun::waitFor([&] { return run.logCount(inCall(call)) > 0; }, TestTools::roomyMs));
    EXPECT_FALSE(run.homeHas(QStringLiteral("warm-agent.json")));
    EXPECT_FALSE(run.homeHas(QStringLiteral("wake.json")));
    EXPECT_FALSE(run.homeHas(QStringLiteral("claims")));
    EXPECT_TRUE(LiveRun::waitFor(
        [&] {
            return run.invocations(QStringLiteral("claude"), { QStringLiteral("stop"), QStringLiteral("agent_old1") })
                       .size()
                == 1;
        },
        TestTools::roomyMs));
}

TEST(Road, LiveCallFileOfAnEarlierRunIsRemovedWhenNoCallIsOn)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(LiveRun::append(run.mellowinHome() + QStringLiteral("/call.json"),
        R"({"at":1,"call":"0b8e3c55-1d0c-4c47-9a8e-4b2d7cf6a111","env":"prod"})"));
    ASSERT_TRUE(run.start());
    EXPECT_TRUE(LiveRun::waitFor([&] { return !run.homeHas(QStringLiteral("call.json")); }, TestTools::roomyMs))
        << run.log().toStdString();
    EXPECT_EQ(run.logCount(QStringLiteral("calls QMap((")), 0);
}
