/*
 * Exercises the simulated host end to end: each test scripts host state through driver() (init,
 * call-start, join, say, share-app, fail, host down and up, call-end) and then runs the installed
 * tools through run() or a long-lived QProcess. It checks exit codes, stderr text, JSON output and
 * the files written under home and stateDir(). Fail modes set with "fail" are set before the run
 * they should affect and reset with share=none or clear where later runs need normal answers, so
 * the order of driver calls and tool runs matters. Streaming tests read one JSON object per line
 * through nextLine and must end the child themselves by terminate, host down or call-end.
 */
#include "SimTest.h"

#include <QRegularExpression>

#include <csignal>

namespace {

// Anchored at both ends, so a timestamp only passes with a four-digit year, exactly three fraction
// digits and a trailing Z; a missing fraction or an offset such as +00:00 fails.
const QRegularExpression isoWithFraction(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));

// Reads every /proc/<entry>/comm and compares it after trimming the kernel's trailing newline.
// Entries that are not processes, or that exit mid-scan, fail to open and are skipped. The kernel
// cuts comm names to 15 characters, so longer names would never match.
bool processNamed(const QByteArray &comm)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == comm)
            return true;
    }
    return false;
}

} // namespace

// Relies on the fixture having already run init; the tools, config and installed executable
// checked here come from that run, not from anything done in this test.
TEST_F(SimTest, InitInstallsHostToolsConfigAndClaude)
{
    for (const char *name : { "quarn", "quarn-staging", "quarn-dev" })
        EXPECT_TRUE(QFileInfo(cli(QString::fromLatin1(name))).isExecutable()) << name;

    // An unreadable or malformed config.json parses to an empty object, so each key check then
    // fails on its own instead of the test crashing.
    const QJsonObject config = QJsonDocument::fromJson(home.read(QStringLiteral("config.json"))).object();
    EXPECT_EQ(config.value(QStringLiteral("quarnCLI")).toString(), QStringLiteral("allowed"));
    EXPECT_EQ(config.value(QStringLiteral("quarnCLI.staging")).toString(), QStringLiteral("allowed"));
    EXPECT_EQ(config.value(QStringLiteral("quarnCLI.dev")).toString(), QStringLiteral("allowed"));
    EXPECT_TRUE(config.value(QStringLiteral("setupCompleted")).toBool());

    const QString claude = home.home() + QStringLiteral("/.local/bin/claude");
    // ASSERT rather than EXPECT because the two runs below would only report confusing exec
    // failures if the file were missing.
    ASSERT_TRUE(QFileInfo(claude).isExecutable());
    const SimRun version = run(claude, { QStringLiteral("--version") });
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("2.")) << version.out.constData();
    const SimRun auth = run(claude, { QStringLiteral("auth"), QStringLiteral("status") });
    EXPECT_TRUE(auth.out.contains("\"loggedIn\": true")) << auth.out.constData();

    // What the host's "is it running" checks look at.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/tmp/quarn.sock")));
    // The process may appear a little after the socket, so this is polled through waitFor instead
    // of being checked once.
    EXPECT_TRUE(waitFor([] { return processNamed("Quarn"); }));
}

// A config file that already holds other keys must be merged, not replaced: "model" survives and a
// "denied" quarnCLI value is overwritten with "allowed".
TEST_F(SimTest, InitKeepsOtherConfigKeys)
{
    home.write(QStringLiteral("config.json"), R"({"model":"opus","quarnCLI":"denied"})");
    // Init is run again after the file is written so that the merge over existing content is what
    // gets checked.
    ASSERT_EQ(driver({ QStringLiteral("init"), QStringLiteral("--home"), H() }).code, 0);
    const QJsonObject config = QJsonDocument::fromJson(home.read(QStringLiteral("config.json"))).object();
    EXPECT_EQ(config.value(QStringLiteral("model")).toString(), QStringLiteral("opus"));
    EXPECT_EQ(config.value(QStringLiteral("quarnCLI")).toString(), QStringLiteral("allowed"));
}

