/*
 * Tests how a private question is handed to the agent and followed until it is answered. Covered
 * are the exact JSON line written for a question, which call it is filed under, and how the
 * append-only log is created, appended and kept whole. Further tests show which ask folders are
 * listed from their status files and markers, how AskScan avoids reading unchanged status files,
 * and how AskWatch reads away from the poller. A final test runs the agent-side scripts in
 * simulation. Every file sits under a temporary home, and touch() places files in the past.
 */
#include "AskFakes.h"

#include "FullDisk.h"
#include "TempHome.h"
#include "TestTools.h"
#include "ask/AskFiles.h"
#include "ask/AskScan.h"
#include "ask/AskWatch.h"
#include "ask/PrivateAsk.h"
#include "core/IsoTime.h"
#include "notebook/AskRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/time.h>

namespace {
// Sets a file's or folder's modification time.
void touch(const QString &path, double at)
{
    // The time is split into whole seconds and microseconds, and the access and modification times
    // are both set to it. For example, 100.25 gives tv_sec 100 and tv_usec 250000.
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(at);
    times[0].tv_usec = times[1].tv_usec = suseconds_t((at - double(time_t(at))) * 1e6);
    // An ASSERT failure here returns only from touch; the calling test goes on.
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

struct HandOff : ::testing::Test
{
    TempHome home;
    // now is read once, when the fixture is built, so every time a test uses is relative to that
    // single instant.
    double now = IsoTime::now();

    QString asks() const { return home.mellowinHome() + QStringLiteral("/asks"); }
    // An ask folder with its status (none: no status file) and, when given, the answer marker's time.
    void addAsk(const QString &id, const std::optional<QJsonObject> &status, std::optional<double> answeredAt = {})
    {
        // With a status, writing status.json also creates the folder; without one, only the folder
        // is made.
        if (status)
            home.write("asks/" + id + "/status.json", QJsonDocument(*status).toJson());
        else
            QDir().mkpath(asks() + "/" + id);
        // The answer marker's modification time is set to answeredAt, and the listing reads that
        // time as the ask's end (see the endedAt check below).
        if (answeredAt) {
            home.write("asks/" + id + "/answer.title", "Answer\n");
            touch(asks() + "/" + id + "/answer.title", *answeredAt);
        }
    }
    // Returns entries such as "a-599:running", in the order AskFiles::read gives them. When read
    // returns no value, the result is empty.
    QStringList listed(double at) const
    {
        QStringList ids;
        for (const AskInFlight &a : AskFiles::read(asks(), at).value_or(QList<AskInFlight> {}))
            ids.append(a.id + ":" + a.state);
        return ids;
    }
};
}

TEST(AskRequest, ExactShape)
{
    const double at = 1767323045.678; // 2026-01-02T03:04:05.678Z
    const QByteArray text
        = AskRequest::question(at, QString(), QStringLiteral("orb-hold"), QStringLiteral("Why?"), 3.25);
    // The JSON is compact: a single line with no space after a colon, so it can be appended as one
    // line of the log.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_FALSE(text.contains(": "));
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    // QJsonObject::keys returns the keys sorted, so this checks which keys are present, not the
    // order they are written in.
    EXPECT_EQ(o.keys(), (QStringList { "at", "call", "duration_s", "source", "text" }));
    // The time is written in UTC to whole seconds, and the fraction .678 is dropped.
    EXPECT_EQ(o["at"].toString(), QStringLiteral("2026-01-02T03:04:05Z"));
    EXPECT_EQ(o["call"].toString(), QString());
    EXPECT_EQ(o["duration_s"].toDouble(), 3.3);

    // Tenths round halves up: 3.24 gives 3.2, 3.25 gives 3.3, 0.05 gives 0.1 and 119.96 gives 120.
    const QList<std::pair<double, double>> tenths { { 3.24, 3.2 }, { 3.25, 3.3 }, { 0, 0 }, { 0.05, 0.1 },
        { 119.96, 120 } };
    for (const auto &[seconds, rounded] : tenths)
        EXPECT_EQ(AskRequest::tenths(seconds), rounded) << seconds;
    // A zero duration is written as a bare 0.
    EXPECT_TRUE(AskRequest::question(at, {}, {}, {}, 0).contains("\"duration_s\":0"));
}

TEST_F(HandOff, TheCallComesFromTheNotebookElseTheAgentStatus)
{
    const QString status = home.mellowinHome() + "/status.json";
    // A call from the notebook wins. With no notebook call and no status file, the result is
    // empty.
    EXPECT_EQ(AskFiles::currentCall(QStringLiteral("nb-call"), status), QStringLiteral("nb-call"));
    EXPECT_EQ(AskFiles::currentCall(std::nullopt, status), QString());
    home.write("status.json", R"({"call":"agent-call","phase":"listening"})");
    // An empty notebook call counts as none, so the call in the agent's status.json is used.
    EXPECT_EQ(AskFiles::currentCall(QString(), status), QStringLiteral("agent-call"));
    EXPECT_EQ(AskFiles::currentCall(std::nullopt, status), QStringLiteral("agent-call"));
    // A call that is not a string in status.json gives an empty call.
    home.write("status.json", R"({"call":42})");
    EXPECT_EQ(AskFiles::currentCall(std::nullopt, status), QString());
}

TEST_F(HandOff, TheLogIsPrivateAppendedAndRecreated)
{
    // The home is removed first, so PrivateAsk has to create it. The checks below show the home is
    // made 0700 and the log is made empty with mode 0600.
    QDir(home.mellowinHome()).removeRecursively();
    PrivateAsk ask { std::make_unique<FakeEngine>(), std::make_unique<FakeClock>(now),
        { home.mellowinHome(), home.root() + "/no-scripts", std::make_unique<FakeHostMute>() } };
    ask.setNotebookCall([] { return std::optional<QString>(QStringLiteral("the-call")); });
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(home.mellowinHome()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(ask.file()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    ask.sendTest(QStringLiteral("first"));
    // The log is deleted after the first question. The next send creates it again, so only
    // "second" and "third" remain.
    QFile::remove(ask.file());
    ask.sendTest(QStringLiteral("second"));
    ask.sendTest(QStringLiteral("third"));
    const QList<QJsonObject> lines = TestTools::jsonLines(ask.file());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["text"].toString(), QStringLiteral("second"));
    EXPECT_EQ(lines[1]["text"].toString(), QStringLiteral("third"));
    EXPECT_EQ(lines[1]["call"].toString(), QStringLiteral("the-call"));
    // Questions sent through sendTest carry the source "debug".
    EXPECT_EQ(lines[1]["source"].toString(), QStringLiteral("debug"));
}

TEST_F(HandOff, AnAppendThatCannotHappenLeavesTheLogAlone)
{
    const QString log = home.mellowinHome() + "/asks.ndjson";
    // A pipe nobody reads: the append must neither wait nor replace it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    EXPECT_TRUE(AskFiles::append(log, "line\n").has_value());
    EXPECT_TRUE(QFileInfo(log).exists() && !QFileInfo(log).isFile());

    QFile::remove(log);
    home.write("asks.ndjson", "kept\n");
    // On success append returns no value and adds the bytes after the existing content.
    EXPECT_EQ(AskFiles::append(log, "added\n"), std::nullopt);
    EXPECT_EQ(home.read("asks.ndjson"), QByteArray("kept\nadded\n"));
}

// A question the disk had no room for leaves no half line to swallow the next one.
TEST_F(HandOff, AQuestionCutShortLeavesNoHalfLine)
{
    PrivateAsk ask { std::make_unique<FakeEngine>(), std::make_unique<FakeClock>(now),
        { home.mellowinHome(), home.root() + "/no-scripts", std::make_unique<FakeHostMute>() } };
    ask.sendTest(QStringLiteral("first"));
    {
        // FullDisk gets the log's size plus 16 bytes, far less than a question of more than 300
        // characters needs. Its block ends before the third send.
        FullDisk disk(QFileInfo(ask.file()).size() + 16);
        ask.sendTest(QStringLiteral("say a") + QString(300, 'a'));
    }
    ask.sendTest(QStringLiteral("third"));
    QStringList texts;
    for (const QJsonObject &line : TestTools::jsonLines(ask.file()))
        texts.append(line["text"].toString());
    // The question that was cut short leaves nothing behind, and "third" still parses as a line of
    // its own.
    EXPECT_EQ(texts, (QStringList { "first", "third" }));
}

TEST_F(HandOff, WhichAsksAreListed)
{
    auto status = [&](const QString &state, double startedAgo, std::optional<double> endedAgo = {}) {
        // acked_at is now minus startedAgo, and ended_at, when given, is now minus endedAgo.
        QJsonObject o { { "state", state }, { "acked_at", now - startedAgo }, { "text", state + " question" } };
        if (endedAgo)
            o.insert("ended_at", now - *endedAgo);
        return o;
    };
    addAsk("a-599", status("running", 599));
    addAsk("b-601", status("running", 601));
    addAsk("c-answered-1.44", status("answered", 30, 1.44));
    addAsk("d-answered-1.46", status("answered", 30, 1.46));
    addAsk("e-answered-no-end", status("answered", 590));
    addAsk("f-failed", status("failed", 590, 500));
    addAsk("g-marker-recent", status("running", 20), now - 1.0);
    addAsk("h-marker-old", status("running", 20), now - 2.0);
    addAsk("i-no-state", QJsonObject { { "acked_at", now - 5 } });
    addAsk("j-odd-state", status("thinking", 5));
    addAsk("k-odd-with-marker", status("thinking", 5), now - 1.0);
    addAsk("l-started-at", QJsonObject { { "state", "queued" }, { "started_at", now - 10 } });
    addAsk("m-no-status", std::nullopt);
    home.write("asks/n-bad/status.json", "{not json");
    // The cases pair up as follows. A running ask 599 s old is kept, and one 601 s old is dropped.
    // An answered ask that ended 1.44 s ago is kept, and one that ended 1.46 s ago is dropped. A
    // failed ask that ended 500 s ago is still kept. A marker 1 s old turns any ask into answered,
    // even one with an unknown state, but a marker 2 s old does not. started_at stands in for
    // acked_at. A missing state, unknown state, missing file or broken JSON drops the ask. The
    // list comes out oldest start first.
    EXPECT_EQ(listed(now),
        (QStringList { "a-599:running", "e-answered-no-end:answered", "f-failed:failed", "c-answered-1.44:answered",
            "g-marker-recent:answered", "l-started-at:queued", "k-odd-with-marker:answered" }));

    // The value is dereferenced without a check because the asks folder exists here.
    const QList<AskInFlight> read = *AskFiles::read(asks(), now);
    const auto marker
        = std::find_if(read.begin(), read.end(), [](const AskInFlight &a) { return a.id == "g-marker-recent"; });
    ASSERT_NE(marker, read.end());
    // The marker's modification time becomes the end time, and the text still comes from the
    // status file.
    EXPECT_NEAR(*marker->endedAt, now - 1.0, 0.01);
    EXPECT_EQ(marker->text, QStringLiteral("running question"));
}

TEST_F(HandOff, TheStatusNotTheFolderSaysWhetherAnAskIsRecent)
{
    // Nothing in the folder changed for eleven minutes, but the status names a recent start.
    addAsk("moved-in", QJsonObject { { "state", "running" }, { "acked_at", now - 5 } });
    // The file and the folder are both moved 660 s back, but acked_at 5 s ago decides, so the ask
    // is listed.
    touch(asks() + "/moved-in/status.json", now - 660);
    touch(asks() + "/moved-in", now - 660);
    // Just made, but started long ago.
    addAsk("old", QJsonObject { { "state", "running" }, { "acked_at", now - 660 } });
    EXPECT_EQ(listed(now), QStringList { "moved-in:running" });
    AskScan scan;
    // AskScan keeps the same answer across two polls, the second one a second later.
    for (int poll = 0; poll < 2; ++poll)
        EXPECT_EQ(scan.read(asks(), now + poll)->size(), 1);
}

TEST_F(HandOff, AStatusFileIsReadAgainOnlyWhenItChanged)
{
    auto status = [&](const QString &state, double started, const QString &text) {
        return QJsonObject { { "state", state }, { "acked_at", started }, { "text", text } };
    };
    auto ids = [](const std::optional<QList<AskInFlight>> &asks) {
        QStringList out;
        for (const AskInFlight &a : asks.value_or(QList<AskInFlight> {}))
            out.append(a.id + ":" + a.state + ":" + a.text);
        return out;
    };
    addAsk("a", status("running", now - 10, "one"));
    addAsk("b", status("queued", now - 5, "two"));
    addAsk("c", status("running", now - 700, "old"));
    home.write("asks/d/status.json", "{broken");
    AskScan recent(3600);
    for (int poll = 0; poll < 2; ++poll)
        recent.read(asks(), now);
    // With a recent window of an hour, all four status files, including the broken one, count as
    // recently changed. They are read on both polls, so 4 × 2 = 8 reads.
    EXPECT_EQ(recent.statusReads(), 8); // files changed this hour are read at every poll

    // With a zero window nothing counts as recent. Each file is read once and remembered, so the
    // second poll adds no reads. c is too old to list, and d is broken.
    AskScan scan(0);
    EXPECT_EQ(ids(scan.read(asks(), now)), (QStringList { "a:running:one", "b:queued:two" }));
    EXPECT_EQ(scan.statusReads(), 4);
    EXPECT_EQ(ids(scan.read(asks(), now + 1)), (QStringList { "a:running:one", "b:queued:two" }));
    EXPECT_EQ(scan.statusReads(), 4);

    // Rewritten in place, with the folder's and the file's modification times kept.
    const QString a = asks() + "/a/status.json";
    // The modification time is kept so the in-place rewrite below can put it back, leaving the
    // file's and the folder's times as they were.
    const double modified = QFileInfo(a).lastModified().toMSecsSinceEpoch() / 1000.0;
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray rewritten = file.readAll().replace("\"one\"", "\"uno!\"");
    ASSERT_TRUE(file.seek(0) && file.write(rewritten) == rewritten.size());
    file.close();
    touch(a, modified);
    touch(asks() + "/a", modified);
    // Replaced by another file.
    QFile::remove(asks() + "/b/status.json");
    addAsk("b", status("failed", now - 5, "two, again"));
    // A marker is looked at on every poll.
    home.write("asks/a/answer.title", "Answer\n");
    touch(asks() + "/a/answer.title", now);
    EXPECT_EQ(ids(scan.read(asks(), now + 1)), (QStringList { "a:answered:uno!", "b:failed:two, again" }));
    // Both the rewritten a and the replaced b are read once each, so 4 + 2 = 6.
    EXPECT_EQ(scan.statusReads(), 6);

    QDir(asks() + "/b").removeRecursively();
    // A removed folder leaves the list.
    EXPECT_EQ(ids(scan.read(asks(), now + 1)), QStringList { "a:answered:uno!" });
    // Once past its time an ask keeps only its start; a clock set back reads it again.
    EXPECT_TRUE(ids(scan.read(asks(), now + 700)).isEmpty());
    EXPECT_EQ(scan.statusReads(), 6);
    QFile::remove(asks() + "/a/answer.title");
    EXPECT_EQ(ids(scan.read(asks(), now)), QStringList { "a:running:uno!" });
    EXPECT_EQ(scan.statusReads(), 7);

    // An old ask's status rewritten in place with a recent start is seen within a few polls.
    QFile old(asks() + "/c/status.json");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QJsonDocument(status("running", now - 5, "revived")).toJson());
    old.close();
    quint64 polls = 1;
    // The loop counts polls until the rewritten c appears, bounded by AskScan::quietEvery.
    while (!ids(scan.read(asks(), now)).contains("c:running:revived") && polls < AskScan::quietEvery)
        ++polls;
    EXPECT_LE(polls, AskScan::quietEvery);
    EXPECT_TRUE(ids(scan.read(asks(), now)).contains("c:running:revived"));
}

TEST(AskWatch, ThePollerNeverWaitsForTheRead)
{
    std::mutex lock;
    std::condition_variable wake;
    bool open = false;
    QList<double> asked;
    // The reader blocks on the condition variable until the test opens it. This keeps the first
    // read running while more polls arrive.
    AskWatch watch([&](double now, const std::atomic<bool> &) {
        std::unique_lock guard(lock);
        asked.append(now);
        // A folder that takes as long as the test wants.
        wake.wait_for(guard, std::chrono::milliseconds(TestTools::roomyMs), [&] { return open; });
        AskInFlight ask;
        ask.id = QString::number(now);
        return std::optional<QList<AskInFlight>>(QList<AskInFlight> { ask });
    });
    QStringList listed;
    QObject::connect(&watch, &AskWatch::listed, [&](const QList<AskInFlight> &asks) { listed.append(asks[0].id); });
    // poll returns at once while the read runs, so nothing is listed yet and the watch stays busy.
    watch.poll(1);
    watch.poll(2);
    watch.poll(3); // while the first is read: one more follows, at the latest time
    EXPECT_TRUE(watch.busy());
    EXPECT_TRUE(listed.isEmpty());
    {
        std::lock_guard guard(lock);
        open = true;
    }
    wake.notify_all();
    ASSERT_TRUE(TestTools::waitFor([&] { return !watch.busy(); }));
    EXPECT_EQ(listed, (QStringList { "1", "3" }));
    std::lock_guard guard(lock);
    // The reader was asked only for times 1 and 3; the poll at 2 was replaced by the later one
    // before it ran.
    EXPECT_EQ(asked, (QList<double> { 1, 3 }));
}

TEST(AskWatch, AReadUnderWayEndsWithTheWatch)
{
    std::atomic<bool> reading = false;
    std::atomic<bool> stopped = false;
    bool listed = false;
    {
        AskWatch watch([&](double, const std::atomic<bool> &stop) {
            reading = true;
            // The read spins until the watch sets its stop flag; the end of the block destroys the
            // watch.
            while (!stop)
                std::this_thread::yield();
            stopped = true;
            return std::optional<QList<AskInFlight>>(QList<AskInFlight> {});
        });
        QObject::connect(&watch, &AskWatch::listed, [&] { listed = true; });
        watch.poll(1);
        ASSERT_TRUE(TestTools::waitFor([&] { return reading.load(); }));
    }
    // stopped is already true once the block has ended, so destroying the watch stopped the
    // running read and waited for it.
    EXPECT_TRUE(stopped);
    // Processing events delivers anything still queued; listed stays false, so a read cut short by
    // the watch's end lists nothing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(listed);
}

TEST_F(HandOff, PollingNotifiesOnlyOnChange)
{
    PrivateAsk ask { std::make_unique<FakeEngine>(), std::make_unique<FakeClock>(now),
        { home.mellowinHome(), home.root() + "/no-scripts", std::make_unique<FakeHostMute>() } };
    QSignalSpy changed(&ask, &PrivateAsk::inFlightChanged);
    // pollAsks does not wait for its read, so this helper waits until polling is over before the
    // test looks at the list.
    auto poll = [&](double at) {
        ask.pollAsks(at);
        EXPECT_TRUE(TestTools::waitFor([&] { return !ask.pollingAsks(); }));
    };
    poll(now); // no asks folder yet
    EXPECT_EQ(changed.count(), 0);
    addAsk("one", QJsonObject { { "state", "running" }, { "acked_at", now - 5 }, { "text", "Budget?" } });
    poll(now);
    ASSERT_EQ(changed.count(), 1);
    ASSERT_EQ(ask.inFlight().size(), 1);
    EXPECT_EQ(ask.inFlight()[0].text, QStringLiteral("Budget?"));
    // The same asks polled a second later do not emit inFlightChanged again.
    poll(now + 1);
    EXPECT_EQ(changed.count(), 1);
    QDir(asks()).removeRecursively();
    poll(now + 2); // the folder went away: the list stays
    EXPECT_EQ(ask.inFlight().size(), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(HandOff, TheAgentSideWalksAnAskToItsAnswer)
{
    // The simulated agent side waits 600 ms per step and writes its records into the sim folder.
    ScopedEnv pace("QUARN_SIM_PACE_MS", "600");
    ScopedEnv simDir("QUARN_SIM_DIR", (home.root() + "/sim").toUtf8());
    // This test uses the real clock and the built scripts, so the agent side actually runs.
    PrivateAsk ask { std::make_unique<FakeEngine>(), AskClock::system(),
        { home.mellowinHome(), TestPaths::buildDir() + "/share/mellowin/bin", std::make_unique<FakeHostMute>() } };
    QStringList states;
    // Each state is recorded only when it differs from the last one recorded, so repeats across
    // polls collapse.
    QObject::connect(&ask, &PrivateAsk::inFlightChanged, [&] {
        for (const AskInFlight &a : ask.inFlight())
            if (states.isEmpty() || states.last() != a.state)
                states.append(a.state);
    });
    ask.sendTest(QStringLiteral("What did we decide?"));
    // The agent side takes four paced steps; roomy beyond them.
    ASSERT_TRUE(TestTools::waitFor([&] { return states.contains("answered"); }, 4 * 600 + TestTools::roomyMs))
        << states.join(",").toStdString();
    // Polled once a second: some steps may pass unseen, but never out of order.
    const QStringList order { "started", "queued", "running", "answered" };
    EXPECT_GE(states.size(), 2) << states.join(",").toStdString();
    // Each recorded state must come strictly later in the order than the one before it.
    for (qsizetype i = 1; i < states.size(); ++i)
        EXPECT_LT(order.indexOf(states[i - 1]), order.indexOf(states[i])) << states.join(",").toStdString();
    // After it is answered, the ask leaves the list within the wait.
    ASSERT_TRUE(TestTools::waitFor([&] { return ask.inFlight().isEmpty(); }));
    const QList<QJsonObject> invoked = TestTools::jsonLines(home.root() + "/sim/invocations.ndjson");
    ASSERT_FALSE(invoked.isEmpty());
    // The simulated agent logs each call. The last argument of the last call holds the question's
    // JSON line, and its text must match what was sent.
    const QJsonObject request
        = QJsonDocument::fromJson(invoked.last()["argv"].toArray().last().toString().toUtf8()).object();
    EXPECT_EQ(request["text"].toString(), QStringLiteral("What did we decide?"));
}
