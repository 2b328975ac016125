/*
 * Tests CallTranscript, which runs a transcript script through a Runner, reads its JSON document
 * leniently and notifies on change, and TranscriptWindow, which owns a transcript and polls it
 * while its window is shown. The Runs helper records runs instead of starting them, so tests
 * finish each run by hand and pass the time to load(t) in seconds. Other tests use scriptRunner on
 * shell scripts written to a temp directory, or on a simulator binary. The rules checked: title
 * re-asked after a minute or when the known call changes, failed documents keeping earlier lines,
 * oversized output stopping the script, and window geometry kept in settings.
 */
#include "call/CallTranscript.h"
#include "call/TranscriptWindow.h"

#include "core/IsoTime.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A transcript whose script runs are recorded; the test finishes them when it likes.
struct Runs
{
    // One recorded run; `done` is cleared once the run is finished, which marks it as no longer in
    // flight.
    struct Run
    {
        QStringList arguments;
        std::function<void(const QByteArray &)> done;
    };
    std::vector<Run> runs;
    std::optional<QString> failure;

    CallTranscript::Runner runner()
    {
        return [this](const QStringList &arguments,
                   std::function<void(const QByteArray &)> done) -> std::optional<QString> {
            // A set failure stands for a script that cannot start: the run is not recorded and its
            // callback is never called.
            if (failure)
                return failure;
            runs.push_back({ arguments, std::move(done) });
            return std::nullopt;
        };
    }
    // Counts every run of a kind, finished or not; a title run is one whose arguments contain
    // --title.
    size_t count(bool title) const
    {
        return size_t(std::count_if(runs.begin(), runs.end(),
            [&](const Run &run) { return run.arguments.contains(QStringLiteral("--title")) == title; }));
    }
    // Finishes the oldest unfinished run of a kind.
    void finish(bool title, const QByteArray &output)
    {
        // Runs are kept in start order, so the first match with a callback is the oldest in
        // flight.
        for (Run &run : runs) {
            if (run.done && run.arguments.contains(QStringLiteral("--title")) == title) {
                // The callback may start new runs, and push_back can move the vector, so it is
                // taken out first and the loop returns without touching `run` again.
                auto done = std::move(run.done);
                run.done = nullptr;
                done(output);
                return;
            }
        }
        ADD_FAILURE() << "no run in flight";
    }
};

// A document naming call c1 with two lines, the second with a time-zone offset.
const QByteArray twoLines = R"({"call":"c1","lines":[
    {"time":"2025-01-31T14:03:07.250Z","user_id":42,"speaker":"Alpha One","text":"Hello there"},
    {"time":"2025-01-31T14:05:12.000+01:00","speaker":"Bravo Two","text":"Hi"}]})";

// A base time in seconds; every test loads at offsets from it.
constexpr double t0 = 1765000000.0;

using TestTools::waitFor;

// Each script is written into the test's own temp directory under the name the runner's "not
// found" message uses.
QString writeScript(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath(QStringLiteral("mellowin-transcript"));
    TestTools::writeFile(path, "#!/bin/sh\n" + body);
    return path;
}

} // namespace

