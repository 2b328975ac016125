// The watcher, the speech feed and the recap against the simulated host and scripts.
#include "call/CallWatcher.h"
#include "call/Recap.h"
#include "call/SpeechFollower.h"
#include "core/QuarnCLI.h"
#include "core/QuarnHost.h"

#include "LogCapture.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace {
// Every test starts its simulated call with this fixed UUID, so the command lines it expects can
// be spelled out in full.
const QString callA = QStringLiteral("0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f");

using TestTools::waitFor;

// Members are built in declaration order, so simDir exists before simEnv reads it and
// QUARN_SIM_DIR points into this test's temporary home. The simulator is paced at 100 ms through
// QUARN_SIM_PACE_MS.
class SimHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so a missing simulator
        // gives this message instead of failures later on.
        ASSERT_TRUE(QFileInfo(TestPaths::simBinary()).isExecutable()) << "build quarn-sim first";
        // Only the base arguments are built here; init() runs them, so a test can ask for
        // --no-claude first.
        initArgs = { QStringLiteral("init"), QStringLiteral("--home"), home.mellowinHome() };
    }

    void init(bool withClaude = true)
    {
        if (!withClaude)
            initArgs.append(QStringLiteral("--no-claude"));
        // Every test calls init once before anything else, and the test stops if the simulator
        // exits non-zero.
        ASSERT_EQ(sim(initArgs), 0);
    }

    int sim(const QStringList &arguments)
    {
        QProcess process;
        process.start(TestPaths::simBinary(), arguments);
        process.waitForFinished(10000);
        // A crashed process does not count as a normal exit and reports -1, so ASSERT_EQ(sim(...),
        // 0) fails for it as well.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The argument vectors the simulated tools were started with, as "tool arg arg …".
    QStringList invocations() const
    {
        QStringList lines;
        QFile file(simDir + QStringLiteral("/invocations.ndjson"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        // Each log line is one JSON object. The empty piece after the last newline and any
        // unparseable line give an empty object and are skipped. For example
        // {"tool":"quarn","argv":["state","--raw"]} becomes "quarn state --raw".
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            QStringList words { object.value("tool").toString() };
            for (const QJsonValue &arg : object.value("argv").toArray())
                words.append(arg.toString());
            lines.append(words.join(QLatin1Char(' ')));
        }
        return lines;
    }

    // Whole-line match: the command must be given with every argument, in order.
    bool invoked(const QString &command) const { return invocations().contains(command); }

    CallWatcher::Setup setup()
    {
        CallWatcher::Setup setup = CallWatcher::Setup::standard();
        // Only the prod variant is watched, so every command the tests expect is a `quarn` one.
        setup.envs = { { QStringLiteral("prod"), QStringLiteral("quarn") } };
        // `claude` as the simulator installs it, without depending on this process's PATH merge.
        const QString bin = home.home() + QStringLiteral("/.local/bin/");
        // The tool is found only when it is an executable regular file. Under init(false) it is
        // absent, which is what makes the watcher emit claudeMissing.
        setup.findTool = [bin](const QString &name) -> std::optional<QString> {
            const QFileInfo info(bin + name);
            if (info.isFile() && info.isExecutable())
                return info.filePath();
            return std::nullopt;
        };
        return setup;
    }

    bool liveCallExists() const { return QFile::exists(home.mellowinHome() + QStringLiteral("/call.json")); }

    TempHome home;
    QString simDir = home.root() + QStringLiteral("/sim");
    ScopedEnv simEnv { "QUARN_SIM_DIR", simDir.toUtf8() };
    ScopedEnv pace { "QUARN_SIM_PACE_MS", "100" };
    QStringList initArgs;
};
}

