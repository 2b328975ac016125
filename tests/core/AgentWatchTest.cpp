/*
 * Tests the parsing and polling that track an agent. BootState reads a status file into a phase
 * with times, AgentInfo reads the agent record, and AgentLine turns transcript lines into user,
 * text or tool activities. AgentWatch polls those files and follows the transcript's tail. Helpers
 * build lines of exact byte sizes and known timestamps, so offsets, read limits and cut lines can
 * be checked to the byte. The TranscriptTest fixture writes an agent record naming session.jsonl
 * in a temporary home before every test, and each test moves the watch forward only through
 * explicit pollAgent and pollStatus calls.
 */
#include "core/AgentWatch.h"

#include "TempHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = AgentLine::Kind;

// The file is truncated unless append is set, so a test can either replace the transcript or grow
// it in place. An ASSERT inside this void helper returns only from the helper, not from the
// calling test.
void writeFile(const QString &path, const QByteArray &bytes, bool append = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)));
    file.write(bytes);
}

// A transcript line that never gives an activity, exactly `size` bytes with its newline.
QByteArray filler(qsizetype size)
{
    const QByteArray head = R"({"type":"system","p":")";
    const QByteArray tail = "\"}\n";
    // The padding is the requested size minus head and tail, so filler(100) is exactly 100 bytes
    // whatever the head's length. This lets tests place a later line at a chosen offset.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

QByteArray userLine(const char *text, const char *timestamp)
{
    // The text and timestamp are pasted in without escaping, so they must hold no quote or
    // backslash for the line to stay valid JSON.
    return QByteArray(R"({"type":"user","timestamp":")") + timestamp + R"(","message":{"content":")" + text + "\"}}\n";
}

QByteArray agentJson(const QString &transcript, const QByteArray &extra = {})
{
    // The pid is this test process's own, which is why ReadsIdentityAndRunning sees the agent as
    // running. Extra is spliced in before the closing brace, so it must start with a comma.
    return R"({"id":"agent-1","session_id":"s-1","pid":)" + QByteArray::number(getpid()) + R"(,"transcript":")"
        + transcript.toUtf8() + "\"" + extra + "}";
}

constexpr double t1 = 1767323045; // 2026-01-02T03:04:05Z

} // namespace

TEST(BootState, StepsTable)
{
    // Each entry pairs a phase key with the text shown for it; the test pins the count and the
    // first, second and last entries.
    const auto &steps = BootState::steps();
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].first, QStringLiteral("starting"));
    EXPECT_EQ(steps[1].second, QStringLiteral("Finding your call"));
    EXPECT_EQ(steps[4].first, QStringLiteral("catching_up"));
    EXPECT_EQ(steps[4].second, QStringLiteral("Catching up on the call so far"));
}

TEST(BootState, ParsesStatusFile)
{
    struct Case
    {
        const char *json;
        bool ok;
        const char *phase;
        const char *detail;
        double at;
    };
    // A status needs a string phase and a numeric at. A missing or non-string detail reads as
    // empty instead of failing, and an unknown phase name is kept as given. A wrong-typed at, a
    // missing or non-string phase, a top-level array, truncated JSON or empty input all give
    // nothing.
    const Case cases[] = {
        { R"({"phase":"connecting","at":12.5,"detail":"joining","call":"c"})", true, "connecting", "joining", 12.5 },
        { R"({"phase":"listening","at":7})", true, "listening", "", 7 },
        { R"({"phase":"error","at":7,"detail":3})", true, "error", "", 7 },
        { R"({"phase":"some_new_phase","at":0})", true, "some_new_phase", "", 0 },
        { R"({"phase":"starting","at":"12"})", false, "", "", 0 },
        { R"({"at":12})", false, "", "", 0 },
        { R"({"phase":1,"at":12})", false, "", "", 0 },
        { R"([{"phase":"starting","at":12}])", false, "", "", 0 },
        { R"({"phase":"starting",)", false, "", "", 0 },
        { "", false, "", "", 0 },
    };
    for (const auto &c : cases) {
        const auto parsed = BootState::parse(c.json);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.json;
        if (parsed) {
            EXPECT_EQ(parsed->phase, QString::fromUtf8(c.phase)) << c.json;
            EXPECT_EQ(parsed->detail, QString::fromUtf8(c.detail)) << c.json;
            EXPECT_DOUBLE_EQ(parsed->at, c.at) << c.json;
        }
    }
}

