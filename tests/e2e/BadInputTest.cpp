// Bad input along the road of a call does not stop it: broken notebook lines, a notebook cut short, a host
// stream that dies, an agent launch that fails.
#include "LiveRun.h"
#include "TestTools.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString arrived(const QString &note)
{
    return QStringLiteral("card arrived \"%1\"").arg(note);
}

QByteArray nowMs()
{
    return QByteArray::number(QDateTime::currentMSecsSinceEpoch());
}

// A run with a call on and the fake agent keeping its own notes back.
QString startInCall(LiveRun &run)
{
    run.setEnv(QStringLiteral("QUARN_SIM_AGENT_NOTES"), QStringLiteral("0"));
    if (!run.start())
        return QString();
    const LiveRun::Result r = run.sim(
        { QStringLiteral("call-start"), QStringLiteral("--people"), QStringLiteral("Sam Rivera,Priya Shah") });
    const QString call = QString::fromUtf8(r.out).trimmed();
    const QString line = QStringLiteral("calls QMap((\"prod\", \"%1\"))").arg(call);
    if (r.code != 0 || !LiveRun::waitFor([&] { return run.logCount(line) > 0; }, TestTools::roomyMs))
        return QString();
    return call;
}

bool say(LiveRun &run, const QString &text)
{
    return run.sim({ QStringLiteral("say"), QStringLiteral("--speaker"), QStringLiteral("Sam Rivera"),
                       QStringLiteral("--text"), text })
               .code
        == 0;
}

bool post(LiveRun &run, const QString &id, const QString &title)
{
    return run.tool(QStringLiteral("mellowin"),
                  { QStringLiteral("note"), QStringLiteral("--id"), id, QStringLiteral("--title"), title })
               .code
        == 0;
}

// Every line of the file is one JSON object.
bool wholeLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    if (!all.endsWith('\n'))
        return false;
    for (const QByteArray &line : all.chopped(1).split('\n')) {
        if (!QJsonDocument::fromJson(line).isObject())
            return false;
    }
    return true;
}

} // namespace

TEST(BadInput, MalformedAndHalfWrittenNotebookLinesAreSkippedOrWaitedFor)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    const QString call = startInCall(run);
    ASSERT_FALSE(call.isEmpty()) << run.log().toStdString();
    const QString path = run.notebookPath(call);

    const QByteArray binary("\xff\xfe\x00 binary\n", 11);
    ASSERT_TRUE(LiveRun::append(path,
        "this is not JSON\n[1,2,3]\n" + binary + "{\"type\":\"note\",\"id\":\"n-broken\",\"title\":\"Broken\"\n"
            + "{\"at\":" + nowMs() + ",\"type\":\"note\",\"id\":\"n-after\",\"title\":\"After the garbage\"}\n"));
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(arrived(QStringLiteral("n-after"))) > 0; }, TestTools::roomyMs))
        << run.log().toStdString();
    EXPECT_EQ(run.logCount(arrived(QStringLiteral("n-broken"))), 0);

    // A line still being written waits for its end and then counts once. (Whether a poll falls between the two
    // writes is up to the machine; the notebook's own tests split a line with polls of their own.)
    ASSERT_TRUE(LiveRun::append(path, "{\"at\":" + nowMs() + ",\"type\":\"note\",\"id\":\"n-half\",\"ti"));
    EXPECT_EQ(run.logCount(arrived(QStringLiteral("n-half"))), 0);
    ASSERT_TRUE(LiveRun::append(path, "tle\":\"Budget for the pilot\"}\n"));
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(arrived(QStringLiteral("n-half"))) > 0; }, TestTools::roomyMs));

    // The notes read from between the bad lines are whole: reading one's title aloud votes for it.
    ASSERT_TRUE(say(run, QStringLiteral("Budget for the pilot")));
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return !run.records(call, QStringLiteral("vote"), QStringLiteral("n-half")).isEmpty(); },
            TestTools::roomyMs));
    EXPECT_EQ(run.logCount(arrived(QStringLiteral("n-half"))), 1);
    EXPECT_TRUE(run.running());
}

TEST(BadInput, NotebookTruncatedMidCallIsReadAgainAndWrittenWhole)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    const QString call = startInCall(run);
    ASSERT_FALSE(call.isEmpty()) << run.log().toStdString();
    ASSERT_TRUE(post(run, QStringLiteral("n-one"), QStringLiteral("First note")));
    ASSERT_TRUE(post(run, QStringLiteral("n-two"), QStringLiteral("Second note")));
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(arrived(QStringLiteral("n-two"))) > 0; }, TestTools::roomyMs));

    // The agent side starts the notebook over.
    ASSERT_TRUE(QFile::resize(run.notebookPath(call), 0));
    ASSERT_TRUE(post(run, QStringLiteral("n-three"), QStringLiteral("Rollout starts in APAC")));
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(arrived(QStringLiteral("n-three"))) > 0; }, TestTools::roomyMs))
        << run.log().toStdString();

    ASSERT_TRUE(say(run, QStringLiteral("So the rollout starts in APAC")));
    ASSERT_TRUE(LiveRun::waitFor(
        [&] { return !run.records(call, QStringLiteral("vote"), QStringLiteral("n-three")).isEmpty(); },
        TestTools::roomyMs))
        << run.log().toStdString();
    // The program's record follows the new content directly: no hole, no stale offset.
    EXPECT_TRUE(wholeLines(run.notebookPath(call)));
    const QList<QJsonObject> all = run.notebook(call);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).value(QStringLiteral("id")).toString(), QStringLiteral("n-three"));
    EXPECT_EQ(all.at(1).value(QStringLiteral("source")).toString(), QStringLiteral("read_aloud"));
}

