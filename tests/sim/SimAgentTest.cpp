/*
 * Tests the simulated agent, the notebook command and the helper scripts by running them as
 * processes against a SimTest home and checking the files they leave behind. The agent part covers
 * launch, status.json and agent.json, the listening heartbeat, stopping by call end, by the stop
 * subcommand or by SIGTERM, and ending when the process that owns the run dies. The notebook part
 * covers every record kind, how a call is found, rejected input, and whole-or-nothing writes under
 * a file size limit. The rest covers the ask script for actions and private questions, recap and
 * transcript documents, wiki setup and scenario playback. The agent keeps working after its
 * launcher returns, so most checks poll with waitFor.
 */
#include "SimTest.h"
#include "TestTools.h"

#include <QRegularExpression>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

using TestTools::processAlive;

} // namespace

class SimAgentTest : public SimTest
{
protected:
    // Text that does not parse gives an empty object, so phase() is then empty and a waitFor on a
    // phase keeps polling.
    QJsonObject status() const { return QJsonDocument::fromJson(home.read(QStringLiteral("status.json"))).object(); }
    // Same parsing as status(); an empty object means agent.json is not written yet.
    QJsonObject agent() const { return QJsonDocument::fromJson(home.read(QStringLiteral("agent.json"))).object(); }
    QString phase() const { return status().value(QStringLiteral("phase")).toString(); }
    QList<QJsonObject> notebook(const QString &call) const
    {
        // One parsed object per line of calls/<call>/notebook.jsonl under H(), in file order.
        return lines(H() + QStringLiteral("/calls/") + call + QStringLiteral("/notebook.jsonl"));
    }
    void writeLiveCall(const QString &call)
    {
        // Marks the call as live in the prod env, so the agent and the notebook command find it
        // without --call.
        home.write(QStringLiteral("call.json"), R"({"env":"prod","call":")" + call.toUtf8() + R"(","at":1})");
    }
    // Runs the notebook command from bin() with the given arguments.
    SimRun mellowin(const QStringList &args) { return run(bin() + QStringLiteral("/mellowin"), args); }
};

TEST_F(SimAgentTest, FakeAgentBootsListensPostsAndWrapsUp)
{
    const QString call = startCall();
    writeLiveCall(call);
    // The launcher returns 0 and leaves a launch log naming the agent.
    ASSERT_EQ(run(bin() + QStringLiteral("/mellowin-agent"), {}).code, 0);
    EXPECT_TRUE(home.read(QStringLiteral("agent-launch.log")).contains("mellowin-agent"));

    // Polls until the agent reports the listening phase.
    ASSERT_TRUE(waitFor([&] { return phase() == QLatin1String("listening"); }));
    EXPECT_EQ(status().value(QStringLiteral("call")).toString(), call);
    EXPECT_TRUE(status().value(QStringLiteral("at")).isDouble());

    const QJsonObject info = agent();
    EXPECT_FALSE(info.value(QStringLiteral("id")).toString().isEmpty());
    EXPECT_FALSE(info.value(QStringLiteral("session_id")).toString().isEmpty());
    EXPECT_EQ(info.value(QStringLiteral("bin")).toString(), bin());
    EXPECT_EQ(info.value(QStringLiteral("env")).toString(), QStringLiteral("prod"));
    EXPECT_TRUE(info.value(QStringLiteral("listeningAt")).isDouble());
    // listeningAt must not come before startedAt.
    EXPECT_GE(info.value(QStringLiteral("listeningAt")).toDouble(), info.value(QStringLiteral("startedAt")).toDouble());
    const qint64 pid = info.value(QStringLiteral("pid")).toInteger();
    EXPECT_TRUE(processAlive(pid));

    // It posts its notes through the `mellowin` stand-in, and its transcript shows the agent doing so.
    ASSERT_TRUE(waitFor([&] {
        // Waits for at least one record of type note in this call's notebook.
        for (const QJsonObject &r : notebook(call)) {
            if (r.value(QStringLiteral("type")).toString() == QLatin1String("note"))
                return true;
        }
        return false;
    }));
    EXPECT_FALSE(invocations(QStringLiteral("mellowin")).isEmpty());
    // Matches a path ending in bin/mellowin, optionally followed by a closing quote, then
    // whitespace: "/x/bin/mellowin note" and "'/x/bin/mellowin' note" match, "/x/bin/mellowin-ask"
    // does not.
    const QRegularExpression posts(QStringLiteral(R"(bin/mellowin['"]?\s)"));
    bool sawPost = false;
    // The transcript path comes from agent.json; each line must carry a timestamp string.
    const auto transcript = lines(info.value(QStringLiteral("transcript")).toString());
    for (const QJsonObject &line : transcript) {
        EXPECT_TRUE(line.value(QStringLiteral("timestamp")).isString());
        for (const QJsonValue &item :
            line.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toArray()) {
            const QJsonObject o = item.toObject();
            // A post is a Bash tool item whose input.command runs the notebook command.
            if (o.value(QStringLiteral("name")).toString() == QLatin1String("Bash")
                && posts.match(o.value(QStringLiteral("input")).toObject().value(QStringLiteral("command")).toString())
                       .hasMatch())
                sawPost = true;
        }
    }
    EXPECT_TRUE(sawPost);

    // The call ends: the agent wraps up and goes away.
    QFile::remove(H() + QStringLiteral("/call.json"));
    ASSERT_TRUE(waitFor([&] { return phase() == QLatin1String("done"); }));
    EXPECT_TRUE(waitFor([&] { return !processAlive(pid); }));
}