TEST_F(SimTest, BuildLaysOutStandInsAndSkills)
{
    // Every one of these names must be executable in bin(); the name is streamed into the failure
    // message so a single missing file is easy to spot.
    for (const char *name : { "mellowin-agent", "mellowin-ask", "mellowin-recap", "mellowin-transcript",
             "mellowin-after-call", "mellowin-learn", "init-wiki.sh", "mellowin" })
        EXPECT_TRUE(QFileInfo(bin() + QLatin1Char('/') + QLatin1String(name)).isExecutable()) << name;
    for (const char *skill : { "become-mellowin", "answer-ask", "wiki" }) {
        QFile f(TestPaths::buildDir() + QStringLiteral("/share/mellowin/claude-plugin/skills/") + QLatin1String(skill)
            + QStringLiteral("/SKILL.md"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << skill;
        const QByteArray text = f.readAll();
        // The newline on each side forces "name: <skill>" to be a whole line, so a longer name
        // that merely starts with the skill name does not pass.
        EXPECT_TRUE(text.contains("\nname: " + QByteArray(skill) + "\n")) << skill;
        EXPECT_TRUE(text.contains("\ndescription: ")) << skill;
    }
}

TEST_F(SimTest, CallShowFollowsTheScriptedCall)
{
    // With no call running, call show must fail; this also proves the later success comes from the
    // scripted call and not from leftover state.
    EXPECT_NE(
        run(cli(),
            { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("call"), QStringLiteral("show") })
            .code,
        0);

    const QString id = QStringLiteral("0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b");
    // The two names in --people are split on the comma and space and keep their order as the first
    // participants.
    ASSERT_EQ(driver({ QStringLiteral("call-start"), QStringLiteral("--id"), id, QStringLiteral("--people"),
                         QStringLiteral("Ann Lee, Bo Chen") })
                  .code,
        0);
    ASSERT_EQ(driver({ QStringLiteral("join"), QStringLiteral("Cy Diaz") }).code, 0);

    const SimRun show = run(
        cli(), { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("call"), QStringLiteral("show") });
    ASSERT_EQ(show.code, 0);
    const QJsonObject call = show.json();
    EXPECT_EQ(call.value(QStringLiteral("id")).toString(), id);
    EXPECT_EQ(call.value(QStringLiteral("state")).toString(), QStringLiteral("active"));
    QStringList names;
    for (const QJsonValue &p : call.value(QStringLiteral("participants")).toArray())
        names.append(p.toObject().value(QStringLiteral("full_name")).toString());
    // QStringList equality is ordered, so the people from call-start must come before the one who
    // joined.
    EXPECT_EQ(names, (QStringList { QStringLiteral("Ann Lee"), QStringLiteral("Bo Chen"), QStringLiteral("Cy Diaz") }));

    const SimRun only = run(
        cli(), { QStringLiteral("call"), QStringLiteral("show"), QStringLiteral("--only"), QStringLiteral("id") });
    // --only id prints the bare value; trimmed removes the trailing newline before the byte
    // comparison.
    EXPECT_EQ(only.out.trimmed(), id.toUtf8());
    const QJsonObject raw = run(cli(), { QStringLiteral("state"), QStringLiteral("--raw") }).json();
    // QJsonValue keeps every number as a double, so isDouble is how a numeric started_at is
    // checked.
    EXPECT_TRUE(raw.value(QStringLiteral("current_call")).toObject().value(QStringLiteral("started_at")).isDouble());

    // Another variant's tool is not on this call.
    EXPECT_NE(run(cli(QStringLiteral("quarn-staging")), { QStringLiteral("call"), QStringLiteral("show") }).code, 0);

    ASSERT_EQ(driver({ QStringLiteral("call-end") }).code, 0);
    EXPECT_NE(run(cli(), { QStringLiteral("call"), QStringLiteral("show") }).code, 0);
    // value() on a missing key gives Undefined, not Null, so this passes only when current_call is
    // present with an explicit null.
    EXPECT_TRUE(run(cli(), { QStringLiteral("state"), QStringLiteral("--raw") })
                    .json()
                    .value(QStringLiteral("current_call"))
                    .isNull());
}

// A ringing call reports "ringing", has no started_at and a room still "connecting"; only the
// driver's answer step turns it "active".
TEST_F(SimTest, RingingCallIsNotConnectedUntilAnswered)
{
    ASSERT_EQ(driver({ QStringLiteral("call-start"), QStringLiteral("--ringing") }).code, 0);
    EXPECT_EQ(
        run(cli(), { QStringLiteral("call"), QStringLiteral("show") }).json().value(QStringLiteral("state")).toString(),
        QStringLiteral("ringing"));
    const QJsonObject current = run(cli(), { QStringLiteral("state"), QStringLiteral("--raw") })
                                    .json()
                                    .value(QStringLiteral("current_call"))
                                    .toObject();
    EXPECT_FALSE(current.contains(QStringLiteral("started_at")));
    EXPECT_EQ(current.value(QStringLiteral("room")).toObject().value(QStringLiteral("state")).toString(),
        QStringLiteral("connecting"));

    ASSERT_EQ(driver({ QStringLiteral("answer") }).code, 0);
    EXPECT_EQ(
        run(cli(), { QStringLiteral("call"), QStringLiteral("show") }).json().value(QStringLiteral("state")).toString(),
        QStringLiteral("active"));
}

TEST_F(SimTest, EventStreamPrintsCallEventsAndEndsOnSigterm)
{
    QProcess stream;
    stream.start(cli(),
        { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("capture"), QStringLiteral("follow"),
            QStringLiteral("--exclude"), QStringLiteral("transcript,content") });
    ASSERT_TRUE(stream.waitForStarted());
    // The stream_opened line is awaited before the call starts so the subscription is in place and
    // call_started is not missed.
    const auto opened = nextLine(stream);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->value(QStringLiteral("type")).toString(), QStringLiteral("stream_opened"));

    const QString id = startCall();
    // Driver exit codes are not checked here; a failed step shows up as a missing or wrong event
    // type below.
    driver({ QStringLiteral("join"), QStringLiteral("Cy Diaz") });
    driver({ QStringLiteral("say"), QStringLiteral("--speaker"), QStringLiteral("Ann Lee"), QStringLiteral("--text"),
        QStringLiteral("hi") });
    driver({ QStringLiteral("call-end") });

    QStringList types;
    // Exactly three lines are read: the "say" step produces no line because transcripts are
    // excluded, so user_joined is followed directly by call_ended.
    for (int i = 0; i < 3; ++i) {
        const auto line = nextLine(stream);
        ASSERT_TRUE(line) << i;
        types.append(line->value(QStringLiteral("type")).toString());
        EXPECT_EQ(line->value(QStringLiteral("data")).toObject().value(QStringLiteral("call_id")).toString(), id);
    }
    EXPECT_EQ(types,
        (QStringList { QStringLiteral("call_started"), QStringLiteral("user_joined"), QStringLiteral("call_ended") }));

    // QProcess::terminate sends SIGTERM on Unix; NormalExit means the stream caught it and exited
    // itself instead of being killed by the signal.
    stream.terminate();
    ASSERT_TRUE(stream.waitForFinished(TestTools::roomyMs));
    EXPECT_EQ(stream.exitStatus(), QProcess::NormalExit);
}

TEST_F(SimTest, EventStreamEndsWhenTheHostQuits)
{
    QProcess stream;
    stream.start(cli(),
        { QStringLiteral("capture"), QStringLiteral("follow"), QStringLiteral("--exclude"),
            QStringLiteral("transcript,content") });
    // One line is read first so the stream is known to be connected before the host goes away.
    ASSERT_TRUE(nextLine(stream));
    driver({ QStringLiteral("host"), QStringLiteral("down") });
    ASSERT_TRUE(stream.waitForFinished(TestTools::roomyMs));
    EXPECT_NE(stream.exitCode(), 0);
    const SimRun show = run(cli(), { QStringLiteral("call"), QStringLiteral("show") });
    EXPECT_NE(show.code, 0);
    // "no such file" is the error for a socket path that no longer exists, which is how a stopped
    // host looks to the tool.
    EXPECT_TRUE(show.err.contains("connect")) << show.err.constData();
    EXPECT_TRUE(show.err.contains("no such file")) << show.err.constData();
    driver({ QStringLiteral("host"), QStringLiteral("up") });
    // After host up the same tool must succeed again, so taking the host down leaves nothing
    // behind that blocks a restart.
    EXPECT_EQ(run(cli(), { QStringLiteral("state"), QStringLiteral("--format"), QStringLiteral("json") }).code, 0);
}

TEST_F(SimTest, CaptureStreamCarriesSpokenLinesAndSharedApps)
{
    const QString id = startCall();
    auto say = [&](const char *speaker, const char *text) {
        ASSERT_EQ(driver({ QStringLiteral("say"), QStringLiteral("--speaker"), QString::fromUtf8(speaker),
                             QStringLiteral("--text"), QString::fromUtf8(text) })
                      .code,
            0);
    };
    say("Ann Lee", "First line");
    say("Bo Chen", "Second line");

    QProcess stream;
    // Following one call id with events excluded: the two lines said before the stream started are
    // expected first, then the two produced while it runs.
    stream.start(cli(),
        { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("capture"), QStringLiteral("follow"), id,
            QStringLiteral("--exclude"), QStringLiteral("events") });
    ASSERT_TRUE(stream.waitForStarted());
    QList<QJsonObject> got;
    for (int i = 0; i < 2; ++i) {
        const auto line = nextLine(stream);
        ASSERT_TRUE(line);
        got.append(*line);
    }
    // Lines said while the stream runs arrive too, and so does a shared application.
    say("Ann Lee", "Third line");
    ASSERT_EQ(driver({ QStringLiteral("share-app"), QStringLiteral("--id"), QStringLiteral("com.example.sheets"),
                         QStringLiteral("--name"), QStringLiteral("Sheets") })
                  .code,
        0);
    for (int i = 0; i < 2; ++i) {
        const auto line = nextLine(stream);
        ASSERT_TRUE(line);
        got.append(*line);
    }

    // Starting at 0 requires the first id to be positive and every later transcript id to be
    // strictly greater than the one before.
    qint64 lastId = 0;
    const QStringList texts { QStringLiteral("First line"), QStringLiteral("Second line"),
        QStringLiteral("Third line") };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject &line = got.at(i);
        EXPECT_EQ(line.value(QStringLiteral("type")).toString(), QStringLiteral("transcription_finished"));
        const qint64 lineId = line.value(QStringLiteral("id")).toInteger();
        EXPECT_GT(lineId, lastId);
        lastId = lineId;
        EXPECT_TRUE(isoWithFraction.match(line.value(QStringLiteral("time")).toString()).hasMatch());
        const QJsonObject data = line.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("text")).toString(), texts.at(i));
        EXPECT_TRUE(isoWithFraction.match(data.value(QStringLiteral("end")).toString()).hasMatch());
        // Each spoken line must carry a positive user id alongside the speaker name.
        EXPECT_GT(data.value(QStringLiteral("user_id")).toInt(), 0);
    }
    EXPECT_EQ(got.at(0).value(QStringLiteral("data")).toObject().value(QStringLiteral("speaker")).toString(),
        QStringLiteral("Ann Lee"));
    // The fourth line is the shared application; its id is only checked to be numeric, not ordered
    // against the transcript ids.
    const QJsonObject shared = got.at(3);
    EXPECT_EQ(shared.value(QStringLiteral("type")).toString(), QStringLiteral("shared_content_changed"));
    EXPECT_TRUE(shared.value(QStringLiteral("id")).isDouble());
    EXPECT_TRUE(isoWithFraction.match(shared.value(QStringLiteral("time")).toString()).hasMatch());
    const QJsonObject app = shared.value(QStringLiteral("data")).toObject().value(QStringLiteral("app")).toObject();
    EXPECT_EQ(app.value(QStringLiteral("id")).toString(), QStringLiteral("com.example.sheets"));
    EXPECT_EQ(app.value(QStringLiteral("name")).toString(), QStringLiteral("Sheets"));

    // The call's capture ends with the call.
    driver({ QStringLiteral("call-end") });
    // No terminate here: the stream must exit on its own once the call ends, or the wait times
    // out.
    ASSERT_TRUE(stream.waitForFinished(TestTools::roomyMs));
}