TEST(CallTranscript, ReadsTheTranscriptDocument)
{
    struct Case
    {
        const char *name;
        QByteArray output;
        std::optional<QString> problem;
        int lines; // -1: the earlier lines are kept
        std::optional<QString> call;
    };
    // Every case first loads twoLines, so a case that keeps earlier lines shows 2. A non-string
    // error is ignored. A non-object element or a non-array lines field gives zero lines.
    // Unreadable output keeps the call and reports the empty-transcript problem.
    const std::vector<Case> cases = {
        { "empty object", "{}", std::nullopt, 0, std::nullopt },
        { "error keeps lines", R"({"error":"Not on a call.","lines":[]})", "Not on a call.", -1, "c1" },
        { "error not a string", R"({"error":3,"call":"c1","lines":[{"text":"x"}]})", std::nullopt, 1, "c1" },
        { "empty output", "", "The transcript came back empty.", -1, "c1" },
        { "array", "[]", "The transcript came back empty.", -1, "c1" },
        { "not JSON", "Traceback", "The transcript came back empty.", -1, "c1" },
        { "a string element", R"({"call":"c1","lines":[{"text":"a"},"b"]})", std::nullopt, 0, "c1" },
        { "lines not an array", R"({"call":"c1","lines":{"text":"a"}})", std::nullopt, 0, "c1" },
        { "another call", R"({"call":"c2","lines":[{"text":"a"}]})", std::nullopt, 1, "c2" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CallTranscript transcript;
        transcript.finish(twoLines);
        ASSERT_EQ(transcript.lines().size(), 2);
        transcript.finish(c.output);
        EXPECT_TRUE(transcript.loaded());
        EXPECT_FALSE(transcript.running());
        EXPECT_EQ(transcript.problem(), c.problem);
        EXPECT_EQ(transcript.lines().size(), c.lines < 0 ? 2 : c.lines);
        EXPECT_EQ(transcript.call(), c.call);
    }
}

TEST(CallTranscript, ReadsEachLineLeniently)
{
    CallTranscript transcript;
    // One field of each kind is malformed or unusual, to show that a bad field spoils only that
    // field.
    transcript.finish(R"({"lines":[
        {"time":"2025-01-31T14:03:07.250Z","user_id":42,"speaker":"Alpha One","text":"Hello"},
        {"time":"2025-01-31T14:03:07Z","user_id":"42","text":7},
        {"time":17,"user_id":42.5,"speaker":3},
        {"time":"2025-01-31T15:03:07.5+01:00","user_id":9007199254740993,"speaker":"","extra":true}]})");
    const QList<CallTranscriptLine> lines = transcript.lines();
    ASSERT_EQ(lines.size(), 4);
    const double at = *IsoTime::parseFractional(QStringLiteral("2025-01-31T14:03:07.250Z"));
    EXPECT_EQ(lines[0], (CallTranscriptLine { 0, at, 42, "Alpha One", "Hello" }));
    // No fraction: no time; digits in a string: no user id; no speaker: "?".
    EXPECT_EQ(lines[1], (CallTranscriptLine { 1, std::nullopt, std::nullopt, "?", "" }));
    EXPECT_EQ(lines[2], (CallTranscriptLine { 2, std::nullopt, std::nullopt, "?", "" }));
    // The fourth time, once its hour offset is removed, lies a quarter second after the first.
    EXPECT_EQ(lines[3].time, at + 0.25);
    // An id too large for a double to hold exactly must come through unchanged.
    EXPECT_EQ(lines[3].userId, 9007199254740993LL);
    EXPECT_EQ(lines[3].speaker, "");
}

TEST(CallTranscript, NotifiesOnlyOnChange)
{
    CallTranscript transcript;
    QSignalSpy lines(&transcript, &CallTranscript::linesChanged);
    QSignalSpy problem(&transcript, &CallTranscript::problemChanged);
    // The same document twice changes nothing the second time.
    transcript.finish(twoLines);
    transcript.finish(twoLines);
    EXPECT_EQ(lines.count(), 1);
    EXPECT_EQ(problem.count(), 0);
    // Two different bad outputs give the same problem text, so problemChanged fires once, and
    // neither touches the lines.
    transcript.finish("");
    transcript.finish("[]");
    EXPECT_EQ(problem.count(), 1);
    EXPECT_EQ(lines.count(), 1);
}