TEST_F(SimAgentTest, AgentWithoutCallListensAndStopsOnClaudeStop)
{
    ASSERT_EQ(run(bin() + QStringLiteral("/mellowin-agent"), {}).code, 0);
    ASSERT_TRUE(waitFor([&] { return phase() == QLatin1String("listening"); }));
    // With no call.json the agent still listens, and status.json carries no call key.
    EXPECT_FALSE(status().contains(QStringLiteral("call")));
    const QJsonObject info = agent();
    const qint64 pid = info.value(QStringLiteral("pid")).toInteger();
    ASSERT_TRUE(processAlive(pid));

    // listeningAt is kept fresh while it waits (every 30 steps).
    const double first = info.value(QStringLiteral("listeningAt")).toDouble();
    EXPECT_TRUE(waitFor([&] { return agent().value(QStringLiteral("listeningAt")).toDouble() > first; }));

    // The stop subcommand with the agent's id exits 0 and ends the agent.
    const SimRun stop = run(home.home() + QStringLiteral("/.local/bin/claude"),
        { QStringLiteral("stop"), info.value(QStringLiteral("id")).toString() });
    EXPECT_EQ(stop.code, 0);
    EXPECT_TRUE(waitFor([&] { return !processAlive(pid); }));
    // An unknown id makes the stop subcommand fail.
    EXPECT_NE(
        run(home.home() + QStringLiteral("/.local/bin/claude"), { QStringLiteral("stop"), QStringLiteral("nobody") })
            .code,
        0);
}

TEST_F(SimAgentTest, AgentStopsOnSigterm)
{
    ASSERT_EQ(run(bin() + QStringLiteral("/mellowin-agent"), {}).code, 0);
    ASSERT_TRUE(waitFor([&] { return !agent().isEmpty(); }));
    // pid comes from agent.json, which the loop above waited for.
    const qint64 pid = agent().value(QStringLiteral("pid")).toInteger();
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(waitFor([&] { return !processAlive(pid); }));
}

