/*
 * Tests CallRules' pure helpers first: event names, back-off, parsing the host's answers, the
 * decision for one check, and the live-call file. It then tests CallWatcher's state handling
 * through ScriptedWatcher. That fixture replaces Setup's host-facing hooks with lambdas, so
 * checkOnce runs without host processes, and tests drive it one check at a time. They assert on
 * recorded signals and on call.json in a temporary home. A last test runs the standard setup
 * against a small shell script posing as the host tool, to show that helpers the tool leaves
 * behind outlive the check.
 */
#include "call/CallWatcher.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <unistd.h>

namespace {
// callB is the second call, used to replace callA or to sit in another variant or an old live-call
// file.
const QString callA = QStringLiteral("0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f");
const QString callB = QStringLiteral("a1b2c3d4-e5f6-4789-abcd-ef0123456789");
}

// ---- events ----

TEST(CallRules, EventNames)
{
    // One line as it would arrive on the events stream, the event name expected from it, and the
    // check parameters that name should start (nullopt when it starts none).
    struct Case
    {
        QByteArray line;
        std::optional<QString> name;
        std::optional<CheckParams> check;
    };
    // The name is taken from "type" when that is a string, otherwise from "status". For example
    // {"type":7,"status":"user_joined"} gives user_joined, while "type" wins when both are
    // strings. call_started asks for {4,0,45}, call_ended for {0,5,45}, transcription_finished for
    // no check, and the other named events for {0,0,45}. A non-object, null type, text or empty
    // line gives no name.
    const std::vector<Case> cases = {
        { R"({"type":"call_started"})", "call_started", CheckParams { 4, 0, 45 } },
        { R"({"status":"call_started"})", "call_started", CheckParams { 4, 0, 45 } },
        { R"({"type":7,"status":"user_joined"})", "user_joined", CheckParams { 0, 0, 45 } },
        { R"({"type":"call_ended","status":"x"})", "call_ended", CheckParams { 0, 5, 45 } },
        { R"({"type":"stream_opened"})", "stream_opened", CheckParams { 0, 0, 45 } },
        { R"({"type":"transcription_finished"})", "transcription_finished", std::nullopt },
        { R"({"type":null})", std::nullopt, std::nullopt },
        { R"(["call_started"])", std::nullopt, std::nullopt },
        { "not json", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto name = CallRules::eventName(c.line);
        EXPECT_EQ(name, c.name);
        // checkFor is consulted only when a name was found, so a line without a name must also
        // give no check.
        EXPECT_EQ(name ? CallRules::checkFor(*name) : std::nullopt, c.check);
    }
}

TEST(CallRules, BackOffDoublesUpToFifteenSeconds)
{
    // Starting from 1 s, each step doubles until the cap: 8 would become 16, which is clamped to
    // 15, and 15 then stays 15.
    std::vector<double> delays { 1.0 };
    for (int i = 0; i < 6; ++i)
        delays.push_back(CallRules::nextDelay(delays.back()));
    EXPECT_EQ(delays, (std::vector<double> { 1, 2, 4, 8, 15, 15, 15 }));
}

// ---- host answers ----

TEST(CallRules, ShowParser)
{
    const QString id36 = callA;
    struct Case
    {
        QByteArray output;
        std::optional<ReportedCall> call;
    };
    // base opens an object with a well-formed 36-character UUID; the cases close it or append
    // fields before closing.
    const QByteArray base = "{\"id\":\"" + id36.toUtf8() + "\"";
    // From these cases: a missing or non-string "state" reads as "active". Participant names are
    // trimmed, including the tab and the trailing non-breaking space. Blank, non-string and
    // non-object entries are dropped, and a non-array "participants" gives no names. The id must
    // be exactly a UUID. Any text before the JSON rejects the whole output.
    const std::vector<Case> cases = {
        { base + "}", ReportedCall { id36, "active", {}, true } },
        { base + ",\"state\":\"ringing\"}", ReportedCall { id36, "ringing", {}, true } },
        { base + ",\"state\":3}", ReportedCall { id36, "active", {}, true } },
        { base
                + ",\"participants\":[{\"full_name\":\"\\tAda Lovelace\\u00a0\"},{\"full_name\":\"  \"},{\"x\":1},"
                  "{\"full_name\":5},7,{\"full_name\":\"Bo\"}]}",
            ReportedCall { id36, "active", { "Ada Lovelace", "Bo" }, true } },
        { base + ",\"participants\":{\"full_name\":\"Ada\"}}", ReportedCall { id36, "active", {}, true } },
        { "{\"id\":\"" + id36.left(35).toUtf8() + "\"}", std::nullopt },
        { "{\"id\":\"" + id36.toUtf8() + "0\"}", std::nullopt },
        // 36 characters, but not a UUID: it would become an argument and a folder name
        { "{\"id\":\"../../../../../../../../etc/passwd-xxxxx\"}", std::nullopt },
        { "{\"id\":\"--help-------------------------------\"}", std::nullopt },
        { "{\"id\":42}", std::nullopt },
        { "[]", std::nullopt },
        { "Welcome to zsh!\n" + base + "}", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(CallRules::parseShow(c.output), c.call);
    }
}

TEST(CallRules, ConnectedParser)
{
    struct Case
    {
        bool succeeded;
        QByteArray output;
        bool connected;
    };
    // A call counts as not connected only when the query succeeded and current_call is an object
    // with no numeric started_at and no room that reads as connected. A numeric started_at wins
    // even over "connecting". A room {} or a non-string state counts as connected. Anything
    // unreadable, a null call, or a failed query counts as connected.
    const std::vector<Case> cases = {
        { true, R"({"current_call":{"room":{"state":"connecting"}}})", false },
        { true, R"({"current_call":{}})", false },
        { true, R"({"current_call":{"room":"x"}})", false },
        { true, R"({"current_call":{"started_at":1765000000.5,"room":{"state":"connecting"}}})", true },
        { true, R"({"current_call":{"started_at":"soon"}})", false },
        { true, R"({"current_call":{"room":{}}})", true },
        { true, R"({"current_call":{"room":{"state":3}}})", true },
        { true, R"({"current_call":{"room":{"state":"connected"}}})", true },
        { true, R"({"current_call":null})", true },
        { true, R"({})", true },
        { true, "garbage", true },
        { false, R"({"current_call":{}})", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(CallRules::parseConnected(c.succeeded, c.output), c.connected);
    }
}

// ---- one check's conclusion ----

TEST(CallRules, CheckDecisions)
{
    // These calls combine call, state and connected flag. ringingA is both ringing and
    // unconnected, yet it is still kept once adopted.
    const ReportedCall activeA { callA, "active", {}, true };
    const ReportedCall ringingB { callB, "ringing", {}, true };
    const ReportedCall unconnectedB { callB, "active", {}, false };
    const ReportedCall ringingA { callA, "ringing", {}, false };
    struct Case
    {
        const char *what;
        std::optional<ReportedCall> reported;
        std::optional<QString> adopted;
        CheckParams params;
        CheckStep step;
    };
    // Reading the table: an adopted call is kept whatever its state, and a different active,
    // connected call replaces it at once, even during end rechecks. A second-count recheck waits
    // 1000 ms, a ringing or unconnected call is polled every 2000 ms on the third count, and a
    // missing call every 3000 ms on the first. Each recheck lowers its own count by one, as
    // {0,5,45} becomes {0,4,45}. When the count is spent, the result is wait or settle.
    const std::vector<Case> cases = {
        { "new active call adopted", activeA, std::nullopt, { 0, 0, 45 }, { CheckStep::Kind::settle, 0, {}, callA } },
        { "same call after call_ended polls", activeA, callA, { 0, 5, 45 },
            { CheckStep::Kind::recheck, 1000, { 0, 4, 45 }, {} } },
        { "same call, end retries spent", activeA, callA, { 0, 0, 45 }, { CheckStep::Kind::settle, 0, {}, callA } },
        { "adopted call kept whatever its state", ringingA, callA, { 0, 0, 0 },
            { CheckStep::Kind::settle, 0, {}, callA } },
        { "ringing call polled", ringingB, callA, { 3, 0, 45 }, { CheckStep::Kind::recheck, 2000, { 0, 0, 44 }, {} } },
        { "unconnected call polled", unconnectedB, std::nullopt, { 0, 0, 1 },
            { CheckStep::Kind::recheck, 2000, { 0, 0, 0 }, {} } },
        { "ringing polls spent", ringingB, std::nullopt, { 0, 0, 0 }, { CheckStep::Kind::wait, 0, {}, {} } },
        { "no call after call_started polls", std::nullopt, std::nullopt, { 4, 0, 45 },
            { CheckStep::Kind::recheck, 3000, { 3, 0, 45 }, {} } },
        { "no call keeps the adopted one while retrying", std::nullopt, callA, { 1, 0, 45 },
            { CheckStep::Kind::recheck, 3000, { 0, 0, 45 }, {} } },
        { "no call, retries spent", std::nullopt, callA, { 0, 0, 45 }, { CheckStep::Kind::settle, 0, {}, {} } },
        { "another active call replaces the adopted one", ReportedCall { callB, "active", {}, true }, callA,
            { 0, 3, 45 }, { CheckStep::Kind::settle, 0, {}, callB } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CallRules::decide(c.reported, c.adopted, c.params), c.step);
    }
}

TEST(CallRules, LiveCallFile)
{
    // 1765000000.1239 s becomes 1765000000123 ms: 123.9 ms is cut down to 123, not rounded up to
    // 124.
    const QByteArray json = CallRules::liveCallJson(QStringLiteral("prod"), callA, 1765000000.1239);
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_TRUE(json.contains("\"at\":1765000000123")) << json.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object.value("env").toString(), "prod");
    EXPECT_EQ(object.value("call").toString(), callA);
    // liveCallNames is true only when the file parses and names both the same env and the same
    // call; a missing call field or non-JSON text gives false.
    EXPECT_TRUE(CallRules::liveCallNames(json, QStringLiteral("prod"), callA));
    EXPECT_FALSE(CallRules::liveCallNames(json, QStringLiteral("staging"), callA));
    EXPECT_FALSE(CallRules::liveCallNames(json, QStringLiteral("prod"), callB));
    EXPECT_FALSE(CallRules::liveCallNames("{\"env\":\"prod\"}", QStringLiteral("prod"), callA));
    EXPECT_FALSE(CallRules::liveCallNames("oops", QStringLiteral("prod"), callA));
}

// ---- the watcher's state, with a scripted host ----

namespace {
// One callChanged emission; the defaulted == lets whole vectors of them be compared against an
// expected list.
struct Recorded
{
    QString env;
    std::optional<QString> call;
    QString cliPath;
    bool operator==(const Recorded &) const = default;
};

// A watcher over two variants whose `call show` answers come from a table the test edits.
class ScriptedWatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CallWatcher::Setup setup;
        setup.envs = { { QStringLiteral("prod"), QStringLiteral("quarn") },
            { QStringLiteral("staging"), QStringLiteral("quarn-staging") } };
        // Only quarn-dev has no host tool. Every other name resolves to /host/<name>, which is
        // also the key that answer() stores under and show looks up.
        setup.cliPath = [](const QString &cli) -> std::optional<QString> {
            if (cli == QLatin1String("quarn-dev"))
                return std::nullopt;
            return QStringLiteral("/host/") + cli;
        };
        // The gate refuses only the env named in `denied`, which tests set to block one variant.
        setup.mayRun = [this](const QString &env) { return env != denied; };
        setup.findTool = [this](const QString &) -> std::optional<QString> {
            if (!claude)
                return std::nullopt;
            return QStringLiteral("/usr/bin/claude");
        };
        setup.capturesByItself = [](const QString &) { return true; };
        setup.liveCallFile = home.mellowinHome() + QStringLiteral("/call.json");
        setup.afterCallScript = home.root() + QStringLiteral("/missing-after-call");
        // shows counts every query, so a test can prove the gate stopped the watcher before asking
        // the host. A path with no table entry reports no call.
        setup.show = [this](const QString &path) -> std::optional<ReportedCall> {
            std::lock_guard lock(mutex);
            ++shows;
            if (!answers.contains(path))
                return std::nullopt;
            return answers.value(path);
        };
        watcher = std::make_unique<CallWatcher>(setup);
        QObject::connect(watcher.get(), &CallWatcher::callChanged,
            [this](const QString &env, const std::optional<QString> &call, const QString &path) {
                changes.push_back({ env, call, path });
            });
        QObject::connect(watcher.get(), &CallWatcher::peopleChanged,
            [this](const QString &call, const QStringList &names) { people.emplace_back(call, names); });
        QObject::connect(watcher.get(), &CallWatcher::claudeMissing,
            [this](const QString &env, const QString &call) { missing.emplace_back(env, call); });
    }

    // Storing nullopt removes the entry, so the next show for that tool reports no call at all.
    void answer(const QString &cli, const std::optional<ReportedCall> &call)
    {
        std::lock_guard lock(mutex);
        if (call)
            answers.insert(QStringLiteral("/host/") + cli, *call);
        else
            answers.remove(QStringLiteral("/host/") + cli);
    }

    // The default {0,0,45} leaves no missing-call or end retries, so a vanished call is dropped in
    // a single check rather than after rechecks.
    CheckStep check(const QString &env, CheckParams params = { 0, 0, 45 })
    {
        const QString cli = env == QLatin1String("prod") ? QStringLiteral("quarn") : QStringLiteral("quarn-staging");
        return watcher->checkOnce({ env, cli }, params);
    }

    QJsonObject liveCall() const { return QJsonDocument::fromJson(home.read(QStringLiteral("call.json"))).object(); }
    bool liveCallExists() const { return QFile::exists(home.mellowinHome() + QStringLiteral("/call.json")); }

    TempHome home;
    std::mutex mutex;
    QMap<QString, ReportedCall> answers;
    int shows = 0;
    QString denied;
    bool claude = true;
    std::vector<Recorded> changes;
    std::vector<std::pair<QString, QStringList>> people;
    std::vector<std::pair<QString, QString>> missing;
    std::unique_ptr<CallWatcher> watcher;
};
}