TEST(BootState, StartedAtFollowsOneBootSequence)
{
    // The path leads nowhere, since stage() is fed directly and no file is read.
    AgentWatch watch(QStringLiteral("/nonexistent"));
    const std::pair<const char *, double> sequence[] = { { "starting", 1 }, { "finding_call", 2 }, { "connecting", 3 },
        { "listening", 4 }, { "listening", 4.5 }, { "done", 5 }, { "done", 5.5 }, { "starting", 6 }, { "listening", 7 },
        { "error", 8 }, { "listening", 9 } };
    // Traced: repeats and forward steps keep startedAt at 1. Entering done restarts it at 5 and
    // repeating done keeps 5. Starting after done restarts at 6. Error restarts at 8, and
    // listening after error restarts again at 9.
    const double expected[] = { 1, 1, 1, 1, 1, 5, 5, 6, 6, 8, 9 };
    for (size_t i = 0; i < std::size(sequence); ++i) {
        watch.stage(QString::fromUtf8(sequence[i].first), QString(), sequence[i].second);
        ASSERT_TRUE(watch.boot());
        EXPECT_EQ(watch.boot()->startedAt, expected[i]) << "step " << i << " " << sequence[i].first;
        EXPECT_EQ(watch.boot()->at, sequence[i].second);
    }
    // The first phase seen, whatever it is, starts a sequence.
    watch.stage(std::nullopt, QString(), 10);
    // A missing phase empties boot(), so connecting at 11 opens a new sequence at its own time and
    // keeps its detail.
    EXPECT_FALSE(watch.boot());
    watch.stage(QStringLiteral("connecting"), QStringLiteral("x"), 11);
    EXPECT_EQ(watch.boot()->startedAt, 11);
    EXPECT_EQ(watch.boot()->detail, QStringLiteral("x"));
}

TEST(AgentWatch, PollsStatusFileOnlyWhenItChanges)
{
    TempHome home;
    AgentWatch watch(home.mellowinHome());
    int changes = 0;
    // changes counts bootChanged signals, so the test can tell a reread that altered nothing from
    // one that did.
    QObject::connect(&watch, &AgentWatch::bootChanged, [&] { ++changes; });

    // With no status file yet, boot stays empty.
    watch.pollStatus();
    EXPECT_FALSE(watch.boot());

    home.write("status.json", R"({"phase":"starting","at":100})");
    watch.pollStatus();
    ASSERT_TRUE(watch.boot());
    EXPECT_EQ(watch.boot()->phase, QStringLiteral("starting"));
    EXPECT_EQ(changes, 1);

    // Same content, new version of the file: parsed again, nothing to notify.
    const QString path = home.write("status.json", R"({"phase":"starting","at":100})");
    watch.pollStatus();
    EXPECT_EQ(changes, 1);

    // Malformed or deleted: the last phase stays.
    home.write("status.json", R"({"phase":"listening","at":"soon"})");
    watch.pollStatus();
    EXPECT_EQ(watch.boot()->phase, QStringLiteral("starting"));
    QFile::remove(path);
    watch.pollStatus();
    EXPECT_EQ(watch.boot()->phase, QStringLiteral("starting"));

    home.write("status.json", R"({"phase":"finding_call","at":101})");
    watch.pollStatus();
    EXPECT_EQ(watch.boot()->phase, QStringLiteral("finding_call"));
    // finding_call follows starting, so startedAt stays at the first status's 100 and does not
    // move to 101.
    EXPECT_EQ(watch.boot()->startedAt, 100);
    EXPECT_EQ(changes, 2);
}

TEST(AgentWatch, SeesAReplacedFileWithTheSameTimeAndSize)
{
    TempHome home;
    AgentWatch watch(home.mellowinHome());
    const QString path = home.write("status.json", R"({"phase":"starting","at":1})");
    // Index 0 is the access time and index 1 the modification time. Both are set to second 1000
    // with no nanoseconds on each file, so the time stamp alone cannot reveal the replacement.
    struct timespec times[2] = { { 1000, 0 }, { 1000, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    watch.pollStatus();
    ASSERT_EQ(watch.boot()->phase, QStringLiteral("starting"));

    // Same length, same time stamp, but a new file (another inode) put in place.
    const QString next = home.write("status.next", R"({"phase":"stopped","at":1})");
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(next).constData(), times, 0), 0);
    // rename puts the new file over the old path, and the watch must still reread it and report
    // stopped.
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    watch.pollStatus();
    EXPECT_EQ(watch.boot()->phase, QStringLiteral("stopped"));
}