TEST_F(SimAgentTest, WhatRunsOnEndsWithTheTestThatStartedIt)
{
    // A stand-in for a test killed before it could clean up: its folders stay, the process is gone.
    QProcess owner;
    // Plays the owner; its pid goes into the owner variable for what is started below.
    owner.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    ASSERT_TRUE(owner.waitForStarted());
    // Held in an optional so the variable can be dropped before polling, leaving only the host and
    // the agent started under it.
    std::optional<ScopedEnv> ownedBy;
    ownedBy.emplace("QUARN_SIM_OWNER", QByteArray::number(qint64(owner.processId())));
    // host up and the agent launch both run while the owner variable holds the owner's pid.
    ASSERT_EQ(
        driver({ QStringLiteral("host"), QStringLiteral("up"), QStringLiteral("--env"), QStringLiteral("dev") }).code,
        0);
    ASSERT_EQ(run(bin() + QStringLiteral("/mellowin-agent"), {}).code, 0);
    ownedBy.reset();
    ASSERT_TRUE(waitFor([&] { return !agent().isEmpty(); }));
    const qint64 agentPid = agent().value(QStringLiteral("pid")).toInteger();
    // host.json in the state folder; a missing file reads as empty bytes, so the object is empty
    // and hostPid below comes out 0.
    const QJsonObject host = QJsonDocument::fromJson([&] {
        QFile f(stateDir() + QStringLiteral("/host.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }())
                                 .object();
    const qint64 hostPid = host.value(QStringLiteral("hostPids")).toObject().value(QStringLiteral("dev")).toInteger();
    // Greater than 1 rules out both the 0 from a missing entry and pid 1.
    ASSERT_GT(hostPid, 1);
    EXPECT_TRUE(processAlive(agentPid) && processAlive(hostPid));

    // With the owner gone, the agent and the dev host must both exit without any stop call.
    owner.kill();
    owner.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return !processAlive(agentPid) && !processAlive(hostPid); }));
}

TEST_F(SimAgentTest, AgentLaunchCanBeMadeToFail)
{
    // Sets a failure mode that makes the next agent launch fail and log it.
    driver({ QStringLiteral("fail"), QStringLiteral("agent=broken") });
    EXPECT_NE(run(bin() + QStringLiteral("/mellowin-agent"), {}).code, 0);
    EXPECT_TRUE(home.read(QStringLiteral("agent-launch.log")).contains("failed"));
}

TEST_F(SimAgentTest, MellowinWritesEveryRecordKind)
{
    const QString call = QStringLiteral("7a0c1e2f-3b4d-4c5e-9f60-718293a4b5c6");
    struct Case
    {
        QStringList args;
        QJsonObject expected; // fields besides "at"
    };
    // One case per record kind, each appending one line: "--index 2" and "--capture 3" become
    // numbers, "--alert" and "--pinned" become true, the trailing JSON argument merges its links
    // and options into the note, and an empty --body stays an empty string.
    const QList<Case> cases = {
        { { QStringLiteral("call"), QStringLiteral("--title"), QStringLiteral("Weekly") },
            { { QStringLiteral("type"), QStringLiteral("call") },
                { QStringLiteral("title"), QStringLiteral("Weekly") } } },
        { { QStringLiteral("topic"), QStringLiteral("--title"), QStringLiteral("Budget") },
            { { QStringLiteral("type"), QStringLiteral("topic") },
                { QStringLiteral("title"), QStringLiteral("Budget") } } },
        { { QStringLiteral("note"), QStringLiteral("--id"), QStringLiteral("n1"), QStringLiteral("--title"),
              QStringLiteral("Heads up"), QStringLiteral("--alert"), QStringLiteral("--pinned"),
              QStringLiteral(
                  R"({"links":[{"title":"Doc","url":"https://example.com"}],"options":[{"name":"A","state":"open"}]})") },
            { { QStringLiteral("type"), QStringLiteral("note") }, { QStringLiteral("id"), QStringLiteral("n1") },
                { QStringLiteral("title"), QStringLiteral("Heads up") }, { QStringLiteral("alert"), true },
                { QStringLiteral("pinned"), true },
                { QStringLiteral("links"),
                    QJsonArray { QJsonObject { { QStringLiteral("title"), QStringLiteral("Doc") },
                        { QStringLiteral("url"), QStringLiteral("https://example.com") } } } },
                { QStringLiteral("options"),
                    QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("A") },
                        { QStringLiteral("state"), QStringLiteral("open") } } } } } },
        { { QStringLiteral("revise"), QStringLiteral("--note"), QStringLiteral("n1"), QStringLiteral("--body"),
              QString() },
            { { QStringLiteral("type"), QStringLiteral("revise") }, { QStringLiteral("note"), QStringLiteral("n1") },
                { QStringLiteral("body"), QString() } } },
        { { QStringLiteral("vote"), QStringLiteral("--note"), QStringLiteral("n1"), QStringLiteral("--vote"),
              QStringLiteral("up"), QStringLiteral("--source"), QStringLiteral("thumb") },
            { { QStringLiteral("type"), QStringLiteral("vote") }, { QStringLiteral("note"), QStringLiteral("n1") },
                { QStringLiteral("vote"), QStringLiteral("up") },
                { QStringLiteral("source"), QStringLiteral("thumb") } } },
        { { QStringLiteral("action"), QStringLiteral("--note"), QStringLiteral("n1"), QStringLiteral("--index"),
              QStringLiteral("2"), QStringLiteral("--state"), QStringLiteral("done"), QStringLiteral("--text"),
              QStringLiteral("Done") },
            { { QStringLiteral("type"), QStringLiteral("action") }, { QStringLiteral("note"), QStringLiteral("n1") },
                { QStringLiteral("index"), 2 }, { QStringLiteral("state"), QStringLiteral("done") },
                { QStringLiteral("text"), QStringLiteral("Done") } } },
        { { QStringLiteral("share"), QStringLiteral("--note"), QStringLiteral("n1"), QStringLiteral("--state"),
              QStringLiteral("posted") },
            { { QStringLiteral("type"), QStringLiteral("share") }, { QStringLiteral("note"), QStringLiteral("n1") },
                { QStringLiteral("state"), QStringLiteral("posted") } } },
        { { QStringLiteral("pin"), QStringLiteral("--note"), QStringLiteral("n1") },
            { { QStringLiteral("type"), QStringLiteral("pin") }, { QStringLiteral("note"), QStringLiteral("n1") } } },
        { { QStringLiteral("app"), QStringLiteral("--app"), QStringLiteral("com.example.sheets"),
              QStringLiteral("--name"), QStringLiteral("Sheets"), QStringLiteral("--capture"), QStringLiteral("3") },
            { { QStringLiteral("type"), QStringLiteral("app") },
                { QStringLiteral("app"), QStringLiteral("com.example.sheets") },
                { QStringLiteral("name"), QStringLiteral("Sheets") }, { QStringLiteral("capture"), 3 } } },
        { { QStringLiteral("status"), QStringLiteral("--text"), QStringLiteral("Looking it up") },
            { { QStringLiteral("type"), QStringLiteral("status") },
                { QStringLiteral("text"), QStringLiteral("Looking it up") } } },
        { { QStringLiteral("delete"), QStringLiteral("--note"), QStringLiteral("n1") },
            { { QStringLiteral("type"), QStringLiteral("delete") },
                { QStringLiteral("note"), QStringLiteral("n1") } } },
        { { QStringLiteral("clear") }, { { QStringLiteral("type"), QStringLiteral("clear") } } },
    };
    for (const Case &c : cases) {
        // --call names the call explicitly, so no call.json is needed.
        const SimRun r = mellowin(QStringList { QStringLiteral("--call"), call } + c.args);
        EXPECT_EQ(r.code, 0) << c.args.join(' ').toStdString() << r.err.constData();
    }
    const QString path = H() + QStringLiteral("/calls/") + call + QStringLiteral("/notebook.jsonl");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Every record line ends with a newline, the last one included.
    EXPECT_TRUE(bytes.endsWith('\n'));
    // The mask keeps the owner, group and other bits and drops Qt's 0x0700 user bits, which mirror
    // the owner for the current user; 0x6000 is ReadOwner plus WriteOwner.
    EXPECT_EQ(int(QFileInfo(path).permissions()) & 0x7077, 0x6000); // 0600
    EXPECT_EQ(int(QFileInfo(QFileInfo(path).path()).permissions()) & 0x7077, 0x7000); // 0700
    // trimmed() removes the final newline, so the split gives one entry per record, and their
    // count must equal the number of cases.
    const QList<QByteArray> raw = bytes.trimmed().split('\n');
    ASSERT_EQ(raw.size(), cases.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Compact JSON: no ": " separators and no indented continuation lines.
        EXPECT_FALSE(raw.at(i).contains("\n ") || raw.at(i).contains(": ")) << "compact: " << raw.at(i).constData();
        QJsonObject record = QJsonDocument::fromJson(raw.at(i)).object();
        // take() removes "at", so what is left must equal the case's expected fields exactly.
        const QJsonValue at = record.take(QStringLiteral("at"));
        EXPECT_TRUE(at.isDouble());
        // A double equal to its own integer value holds whole milliseconds.
        EXPECT_EQ(at.toDouble(), double(at.toInteger())) << "whole milliseconds";
        // Within 60 s of the test's own clock, in milliseconds since the epoch.
        EXPECT_NEAR(at.toDouble(), double(QDateTime::currentMSecsSinceEpoch()), 60000.0);
        EXPECT_EQ(record, cases.at(i).expected) << raw.at(i).constData();
    }
}