TEST_F(ScriptedWatcher, AdoptsACallAndKeepsTheLiveCallFile)
{
    answer("quarn", ReportedCall { callA, "active", { "Ada" }, true });
    EXPECT_EQ(check("prod").kind, CheckStep::Kind::settle);
    EXPECT_EQ(changes, (std::vector<Recorded> { { "prod", callA, "/host/quarn" } }));
    const QJsonObject file = liveCall();
    EXPECT_EQ(file.value("env").toString(), "prod");
    EXPECT_EQ(file.value("call").toString(), callA);
    const QJsonValue at = file.value("at");
    EXPECT_TRUE(at.isDouble());
    EXPECT_EQ(double(at.toInteger()), at.toDouble()); // whole milliseconds
    // The mask keeps the owner, group and other bits and drops Qt's current-user bits. 0x6000 is
    // owner read and write only, that is 0600.
    EXPECT_EQ(int(QFileInfo(home.mellowinHome() + "/call.json").permissions()) & 0x7077, 0x6000); // 0600

    // The same call again: no change reported, the file not rewritten.
    const QByteArray before = home.read("call.json");
    // The same call and the same people again produce neither a second change nor a rewrite of
    // call.json.
    check("prod");
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(home.read("call.json"), before);
    EXPECT_TRUE(missing.empty());

    // The call ends: the file goes.
    answer("quarn", std::nullopt);
    // With no retries left, a missing call settles at once as ended, and the watcher then holds no
    // current call.
    check("prod");
    EXPECT_EQ(changes.back(), (Recorded { "prod", std::nullopt, "/host/quarn" }));
    EXPECT_FALSE(liveCallExists());
    EXPECT_TRUE(watcher->current().isEmpty());
}