TEST(AgentInfo, ParsesAgentFile)
{
    struct Case
    {
        const char *json;
        bool ok;
        const char *sessionId;
        std::optional<std::int32_t> pid;
    };
    // A string session_id wins. sessionId is used only when session_id is absent, and a non-string
    // session_id falls back to the id. A pid is kept only when it is an integral number within
    // signed 32 bits, so 2147483648, 4294967338, a string and 4.5 give none, while -5 stays. A
    // missing or non-string id, or a non-object, rejects the record.
    const Case cases[] = {
        { R"({"id":"a","session_id":"s","pid":42,"cwd":"/w","transcript":"/t.jsonl"})", true, "s", 42 },
        { R"({"id":"a","sessionId":"s2"})", true, "s2", std::nullopt },
        { R"({"id":"a","session_id":7,"sessionId":"s2"})", true, "a", std::nullopt },
        { R"({"id":"a","session_id":"s","sessionId":"s2"})", true, "s", std::nullopt },
        { R"({"id":"a","pid":2147483647})", true, "a", 2147483647 },
        { R"({"id":"a","pid":2147483648})", true, "a", std::nullopt },
        { R"({"id":"a","pid":4294967338})", true, "a", std::nullopt },
        { R"({"id":"a","pid":-5})", true, "a", -5 },
        { R"({"id":"a","pid":"42"})", true, "a", std::nullopt },
        { R"({"id":"a","pid":4.5})", true, "a", std::nullopt },
        { R"({"id":12})", false, "", std::nullopt },
        { R"({"session_id":"s"})", false, "", std::nullopt },
        { R"(["a"])", false, "", std::nullopt },
    };
    for (const auto &c : cases) {
        const auto info = AgentInfo::parse(c.json);
        ASSERT_EQ(info.has_value(), c.ok) << c.json;
        if (info) {
            EXPECT_EQ(info->sessionId, QString::fromUtf8(c.sessionId)) << c.json;
            EXPECT_EQ(info->pid, c.pid) << c.json;
        }
    }
    // An extra listeningAt field does not stop the record from parsing. A wrong-typed cwd and an
    // absent transcript both come back empty.
    const auto full = AgentInfo::parse(R"({"id":"a","cwd":"/w","transcript":"/t.jsonl","listeningAt":5})");
    EXPECT_EQ(full->cwd, QStringLiteral("/w"));
    EXPECT_EQ(full->transcript, QStringLiteral("/t.jsonl"));
    const auto bare = AgentInfo::parse(R"({"id":"a","cwd":1})");
    EXPECT_EQ(bare->cwd, QString());
    EXPECT_EQ(bare->transcript, QString());
}