TEST(CallTranscript, TitleFollowsTheCall)
{
    Runs runs;
    CallTranscript transcript;
    transcript.setRunner(runs.runner());
    transcript.load(t0);
    runs.finish(true, R"({"title":"Weekly sync"})");
    EXPECT_EQ(transcript.title(), "Weekly sync");

    // The first document names a call where none was known: the title goes and is asked for again at once.
    runs.finish(false, twoLines);
    EXPECT_EQ(transcript.title(), std::nullopt);
    // Only 5 s since the last title ask, yet the title is asked again because the known call
    // changed.
    transcript.load(t0 + 5);
    EXPECT_EQ(runs.count(true), 2u);
    runs.finish(true, R"({"title":"Weekly sync"})");
    runs.finish(false, twoLines);

    // Unusable title documents change nothing.
    for (const QByteArray &output : { QByteArray(R"({"title":""})"), QByteArray(R"({"title":5})"),
             QByteArray("[\"x\"]"), QByteArray(), QByteArray(R"({"name":"x"})") }) {
        transcript.finishTitle(output);
        EXPECT_EQ(transcript.title(), "Weekly sync") << output.toStdString();
    }

    // The same call keeps its title and asks again only after a minute.
    transcript.load(t0 + 10);
    runs.finish(false, twoLines);
    EXPECT_EQ(transcript.title(), "Weekly sync");
    EXPECT_EQ(runs.count(true), 2u);

    // Another call: the title goes at once and is asked for at the next poll.
    transcript.load(t0 + 15);
    // This finishes the transcript run from the load at t0 + 15, the only one still in flight.
    runs.finish(false, R"({"call":"c2","lines":[]})");
    EXPECT_EQ(transcript.title(), std::nullopt);
    transcript.load(t0 + 20);
    // The third title run starts at the next load after the call changed, not at the change
    // itself.
    EXPECT_EQ(runs.count(true), 3u);
    runs.finish(true, R"({"title":"Retro"})");
    EXPECT_EQ(transcript.title(), "Retro");

    // A document without a call after one with a call also counts as a change.
    runs.finish(false, R"({"lines":[]})");
    EXPECT_EQ(transcript.call(), std::nullopt);
    EXPECT_EQ(transcript.title(), std::nullopt);
}

TEST(CallTranscript, PollScheduleUnderExplicitTimes)
{
    // Documents that name no call, so the title is asked for by the clock alone.
    const QByteArray noCall = R"({"lines":[{"speaker":"A","text":"x"}]})";
    Runs runs;
    CallTranscript transcript;
    transcript.setRunner(runs.runner());

    // The first load starts both runs, and titleAsked records the load time.
    transcript.load(t0); // the distant past is more than a minute ago: title and transcript
    EXPECT_EQ(runs.count(true), 1u);
    EXPECT_EQ(runs.count(false), 1u);
    EXPECT_TRUE(transcript.titleRunning());
    EXPECT_TRUE(transcript.running());
    EXPECT_EQ(transcript.titleAsked(), t0);

    // A kind already in flight is not started again.
    transcript.load(t0 + 5); // both in flight: nothing new
    EXPECT_EQ(runs.runs.size(), 2u);

    runs.finish(false, noCall);
    transcript.load(t0 + 10); // the title run is still in flight
    EXPECT_EQ(runs.count(true), 1u);
    EXPECT_EQ(runs.count(false), 2u);

    runs.finish(true, R"({"title":"T"})");
    runs.finish(false, noCall);
    // The minute is strict: exactly 60 s after the title ask starts no title run, and 60.5 s does.
    transcript.load(t0 + 60); // exactly a minute: not yet
    EXPECT_EQ(runs.count(true), 1u);
    EXPECT_EQ(runs.count(false), 3u);
    runs.finish(false, noCall);
    transcript.load(t0 + 60.5);
    EXPECT_EQ(runs.count(true), 2u);
    EXPECT_EQ(transcript.titleAsked(), t0 + 60.5);
}

TEST(CallTranscript, AScriptThatCannotStartIsTriedAgainAtTheNextPoll)
{
    Runs runs;
    runs.failure = QStringLiteral("mellowin-transcript not found");
    CallTranscript transcript;
    transcript.setRunner(runs.runner());
    // The failure message becomes the problem, and neither kind counts as running or loaded.
    transcript.load(t0);
    EXPECT_EQ(transcript.problem(), "mellowin-transcript not found");
    EXPECT_FALSE(transcript.running());
    EXPECT_FALSE(transcript.titleRunning());
    EXPECT_FALSE(transcript.loaded()); // nothing was read

    runs.failure.reset();
    transcript.load(t0 + 5); // the failed title ask still counts for the minute
    EXPECT_EQ(runs.count(false), 1u);
    EXPECT_EQ(runs.count(true), 0u);
    runs.finish(false, "{}");
    EXPECT_EQ(transcript.problem(), std::nullopt);
    // 61 s after the failed ask, a title run starts again; the successful document before it has
    // already cleared the problem.
    transcript.load(t0 + 61);
    EXPECT_EQ(runs.count(true), 1u);
}