TEST_F(ScriptedWatcher, FirstVariantInTableOrderOwnsTheLiveCallFile)
{
    answer("quarn-staging", ReportedCall { callB, "active", {}, true });
    check("staging");
    EXPECT_EQ(liveCall().value("env").toString(), "staging");

    answer("quarn", ReportedCall { callA, "active", {}, true });
    // Prod comes before staging in envs, so prod's call takes over the file even though staging
    // wrote it first.
    check("prod");
    EXPECT_EQ(liveCall().value("env").toString(), "prod");
    EXPECT_EQ(liveCall().value("call").toString(), callA);

    // Another check of staging leaves prod's file alone.
    check("staging");
    EXPECT_EQ(liveCall().value("call").toString(), callA);

    // Prod's call ends: the file is rewritten for staging.
    answer("quarn", std::nullopt);
    // Once prod's call is gone, the file falls back to the next variant that still has a call,
    // rather than being removed.
    check("prod");
    EXPECT_EQ(liveCall().value("env").toString(), "staging");
    EXPECT_EQ(liveCall().value("call").toString(), callB);
    EXPECT_EQ(watcher->current(), (QMap<QString, QString> { { "staging", callB } }));
}

TEST_F(ScriptedWatcher, AdoptsAFileThatAlreadyNamesTheCall)
{
    const QByteArray earlier = R"({"at":1000,"call":")" + callA.toUtf8() + R"(","env":"prod"})";
    home.write("call.json", earlier);
    answer("quarn", ReportedCall { callA, "active", {}, true });
    check("prod");
    // A file that already names this env and call is left byte for byte, including its old "at" of
    // 1000.
    EXPECT_EQ(home.read("call.json"), earlier);
}