TEST_F(SimHost, FollowsACallFromStartToEnd)
{
    init();
    // changes is written inside the callChanged handler and read at the end, both under this lock.
    std::mutex mutex;
    std::vector<std::optional<QString>> changes;
    SpeechFollower speech;
    std::vector<SpokenLine> lines;
    std::vector<std::pair<QString, QString>> spoken;
    QObject::connect(
        &speech, &SpeechFollower::lineSpoken, [&](const QString &, const SpokenLine &line) { lines.push_back(line); });
    QObject::connect(&speech, &SpeechFollower::spoke,
        [&](const QString &env, const QString &, const QString &text) { spoken.emplace_back(env, text); });
    std::vector<SharedApp> apps;
    QObject::connect(
        &speech, &SpeechFollower::appShared, [&](const QString &, const SharedApp &app) { apps.push_back(app); });

    CallWatcher watcher(setup());
    bool claudeMissing = false;
    QObject::connect(&watcher, &CallWatcher::claudeMissing, [&] { claudeMissing = true; });
    // The watcher's change is passed on to the speech follower, which is how the per-call speech
    // stream starts and stops in this test.
    QObject::connect(&watcher, &CallWatcher::callChanged,
        [&](const QString &env, const std::optional<QString> &call, const QString &cliPath) {
            {
                std::lock_guard lock(mutex);
                changes.push_back(call);
            }
            speech.callChanged(env, call, cliPath);
        });
    watcher.start();
    // The watcher is up once it runs the events stream, the follow with no call id that excludes
    // transcript and content. The call is started only after that.
    ASSERT_TRUE(waitFor([&] { return invoked("quarn --format json capture follow --exclude transcript,content"); }));

    ASSERT_EQ(sim({ "call-start", "--id", callA, "--people", "Ada,Bo" }), 0);
    ASSERT_TRUE(waitFor([&] { return liveCallExists(); }));
    const QJsonObject file = QJsonDocument::fromJson(home.read("call.json")).object();
    EXPECT_EQ(file.value("env").toString(), "prod");
    EXPECT_EQ(file.value("call").toString(), callA);
    // "at" must be a whole number, the millisecond form that liveCallJson writes.
    EXPECT_EQ(double(file.value("at").toInteger()), file.value("at").toDouble());
    // Adopting the call also makes the watcher start a capture for it.
    EXPECT_TRUE(waitFor([&] { return invoked("quarn capture start --call " + callA); }));
    EXPECT_FALSE(claudeMissing);

    ASSERT_EQ(sim({ "say", "--speaker", "Ada", "--text", "Shall we start?" }), 0);
    ASSERT_EQ(sim({ "say", "--speaker", "Bo", "--text", "Yes." }), 0);
    ASSERT_EQ(sim({ "share-app", "--id", "com.acme.slides", "--name", "Slides" }), 0);
    ASSERT_TRUE(waitFor([&] { return lines.size() >= 2 && !apps.empty(); }));
    EXPECT_EQ(lines[0].text, "Shall we start?");
    EXPECT_EQ(lines[0].speaker, "Ada");
    EXPECT_EQ(lines[1].text, "Yes.");
    // Line ids grow in speaking order.
    EXPECT_LT(lines[0].id, lines[1].id);
    EXPECT_EQ(spoken.front(), (std::pair<QString, QString> { "prod", "Shall we start?" }));
    EXPECT_EQ(apps.front().id, "com.acme.slides");
    EXPECT_EQ(apps.front().name, "Slides");
    // The speech feed runs its own follow for the call, excluding events, next to the watcher's
    // events stream.
    EXPECT_TRUE(invoked("quarn --format json capture follow " + callA + " --exclude events"));

    ASSERT_EQ(sim({ "call-end" }), 0);
    // The end is confirmed only after the end re-checks (1 s apart) run out.
    ASSERT_TRUE(waitFor([&] { return !liveCallExists(); }, 3 * TestTools::roomyMs));
    // After the confirmed end, the after-call script runs with the env and the call.
    EXPECT_TRUE(waitFor([&] { return invoked("mellowin-after-call --env prod --call " + callA); }));
    {
        std::lock_guard lock(mutex);
        // Exactly two changes, adoption then end: the rechecks in between report nothing.
        EXPECT_EQ(changes, (std::vector<std::optional<QString>> { callA, std::nullopt }));
    }
    EXPECT_TRUE(waitFor([&] { return speech.followed().isEmpty(); }));
}

TEST_F(SimHost, WithoutClaudeNoAfterCallScriptRuns)
{
    init(false);
    // A script that is not there: going on to run it would say so at once, where waiting for a script to show
    // it started would need a real interval.
    CallWatcher::Setup noScript = setup();
    // The script path does not exist, so a run would fail at once and show up in the log checked
    // below.
    noScript.afterCallScript = home.root() + QStringLiteral("/missing-after-call");
    // Collects the watcher's log category, so the end can check that no line mentions the
    // after-call script.
    LogCapture log("app.quarn.mellowin.call-watcher");
    CallWatcher watcher(noScript);
    std::atomic<bool> claudeMissing = false;
    QObject::connect(&watcher, &CallWatcher::claudeMissing, [&] { claudeMissing = true; });
    ASSERT_EQ(sim({ "call-start", "--id", callA }), 0);
    const CallWatcher::Variant prod { "prod", "quarn" };
    // checkOnce runs one check directly, without start(); its default parameters leave no
    // rechecks.
    EXPECT_EQ(watcher.checkOnce(prod, {}).call, callA);
    EXPECT_TRUE(claudeMissing);
    ASSERT_EQ(sim({ "call-end" }), 0);
    // The end is settled in this one check, since no retries were given, and the live-call file
    // goes with it.
    EXPECT_EQ(watcher.checkOnce(prod, {}).call, std::nullopt);
    EXPECT_FALSE(liveCallExists());
    for (const QString &line : log.taken())
        EXPECT_FALSE(line.contains("mellowin-after-call")) << line.toStdString();
}

