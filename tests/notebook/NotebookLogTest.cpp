/*
 * Tests NotebookLog, which follows notebook.jsonl of the call named by calls/current under a home
 * folder. The fixture runs the log's delayed tasks by hand and records each arrived signal. Tests
 * can thus tell a silent load, meaning the file's content when the log opens or after a call
 * change, from news: lines read by later polls, or a whole file read again after it shrinks or is
 * replaced. Other tests cover long files read in slices through the event loop, lines split across
 * writes, malformed and overlong lines, the log's own appends with their file modes, votes
 * inferred from speech, and writes cut short by a file-size limit.
 */
#include "notebook/NotebookLog.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The call id as written in the pointer file; tests compare log->call() with it.
const QString kCall = QStringLiteral("0F8E3C1A-1111-4222-8333-944455556666");

QString notebookPath(const QString &call = kCall)
{
    // Relative to the home, as TempHome::read and write take it.
    return QStringLiteral("calls/") + call + QStringLiteral("/notebook.jsonl");
}

void appendRaw(const TempHome &home, const QByteArray &bytes, const QString &call = kCall)
{
    const QString path = home.mellowinHome() + u'/' + notebookPath(call);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Creates the call folder, then appends, so repeated calls build up the file the way a writer
    // adds lines; the bytes must land whole.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray noteLine(const char *id, qint64 atMs = 1000, const char *title = nullptr)
{
    // The title defaults to "Note <id>", and at is in milliseconds.
    const QByteArray t = title ? QByteArray(title) : QByteArray("Note ") + id;
    return "{\"type\":\"note\",\"id\":\"" + QByteArray(id) + "\",\"title\":\"" + t
        + "\",\"at\":" + QByteArray::number(atMs) + "}\n";
}

// Counts a signal's emissions.
struct Spy
{
    template <typename Signal> Spy(NotebookLog *log, Signal signal)
    {
        // The lambda captures this, so a Spy must stay where it was built for as long as the log
        // can emit.
        QObject::connect(log, signal, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

// Lets the slices of a long read that wait in the event loop run.
void drain(NotebookLog &log)
{
    // Gives up after 1000 passes, so a load that never ends fails the expectation rather than
    // hanging.
    for (int i = 0; i < 1000 && log.catchingUp(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(log.catchingUp());
}

QStringList noteIds(const NotebookLog &log)
{
    QStringList out;
    for (const PadNote &n : log.notes())
        out.append(n.id);
    return out;
}

// A log in a temporary home whose delayed work is run by hand and whose arrivals are recorded.
struct Fixture
{
    explicit Fixture(bool pointAtCall = true)
    {
        // The pointer line ends in a newline, which the log trims.
        if (pointAtCall)
            home.write(QStringLiteral("calls/current"), kCall.toUtf8() + '\n');
    }

    std::unique_ptr<NotebookLog> open()
    {
        auto log = std::make_unique<NotebookLog>(home.mellowinHome());
        // Checks that every delay the log asks for is 650 ms, and keeps the task for runDelayed
        // instead of a timer.
        log->setScheduler([this](int delayMs, std::function<void()> task) {
            EXPECT_EQ(delayMs, 650);
            delayed.push_back(std::move(task));
        });
        // A topic update arrives with no note and is recorded as "topic".
        QObject::connect(log.get(), &NotebookLog::arrived,
            [this](const std::optional<PadNote> &note) { arrivals.append(note ? note->id : QStringLiteral("topic")); });
        return log;
    }

    void runDelayed()
    {
        // The tasks are taken out first, so any task scheduled while they run waits for the next
        // call.
        auto tasks = std::exchange(delayed, {});
        for (auto &task : tasks)
            task();
    }

    TempHome home;
    QStringList arrivals;
    std::vector<std::function<void()>> delayed;
};

} // namespace

TEST(NotebookLog, PointerFileNamesTheCall)
{
    struct Case
    {
        QByteArray content;
        std::optional<QString> call;
    };
    // Per the cases, the pointer is trimmed of spaces and line ends and must hold one folder name.
    // It may not contain a slash or a space, be "." or "..", be empty or be very long. A leading
    // dash is kept as part of the name.
    const Case cases[] = {
        { "abc-123\n", QStringLiteral("abc-123") },
        { "  debug \r\n\n", QStringLiteral("debug") },
        { "a/b", std::nullopt },
        { "", std::nullopt },
        { "\n", std::nullopt },
        { ".", std::nullopt },
        { "..\n", std::nullopt },
        { "has space", std::nullopt },
        { "-rf", QStringLiteral("-rf") }, // a folder name, never an argument
        { "\xff\xfe", std::nullopt },
        { QByteArray(5000, 'a'), std::nullopt },
    };
    for (const Case &c : cases) {
        TempHome home;
        home.write(QStringLiteral("calls/current"), c.content);
        NotebookLog log(home.mellowinHome());
        EXPECT_EQ(log.call(), c.call) << c.content.left(20).toStdString();
    }

    TempHome home;
    NotebookLog missing(home.mellowinHome());
    EXPECT_FALSE(missing.call());

    const QString fifo = home.mellowinHome() + QStringLiteral("/calls/current");
    QDir().mkpath(home.mellowinHome() + QStringLiteral("/calls"));
    // A FIFO with no writer would make a reading open wait; the log must not read it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    NotebookLog blocked(home.mellowinHome());
    EXPECT_FALSE(blocked.call()) << "a FIFO is not read (and does not block)";
}

TEST(NotebookLog, PinnedCallWinsOverThePointer)
{
    Fixture f;
    appendRaw(f.home, noteLine("p"), QStringLiteral("pinned-call"));
    auto log = f.open();
    // Before pinning, the pointer's call is used.
    EXPECT_EQ(log->call(), kCall);
    // The pinned call's notes are loaded silently, so nothing arrives.
    log->setPinned(QStringLiteral("pinned-call"));
    log->poll();
    EXPECT_EQ(log->call(), QStringLiteral("pinned-call"));
    EXPECT_EQ(noteIds(*log), QStringList { QStringLiteral("p") });
    EXPECT_TRUE(f.arrivals.isEmpty());

    log->setPinned(QStringLiteral("../escape"));
    log->poll();
    EXPECT_FALSE(log->call()) << "a pinned id that is not a folder name counts as none";
}

TEST(NotebookLog, LoadsSilentlyThenHandsOnEachNewNoteOnce)
{
    Fixture f;
    appendRaw(f.home,
        R"({"type":"status","at":500,"text":"old"})"
        "\n" + noteLine("a")
            + noteLine("b"));
    auto log = f.open();
    EXPECT_EQ(noteIds(*log), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_TRUE(f.arrivals.isEmpty());
    EXPECT_FALSE(log->status()) << "an older status line is cleared at once on a silent load";
    EXPECT_TRUE(f.delayed.empty());

    appendRaw(f.home,
        R"({"type":"status","at":2000,"text":"looking"})"
        "\n" + noteLine("c", 3000)
            + R"({"type":"topic","title":"T","at":3000})" + "\n");
    log->poll();
    // The second poll finds nothing new, so each line arrives only once.
    log->poll();
    EXPECT_EQ(f.arrivals, (QStringList { QStringLiteral("c"), QStringLiteral("topic") }));
    ASSERT_TRUE(log->status());
    // Two delayed checks are queued. Running them clears the status dated 2000, which is older
    // than the note at 3000.
    EXPECT_EQ(f.delayed.size(), 2u);
    f.runDelayed();
    EXPECT_FALSE(log->status()) << "cleared 0.65 s after the note landed";

    // A line dated after the landing survives its delayed check.
    appendRaw(f.home, noteLine("d", 4000) + R"({"type":"status","at":5000,"text":"after"})" + "\n");
    log->poll();
    f.runDelayed();
    // The status dated 5000 is newer than the note at 4000, so its check keeps it.
    EXPECT_TRUE(log->status());
}

namespace {

// A notebook of several slices of notes n0, n1, ...; returns the number of notes.
int writeLongNotebook(const TempHome &home, int slices)
{
    QByteArray bytes;
    int count = 0;
    const QByteArray body(400, 'b');
    // Stops once the bytes pass slices × sliceBytes by 1000, so the load takes just over that many
    // slices. Lines are a little over 400 bytes, so a line can straddle a slice edge.
    while (bytes.size() < slices * NotebookLog::sliceBytes + 1000) {
        const QByteArray id = "n" + QByteArray::number(count++);
        bytes += R"({"type":"note","id":")" + id + R"(","title":"T","body":")" + body + R"(","at":1000})" + "\n";
    }
    appendRaw(home, bytes);
    return count;
}

} // namespace

TEST(NotebookLog, ALongNotebookLoadsInSlicesSilentlyAndThenFollows)
{
    Fixture f;
    // Just over two slices of notes, the last one split across the slices' edges somewhere.
    const int count = writeLongNotebook(f.home, 2);
    const qint64 size = QFileInfo(f.home.mellowinHome() + u'/' + notebookPath()).size();
    auto log = f.open();
    // Right after opening, only the first slice has been read.
    EXPECT_TRUE(log->catchingUp()) << "the first slice only";
    EXPECT_LT(log->entries().size(), count);
    Spy entries(log.get(), &NotebookLog::entriesChanged);
    log->poll(); // a poll during the load reads on, still silently
    drain(*log);
    EXPECT_EQ(log->entries().size(), count);
    // At least two entriesChanged signals, as each later slice adds entries.
    EXPECT_GE(entries.count(), 2);
    EXPECT_TRUE(f.arrivals.isEmpty());
    // offset() is the byte position reached: the whole file's size once caught up.
    EXPECT_EQ(log->offset(), quint64(size));

    appendRaw(f.home, noteLine("news"));
    log->poll();
    EXPECT_EQ(f.arrivals, QStringList { QStringLiteral("news") });
}

// What was in the file when the load began stays silent however many slices it takes; a note written meanwhile
// is news, also one whose line was unfinished when the load began.
TEST(NotebookLog, ANoteWrittenDuringALongLoadArrives)
{
    // Zero, one or two slices are processed before the rest of the split line and "mid" are
    // written.
    for (int slicesFirst : { 0, 1, 2 }) {
        SCOPED_TRACE(slicesFirst);
        Fixture f;
        const int count = writeLongNotebook(f.home, 3);
        const QByteArray split = noteLine("split");
        // Only the first 20 bytes of "split", an unfinished line at the end of the file when
        // loading starts.
        appendRaw(f.home, split.left(20));
        auto log = f.open();
        ASSERT_TRUE(log->catchingUp());
        for (int i = 0; i < slicesFirst; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(log->catchingUp());
        appendRaw(f.home, split.mid(20) + noteLine("mid"));
        log->poll();
        drain(*log);
        log->poll(); // the timer's next look
        EXPECT_EQ(f.arrivals, (QStringList { QStringLiteral("split"), QStringLiteral("mid") }));
        // The old notes plus "split" and "mid".
        EXPECT_EQ(log->entries().size(), count + 2);
    }
}

TEST(NotebookLog, ANotebookChangedOrGoneDuringALongLoad)
{
    {
        SCOPED_TRACE("truncated and rewritten between slices: only the new file is folded");
        Fixture f;
        writeLongNotebook(f.home, 3);
        auto log = f.open();
        ASSERT_TRUE(log->catchingUp());
        QFile file(f.home.mellowinHome() + u'/' + notebookPath());
        // Replaces the file with a much shorter one between slices.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(noteLine("fresh"));
        file.close();
        log->catchUp();
        drain(*log);
        EXPECT_EQ(noteIds(*log), QStringList { QStringLiteral("fresh") });
    }
    {
        SCOPED_TRACE("removed between slices: catching up ends, and the file is followed again once back");
        Fixture f;
        const int count = writeLongNotebook(f.home, 4);
        auto log = f.open();
        ASSERT_TRUE(log->catchingUp());
        ASSERT_TRUE(QFile::remove(f.home.mellowinHome() + u'/' + notebookPath()));
        log->catchUp(); // must return
        EXPECT_FALSE(log->catchingUp());
        // The slices read before the removal stay, and nothing arrives.
        EXPECT_LT(log->entries().size(), count);
        EXPECT_TRUE(f.arrivals.isEmpty());
        appendRaw(f.home, noteLine("back"));
        log->poll();
        drain(*log);
        // Only "back" remains: the entries read before the removal are gone once the file returns.
        EXPECT_EQ(noteIds(*log), QStringList { QStringLiteral("back") });
    }
}

TEST(NotebookLog, DelayedCheckDoesNothingOnceTheLogIsGone)
{
    Fixture f;
    auto log = f.open();
    appendRaw(f.home,
        R"({"type":"status","at":1,"text":"x"})"
        "\n" + noteLine("a", 2));
    log->poll();
    // One delayed check is queued, for the status.
    ASSERT_EQ(f.delayed.size(), 1u);
    log.reset();
    f.runDelayed(); // must not touch the freed log
}

TEST(NotebookLog, LineSplitOverTwoAppendsIsAppliedOnce)
{
    Fixture f;
    auto log = f.open();
    const QByteArray line = noteLine("split");
    appendRaw(f.home, line.left(10));
    log->poll();
    EXPECT_TRUE(log->entries().isEmpty());
    // partialSize counts the 10 bytes held until a newline ends the line.
    EXPECT_EQ(log->partialSize(), 10);
    appendRaw(f.home, line.mid(10));
    log->poll();
    // The line is applied once, though the second poll reads no new data.
    log->poll();
    EXPECT_EQ(noteIds(*log), QStringList { QStringLiteral("split") });
    EXPECT_EQ(f.arrivals, QStringList { QStringLiteral("split") });
    EXPECT_EQ(log->partialSize(), 0);
}

TEST(NotebookLog, MalformedLinesAreSkipped)
{
    Fixture f;
    // An unterminated object, an array, a number and an empty line are each skipped; the next good
    // line still parses.
    appendRaw(f.home, "{\"type\":\"note\",\"id\":\"x\"\n[1,2]\n42\n\n" + noteLine("ok"));
    auto log = f.open();
    EXPECT_EQ(noteIds(*log), QStringList { QStringLiteral("ok") });
}

TEST(NotebookLog, OverlongUnfinishedLineIsDroppedAndReadingGoesOn)
{
    Fixture f;
    auto log = f.open();
    // The unfinished line is longer than maxPartialLine, so the log drops what it held.
    appendRaw(f.home, "{\"type\":\"note\",\"body\":\"" + QByteArray(NotebookLog::maxPartialLine + 10, 'x'));
    log->poll();
    drain(*log);
    EXPECT_EQ(log->partialSize(), 0);
    // The tail of the dropped line does not parse on its own and is skipped; "after" is read.
    appendRaw(f.home, "\"}\n" + noteLine("after"));
    log->poll();
    EXPECT_EQ(noteIds(*log), QStringList { QStringLiteral("after") });
}

TEST(NotebookLog, ShrunkFileIsReadAgainAsNews)
{
    Fixture f;
    appendRaw(f.home,
        R"({"type":"call","title":"Before"})"
        "\n" + noteLine("a")
            + noteLine("b") + noteLine("c"));
    auto log = f.open();
    ASSERT_TRUE(f.arrivals.isEmpty());
    Spy entriesSpy(log.get(), &NotebookLog::entriesChanged);
    Spy titleSpy(log.get(), &NotebookLog::titleChanged);
    QFile file(f.home.mellowinHome() + u'/' + notebookPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The rewritten file is shorter than before, so the log reads it again from the start.
    file.write(R"({"type":"topic","title":"Intro"})"
               "\n"
        + noteLine("a") + noteLine("new"));
    file.close();
    log->poll();
    EXPECT_EQ(noteIds(*log), (QStringList { QStringLiteral("a"), QStringLiteral("new") }));
    EXPECT_FALSE(log->title()) << "nothing of the old file survives";
    // Every line of the new file is news, "a" included, though a note with that id was there
    // before.
    EXPECT_EQ(f.arrivals, (QStringList { QStringLiteral("topic"), QStringLiteral("a"), QStringLiteral("new") }));
    // One entriesChanged and one titleChanged for the whole reread.
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_EQ(titleSpy.count(), 1);
    log->poll();
    EXPECT_EQ(f.arrivals.size(), 3) << "read once";
}

TEST(NotebookLog, ReplacedFileOfEqualSizeIsNoticed)
{
    Fixture f;
    appendRaw(f.home, noteLine("a") + noteLine("b"));
    auto log = f.open();
    const QString path = f.home.mellowinHome() + u'/' + notebookPath();
    QFile other(path + QStringLiteral(".new"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // "z" and "b" have the same length, so a check on size alone would find nothing new.
    other.write(noteLine("a") + noteLine("z")); // same length as before
    other.close();
    // Removing and then renaming puts a different file at the path the log follows.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".new"), path));
    log->poll();
    EXPECT_EQ(noteIds(*log), (QStringList { QStringLiteral("a"), QStringLiteral("z") }));
    EXPECT_EQ(f.arrivals, (QStringList { QStringLiteral("a"), QStringLiteral("z") }));
}

TEST(NotebookLog, ChangingCallStartsOverButKeepsThePin)
{
    Fixture f;
    appendRaw(f.home,
        R"({"type":"call","title":"First"})"
        "\n" + noteLine("a")
            + R"({"type":"pin","note":"a"})" + "\n");
    auto log = f.open();
    EXPECT_EQ(log->title(), QStringLiteral("First"));
    // The pin comes from the pin record in the notebook.
    EXPECT_EQ(log->pinnedID(), QStringLiteral("a"));

    Spy callSpy(log.get(), &NotebookLog::callChanged);
    Spy titleSpy(log.get(), &NotebookLog::titleChanged);
    appendRaw(f.home, noteLine("b"), QStringLiteral("second"));
    // The new call has its own notebook, holding note "b".
    f.home.write(QStringLiteral("calls/current"), "second\n");
    log->poll();
    EXPECT_EQ(log->call(), QStringLiteral("second"));
    EXPECT_FALSE(log->title());
    EXPECT_EQ(noteIds(*log), QStringList { QStringLiteral("b") });
    // The pin is kept, though "a" is not in the new call.
    EXPECT_EQ(log->pinnedID(), QStringLiteral("a"));
    // The new call's notebook loads silently.
    EXPECT_TRUE(f.arrivals.isEmpty());
    EXPECT_EQ(callSpy.count(), 1);
    EXPECT_EQ(titleSpy.count(), 1);
}

TEST(NotebookLog, QuietPollNotifiesNobody)
{
    Fixture f;
    appendRaw(f.home, noteLine("a"));
    auto log = f.open();
    Spy entries(log.get(), &NotebookLog::entriesChanged);
    Spy call(log.get(), &NotebookLog::callChanged);
    for (int i = 0; i < 3; ++i)
        log->poll();
    EXPECT_EQ(entries.count(), 0);
    EXPECT_EQ(call.count(), 0);
    appendRaw(f.home, noteLine("b"));
    log->poll();
    // One signal for the one new line.
    EXPECT_EQ(entries.count(), 1);
}

TEST(NotebookLog, AppendWithoutACallWritesNothing)
{
    Fixture f(false);
    auto log = f.open();
    // With no pointer file, append fails and creates no folders.
    EXPECT_FALSE(log->append(QJsonObject { { QStringLiteral("type"), QStringLiteral("status") },
                                 { QStringLiteral("text"), QStringLiteral("x") } },
        1.0));
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + QStringLiteral("/calls")));
}

TEST(NotebookLog, AppendWritesOneSortedLineInWholeMillisecondsAndAppliesIt)
{
    Fixture f;
    auto log = f.open();
    ASSERT_FALSE(QFileInfo::exists(f.home.mellowinHome() + QStringLiteral("/calls/") + kCall));
    ASSERT_TRUE(log->append(QJsonObject { { QStringLiteral("type"), QStringLiteral("status") },
                                { QStringLiteral("text"), QStringLiteral("hello") } },
        1767323045.6789));
    // Keys come out sorted, and at becomes whole milliseconds with the rest dropped:
    // 1767323045.6789 s gives 1767323045678.
    EXPECT_EQ(f.home.read(notebookPath()),
        QByteArray(R"({"at":1767323045678,"text":"hello","type":"status"})"
                   "\n"));
    ASSERT_TRUE(log->status());
    EXPECT_EQ(log->status()->text, QStringLiteral("hello"));
    // Votes and their reasons are for the user alone.
    const QString notebook = f.home.mellowinHome() + u'/' + notebookPath();
    // The mask keeps Qt's owner, group and other permission bits and leaves out the user bits,
    // which repeat the owner's here.
    EXPECT_EQ(int(QFileInfo(notebook).permissions()) & 0x7077, 0x6000); // 0600
    EXPECT_EQ(int(QFileInfo(QFileInfo(notebook).path()).permissions()) & 0x7077, 0x7000); // 0700

    appendRaw(f.home, noteLine("a", 2000));
    log->poll();
    const PadNote a = *log->note(QStringLiteral("a"));
    // Times are in seconds: 10.0 is written as 10000.
    log->vote(a, false, QStringLiteral("wrong"), QStringLiteral("thumb"), 10.0);
    log->vote(a, std::nullopt, QString(), QStringLiteral("thumb"), 11.0);
    log->shared(a, std::nullopt, 12.0);
    log->shared(a, QStringLiteral("not on a call"), 13.0);
    const QList<QByteArray> lines = f.home.read(notebookPath()).split('\n');
    // The status, note "a", two votes, two shares, and the empty piece after the last newline.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[2], R"({"at":10000,"note":"a","reason":"wrong","source":"thumb","type":"vote","vote":"down"})");
    // Clearing a vote writes "none" and no reason.
    EXPECT_EQ(lines[3], R"({"at":11000,"note":"a","source":"thumb","type":"vote","vote":"none"})");
    EXPECT_EQ(lines[4], R"({"at":12000,"note":"a","state":"posted","type":"share"})");
    EXPECT_EQ(lines[5], R"({"at":13000,"note":"a","state":"failed","text":"not on a call","type":"share"})");
    EXPECT_EQ(log->note(QStringLiteral("a"))->share, PadShare::makeFailed(QStringLiteral("not on a call")));
    // The later "none" vote leaves the note unvoted.
    EXPECT_FALSE(log->note(QStringLiteral("a"))->vote);
}

TEST(NotebookLog, RecordListsEachSharedAppOnce)
{
    Fixture f;
    auto log = f.open();
    // This first record writes nothing, not even the file.
    log->record(SharedApp { QStringLiteral("app.quarn.mellowin"), QStringLiteral("Mellowin"), 1, 5.0 });
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + u'/' + notebookPath()));
    log->record(SharedApp { QStringLiteral("com.figma"), QStringLiteral("Figma"), 2, 6.5 });
    // The second record is written, at 6500 ms. This third one, with the same capture number 2, is
    // left out, and apps() holds only the second.
    log->record(SharedApp { QStringLiteral("com.other"), QStringLiteral("Other"), 2, 7.0 });
    EXPECT_EQ(f.home.read(notebookPath()),
        QByteArray(R"({"app":"com.figma","at":6500,"capture":2,"name":"Figma","type":"app"})"
                   "\n"));
    EXPECT_EQ(log->apps(), (QList<SharedApp> { { QStringLiteral("com.figma"), QStringLiteral("Figma"), 2, 6.5 } }));
}

TEST(NotebookLog, HeardVotesRecentUnvotedNotesThatWereReadOut)
{
    Fixture f;
    const char *title = "Budget review moved to Thursday";
    QByteArray lines;
    lines += noteLine("old", 0, title); // 1000 s before now
    for (int i = 0; i < 12; ++i) // pushes "early" out of the last 12
        lines += noteLine(i == 0 ? "early" : QByteArray("n" + QByteArray::number(i)).constData(), 900000,
            i == 0 ? title : "Something else entirely here");
    lines += noteLine("thumbed", 900000, title);
    lines += R"({"type":"vote","note":"thumbed","vote":"down","source":"thumb"})"
             "\n";
    lines += noteLine("fresh", 900000, title);
    lines += noteLine("stale", 399000, title); // 601 s before now
    appendRaw(f.home, lines);
    auto log = f.open();
    // Now is 1000 s. "fresh" at 900 s is 100 s old and matches, while "stale" at 601 s old is
    // refused. "early" is outside the last 12 notes, "thumbed" keeps its thumbs-down, and the n
    // notes' titles do not match.
    log->heard(QStringLiteral("so the budget review moved to thursday right"), 1000.0);
    EXPECT_EQ(log->note(QStringLiteral("fresh"))->vote, true);
    EXPECT_EQ(log->note(QStringLiteral("fresh"))->voteSource, QStringLiteral("read_aloud"));
    EXPECT_FALSE(log->note(QStringLiteral("old"))->vote);
    EXPECT_FALSE(log->note(QStringLiteral("early"))->vote);
    EXPECT_FALSE(log->note(QStringLiteral("stale"))->vote);
    EXPECT_EQ(log->note(QStringLiteral("thumbed"))->vote, false);
    EXPECT_FALSE(log->note(QStringLiteral("n3"))->vote);
}

namespace {

// Runs `write` with the file size limit just past `size`: a write beyond it comes up short, as on a full disk.
template <typename Write> auto withFullDiskAt(qint64 size, Write write)
{
    struct rlimit old;
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored, so a write past the limit returns short instead of ending the process.
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Only the soft limit changes, so the old limits can be set back afterwards.
    tight.rlim_cur = rlim_t(size);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const auto result = write();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    return result;
}

} // namespace

TEST(NotebookLog, AWriteCutShortLeavesTheNotebookAsItWas)
{
    Fixture f;
    auto log = f.open();
    ASSERT_TRUE(log->append(QJsonObject { { QStringLiteral("type"), QStringLiteral("status") },
                                { QStringLiteral("text"), QStringLiteral("first") } },
        1.0));
    const QString path = f.home.mellowinHome() + u'/' + notebookPath();
    const QByteArray before = f.home.read(notebookPath());

    // Room for 8 more bytes, less than the new line, so the append is cut short.
    const bool written = withFullDiskAt(before.size() + 8, [&] {
        return log->append(QJsonObject { { QStringLiteral("type"), QStringLiteral("status") },
                               { QStringLiteral("text"), QStringLiteral("second") } },
            2.0);
    });
    EXPECT_FALSE(written);
    // Whatever part was written is taken back, leaving the file byte for byte as before.
    EXPECT_EQ(f.home.read(notebookPath()), before);
    EXPECT_EQ(log->status()->text, QStringLiteral("first"));

    // Once there is room again, the next note lands on a line of its own and becomes a card.
    appendRaw(f.home, noteLine("next", 3000));
    log->poll();
    EXPECT_EQ(f.arrivals, QStringList { QStringLiteral("next") });
    // The file grows by exactly the new line, so nothing of the failed write remains.
    EXPECT_EQ(QFileInfo(path).size(), before.size() + noteLine("next", 3000).size());
}

// Half a line left by a writer that did not take it back: the record written after it on the same line is read,
// while loading and while following.
TEST(NotebookLog, ANoteGluedAfterHalfALineStillArrives)
{
    Fixture f;
    const QByteArray half = R"({"type":"vote","note":"a","vote":"up","reason":"so {)";
    // The half vote line has no newline, so "glued" starts on the same line, and the "{" inside
    // its string must not hide the record after it.
    appendRaw(f.home, noteLine("a") + half + noteLine("glued") + noteLine("b"));
    auto log = f.open();
    EXPECT_EQ(noteIds(*log), (QStringList { QStringLiteral("a"), QStringLiteral("glued"), QStringLiteral("b") }));
    EXPECT_TRUE(f.arrivals.isEmpty());

    // The same half line again, this time while following.
    appendRaw(f.home, half);
    log->poll();
    appendRaw(f.home, noteLine("late", 2000) + noteLine("after", 2000));
    log->poll();
    EXPECT_EQ(f.arrivals, (QStringList { QStringLiteral("late"), QStringLiteral("after") }));
    EXPECT_FALSE(log->note(QStringLiteral("a"))->vote) << "the broken vote counts for nothing";
}