TEST_F(ScriptedWatcher, RewritesAFileForAnotherCall)
{
    home.write("call.json", R"({"at":1000,"call":")" + callB.toUtf8() + R"(","env":"prod"})");
    answer("quarn", ReportedCall { callA, "active", {}, true });
    check("prod");
    EXPECT_EQ(liveCall().value("call").toString(), callA);
    // A file naming another call is rewritten with a fresh timestamp, so its "at" goes past 1000.
    EXPECT_GT(liveCall().value("at").toDouble(), 1000.0);
}

TEST_F(ScriptedWatcher, NoCallAnywhereRemovesALeftOverFile)
{
    home.write("call.json", R"({"at":1000,"call":")" + callB.toUtf8() + R"(","env":"prod"})");
    // No call is reported, yet the leftover file is removed; there was no adopted call, so no
    // change is emitted.
    check("prod");
    EXPECT_FALSE(liveCallExists());
    EXPECT_TRUE(changes.empty());
}

TEST_F(ScriptedWatcher, SwitchingCallsReportsOnceWithTheNewCall)
{
    answer("quarn", ReportedCall { callA, "active", {}, true });
    check("prod");
    answer("quarn", ReportedCall { callB, "active", {}, true });
    check("prod");
    // A switch is reported as one change straight to the new call, with no nullopt in between.
    EXPECT_EQ(changes, (std::vector<Recorded> { { "prod", callA, "/host/quarn" }, { "prod", callB, "/host/quarn" } }));
    EXPECT_EQ(liveCall().value("call").toString(), callB);
}