TEST_F(SimHost, ARecordedDenialStillFollowsCalls)
{
    init();
    // Setup records "denied" after a refused query; the user then allows the tool in the host.
    QuarnHost::setCurrentForTesting(*QuarnHost::byEnv(QStringLiteral("prod")));
    QuarnCLI::record(QStringLiteral("denied"));
    CallWatcher watcher(setup()); // the standard gate
    ASSERT_EQ(sim({ "call-start", "--id", callA }), 0);
    // The standard gate still lets `call show` run despite the recorded "denied", and the call is
    // adopted.
    EXPECT_EQ(watcher.checkOnce({ "prod", "quarn" }, {}).call, callA);
    EXPECT_TRUE(liveCallExists());
    EXPECT_TRUE(invoked("quarn --format json call show"));
    QuarnHost::setCurrentForTesting(std::nullopt);
}

TEST_F(SimHost, ARingingCallIsNotAdopted)
{
    init();
    CallWatcher watcher(setup());
    ASSERT_EQ(sim({ "call-start", "--id", callA, "--ringing" }), 0);
    // A ringing call is polled again after 2000 ms, and `state --raw` is queried on the way.
    const CheckStep step = watcher.checkOnce({ "prod", "quarn" }, {});
    EXPECT_EQ(step.kind, CheckStep::Kind::recheck);
    EXPECT_EQ(step.delayMs, 2000);
    EXPECT_FALSE(liveCallExists());
    EXPECT_TRUE(invoked("quarn state --raw"));
}

TEST_F(SimHost, StoppingTheFeedEndsItsStream)
{
    init();
    ASSERT_EQ(sim({ "call-start", "--id", callA }), 0);
    auto speech = std::make_unique<SpeechFollower>();
    std::vector<std::optional<QString>> calls;
    QObject::connect(speech.get(), &SpeechFollower::followedCallChanged,
        [&](const QString &, const std::optional<QString> &call) { calls.push_back(call); });
    // The quarn tool that the simulator's init installs under the mellowin home.
    const QString cli = home.mellowinHome() + QStringLiteral("/quarn/quarn");
    speech->callChanged("prod", callA, cli);
    ASSERT_TRUE(waitFor([&] { return invoked("quarn --format json capture follow " + callA + " --exclude events"); }));
    // followed() is empty as soon as this returns, but the second followedCallChanged may arrive
    // later, hence the wait below.
    speech->callChanged("prod", std::nullopt, cli);
    EXPECT_TRUE(speech->followed().isEmpty());
    EXPECT_TRUE(waitFor([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::optional<QString>> { callA, std::nullopt }));
    // The stream child was ended; its pid is gone.
    QFile file(simDir + QStringLiteral("/invocations.ndjson"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qint64 pid = 0;
    // The pid comes from the last logged invocation whose argv holds the call id, which here is
    // the speech stream.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("argv").toArray().contains(QJsonValue(callA)))
            pid = object.value("pid").toInteger();
    }
    ASSERT_GT(pid, 0);
    // Linux-only: once the child is ended and gone, its /proc entry disappears.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }));
}

TEST_F(SimHost, RecapRunsTheScriptAndShowsItsError)
{
    init();
    // The 60 here is passed to the script as --seconds 60.
    Recap recap(60);
    ASSERT_EQ(sim({ "call-start", "--id", callA }), 0);
    // spoke starts a run at once. Nothing has been said yet, so the script's error becomes
    // problem().
    recap.spoke("prod", callA, 1765000000.0);
    EXPECT_TRUE(recap.running());
    ASSERT_TRUE(waitFor([&] { return !recap.running(); }));
    EXPECT_EQ(recap.problem(), "Nothing has been said on this call yet.");
    EXPECT_TRUE(invoked("mellowin-recap --seconds 60 --env prod --call " + callA));

    ASSERT_EQ(sim({ "say", "--speaker", "Ada", "--text", "Budget is fine" }), 0);
    // opened runs the script again. Now that a line exists it succeeds, clears the problem and
    // returns a summary quoting it.
    recap.opened(1765000001.0);
    ASSERT_TRUE(waitFor([&] { return !recap.running(); }));
    EXPECT_FALSE(recap.problem());
    ASSERT_TRUE(recap.summary());
    EXPECT_TRUE(recap.summary()->body.contains("Budget is fine")) << recap.summary()->body.toStdString();
}

TEST_F(SimHost, StoppingTheWatcherEndsItsStreams)
{
    init();
    auto watcher = std::make_unique<CallWatcher>(setup());
    watcher->start();
    const QString stream = QStringLiteral("quarn --format json capture follow --exclude transcript,content");
    ASSERT_TRUE(waitFor([&] { return invoked(stream); }));
    QFile file(simDir + QStringLiteral("/invocations.ndjson"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qint64 pid = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The last invocation carrying a "follow" argument is the watcher's events stream.
        if (object.value("argv").toArray().contains(QJsonValue("follow")))
            pid = object.value("pid").toInteger();
    }
    ASSERT_GT(pid, 0);
    QElapsedTimer timer;
    timer.start();
    // The events stream does not end while the host is up, so destroying the watcher must stop it
    // rather than wait; the 10 s bound checks exactly that.
    watcher.reset();
    // The stream never ends by itself while the host is up: not waited for forever.
    EXPECT_LT(timer.elapsed(), 10000);
    // Checked at once, not polled: the child must already be gone when the destructor returns.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
}