TEST_F(SimTest, CardShareRecordsTheCard)
{
    const QString id = startCall();
    const QByteArray card = R"({"title":"Freeze starts 20 December","body":"Finance"})";
    // "--card -" makes the card come from stdin, which run() feeds with the bytes in card.
    const SimRun r = run(cli(),
        { QStringLiteral("call"), QStringLiteral("cards"), QStringLiteral("share"), QStringLiteral("--card"),
            QStringLiteral("-"), QStringLiteral("--id"), QStringLiteral("mw-n1"), QStringLiteral("--via"),
            QStringLiteral("Quarn Mellowin"), QStringLiteral("--call"), id },
        card);
    ASSERT_EQ(r.code, 0) << r.err.constData();
    // Exactly one record: the sim appends one NDJSON line per accepted share.
    const auto shares = lines(stateDir() + QStringLiteral("/shares.ndjson"));
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(shares.at(0).value(QStringLiteral("id")).toString(), QStringLiteral("mw-n1"));
    EXPECT_EQ(shares.at(0).value(QStringLiteral("via")).toString(), QStringLiteral("Quarn Mellowin"));
    EXPECT_EQ(shares.at(0).value(QStringLiteral("call")).toString(), id);
    EXPECT_EQ(shares.at(0).value(QStringLiteral("card")).toObject(), QJsonDocument::fromJson(card).object());

    const auto logged = invocations(QStringLiteral("quarn"));
    ASSERT_FALSE(logged.isEmpty());
    // The invocation log keeps stdin as text; comparing its UTF-8 bytes with card checks it was
    // recorded unchanged.
    EXPECT_EQ(logged.last().value(QStringLiteral("stdin")).toString().toUtf8(), card);
    EXPECT_EQ(logged.last().value(QStringLiteral("argv")).toArray().at(0).toString(), QStringLiteral("call"));
}

