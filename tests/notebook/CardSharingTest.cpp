/*
 * Tests card sharing: a note from a NotebookLog is sent to the live call through a command-line
 * tool, and its share state and vote are recorded back in the log. Each test builds a Fixture,
 * which prepares a temporary home, starts a call in a simulated host and writes two notes. The
 * simulated tool logs each post to shares.ndjson and each run to invocations.ndjson, so tests
 * check both what was sent and how often the tool ran. Its "fail" command switches failure modes,
 * and the shorter hanging timing lets timeouts finish quickly.
 */
#include "notebook/CardSharing.h"

#include "TempHome.h"
#include "TestTools.h"
#include "notebook/NotebookLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kCall = QStringLiteral("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

using TestTools::jsonLines;
using TestTools::waitFor;

// Roomy, so that a slow machine never makes the simulated tool late; the tests of a hanging tool shorten it.
const CardSharing::Timing roomy { TestTools::roomyMs / 1000.0, 0.3, 0.2 };
const CardSharing::Timing hanging { 0.4, 0.3, 0.2 };

// A notebook following a call the simulated host is in, with its tool installed in the home folder.
struct Fixture
{
    // Each Fixture has its own temporary home, and the simulator's state folder sits inside it, so
    // no state leaks between fixtures or loop iterations.
    Fixture()
        : simDir("QUARN_SIM_DIR", home.root().toUtf8() + "/sim")
    {
        EXPECT_EQ(sim({ QStringLiteral("init"), QStringLiteral("--home"), home.mellowinHome(),
                      QStringLiteral("--no-claude") }),
            0);
        EXPECT_EQ(sim({ QStringLiteral("call-start"), QStringLiteral("--id"), kCall }), 0);
        home.write(QStringLiteral("calls/current"), kCall.toUtf8() + '\n');
        home.write(QStringLiteral("calls/") + kCall + QStringLiteral("/notebook.jsonl"),
            R"({"type":"note","id":"n.1","title":"Pricing","body":"Body text","at":1000,)"
            R"("links":[{"title":"Doc","url":"https://example.com/doc"}],"sources":["minutes"],)"
            R"("actions":[{"type":"copy","label":"Copy","text":"t"},{"type":"email","label":"Mail","to":"a@b"},)"
            R"({"type":"do","label":"Ask","prompt":"p"},{"type":"open","label":"Open","url":"https://x.org"}]})"
            "\n"
            R"({"type":"note","id":"opts","title":"Choose","body":"ignored","at":1000,)"
            R"("options":[{"name":"A","state":"chosen"},{"name":"B","cons":["slow"]}]})"
            "\n");
        // The no-op scheduler means the log never polls by itself; a test that needs a reload
        // calls poll() directly.
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        log->setScheduler([](int, std::function<void()>) {});
        cli = home.mellowinHome() + QStringLiteral("/quarn/quarn");
        // Only "prod" resolves to a tool, so a share routed to any other environment takes the
        // no-tool path.
        sharing.setCliResolver([this](const QString &env) -> std::optional<QString> {
            return env == QStringLiteral("prod") ? std::optional<QString>(cli) : std::nullopt;
        });
        sharing.setTiming(roomy);
    }