TEST(AgentLine, ParsesTranscriptLines)
{
    // now is the fallback time. A line's own timestamp is used when it parses, with fractions kept
    // (.250 adds 0.25), and a missing, unreadable or numeric timestamp yields now.
    const double now = 5000;
    struct Case
    {
        const char *json;
        std::optional<Kind> kind;
        double at;
    };
    // User string content counts once trimmed, unless it is blank, starts with a command tag or is
    // skill base-directory text; assistant string content never counts. In item arrays, text is a
    // text activity for the assistant and a user activity for the user, while reminders and tool
    // results count for nothing. A tool_use makes the line a tool activity, except a Bash command
    // running the note subcommand through a bin/ path, which counts as text. Any non-object item,
    // empty or wrongly typed content, another type, or non-object input gives nothing.
    const Case cases[] = {
        // user text
        { R"({"type":"user","timestamp":"2026-01-02T03:04:05Z","message":{"content":"  hello \n"}})", Kind::user, t1 },
        { R"({"type":"user","timestamp":"2026-01-02T03:04:05.250Z","message":{"content":"hi"}})", Kind::user,
            t1 + 0.25 },
        { R"({"type":"user","timestamp":"last tuesday","message":{"content":"hi"}})", Kind::user, now },
        { R"({"type":"user","timestamp":12,"message":{"content":"hi"}})", Kind::user, now },
        { R"({"type":"user","message":{"content":"  <command-name>/x</command-name>"}})", std::nullopt, 0 },
        { R"({"type":"user","message":{"content":"Base directory for this skill: /x"}})", std::nullopt, 0 },
        { R"({"type":"user","message":{"content":"   "}})", std::nullopt, 0 },
        { R"({"type":"assistant","message":{"content":"plain string"}})", std::nullopt, 0 },
        // content items
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Sure."}]}})", Kind::text, now },
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":" \n "}]}})", std::nullopt, 0 },
        { R"({"type":"user","message":{"content":[{"type":"text","text":"what now"}]}})", Kind::user, now },
        { R"({"type":"user","message":{"content":[{"type":"text","text":"<system-reminder>"}]}})", std::nullopt, 0 },
        { R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})", std::nullopt, 0 },
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Let me look."},)"
          R"({"type":"tool_use","name":"Read","input":{"file_path":"/x"}}]}})",
            Kind::tool, now },
        { R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash",)"
          R"("input":{"command":"/Users/a/.quarn/mellowin/bin/mellowin note 'x'"}}]}})",
            Kind::text, now },
        { R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash",)"
          R"("input":{"command":"\"$HOME/.quarn/mellowin/bin/mellowin\" note x"}}]}})",
            Kind::text, now },
        { R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash",)"
          R"("input":{"command":"~/.quarn/mellowin/bin/mellowin-ask 'x'"}}]}})",
            Kind::tool, now },
        { R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash",)"
          R"("input":{"command":"mellowin note x"}}]}})",
            Kind::tool, now },
        { R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash",)"
          R"("input":{"command":"bin/mellowin note x"}},{"type":"thinking"}]}})",
            Kind::text, now },
        // not an activity
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"},3]}})", std::nullopt, 0 },
        { R"({"type":"assistant","message":{"content":[]}})", std::nullopt, 0 },
        { R"({"type":"assistant","message":{"content":5}})", std::nullopt, 0 },
        { R"({"type":"assistant","message":"text"})", std::nullopt, 0 },
        { R"({"type":"system","message":{"content":"hi"}})", std::nullopt, 0 },
        { R"({"message":{"content":"hi"}})", std::nullopt, 0 },
        { R"(["user"])", std::nullopt, 0 },
        { "", std::nullopt, 0 },
    };
    for (const auto &c : cases) {
        const auto line = AgentLine::parse(QByteArrayView(c.json), now);
        ASSERT_EQ(line.has_value(), c.kind.has_value()) << c.json;
        if (line) {
            EXPECT_EQ(line->kind, *c.kind) << c.json;
            EXPECT_DOUBLE_EQ(line->at, c.at) << c.json;
        }
    }
}

TEST(AgentLine, LastLooksBackPastLinesThatGiveNothing)
{
    const QByteArray bytes = userLine("first", "2026-01-02T03:04:05Z")
        + R"({"type":"user","message":{"content":"<local-command>"}})"
          "\n\n"
        + R"({"type":"user","message":{"content":"Base directory for this skill"}})"
          "\n"
        + "not json";
    // last works back from the end and returns the first line that parses to an activity. Here it
    // passes the unparsable tail, the skill text, the blank line and the command tag before
    // reaching the user line.
    const auto line = AgentLine::last(bytes, 1);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->kind, Kind::user);
    EXPECT_EQ(line->at, t1);

    // The bytes after the last newline are a line too.
    const auto tail = AgentLine::last("garbage\n" + userLine("x", "2026-01-02T03:04:06Z").chopped(1), 1);
    ASSERT_TRUE(tail);
    // The tail line's own timestamp parses, so the fallback time 1 is not used and the result is
    // one second after t1.
    EXPECT_EQ(tail->at, t1 + 1);
    // Empty input and input of bare newlines hold no line that parses, so both give nothing.
    EXPECT_FALSE(AgentLine::last("", 1));
    EXPECT_FALSE(AgentLine::last("\n\n", 1));
}

// Members are built in declaration order, so home exists before watch reads its path. SetUp then
// writes agent.json after the watch exists but before any poll.
class TranscriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transcript = home.mellowinHome() + QStringLiteral("/session.jsonl");
        home.write("agent.json", agentJson(transcript));
    }

    TempHome home;
    QString transcript;
    AgentWatch watch { home.mellowinHome() };
};