TEST(CallTranscript, RunsTheScriptAndReadsItsWholeOutput)
{
    QTemporaryDir dir;
    // Several hundred kilobytes, more than a pipe holds, and the arguments echoed back as the title.
    const QString script = writeScript(dir,
        "if [ \"$1\" = --title ]; then printf '{\"title\":\"%s|%s\"}' \"$1\" \"$#\"; exit 3; fi\n"
        "printf '{\"call\":\"c1\",\"lines\":['\n"
        "i=0; while [ $i -lt 4000 ]; do printf '{\"speaker\":\"Alpha One\",\"text\":\"%0100d\"},' $i; i=$((i+1)); "
        "done\n"
        "printf '{\"speaker\":\"Bravo\",\"text\":\"end\"}]}'\n");
    CallTranscript transcript;
    transcript.setRunner(CallTranscript::scriptRunner(script));
    transcript.load(t0);
    // The first document names c1, where no call was known before.
    ASSERT_TRUE(waitFor([&] { return transcript.loaded() && !transcript.titleRunning(); }, 20000));
    EXPECT_EQ(transcript.problem(), std::nullopt);
    // The call became known, so the title is asked for again at the next poll.
    transcript.load(t0 + 5);
    ASSERT_TRUE(waitFor([&] { return !transcript.running() && !transcript.titleRunning(); }, 20000));
    ASSERT_EQ(transcript.lines().size(), 4001);
    EXPECT_EQ(transcript.lines().last().text, "end");
    // A failing exit status does not matter; the one argument arrives as one word.
    EXPECT_EQ(transcript.title(), "--title|1");
}

// A script that prints without end is stopped at the limit: the transcript says so and nothing is left running.
// The title run and the transcript run are both such scripts, each noting its own process in its own file.
TEST(CallTranscript, AScriptPrintingWithoutEndIsStoppedAndAProblem)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pid"));
    // Each run writes its shell's pid to "pid" followed by its first argument, so the title run
    // uses a separate file. exec keeps that pid for the endless printer.
    const QString script = writeScript(dir, "echo $$ > \"" + pids.toUtf8() + "$1\"\nexec yes\n");
    CallTranscript transcript;
    transcript.setRunner(CallTranscript::scriptRunner(script));
    transcript.load(t0);
    ASSERT_TRUE(waitFor([&] { return !transcript.running() && !transcript.titleRunning(); }, 20000));
    EXPECT_EQ(transcript.problem(), "The transcript was too long to show.");
    EXPECT_EQ(transcript.title(), std::nullopt);
    for (const QString &run : { pids, pids + QStringLiteral("--title") }) {
        SCOPED_TRACE(run.toStdString());
        QFile file(run);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        ASSERT_GT(pid, 0);
        // Each process must be gone once the limit is hit, not merely cut off from the transcript.
        EXPECT_FALSE(TestTools::processAlive(pid));
    }
}

TEST(CallTranscript, AMissingOrNotExecutableScriptIsAProblem)
{
    QTemporaryDir dir;
    // A missing file and a file written without execute permission must both give the same message
    // without calling `done`.
    for (const bool exists : { false, true }) {
        const QString path = dir.filePath(QStringLiteral("mellowin-transcript"));
        if (exists) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho {}\n");
        }
        const auto runner = CallTranscript::scriptRunner(path);
        bool called = false;
        EXPECT_EQ(runner({}, [&](const QByteArray &) { called = true; }), "mellowin-transcript not found");
        EXPECT_FALSE(called);
    }
}

// Points user settings at a temp directory and removes the saved window state before and after
// each test, so tests neither read nor leave real settings.
class TranscriptWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings().remove(QLatin1String(TranscriptWindow::autosaveName));
    }
    void TearDown() override
    {
        QSettings().remove(QLatin1String(TranscriptWindow::autosaveName));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    QTemporaryDir settingsDir;
};