TEST(BadInput, HostStreamThatDiesIsReopenedWithGrowingDelays)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.start());
    const QStringList stream { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("capture"),
        QStringLiteral("follow"), QStringLiteral("--exclude") };
    auto opened = [&] { return run.invocations(QStringLiteral("quarn"), stream); };
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(QStringLiteral("prod: stream_opened")) == 1; }, TestTools::roomyMs))
        << run.log().toStdString();
    // The start-up's setup checks are done first: they look for the host by its process name, which the hosts of
    // other runs on this machine share, so a pass over a host taken down here could not tell it quit.
    ASSERT_TRUE(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("setup: pass landed")) == 1; }, 20000))
        << run.log().toStdString();

    // The host quits: its stream ends and the first attempt to open it again fails at once. Timed from before the
    // command, as the stream may end well before a slow command returns.
    const double down = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    ASSERT_EQ(run.sim({ QStringLiteral("host"), QStringLiteral("down") }).code, 0);
    ASSERT_TRUE(LiveRun::waitFor([&] { return opened().size() >= 2; }, TestTools::roomyMs)) << run.log().toStdString();
    ASSERT_EQ(run.sim({ QStringLiteral("host"), QStringLiteral("up") }).code, 0);
    ASSERT_TRUE(LiveRun::waitFor([&] { return opened().size() >= 3; }, TestTools::roomyMs)) << run.log().toStdString();
    // Only the lower bounds are the program's: a loaded machine adds to each delay (the waits above bound them),
    // and the exact schedule is tested with a clock of its own.
    const double first = LiveRun::time(opened().at(1)) - down;
    const double second = LiveRun::time(opened().at(2)) - LiveRun::time(opened().at(1));
    EXPECT_GE(first, 0.9);
    EXPECT_GE(second, 1.9);

    // The reopened stream is live: a call started now is adopted, and the stream stays open. (A host slow to come
    // back up may have cost a further attempt.)
    ASSERT_TRUE(
        LiveRun::waitFor([&] { return run.logCount(QStringLiteral("prod: stream_opened")) == 2; }, TestTools::roomyMs));
    const qsizetype attempts = opened().size();
    const LiveRun::Result started = run.sim({ QStringLiteral("call-start") });
    ASSERT_EQ(started.code, 0);
    const QString call = QString::fromUtf8(started.out).trimmed();
    EXPECT_TRUE(LiveRun::waitFor([&] { return run.liveCallIs(call); }, TestTools::roomyMs)) << run.log().toStdString();
    EXPECT_EQ(opened().size(), attempts);
}

TEST(BadInput, FailedAgentLaunchWaitsForTheBackOffUntilACallStarts)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_EQ(run.sim({ QStringLiteral("fail"), QStringLiteral("agent=crash") }).code, 0);
    ASSERT_TRUE(run.start());
    auto launches = [&] { return run.invocations(QStringLiteral("mellowin-agent")); };
    ASSERT_TRUE(LiveRun::waitFor([&] { return launches().size() == 1; }, TestTools::roomyMs))
        << run.log().toStdString();
    EXPECT_FALSE(run.homeHas(QStringLiteral("agent.json")));

    // The supervisor's next step (5 s after start) leaves the failed launch alone: one attempt per 90 s.
    const double wait = run.startedAt() + 5.8 - double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    LiveRun::waitFor([] { return false; }, int(qMax(0.0, wait) * 1000));
    EXPECT_EQ(launches().size(), 1);

    // A call lifts the back-off: the agent is launched again at once and this time joins.
    ASSERT_EQ(run.sim({ QStringLiteral("fail"), QStringLiteral("agent=none") }).code, 0);
    const LiveRun::Result started = run.sim({ QStringLiteral("call-start") });
    ASSERT_EQ(started.code, 0);
    const QString call = QString::fromUtf8(started.out).trimmed();
    ASSERT_TRUE(LiveRun::waitFor([&] { return launches().size() == 2; }, TestTools::roomyMs))
        << run.log().toStdString();
    EXPECT_TRUE(LiveRun::waitFor([&] { return run.statusIs(QStringLiteral("listening"), call); }, TestTools::roomyMs));
    EXPECT_TRUE(run.invocations(QStringLiteral("claude"), { QStringLiteral("stop") }).isEmpty());
}

TEST(BadInput, FifosInPlaceOfTheSettingsFilesDoNotStallTheStart)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    const QString config = run.mellowinHome() + QStringLiteral("/config.json");
    const QString style = run.mellowinHome() + QStringLiteral("/card-style.json");
    QFile::remove(config);
    QFile::remove(style);
    ASSERT_EQ(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(style).constData(), 0600), 0);
    ASSERT_TRUE(run.start());
    // The one warning names the file; a program stuck opening it would log nothing at all.
    const QString warning = config + QStringLiteral(" cannot be used: not a regular file");
    ASSERT_TRUE(LiveRun::waitFor([&] { return run.logCount(warning) > 0; }, TestTools::roomyMs))
        << run.log().toStdString();
    EXPECT_TRUE(run.running());
    EXPECT_EQ(run.log().count(warning), 1);
}