    // Returns -1 when the simulator crashes or is still running after 10 seconds, so that case
    // never matches a real exit code of 0.
    int sim(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(TestPaths::simBinary(), arguments);
        process.waitForFinished(10000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    PadNote note(const QString &id = QStringLiteral("n.1")) { return *log->note(id); }

    // Shares and waits for the outcome.
    void share(
        const PadNote &n, bool live = true, const QMap<QString, QString> &calls = { { QStringLiteral("prod"), kCall } })
    {
        sharing.share(n, *log, live, calls);
        // An empty in-flight set means the outcome has already been written to the log.
        ASSERT_TRUE(waitFor([&] { return sharing.sharing().isEmpty(); }));
    }

    QList<QJsonObject> shares() const { return jsonLines(home.root() + QStringLiteral("/sim/shares.ndjson")); }
    // Counts only invocations whose compact JSON contains the quoted word "cards", so the
    // fixture's own init, call-start and fail runs are not counted.
    int shareInvocations() const
    {
        int n = 0;
        for (const QJsonObject &o : jsonLines(home.root() + QStringLiteral("/sim/invocations.ndjson"))) {
            const QString all = QJsonDocument(o).toJson(QJsonDocument::Compact);
            if (all.contains(QStringLiteral("\"cards\"")))
                ++n;
        }
        return n;
    }

    TempHome home;
    ScopedEnv simDir;
    QString cli;
    std::unique_ptr<NotebookLog> log;
    CardSharing sharing;
};

} // namespace

// A preview (not live) can always share, even with no calls. A live share needs some environment's
// call to equal the followed call, whether or not that environment has a tool.
TEST(CardSharing, CanShareOnlyTheFollowedLiveCall)
{
    Fixture f;
    EXPECT_TRUE(CardSharing::canShare(false, {}, *f.log));
    EXPECT_TRUE(CardSharing::canShare(
        true, { { QStringLiteral("prod"), QStringLiteral("other") }, { QStringLiteral("dev"), kCall } }, *f.log));
    EXPECT_FALSE(CardSharing::canShare(true, { { QStringLiteral("prod"), QStringLiteral("other") } }, *f.log));
}

TEST(CardSharing, PostsTheCardAndVotesUp)
{
    Fixture f;
    // The note starts with a thumbs-down from another source, so the test can show the share
    // overriding it.
    f.log->vote(f.note(), false, QStringLiteral("wrong"), QStringLiteral("thumb"), 5);
    f.share(f.note());
    EXPECT_EQ(f.note().share, PadShare::makePosted());
    EXPECT_EQ(f.note().vote, true) << "a share replaces a thumbs-down";
    EXPECT_EQ(f.note().voteSource, QStringLiteral("share"));

    const QList<QJsonObject> shares = f.shares();
    ASSERT_EQ(shares.size(), 1);
    // The card id is built from the note id: "n.1" becomes "mw-n1".
    EXPECT_EQ(shares[0].value(QStringLiteral("id")).toString(), QStringLiteral("mw-n1"));
    EXPECT_EQ(shares[0].value(QStringLiteral("via")).toString(), QStringLiteral("Quarn Mellowin"));
    EXPECT_EQ(shares[0].value(QStringLiteral("call")).toString(), kCall);
    const QJsonObject card = shares[0].value(QStringLiteral("card")).toObject();
    EXPECT_EQ(card.value(QStringLiteral("title")).toString(), QStringLiteral("Pricing"));
    EXPECT_EQ(card.value(QStringLiteral("body")).toString(), QStringLiteral("Body text"));
    const QJsonArray actions = card.value(QStringLiteral("actions")).toArray();
    // Of the four actions, only copy and open are sent, and in their original order.
    ASSERT_EQ(actions.size(), 2) << "e-mail and follow-up actions are not shared";
    EXPECT_EQ(actions[0].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("copy"));
    EXPECT_EQ(actions[1].toObject().value(QStringLiteral("url")).toString(), QStringLiteral("https://x.org"));

    // Posted: a second press runs nothing.
    f.share(f.note());
    EXPECT_EQ(f.shareInvocations(), 1);
}

TEST(CardSharing, NoteWithOptionsSharesThemAsItsBody)
{
    Fixture f;
    f.share(f.note(QStringLiteral("opts")));
    const QList<QJsonObject> shares = f.shares();
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(shares[0].value(QStringLiteral("card")).toObject().value(QStringLiteral("body")).toString(),
        PadOption::markdown(f.note(QStringLiteral("opts")).options));
}

TEST(CardSharing, ToolFailuresBecomeShortReasons)
{
    struct Case
    {
        const char *failure;
        QString reason;
    };
    const Case cases[] = {
        { "share=unknown-command", QStringLiteral("this Quarn can't share cards yet") },
        { "share=403", QStringLiteral("sharing cards is off for this account") },
        { "share=410", QStringLiteral("not on a call") },
        { "share=not-running", QStringLiteral("Quarn isn't running") },
    };
    // A new Fixture for each case, so one case's failure mode can't leak into the next.
    for (const Case &c : cases) {
        Fixture f;
        ASSERT_EQ(f.sim({ QStringLiteral("fail"), QString::fromUtf8(c.failure) }), 0);
        f.share(f.note());
        EXPECT_EQ(f.note().share, PadShare::makeFailed(c.reason)) << c.failure;
        // A failed share leaves the earlier vote alone, and here no vote was cast.
        EXPECT_FALSE(f.note().vote) << c.failure;
    }
}

TEST(CardSharing, FailedShareCanBeRetried)
{
    Fixture f;
    ASSERT_EQ(f.sim({ QStringLiteral("fail"), QStringLiteral("share=403") }), 0);
    f.share(f.note());
    ASSERT_TRUE(f.note().share && !f.note().share->posted);
    // share=none turns the simulated failure off, so the second press reaches a working tool.
    ASSERT_EQ(f.sim({ QStringLiteral("fail"), QStringLiteral("share=none") }), 0);
    f.share(f.note());
    EXPECT_EQ(f.note().share, PadShare::makePosted());
    // Two runs show that a failed share does not block a retry.
    EXPECT_EQ(f.shareInvocations(), 2);
}

TEST(CardSharing, HangingToolIsStoppedAndTimesOut)
{
    Fixture f;
    ASSERT_EQ(f.sim({ QStringLiteral("fail"), QStringLiteral("share=hang") }), 0);
    // The shorter timing lets the hanging tool time out quickly.
    f.sharing.setTiming(hanging);
    QElapsedTimer clock;
    clock.start();
    f.share(f.note());
    EXPECT_EQ(f.note().share, PadShare::makeFailed(QStringLiteral("Quarn didn't answer")));
    // A hanging tool is never waited for to its end.
    EXPECT_LT(clock.elapsed(), 10000);
}

// Calls run() directly with small shell scripts in place of the tool. It returns nullopt on
// success, or else a short reason.
TEST(CardSharing, ToolIgnoringTermOrLeavingAHelperDoesNotBlock)
{
    TempHome home;
    const QString dir = home.root();
    const auto script = [&](const char *name, const QByteArray &body) {
        const QString path = dir + u'/' + QString::fromUtf8(name);
        TestTools::writeFile(path, "#!/bin/sh\n" + body);
        return path;
    };
    const CardSharing::Timing timing { 0.3, 0.3, 0.2 };

    QElapsedTimer clock;
    clock.start();
    // The script ignores TERM, drains its input and loops forever, so only KILL can end it.
    const QString stubborn = script("stubborn", "trap '' TERM\ncat >/dev/null\nwhile :; do sleep 0.05; done\n");
    EXPECT_EQ(CardSharing::run(QStringLiteral("{}"), QStringLiteral("mw-x"), QStringLiteral("c"), stubborn, timing),
        QStringLiteral("Quarn didn't answer"));
    // Ignoring TERM would block forever without the escalation to KILL.
    EXPECT_LT(clock.elapsed(), 10000);

    // A helper left holding the output after the tool answered is kept and not waited for: waiting for it
    // would run into the limit and read as no answer. The limit is far from the tool's own time, so a slow
    // machine does not make the tool itself late.
    const QString helper = script("helper", "cat >/dev/null\nsleep 60 &\necho $! > \"$0.pid\"\necho posted\nexit 0\n");
    EXPECT_EQ(CardSharing::run(QStringLiteral("{}"), QStringLiteral("mw-x"), QStringLiteral("c"), helper, roomy),
        std::nullopt);
    QFile pidFile(helper + QStringLiteral(".pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    // Killing the helper keeps the sleep 60 from outliving the test.
    const int helperPid = pidFile.readAll().trimmed().toInt();
    ASSERT_GT(helperPid, 0);
    ::kill(helperPid, SIGKILL);

    // Posted, but only once the limit had passed (its output was still held open by a helper of another
    // session, so no signal reached anything): timed out all the same.
    const CardSharing::Timing late { 0.3, 0.3, 1.0 };
    // The setsid child starts a session of its own and holds the output for 0.6 s. The script only
    // answers once the marker file shows that child exists.
    const QString slow = script("slow",
        "cat >/dev/null\nsetsid sh -c ': > \"$0.moved\"; sleep 0.6' \"$0\" &\n"
        "while [ ! -e \"$0.moved\" ]; do sleep 0.01; done\necho posted\nexit 0\n");
    clock.restart();
    EXPECT_EQ(CardSharing::run(QStringLiteral("{}"), QStringLiteral("mw-x"), QStringLiteral("c"), slow, late),
        QStringLiteral("Quarn didn't answer"));
    // At least 300 ms pass, so the time limit was reached before the timeout was reported.
    EXPECT_GE(clock.elapsed(), 300);

    // The reason is taken from stderr with its "Error: 404: " prefix removed, leaving "no such
    // card".
    const QString failing = script("failing", "cat >/dev/null\necho 'Error: 404: no such card' >&2\nexit 2\n");
    EXPECT_EQ(CardSharing::run(QStringLiteral("{}"), QStringLiteral("mw-x"), QStringLiteral("c"), failing, roomy),
        QStringLiteral("no such card"));

    // A tool path that does not exist gives the start failure, not a timeout.
    EXPECT_EQ(CardSharing::run(QStringLiteral("{}"), QStringLiteral("mw-x"), QStringLiteral("c"),
                  dir + QStringLiteral("/missing"), roomy),
        QStringLiteral("the Quarn CLI didn't start"));
}

TEST(CardSharing, DoublePressRunsOneCommand)
{
    Fixture f;
    // While the first share is running, the note's id is in the in-flight set, so the second press
    // is dropped.
    f.sharing.share(f.note(), *f.log, true, { { QStringLiteral("prod"), kCall } });
    EXPECT_EQ(f.sharing.sharing(), QSet<QString> { QStringLiteral("n.1") });
    f.sharing.share(f.note(), *f.log, true, { { QStringLiteral("prod"), kCall } });
    ASSERT_TRUE(waitFor([&] { return f.sharing.sharing().isEmpty(); }));
    EXPECT_EQ(f.shareInvocations(), 1);
    EXPECT_EQ(f.note().share, PadShare::makePosted());
}

TEST(CardSharing, PreviewPostsAtOnceWithoutAProcess)
{
    Fixture f;
    // With live false, the share is marked posted before share() returns, so no wait is needed.
    f.sharing.share(f.note(), *f.log, false, {});
    EXPECT_EQ(f.note().share, PadShare::makePosted());
    EXPECT_EQ(f.note().voteSource, QStringLiteral("share"));
    EXPECT_EQ(f.shareInvocations(), 0);
}

TEST(CardSharing, ShareNeedsALiveCallAndAUsableTool)
{
    Fixture f;
    // The only call is a different one, so the share fails before any tool runs.
    f.share(f.note(), true, { { QStringLiteral("prod"), QStringLiteral("some-other-call") } });
    EXPECT_EQ(f.note().share, PadShare::makeFailed(QStringLiteral("not on a call")));
    // Here the call matches, but "staging" has no tool, so resolution fails.
    f.share(f.note(), true, { { QStringLiteral("staging"), kCall } });
    EXPECT_EQ(f.note().share, PadShare::makeFailed(QStringLiteral("no Quarn CLI found")));
    EXPECT_EQ(f.shareInvocations(), 0);
}

TEST(CardSharing, OutcomeIsNotWrittenIntoAnotherCall)
{
    Fixture f;
    ASSERT_EQ(f.sim({ QStringLiteral("fail"), QStringLiteral("share=hang") }), 0);
    f.sharing.setTiming(hanging);
    // The tool hangs, so the log switches calls while the share is still in flight.
    f.sharing.share(f.note(), *f.log, true, { { QStringLiteral("prod"), kCall } });
    f.log->setPinned(QStringLiteral("elsewhere"));
    f.log->poll();
    ASSERT_TRUE(waitFor([&] { return f.sharing.sharing().isEmpty(); }));
    // When the late outcome arrives, it must not create a folder for the call the log now follows.
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + QStringLiteral("/calls/elsewhere")));
}