TEST_F(ScriptedWatcher, ACallThatIsNotYetConnectedWaits)
{
    answer("quarn", ReportedCall { callA, "active", {}, false });
    const CheckStep step = check("prod");
    EXPECT_EQ(step.kind, CheckStep::Kind::recheck);
    EXPECT_EQ(step.delayMs, 2000);
    EXPECT_TRUE(changes.empty());
    // An unconnected call is polled again after 2000 ms and neither adopted nor written to the
    // file.
    EXPECT_FALSE(liveCallExists());
}

TEST_F(ScriptedWatcher, PeopleAreReportedWhenTheyChange)
{
    answer("quarn", ReportedCall { callA, "active", { "Ada" }, true });
    check("prod");
    check("prod");
    answer("quarn", ReportedCall { callA, "active", { "Ada", "Bo" }, true });
    check("prod");
    using People = std::vector<std::pair<QString, QStringList>>;
    // Names are emitted on first sight and again only when the list differs; the unchanged second
    // check adds nothing.
    EXPECT_EQ(people, (People { { callA, { "Ada" } }, { callA, { "Ada", "Bo" } } }));
}

TEST_F(ScriptedWatcher, MissingClaudeIsReportedForANewCall)
{
    claude = false;
    answer("quarn", ReportedCall { callA, "active", {}, true });
    check("prod");
    check("prod");
    // The missing tool is reported once, when the call is adopted, not again on the repeat check
    // of the same call.
    EXPECT_EQ(missing, (std::vector<std::pair<QString, QString>> { { "prod", callA } }));
}