TEST_F(TranscriptTest, ReadsIdentityAndRunning)
{
    watch.pollAgent(1);
    ASSERT_TRUE(watch.info());
    EXPECT_EQ(watch.info()->id, QStringLiteral("agent-1"));
    EXPECT_TRUE(watch.running());

    // A pid beyond 32 bits is no pid.
    home.write("agent.json", R"({"id":"agent-2","pid":4294967296})");
    watch.pollAgent(1);
    EXPECT_EQ(watch.info()->id, QStringLiteral("agent-2"));
    // The pid is dropped for not fitting 32 bits, and with no pid running() is false.
    EXPECT_FALSE(watch.running());

    // Deleting the file, or a record without an id, keeps the last identity.
    QFile::remove(home.mellowinHome() + "/agent.json");
    watch.pollAgent(1);
    EXPECT_EQ(watch.info()->id, QStringLiteral("agent-2"));
    home.write("agent.json", R"({"pid":1})");
    watch.pollAgent(1);
    EXPECT_EQ(watch.info()->id, QStringLiteral("agent-2"));
}

TEST_F(TranscriptTest, FollowsAppendedLinesAndJoinsSplitOnes)
{
    writeFile(transcript, userLine("one", "2026-01-02T03:04:05Z"));
    watch.pollAgent(1);
    ASSERT_TRUE(watch.lastLine());
    EXPECT_EQ(watch.lastLine()->at, t1);

    const QByteArray next = userLine("two", "2026-01-02T03:04:09Z");
    // Only 20 bytes of the next line arrive, with no newline. They are held in partial() and the
    // last activity stays at t1.
    writeFile(transcript, next.first(20), true);
    watch.pollAgent(1);
    EXPECT_EQ(watch.lastLine()->at, t1);
    EXPECT_EQ(watch.partial(), next.first(20));

    // The remaining bytes complete the line, so partial() empties and offset reaches the file's
    // end. Each byte is read only once.
    writeFile(transcript, next.sliced(20), true);
    watch.pollAgent(1);
    EXPECT_EQ(watch.lastLine()->at, t1 + 4);
    EXPECT_TRUE(watch.partial().isEmpty());
    EXPECT_EQ(watch.offset(), quint64(QFileInfo(transcript).size()));

    // Only "listeningAt" changed: the same identity, so reading goes on where it was.
    home.write("agent.json", agentJson(transcript, R"(,"listeningAt":5)"));
    watch.pollAgent(1);
    EXPECT_EQ(watch.lastLine()->at, t1 + 4);
    EXPECT_EQ(watch.offset(), quint64(QFileInfo(transcript).size()));
}

TEST_F(TranscriptTest, RestartsAfterTruncation)
{
    writeFile(transcript, userLine("one", "2026-01-02T03:04:05Z") + filler(300));
    watch.pollAgent(1);
    ASSERT_TRUE(watch.lastLine());

    std::vector<std::optional<AgentLine>> seen;
    // Once the file is shorter than the saved offset, reading restarts from byte 0. The watch
    // first signals with lastLine cleared, then signals again with the activity found in the new
    // content.
    QObject::connect(&watch, &AgentWatch::lastLineChanged, [&] { seen.push_back(watch.lastLine()); });
    const QByteArray shorter = userLine("again", "2026-01-02T03:04:07Z");
    writeFile(transcript, shorter);
    // shorter must be under 300 bytes so the new file is plainly smaller than the old line plus
    // its 300-byte filler.
    ASSERT_LT(shorter.size(), 300);
    watch.pollAgent(1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0]);
    EXPECT_EQ(seen[1]->at, t1 + 2);
    EXPECT_EQ(watch.offset(), quint64(shorter.size()));
}