TEST_F(SimAgentTest, MellowinFindsItsCallAndRejectsBadInput)
{
    // No call anywhere.
    EXPECT_NE(mellowin({ QStringLiteral("status"), QStringLiteral("--text"), QStringLiteral("x") }).code, 0);

    // calls/current names the call "debug"; a note then lands there, and its id is printed on
    // stdout.
    home.write(QStringLiteral("calls/current"), "debug\n");
    const SimRun note = mellowin({ QStringLiteral("note"), QStringLiteral("--title"), QStringLiteral("From current") });
    ASSERT_EQ(note.code, 0);
    const QString id = QString::fromUtf8(note.out).trimmed();
    EXPECT_FALSE(id.isEmpty());
    ASSERT_EQ(notebook(QStringLiteral("debug")).size(), 1);
    EXPECT_EQ(notebook(QStringLiteral("debug")).at(0).value(QStringLiteral("id")).toString(), id);

    const QString live = QStringLiteral("7a0c1e2f-3b4d-4c5e-9f60-718293a4b5c6");
    // With both call.json and calls/current present, the record lands in the call call.json names.
    writeLiveCall(live);
    ASSERT_EQ(mellowin({ QStringLiteral("topic"), QStringLiteral("--title"), QStringLiteral("Live") }).code, 0);
    EXPECT_EQ(notebook(live).size(), 1);

    // Usage errors exit 2: a note without a title, an unknown subcommand, and an index that is not
    // a whole number.
    EXPECT_EQ(mellowin({ QStringLiteral("note"), QStringLiteral("--body"), QStringLiteral("no title") }).code, 2);
    EXPECT_EQ(mellowin({ QStringLiteral("frob") }).code, 2);
    EXPECT_EQ(mellowin({ QStringLiteral("action"), QStringLiteral("--index"), QStringLiteral("1.5") }).code, 2);
    // A call id leading out of the calls folder is refused, nothing is created there, and the live
    // notebook keeps its single record.
    EXPECT_NE(mellowin({ QStringLiteral("--call"), QStringLiteral("../escape"), QStringLiteral("clear") }).code, 0);
    EXPECT_FALSE(QFileInfo::exists(H() + QStringLiteral("/escape")));
    EXPECT_EQ(notebook(live).size(), 1);
}