TEST_F(SimTest, CardShareScriptedFailures)
{
    const QString id = startCall();
    struct Case
    {
        const char *mode;
        const char *expected;
    };
    const Case cases[] = {
        { "unknown-command", "unknown command" },
        { "403", "403" },
        { "410", "410" },
        { "not-running", "no such file" },
    };
    const QStringList share { QStringLiteral("call"), QStringLiteral("cards"), QStringLiteral("share"),
        QStringLiteral("--card"), QStringLiteral("-"), QStringLiteral("--id"), QStringLiteral("mw-x"),
        QStringLiteral("--via"), QStringLiteral("Quarn Mellowin"), QStringLiteral("--call"), id };
    // Each mode is set just before its own share attempt; the error text must contain the matching
    // phrase, such as "no such file" for a host that is not running.
    for (const Case &c : cases) {
        ASSERT_EQ(driver({ QStringLiteral("fail"), QStringLiteral("share=") + QLatin1String(c.mode) }).code, 0);
        const SimRun r = run(cli(), share, R"({"title":"x"})");
        EXPECT_NE(r.code, 0) << c.mode;
        EXPECT_TRUE(r.err.contains(c.expected)) << c.mode << ": " << r.err.constData();
    }
    // A card for another call is refused as the host does.
    driver({ QStringLiteral("fail"), QStringLiteral("share=none") });
    QStringList other = share;
    // The last element of share is the --call value, so replacing it targets a call id other than
    // the running one.
    other.last() = QStringLiteral("11111111-2222-3333-4444-555555555555");
    EXPECT_TRUE(run(cli(), other, R"({"title":"x"})").err.contains("not in a call"));
    // Still empty: neither the scripted failures nor the refused card may leave a record.
    EXPECT_TRUE(lines(stateDir() + QStringLiteral("/shares.ndjson")).isEmpty());

    // A host that never answers is still running when the caller gives up.
    driver({ QStringLiteral("fail"), QStringLiteral("share=hang") });
    QProcess hung;
    hung.start(cli(), share);
    ASSERT_TRUE(hung.waitForStarted());
    hung.write(R"({"title":"x"})");
    hung.closeWriteChannel();
    // waitForFinished returns false on timeout, so this passes only if the tool is still waiting
    // after 300 ms.
    EXPECT_FALSE(hung.waitForFinished(300));
    hung.terminate();
    // Terminating must still end the stuck tool within roomyMs.
    EXPECT_TRUE(hung.waitForFinished(TestTools::roomyMs));
}