TEST_F(TranscriptTest, FirstReadOfALargeTranscriptStartsAtALineBoundary)
{
    // cut is where the last firstReadLimit bytes of the 2 MiB file begin. Six @ bytes sit just
    // before it, so the straddling line starts before the cut while its user-line text begins
    // exactly at the cut.
    const qsizetype cut = 2 * 1024 * 1024 - AgentWatch::firstReadLimit;
    // A line that starts before the cut; what follows the cut would parse as a user line on its own.
    const QByteArray straddler = "@@@@@@" + userLine("from the middle", "2026-01-02T03:04:05Z");
    QByteArray bytes = filler(cut - 6) + straddler;
    const QByteArray after = userLine("after", "2026-01-02T03:04:08Z");
    bytes += after;
    bytes += filler(2 * 1024 * 1024 - bytes.size());
    ASSERT_EQ(bytes.size(), 2 * 1024 * 1024);
    writeFile(transcript, bytes);
    watch.pollAgent(1);
    ASSERT_TRUE(watch.lastLine());
    // t1 + 3 comes from the line after the straddler. Seeing t1 would mean the half line at the
    // cut had been parsed.
    EXPECT_EQ(watch.lastLine()->at, t1 + 3);
    EXPECT_EQ(watch.offset(), quint64(bytes.size()));

    // Without the line after it, nothing past the cut gives an activity.
    AgentWatch other(home.mellowinHome());
    QByteArray noAfter = filler(cut - 6) + straddler;
    noAfter += filler(2 * 1024 * 1024 - noAfter.size());
    writeFile(transcript, noAfter);
    other.pollAgent(1);
    EXPECT_FALSE(other.lastLine());
}

// A file of exactly firstReadLimit bytes is read from byte 0, so its first line counts. With one
// byte more, the window starts at byte 1, the rest of the first line up to its newline is dropped,
// and only filler remains.
TEST_F(TranscriptTest, TranscriptOfExactlyTheLimitIsReadWhole)
{
    const QByteArray first = userLine("first", "2026-01-02T03:04:05Z");
    QByteArray bytes = first + filler(AgentWatch::firstReadLimit - first.size());
    writeFile(transcript, bytes);
    watch.pollAgent(1);
    ASSERT_TRUE(watch.lastLine());
    EXPECT_EQ(watch.lastLine()->at, t1);

    // One byte more and the first line is cut off.
    AgentWatch other(home.mellowinHome());
    writeFile(transcript, bytes + "\n");
    other.pollAgent(1);
    EXPECT_FALSE(other.lastLine());
}

TEST_F(TranscriptTest, OverlongUnfinishedLineIsSkippedToItsNewline)
{
    writeFile(transcript, filler(100));
    watch.pollAgent(1);
    writeFile(
        transcript, R"({"type":"user","message":{"content":")" + QByteArray(AgentWatch::partialLimit + 10, 'a'), true);
    // The unfinished line grows past partialLimit, so it is dropped from the buffer instead of
    // being kept.
    watch.pollAgent(1);
    EXPECT_TRUE(watch.partial().isEmpty());
    writeFile(transcript, "aaa\"}}\n" + userLine("later", "2026-01-02T03:04:06Z"), true);
    // The bytes up to that line's newline are skipped as part of the dropped line. The user line
    // after them is still parsed, giving t1 + 1.
    watch.pollAgent(1);
    ASSERT_TRUE(watch.lastLine());
    EXPECT_EQ(watch.lastLine()->at, t1 + 1);
}

TEST_F(TranscriptTest, FifoInPlaceOfAFileDoesNotBlock)
{
    // A FIFO in place of the transcript yields no activity, and the poll returns instead of
    // waiting for a writer; the agent record is still read. The status-file FIFO below likewise
    // leaves boot empty.
    ASSERT_EQ(::mkfifo(QFile::encodeName(transcript).constData(), 0600), 0);
    watch.pollAgent(1);
    EXPECT_TRUE(watch.info());
    EXPECT_FALSE(watch.lastLine());

    const QString fifo = home.mellowinHome() + "/status.json";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    watch.pollStatus();
    EXPECT_FALSE(watch.boot());
}

TEST_F(TranscriptTest, NewIdentityStartsTheNewTranscriptAfresh)
{
    writeFile(transcript, userLine("one", "2026-01-02T03:04:05Z"));
    watch.pollAgent(1);
    ASSERT_TRUE(watch.lastLine());

    const QString second = home.mellowinHome() + "/second.jsonl";
    writeFile(second, filler(60));
    home.write("agent.json", R"({"id":"agent-9","transcript":")" + second.toUtf8() + "\"}");
    // The new id names a new transcript, so lastLine is cleared and reading starts that file from
    // byte 0. Its 60 filler bytes are consumed, leaving the offset at 60 with no activity found.
    watch.pollAgent(1);
    EXPECT_EQ(watch.info()->id, QStringLiteral("agent-9"));
    EXPECT_FALSE(watch.lastLine());
    EXPECT_EQ(watch.offset(), 60u);
}
