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

using namespace Qt::StringLiterals;

namespace {

const QString kCall = u"0F8E3C1A-1111-4222-8333-944455556666"_s;

QString notebookPath(const QString &call = kCall)
{
    return u"calls/"_s + call + u"/notebook.jsonl"_s;
}

void appendRaw(const TempHome &home, const QByteArray &bytes, const QString &call = kCall)
{
    const QString path = home.mellowinHome() + u'/' + notebookPath(call);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray noteLine(const char *id, qint64 atMs = 1000, const char *title = nullptr)
{
    const QByteArray t = title ? QByteArray(title) : QByteArray("Note ") + id;
    return "{\"type\":\"note\",\"id\":\"" + QByteArray(id) + "\",\"title\":\"" + t
        + "\",\"at\":" + QByteArray::number(atMs) + "}\n";
}

// Counts a signal's emissions.
struct Spy
{
    template <typename Signal> Spy(NotebookLog *log, Signal signal)
    {
        QObject::connect(log, signal, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

// Lets the slices of a long read that wait in the event loop run.
void drain(NotebookLog &log)
{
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
        if (pointAtCall)
            home.write(u"calls/current"_s, kCall.toUtf8() + '\n');
    }

    std::unique_ptr<NotebookLog> open()
    {
        auto log = std::make_unique<NotebookLog>(home.mellowinHome());
        log->setScheduler([this](int delayMs, std::function<void()> task) {
            EXPECT_EQ(delayMs, 650);
            delayed.push_back(std::move(task));
        });
        QObject::connect(log.get(), &NotebookLog::arrived,
            [this](const std::optional<PadNote> &note) { arrivals.append(note ? note->id : u"topic"_s); });
        return log;
    }

    void runDelayed()
    {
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
    const Case cases[] = {
        { "abc-123\n", u"abc-123"_s },
        { "  debug \r\n\n", u"debug"_s },
        { "a/b", std::nullopt },
        { "", std::nullopt },
        { "\n", std::nullopt },
        { ".", std::nullopt },
        { "..\n", std::nullopt },
        { "has space", std::nullopt },
        { "-rf", u"-rf"_s }, // a folder name, never an argument
        { "\xff\xfe", std::nullopt },
        { QByteArray(5000, 'a'), std::nullopt },
    };
    for (const Case &c : cases) {
        TempHome home;
        home.write(u"calls/current"_s, c.content);
        NotebookLog log(home.mellowinHome());
        EXPECT_EQ(log.call(), c.call) << c.content.left(20).toStdString();
    }

    TempHome home;
    NotebookLog missing(home.mellowinHome());
    EXPECT_FALSE(missing.call());

    const QString fifo = home.mellowinHome() + u"/calls/current"_s;
    QDir().mkpath(home.mellowinHome() + u"/calls"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    NotebookLog blocked(home.mellowinHome());
    EXPECT_FALSE(blocked.call()) << "a FIFO is not read (and does not block)";
}

TEST(NotebookLog, PinnedCallWinsOverThePointer)
{
    Fixture f;
    appendRaw(f.home, noteLine("p"), u"pinned-call"_s);
    auto log = f.open();
    EXPECT_EQ(log->call(), kCall);
    log->setPinned(u"pinned-call"_s);
    log->poll();
    EXPECT_EQ(log->call(), u"pinned-call"_s);
    EXPECT_EQ(noteIds(*log), QStringList { u"p"_s });
    EXPECT_TRUE(f.arrivals.isEmpty());

    log->setPinned(u"../escape"_s);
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
    EXPECT_EQ(noteIds(*log), (QStringList { u"a"_s, u"b"_s }));
    EXPECT_TRUE(f.arrivals.isEmpty());
    EXPECT_FALSE(log->status()) << "an older status line is cleared at once on a silent load";
    EXPECT_TRUE(f.delayed.empty());

    appendRaw(f.home,
        R"({"type":"status","at":2000,"text":"looking"})"
        "\n" + noteLine("c", 3000)
            + R"({"type":"topic","title":"T","at":3000})" + "\n");
    log->poll();
    log->poll();
    EXPECT_EQ(f.arrivals, (QStringList { u"c"_s, u"topic"_s }));
    ASSERT_TRUE(log->status());
    EXPECT_EQ(f.delayed.size(), 2u);
    f.runDelayed();
    EXPECT_FALSE(log->status()) << "cleared 0.65 s after the note landed";

    // A line dated after the landing survives its delayed check.
    appendRaw(f.home, noteLine("d", 4000) + R"({"type":"status","at":5000,"text":"after"})" + "\n");
    log->poll();
    f.runDelayed();
    EXPECT_TRUE(log->status());
}

TEST(NotebookLog, ALongNotebookLoadsInSlicesSilentlyAndThenFollows)
{
    Fixture f;
    // Just over two slices of notes, the last one split across the slices' edges somewhere.
    QByteArray bytes;
    int count = 0;
    const QByteArray body(400, 'b');
    while (bytes.size() < 2 * NotebookLog::sliceBytes + 1000) {
        const QByteArray id = "n" + QByteArray::number(count++);
        bytes += R"({"type":"note","id":")" + id + R"(","title":"T","body":")" + body + R"(","at":1000})" + "\n";
    }
    appendRaw(f.home, bytes);
    auto log = f.open();
    EXPECT_TRUE(log->catchingUp()) << "the first slice only";
    EXPECT_LT(log->entries().size(), count);
    Spy entries(log.get(), &NotebookLog::entriesChanged);
    log->poll(); // a poll during the load reads on, still silently
    drain(*log);
    EXPECT_EQ(log->entries().size(), count);
    EXPECT_GE(entries.count(), 2);
    EXPECT_TRUE(f.arrivals.isEmpty());
    EXPECT_EQ(log->offset(), quint64(bytes.size()));

    appendRaw(f.home, noteLine("news"));
    log->poll();
    EXPECT_EQ(f.arrivals, QStringList { u"news"_s });
}

TEST(NotebookLog, DelayedCheckDoesNothingOnceTheLogIsGone)
{
    Fixture f;
    auto log = f.open();
    appendRaw(f.home,
        R"({"type":"status","at":1,"text":"x"})"
        "\n" + noteLine("a", 2));
    log->poll();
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
    EXPECT_EQ(log->partialSize(), 10);
    appendRaw(f.home, line.mid(10));
    log->poll();
    log->poll();
    EXPECT_EQ(noteIds(*log), QStringList { u"split"_s });
    EXPECT_EQ(f.arrivals, QStringList { u"split"_s });
    EXPECT_EQ(log->partialSize(), 0);
}

TEST(NotebookLog, MalformedLinesAreSkipped)
{
    Fixture f;
    appendRaw(f.home, "{\"type\":\"note\",\"id\":\"x\"\n[1,2]\n42\n\n" + noteLine("ok"));
    auto log = f.open();
    EXPECT_EQ(noteIds(*log), QStringList { u"ok"_s });
}

TEST(NotebookLog, OverlongUnfinishedLineIsDroppedAndReadingGoesOn)
{
    Fixture f;
    auto log = f.open();
    appendRaw(f.home, "{\"type\":\"note\",\"body\":\"" + QByteArray(NotebookLog::maxPartialLine + 10, 'x'));
    log->poll();
    drain(*log);
    EXPECT_EQ(log->partialSize(), 0);
    appendRaw(f.home, "\"}\n" + noteLine("after"));
    log->poll();
    EXPECT_EQ(noteIds(*log), QStringList { u"after"_s });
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
    file.write(R"({"type":"topic","title":"Intro"})"
               "\n"
        + noteLine("a") + noteLine("new"));
    file.close();
    log->poll();
    EXPECT_EQ(noteIds(*log), (QStringList { u"a"_s, u"new"_s }));
    EXPECT_FALSE(log->title()) << "nothing of the old file survives";
    EXPECT_EQ(f.arrivals, (QStringList { u"topic"_s, u"a"_s, u"new"_s }));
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
    QFile other(path + u".new"_s);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(noteLine("a") + noteLine("z")); // same length as before
    other.close();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + u".new"_s, path));
    log->poll();
    EXPECT_EQ(noteIds(*log), (QStringList { u"a"_s, u"z"_s }));
    EXPECT_EQ(f.arrivals, (QStringList { u"a"_s, u"z"_s }));
}

TEST(NotebookLog, ChangingCallStartsOverButKeepsThePin)
{
    Fixture f;
    appendRaw(f.home,
        R"({"type":"call","title":"First"})"
        "\n" + noteLine("a")
            + R"({"type":"pin","note":"a"})" + "\n");
    auto log = f.open();
    EXPECT_EQ(log->title(), u"First"_s);
    EXPECT_EQ(log->pinnedID(), u"a"_s);

    Spy callSpy(log.get(), &NotebookLog::callChanged);
    Spy titleSpy(log.get(), &NotebookLog::titleChanged);
    appendRaw(f.home, noteLine("b"), u"second"_s);
    f.home.write(u"calls/current"_s, "second\n");
    log->poll();
    EXPECT_EQ(log->call(), u"second"_s);
    EXPECT_FALSE(log->title());
    EXPECT_EQ(noteIds(*log), QStringList { u"b"_s });
    EXPECT_EQ(log->pinnedID(), u"a"_s);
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
    EXPECT_EQ(entries.count(), 1);
}

TEST(NotebookLog, AppendWithoutACallWritesNothing)
{
    Fixture f(false);
    auto log = f.open();
    EXPECT_FALSE(log->append(QJsonObject { { u"type"_s, u"status"_s }, { u"text"_s, u"x"_s } }, 1.0));
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + u"/calls"_s));
}

TEST(NotebookLog, AppendWritesOneSortedLineInWholeMillisecondsAndAppliesIt)
{
    Fixture f;
    auto log = f.open();
    ASSERT_FALSE(QFileInfo::exists(f.home.mellowinHome() + u"/calls/"_s + kCall));
    ASSERT_TRUE(log->append(QJsonObject { { u"type"_s, u"status"_s }, { u"text"_s, u"hello"_s } }, 1767323045.6789));
    EXPECT_EQ(f.home.read(notebookPath()),
        QByteArray(R"({"at":1767323045678,"text":"hello","type":"status"})"
                   "\n"));
    ASSERT_TRUE(log->status());
    EXPECT_EQ(log->status()->text, u"hello"_s);
    const QFileInfo info(f.home.mellowinHome() + u'/' + notebookPath());
    EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::WriteGroup), QFile::ReadOther);