TEST_F(SimTest, MuteAuthAndDownloadCommands)
{
    startCall();
    // If state carries no call object, muted() returns Undefined, which equals neither true nor
    // false, so every check below fails.
    auto muted = [&] {
        return run(cli(), { QStringLiteral("state"), QStringLiteral("--format"), QStringLiteral("json") })
            .json()
            .value(QStringLiteral("call"))
            .toObject()
            .value(QStringLiteral("muted"));
    };
    EXPECT_EQ(muted(), QJsonValue(false));
    EXPECT_EQ(run(cli(), { QStringLiteral("call"), QStringLiteral("mute") }).code, 0);
    EXPECT_EQ(muted(), QJsonValue(true));
    EXPECT_EQ(run(cli(), { QStringLiteral("call"), QStringLiteral("unmute") }).code, 0);
    EXPECT_EQ(muted(), QJsonValue(false));
    driver({ QStringLiteral("fail"), QStringLiteral("mute=error") });
    EXPECT_NE(run(cli(), { QStringLiteral("call"), QStringLiteral("mute") }).code, 0);

    driver({ QStringLiteral("fail"), QStringLiteral("auth=unauthorized") });
    SimRun state = run(cli(), { QStringLiteral("state"), QStringLiteral("--format"), QStringLiteral("json") });
    EXPECT_NE(state.code, 0);
    // Lower-cased first, so any capitalisation of "unauthorized" in the error passes.
    EXPECT_TRUE(state.err.toLower().contains("unauthorized"));
    driver({ QStringLiteral("fail"), QStringLiteral("auth=signed-out") });
    state = run(cli(), { QStringLiteral("state"), QStringLiteral("--format"), QStringLiteral("json") });
    EXPECT_TRUE(state.err.contains("not signed in"));
    // "clear" drops every scripted failure, so whoami runs against a normal, signed-in host.
    driver({ QStringLiteral("fail"), QStringLiteral("clear") });
    const QJsonObject who
        = run(cli(), { QStringLiteral("whoami"), QStringLiteral("--format"), QStringLiteral("json") }).json();
    EXPECT_FALSE(who.value(QStringLiteral("email")).toString().isEmpty());

    const QStringList download { QStringLiteral("capture"), QStringLiteral("model"), QStringLiteral("download"),
        QStringLiteral("parakeet"), QStringLiteral("--wait"), QStringLiteral("--format"), QStringLiteral("json") };
    const SimRun ok = run(cli(), download);
    EXPECT_EQ(ok.code, 0);
    // Starting at 0 means the first progress value must be at least 0 and each later one at least
    // the one before.
    double last = 0;
    // trimmed drops the final newline so the split yields no empty trailing element; empty output
    // still yields one empty line, which parses to an object with no id and fails.
    for (const QByteArray &line : ok.out.trimmed().split('\n')) {
        const QJsonObject progress = QJsonDocument::fromJson(line).object();
        EXPECT_GE(progress.value(QStringLiteral("progress")).toDouble(), last);
        last = progress.value(QStringLiteral("progress")).toDouble();
        EXPECT_TRUE(progress.contains(QStringLiteral("id")));
    }
    // Exact equality: the last line must report a progress of exactly 1.
    EXPECT_EQ(last, 1.0);
    driver({ QStringLiteral("fail"), QStringLiteral("download=unknown-command") });
    const SimRun unsupported = run(cli(), download);
    EXPECT_NE(unsupported.code, 0);
    EXPECT_TRUE(unsupported.err.contains("unknown command"));
    // An unsupported command must print nothing on stdout, unlike the error mode, which reports an
    // "error" key in its JSON output.
    EXPECT_TRUE(unsupported.out.isEmpty());
    driver({ QStringLiteral("fail"), QStringLiteral("download=error") });
    const SimRun failed = run(cli(), download);
    EXPECT_NE(failed.code, 0);
    EXPECT_TRUE(failed.out.contains("\"error\""));
}