// On a full disk a note is either written whole or not at all: the file size limit, inherited by the command, cuts
// its write short.
TEST_F(SimAgentTest, MellowinLeavesTheNotebookWholeOnAFullDisk)
{
    const QString call = QStringLiteral("7a0c1e2f-3b4d-4c5e-9f60-718293a4b5c6");
    const QString path = H() + QStringLiteral("/calls/") + call + QStringLiteral("/notebook.jsonl");
    const auto note = [&](const QString &title) {
        return mellowin({ QStringLiteral("--call"), call, QStringLiteral("note"), QStringLiteral("--title"), title });
    };
    // One record first, so the limit below is set just above a real file size.
    ASSERT_EQ(note(QStringLiteral("first")).code, 0);
    const QByteArray before = home.read(QStringLiteral("calls/") + call + QStringLiteral("/notebook.jsonl"));

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ, which the command inherits, turns an over-limit write into a failed write
    // instead of a killed process.
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Ten bytes over the current size: a 100-byte notebook allows 110 bytes, too few for a whole
    // second record.
    tight.rlim_cur = rlim_t(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The limit is lowered only around this one run; the restore right after keeps later runs and
    // the test process unlimited.
    const SimRun full = note(QStringLiteral("second"));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);

    // The write fails and the notebook is byte for byte what it was before.
    EXPECT_NE(full.code, 0);
    EXPECT_EQ(home.read(QStringLiteral("calls/") + call + QStringLiteral("/notebook.jsonl")), before);
    // After the limit is lifted a note is added again, and nothing of "second" sits between the
    // two records.
    ASSERT_EQ(note(QStringLiteral("third")).code, 0);
    const QList<QJsonObject> records = notebook(call);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(1).value(QStringLiteral("title")).toString(), QStringLiteral("third"));
    // Readable by neither group nor others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(SimAgentTest, AskAnswersActionsAndPrivateQuestions)
{
    const QString call = QStringLiteral("7a0c1e2f-3b4d-4c5e-9f60-718293a4b5c6");
    // An action request: a note, an action index and a label, in the call named by id.
    const QByteArray action = R"({"at":"2026-12-16T11:00:00Z","call":")" + call.toUtf8()
        + R"(","source":"action","text":"Draft it","label":"Draft","note":"n1","index":1,"note_title":"Plan"})";
    // The request is answered by an action record for the same note and index, in state done.
    ASSERT_EQ(run(bin() + QStringLiteral("/mellowin-ask"), { QString::fromUtf8(action) }).code, 0);
    const auto records = notebook(call);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).value(QStringLiteral("type")).toString(), QStringLiteral("action"));
    EXPECT_EQ(records.at(0).value(QStringLiteral("note")).toString(), QStringLiteral("n1"));
    EXPECT_EQ(records.at(0).value(QStringLiteral("index")).toInt(), 1);
    EXPECT_EQ(records.at(0).value(QStringLiteral("state")).toString(), QStringLiteral("done"));

    // With the ask failure set, the script still exits 0 but records the action as failed; the
    // failure is then cleared so the question below succeeds.
    driver({ QStringLiteral("fail"), QStringLiteral("ask=broken") });
    ASSERT_EQ(run(bin() + QStringLiteral("/mellowin-ask"), { QString::fromUtf8(action) }).code, 0);
    EXPECT_EQ(notebook(call).last().value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    driver({ QStringLiteral("fail"), QStringLiteral("clear") });

    // An empty call marks a private question; its work goes into its own folder under asks.
    const QByteArray question
        = R"({"at":"2026-12-16T11:00:00Z","call":"","text":"What did we decide?","duration_s":2.5,"source":"orb-hold"})";
    QProcess ask;
    ask.start(bin() + QStringLiteral("/mellowin-ask"), { QString::fromUtf8(question) });
    ASSERT_TRUE(ask.waitForStarted());
    // The first subfolder of asks, or an empty string while there is none.
    auto askDir = [&] {
        const QStringList dirs = QDir(H() + QStringLiteral("/asks")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return dirs.isEmpty() ? QString() : H() + QStringLiteral("/asks/") + dirs.first();
    };
    // Waits for the folder, then for the script to end, so status.json is final when read.
    ASSERT_TRUE(waitFor([&] { return !askDir().isEmpty(); }));
    ASSERT_TRUE(ask.waitForFinished(TestTools::roomyMs));
    const QJsonObject status = lines(askDir() + QStringLiteral("/status.json")).value(0);
    QFile statusFile(askDir() + QStringLiteral("/status.json"));
    ASSERT_TRUE(statusFile.open(QIODevice::ReadOnly));
    const QJsonObject final = QJsonDocument::fromJson(statusFile.readAll()).object();
    // Answered, with the question text, ended_at not before acked_at, and an answer title file
    // beside it.
    EXPECT_EQ(final.value(QStringLiteral("state")).toString(), QStringLiteral("answered"));
    EXPECT_EQ(final.value(QStringLiteral("text")).toString(), QStringLiteral("What did we decide?"));
    EXPECT_TRUE(final.value(QStringLiteral("acked_at")).isDouble());
    EXPECT_GE(final.value(QStringLiteral("ended_at")).toDouble(), final.value(QStringLiteral("acked_at")).toDouble());
    EXPECT_TRUE(QFileInfo::exists(askDir() + QStringLiteral("/answer.title")));
    Q_UNUSED(status);

    // Input that is not JSON exits 2.
    EXPECT_EQ(run(bin() + QStringLiteral("/mellowin-ask"), { QStringLiteral("not json") }).code, 2);
}

TEST_F(SimAgentTest, RecapAndTranscriptDocuments)
{
    const QString call = startCall();
    const QString recap = bin() + QStringLiteral("/mellowin-recap");
    const QStringList recapArgs { QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("--env"),
        QStringLiteral("prod"), QStringLiteral("--call"), call };
    // With nothing said yet, the recap is an error object.
    EXPECT_TRUE(run(recap, recapArgs).json().value(QStringLiteral("error")).isString());

    // Two lines are spoken; the recap body then quotes the first.
    driver({ QStringLiteral("say"), QStringLiteral("--speaker"), QStringLiteral("Ann Lee"), QStringLiteral("--text"),
        QStringLiteral("Ship it on Friday") });
    driver({ QStringLiteral("say"), QStringLiteral("--speaker"), QStringLiteral("Dee"), QStringLiteral("--text"),
        QStringLiteral("Agreed") });
    const QJsonObject summary = run(recap, recapArgs).json();
    EXPECT_TRUE(summary.value(QStringLiteral("body")).toString().contains(QStringLiteral("Ship it on Friday")));
    // With the recap failure set, an error object comes back again.
    driver({ QStringLiteral("fail"), QStringLiteral("recap=busy") });
    EXPECT_TRUE(run(recap, recapArgs).json().value(QStringLiteral("error")).isString());

    const QString transcript = bin() + QStringLiteral("/mellowin-transcript");
    // The transcript of the current call: two lines, the first from a participant with a numeric
    // user_id and a time with fractional seconds ending in Z.
    const QJsonObject doc = run(transcript, {}).json();
    EXPECT_EQ(doc.value(QStringLiteral("call")).toString(), call);
    const QJsonArray lines = doc.value(QStringLiteral("lines")).toArray();
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = lines.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("speaker")).toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(first.value(QStringLiteral("text")).toString(), QStringLiteral("Ship it on Friday"));
    EXPECT_TRUE(first.value(QStringLiteral("user_id")).isDouble());
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\.\d+Z$)"))
                    .match(first.value(QStringLiteral("time")).toString())
                    .hasMatch());
    EXPECT_FALSE(lines.at(1).toObject().contains(QStringLiteral("user_id"))); // not a participant
    // --title adds a non-empty title to the document.
    EXPECT_FALSE(
        run(transcript, { QStringLiteral("--title") }).json().value(QStringLiteral("title")).toString().isEmpty());

    // After the call ends the transcript is an error object.
    driver({ QStringLiteral("call-end") });
    EXPECT_TRUE(run(transcript, {}).json().value(QStringLiteral("error")).isString());
}