    appendRaw(f.home, noteLine("a", 2000));
    log->poll();
    const PadNote a = *log->note(u"a"_s);
    log->vote(a, false, u"wrong"_s, u"thumb"_s, 10.0);
    log->vote(a, std::nullopt, QString(), u"thumb"_s, 11.0);
    log->shared(a, std::nullopt, 12.0);
    log->shared(a, u"not on a call"_s, 13.0);
    const QList<QByteArray> lines = f.home.read(notebookPath()).split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[2], R"({"at":10000,"note":"a","reason":"wrong","source":"thumb","type":"vote","vote":"down"})");
    EXPECT_EQ(lines[3], R"({"at":11000,"note":"a","source":"thumb","type":"vote","vote":"none"})");
    EXPECT_EQ(lines[4], R"({"at":12000,"note":"a","state":"posted","type":"share"})");
    EXPECT_EQ(lines[5], R"({"at":13000,"note":"a","state":"failed","text":"not on a call","type":"share"})");
    EXPECT_EQ(log->note(u"a"_s)->share, PadShare::makeFailed(u"not on a call"_s));
    EXPECT_FALSE(log->note(u"a"_s)->vote);
}

TEST(NotebookLog, RecordListsEachSharedAppOnce)
{
    Fixture f;
    auto log = f.open();
    log->record(SharedApp { u"app.quarn.mellowin"_s, u"Mellowin"_s, 1, 5.0 });
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + u'/' + notebookPath()));
    log->record(SharedApp { u"com.figma"_s, u"Figma"_s, 2, 6.5 });
    log->record(SharedApp { u"com.other"_s, u"Other"_s, 2, 7.0 });
    EXPECT_EQ(f.home.read(notebookPath()),
        QByteArray(R"({"app":"com.figma","at":6500,"capture":2,"name":"Figma","type":"app"})"
                   "\n"));
    EXPECT_EQ(log->apps(), (QList<SharedApp> { { u"com.figma"_s, u"Figma"_s, 2, 6.5 } }));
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
    log->heard(u"so the budget review moved to thursday right"_s, 1000.0);
    EXPECT_EQ(log->note(u"fresh"_s)->vote, true);
    EXPECT_EQ(log->note(u"fresh"_s)->voteSource, u"read_aloud"_s);
    EXPECT_FALSE(log->note(u"old"_s)->vote);
    EXPECT_FALSE(log->note(u"early"_s)->vote);
    EXPECT_FALSE(log->note(u"stale"_s)->vote);
    EXPECT_EQ(log->note(u"thumbed"_s)->vote, false);
    EXPECT_FALSE(log->note(u"n3"_s)->vote);
}

TEST(NotebookLog, ShortWriteIsAFailure)
{
    Fixture f;
    auto log = f.open();
    ASSERT_TRUE(log->append(QJsonObject { { u"type"_s, u"status"_s }, { u"text"_s, u"first"_s } }, 1.0));
    const qint64 size = QFileInfo(f.home.mellowinHome() + u'/' + notebookPath()).size();

    // A file size limit just past the current end makes the next write come up short.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = rlim_t(size + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool written = log->append(QJsonObject { { u"type"_s, u"status"_s }, { u"text"_s, u"second"_s } }, 2.0);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);

    EXPECT_FALSE(written);
    EXPECT_EQ(log->status()->text, u"first"_s);
}