TEST_F(SimTest, EveryInvocationIsLogged)
{
    // Run with no input, so the logged entry below must have no stdin key.
    run(cli(QStringLiteral("quarn-dev")), { QStringLiteral("state"), QStringLiteral("--raw") });
    run(bin() + QStringLiteral("/mellowin-learn"), {});
    const auto dev = invocations(QStringLiteral("quarn-dev"));
    // Exactly one entry: nothing else in this test runs quarn-dev, and argv holds only the
    // arguments, without the program name.
    ASSERT_EQ(dev.size(), 1);
    EXPECT_EQ(dev.at(0).value(QStringLiteral("argv")).toArray(),
        (QJsonArray { QStringLiteral("state"), QStringLiteral("--raw") }));
    EXPECT_TRUE(isoWithFraction.match(dev.at(0).value(QStringLiteral("time")).toString()).hasMatch());
    EXPECT_FALSE(dev.at(0).contains(QStringLiteral("stdin")));
    EXPECT_EQ(invocations(QStringLiteral("mellowin-learn")).size(), 1);
    // The first logged quarn-sim call is the fixture's init, which shows the driver logs its own
    // runs too.
    EXPECT_EQ(invocations(QStringLiteral("quarn-sim")).first().value(QStringLiteral("argv")).toArray().at(0).toString(),
        QStringLiteral("init"));
}

TEST_F(SimTest, DriverRejectsBadInput)
{
    // Bad input to the driver exits with code 2: an id made of .. and path separators, a say with
    // no call running, an unknown command and a relative --home.
    EXPECT_EQ(driver({ QStringLiteral("call-start"), QStringLiteral("--id"), QStringLiteral("../../etc") }).code, 2);
    EXPECT_EQ(
        driver({ QStringLiteral("say"), QStringLiteral("--text"), QStringLiteral("nobody is on a call") }).code, 2);
    EXPECT_EQ(driver({ QStringLiteral("nonsense") }).code, 2);
    EXPECT_EQ(driver({ QStringLiteral("init"), QStringLiteral("--home"), QStringLiteral("relative") }).code, 2);
    EXPECT_NE(run(cli(), { QStringLiteral("frobnicate") }).code, 0);
}