TEST_F(SimAgentTest, InitWikiCreatesAgentsAndMe)
{
    const QString wiki = home.root() + QStringLiteral("/wiki");
    // The wiki path is absolute; the same script given a relative path fails.
    const SimRun r = run(bin() + QStringLiteral("/init-wiki.sh"), { wiki });
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_TRUE(QFileInfo::exists(wiki + QStringLiteral("/AGENTS.md")));
    QFile me(wiki + QStringLiteral("/me.md"));
    ASSERT_TRUE(me.open(QIODevice::ReadOnly));
    const QByteArray text = me.readAll();
    // me.md carries the identity section with its table header.
    EXPECT_TRUE(text.contains("## Identity & accounts"));
    EXPECT_TRUE(text.contains("| label | user_id | email | CLI |"));
    EXPECT_NE(run(bin() + QStringLiteral("/init-wiki.sh"), { QStringLiteral("relative") }).code, 0);
}

TEST_F(SimAgentTest, PlayRunsAScenarioFile)
{
    const QString scenario = home.root() + QStringLiteral("/s.scn");
    QFile f(scenario);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each line is a start time and a driver command with its arguments; lines starting with # are
    // comments.
    f.write("# comment\n"
            "0 call-start --people \"Ann Lee\"\n"
            "0.5 note '{\"id\":\"n1\",\"title\":\"Freeze starts Friday\"}'\n"
            "1 say --speaker \"Ann Lee\" --text \"So the freeze starts Friday\"\n"
            "1.5 call-end\n");
    f.close();
    // Played at speed 100 so the run ends quickly.
    ASSERT_EQ(driver({ QStringLiteral("play"), scenario, QStringLiteral("--speed"), QStringLiteral("100") }).code, 0);
    // The first capture line gives the call id that the note was written under.
    const QJsonObject past = lines(stateDir() + QStringLiteral("/capture.ndjson")).value(0);
    const QString call = past.value(QStringLiteral("call_id")).toString();
    ASSERT_FALSE(call.isEmpty());
    EXPECT_EQ(
        notebook(call).value(0).value(QStringLiteral("title")).toString(), QStringLiteral("Freeze starts Friday"));
    // The scenario ended the call, so there is no current call to show.
    EXPECT_NE(run(cli(), { QStringLiteral("call"), QStringLiteral("show") }).code, 0);

    // A broken line stops the scenario before anything is played.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // "soon" is not a time, so the whole file is rejected before its call-start line plays.
    f.write("0 call-start\nsoon say --text x\n");
    f.close();
    EXPECT_EQ(driver({ QStringLiteral("play"), scenario }).code, 2);
    EXPECT_NE(run(cli(), { QStringLiteral("call"), QStringLiteral("show") }).code, 0);
    // An unknown scenario name also exits 2.
    EXPECT_EQ(driver({ QStringLiteral("play"), QStringLiteral("no-such-scenario") }).code, 2);
}