TEST_F(TranscriptWindowTest, ShowTwiceMakesOneWindowAndOnePollTimer)
{
    Runs runs;
    TranscriptWindow owner;
    owner.transcript()->setRunner(runs.runner());
    EXPECT_EQ(owner.window(), nullptr);

    // The first show makes the window at a fixed size near the screen centre (within 40 px),
    // starts polling and runs the script at once.
    owner.show(false);
    QWidget *window = owner.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Call Transcript");
    EXPECT_EQ(window->minimumSize(), QSize(420, 420));
    EXPECT_EQ(window->size(), QSize(640, 720));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        EXPECT_LE((window->frameGeometry().center() - screen->availableGeometry().center()).manhattanLength(), 40);
    }
    EXPECT_TRUE(owner.transcript()->polling());
    EXPECT_FALSE(owner.transcript()->showsSummary());
    EXPECT_EQ(runs.count(false), 1u);

    runs.finish(false, twoLines);
    // The second show reuses the window, switches to the summary view and runs again at once.
    owner.show(true);
    EXPECT_EQ(owner.window(), window);
    EXPECT_TRUE(owner.transcript()->showsSummary());
    EXPECT_EQ(runs.count(false), 2u); // an immediate run on the second show

    // Closing stops polling; a run in flight still lands.
    owner.close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(owner.transcript()->polling());
    runs.finish(false, R"({"call":"c1","lines":[]})");
    EXPECT_TRUE(owner.transcript()->lines().isEmpty());

    owner.show(false);
    EXPECT_EQ(owner.window(), window);
    EXPECT_TRUE(owner.transcript()->polling());
    EXPECT_TRUE(window->isVisible());

    window->showMinimized();
    // Showing a minimised window restores it.
    owner.show(false);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

// Geometry is saved on close, and also when the owner is destroyed with the window still open.
TEST_F(TranscriptWindowTest, ReopensWhereItWasClosed)
{
    Runs runs;
    QRect where;
    {
        TranscriptWindow owner;
        owner.transcript()->setRunner(runs.runner());
        owner.show(false);
        owner.window()->setGeometry(QRect(QPoint(33, 44), QSize(500, 600)));
        where = owner.window()->geometry();
        owner.close();
    }
    {
        TranscriptWindow again;
        again.transcript()->setRunner(runs.runner());
        again.show(false);
        EXPECT_EQ(again.window()->geometry(), where);
        // Left open at the end of the run: saved as well.
        where.translate(10, 20);
        again.window()->setGeometry(where);
    }
    TranscriptWindow again;
    again.transcript()->setRunner(runs.runner());
    again.show(false);
    EXPECT_EQ(again.window()->geometry(), where);
}

TEST(CallTranscriptSim, ReadsTheSimulatedCallAndItsTitle)
{
    // Needs the simulator binary from the build; the environment variable keeps the simulator's
    // state in the temp home.
    ASSERT_TRUE(QFileInfo(TestPaths::simBinary()).isExecutable()) << "build quarn-sim first";
    TempHome home;
    const QString simDir = home.root() + QStringLiteral("/sim");
    ScopedEnv simEnv("QUARN_SIM_DIR", simDir.toUtf8());
    // Returns the exit code, or -1 when the process did not exit normally.
    auto sim = [](const QStringList &arguments) {
        QProcess process;
        process.start(TestPaths::simBinary(), arguments);
        process.waitForFinished(10000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    // Sets up a home, starts a titled call and adds two lines, the first with a user id.
    ASSERT_EQ(sim({ "init", "--home", home.mellowinHome() }), 0);
    const QString call = QStringLiteral("0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f");
    ASSERT_EQ(sim({ "call-start", "--id", call, "--title", "Weekly sync" }), 0);
    ASSERT_EQ(sim({ "say", "--speaker", "Ada Lovelace", "--text", "Budget is fine", "--user-id", "42" }), 0);
    ASSERT_EQ(sim({ "say", "--speaker", "Bo", "--text", "Agreed" }), 0);

    CallTranscript transcript; // the build's stand-in scripts
    // With no runner set, the transcript uses its default scripts, which read the simulator's
    // call.
    transcript.load(t0);
    ASSERT_TRUE(waitFor([&] { return !transcript.running() && !transcript.titleRunning(); }, 20000));
    EXPECT_EQ(transcript.problem(), std::nullopt);
    EXPECT_EQ(transcript.call(), call);
    ASSERT_EQ(transcript.lines().size(), 2);
    EXPECT_EQ(transcript.lines()[0].speaker, "Ada Lovelace");
    EXPECT_EQ(transcript.lines()[0].userId, 42);
    EXPECT_EQ(transcript.lines()[1].text, "Agreed");

    transcript.load(t0 + 5); // the call became known: the title is asked for again
    ASSERT_TRUE(waitFor([&] { return !transcript.running() && !transcript.titleRunning(); }, 20000));
    EXPECT_EQ(transcript.title(), "Weekly sync");
}