TEST_F(ScriptedWatcher, AGatedOrMissingToolChangesNothing)
{
    home.write("call.json", R"({"at":1000,"call":")" + callB.toUtf8() + R"(","env":"prod"})");
    denied = QStringLiteral("prod");
    answer("quarn", ReportedCall { callA, "active", {}, true });
    EXPECT_EQ(check("prod").kind, CheckStep::Kind::wait);
    // An env whose tool has no path also waits, and neither case reaches show.
    EXPECT_EQ(watcher->checkOnce({ "dev", "quarn-dev" }, {}).kind, CheckStep::Kind::wait);
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(liveCallExists()); // neither written nor removed
}

TEST(CallWatcherTool, HelpersTheToolLeavesRunningAreKept)
{
    // A host tool that answers at once but leaves a helper behind (as one keeping a capture going would).
    TempHome home;
    const QString tool = home.root() + QStringLiteral("/quarn");
    // Each helper redirects its stdio and runs in the background, so it holds none of the tool's
    // pipes while the tool answers at once. `state --raw` answers {}, which parses as connected,
    // so the call is adopted and capture start runs.
    const QByteArray script = "#!/bin/sh\n"
                              "dir=$(dirname \"$0\")\n"
                              "helper() { (sleep 0.3; : > \"$dir/$1\") </dev/null >/dev/null 2>&1 & }\n"
                              "case \"$*\" in\n"
                              "  '--format json call show') helper show-helper;"
                              " printf '{\"id\":\"%s\",\"state\":\"active\"}' "
        + callA.toUtf8()
        + " ;;\n"
          "  'state --raw') echo '{}' ;;\n"
          "  'capture start --call '*) helper capture-helper ;;\n"
          "esac\n";
    ASSERT_TRUE(TestTools::writeFile(tool, script));

    CallWatcher::Setup setup = CallWatcher::Setup::standard();
    setup.envs = { { QStringLiteral("prod"), QStringLiteral("quarn") } };
    setup.cliPath = [tool](const QString &) { return std::optional<QString>(tool); };
    setup.mayRun = [](const QString &) { return true; };
    // /usr/bin/true stands in for claude so the tool lookup succeeds.
    setup.findTool = [](const QString &) { return std::optional<QString>(QStringLiteral("/usr/bin/true")); };
    setup.liveCallFile = home.mellowinHome() + QStringLiteral("/call.json");
    setup.afterCallScript = home.root() + QStringLiteral("/missing-after-call");
    CallWatcher watcher(setup);
    EXPECT_EQ(watcher.checkOnce({ QStringLiteral("prod"), QStringLiteral("quarn") }, {}).call, callA);
    // The marker files appear only after the helper's 0.3 s sleep, so finding both shows the
    // helpers outlived the tool runs that started them.
    for (const char *helper : { "show-helper", "capture-helper" }) {
        EXPECT_TRUE(TestTools::waitFor([&] {
            return QFile::exists(home.root() + QLatin1Char('/') + QLatin1String(helper));
        })) << helper
            << " was stopped with the tool";
    }
}