TEST_F(SimAgentTest, DemoScenarioCoversTheShowcase)
{
    // The built-in demo at speed 1000, checked afterwards against its capture and its call's
    // notebook.
    ASSERT_EQ(
        driver({ QStringLiteral("play"), QStringLiteral("demo"), QStringLiteral("--speed"), QStringLiteral("1000") })
            .code,
        0);
    const auto capture = lines(stateDir() + QStringLiteral("/capture.ndjson"));
    ASSERT_FALSE(capture.isEmpty());
    const QString call = capture.first().value(QStringLiteral("call_id")).toString();
    bool table = false, options = false, alert = false, run = false, shared = false, spokenTitle = false;
    QStringList titles;
    for (const QJsonObject &r : notebook(call)) {
        if (r.value(QStringLiteral("type")).toString() != QLatin1String("note"))
            continue;
        titles.append(r.value(QStringLiteral("title")).toString());
        // A markdown table in a body, a note with options, an alert, and an action of type do.
        table = table || r.value(QStringLiteral("body")).toString().contains(QStringLiteral("|---"));
        options = options || !r.value(QStringLiteral("options")).toArray().isEmpty();
        alert = alert || r.value(QStringLiteral("alert")).toBool();
        for (const QJsonValue &a : r.value(QStringLiteral("actions")).toArray())
            run = run || a.toObject().value(QStringLiteral("type")).toString() == QLatin1String("do");
    }
    for (const QJsonObject &line : capture) {
        // Some capture line must report shared content, and some spoken text must contain a note
        // title, compared in lower case.
        shared = shared || line.value(QStringLiteral("type")).toString() == QLatin1String("shared_content_changed");
        const QString said
            = line.value(QStringLiteral("data")).toObject().value(QStringLiteral("text")).toString().toLower();
        for (const QString &title : titles)
            spokenTitle = spokenTitle || said.contains(title.toLower());
    }
    EXPECT_TRUE(table);
    EXPECT_TRUE(options);
    EXPECT_TRUE(alert);
    EXPECT_TRUE(run);
    EXPECT_TRUE(shared);
    EXPECT_TRUE(spokenTitle);
}
