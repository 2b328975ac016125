/*
 * Checks Recap, which turns the lines spoken in a call into runs of an external summary script
 * while limiting how often runs start. The RecapPump fixture swaps the launcher for one that
 * records each run with its completion callback, so a test decides when a run ends and with what
 * output, and passes explicit times instead of a clock. From the traces, the first line starts a
 * run at once, lines within 15 s of the last start gather into one trailing run scheduled by
 * trailingAt and started by trailingDue, lines during a run mark the recap dirty, and a change of
 * call id drops the summary and any pending run. The last two tests use the real script launcher
 * against a missing file and against a script that never stops printing.
 */
#include "call/Recap.h"

#include "TestTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {
// Two distinct call ids; only the fact that they differ matters.
const QString callA = QStringLiteral("0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f");
const QString callB = QStringLiteral("a1b2c3d4-e5f6-4789-abcd-ef0123456789");

// A recap whose script runs are recorded; the test finishes them when it likes.
class RecapPump : public ::testing::Test
{
protected:
    // One recorded launch: what to summarise, over how many seconds, and the callback that hands
    // over the output and the finish time.
    struct Run
    {
        Recap::Source source;
        int seconds;
        std::function<void(const QByteArray &, double)> done;
    };

    void SetUp() override
    {
        // Returning a text refuses the launch with that text as the reason; returning nothing
        // accepts it, and only accepted launches are recorded.
        recap.setLauncher([this](const Recap::Source &source, int seconds,
                              std::function<void(const QByteArray &, double)> done) -> std::optional<QString> {
            if (failLaunch)
                return *failLaunch;
            // The callback is moved into the vector, and tests call runs[i].done later to end run
            // i.
            runs.push_back({ source, seconds, std::move(done) });
            return std::nullopt;
        });
    }

    // Built with 60, which each run is given as its seconds.
    Recap recap { 60 };
    std::vector<Run> runs;
    std::optional<QString> failLaunch;
    // Fixed base time in seconds; every time handed to the recap is an offset from it.
    const double t0 = 1765000000.0;
};
}

// Below 120 s the label is in seconds; from 120 on it is whole minutes rounded down, so 179 gives
// 2m and 180 gives 3m.
TEST(Recap, Labels)
{
    struct Case
    {
        int seconds;
        const char *label;
        const char *span;
    };
    for (const Case &c : std::vector<Case> { { 60, "60s", "60 seconds" }, { 119, "119s", "119 seconds" },
             { 120, "2m", "2 minutes" }, { 179, "2m", "2 minutes" }, { 180, "3m", "3 minutes" } }) {
        EXPECT_EQ(Recap::label(c.seconds), c.label);
        EXPECT_EQ(Recap::span(c.seconds), c.span);
    }
    // The member label formats the seconds the recap was built with.
    EXPECT_EQ(Recap(60).label(), "60s");
}

// A string error wins and drops any body; a non-string error is ignored; a missing or non-string
// body gives an empty body; anything that is not a JSON object gives the nothing-returned problem.
TEST(Recap, ParsesTheScriptOutput)
{
    struct Case
    {
        QByteArray output;
        std::optional<QString> body;
        std::optional<QString> problem;
    };
    const std::vector<Case> cases = {
        { R"({"body":"- **Ada:** hi"})", "- **Ada:** hi", std::nullopt },
        { R"({"body":"b","error":"The recap agent is busy."})", std::nullopt, "The recap agent is busy." },
        { R"({"error":3,"body":"b"})", "b", std::nullopt },
        { R"({})", "", std::nullopt },
        { R"({"body":7})", "", std::nullopt },
        { "", std::nullopt, "The recap returned nothing." },
        { "[1]", std::nullopt, "The recap returned nothing." },
        { "Sorry.", std::nullopt, "The recap returned nothing." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const Recap::Outcome outcome = Recap::parse(c.output);
        EXPECT_EQ(outcome.body, c.body);
        EXPECT_EQ(outcome.problem, c.problem);
    }
}

// dirty stays false because no line came after the run started, and current only turns true once a
// summary has arrived.
TEST_F(RecapPump, FirstLineStartsARunAtOnce)
{
    recap.spoke("prod", callA, t0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].source, (Recap::Source { "prod", callA }));
    EXPECT_EQ(runs[0].seconds, 60);
    EXPECT_TRUE(recap.running());
    EXPECT_FALSE(recap.dirty());
    EXPECT_FALSE(recap.current());

    // The summary's time is the one passed to done, not the start time.
    runs[0].done(R"({"body":"Ada said hi"})", t0 + 2);
    EXPECT_FALSE(recap.running());
    ASSERT_TRUE(recap.summary());
    EXPECT_EQ(recap.summary()->body, "Ada said hi");
    EXPECT_EQ(recap.summary()->at, t0 + 2);
    EXPECT_TRUE(recap.current());
    EXPECT_FALSE(recap.trailingAt());
}

TEST_F(RecapPump, LinesWithinTheSpacingMakeOneTrailingRun)
{
    recap.spoke("prod", callA, t0);
    runs[0].done(R"({"body":"one"})", t0 + 0.5);
    // Ten lines from t0+1 to t0+4.6 arrive after run one ended; none starts a run, and a single
    // trailing run is set for t0+15, 15 s after the first start.
    for (int i = 0; i < 10; ++i)
        recap.spoke("prod", callA, t0 + 1 + i * 0.4);
    EXPECT_EQ(runs.size(), 1u);
    ASSERT_TRUE(recap.trailingAt());
    EXPECT_DOUBLE_EQ(*recap.trailingAt(), t0 + 15);

    // Firing at the due time starts run two and clears the schedule.
    recap.trailingDue(t0 + 15);
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_FALSE(recap.trailingAt());
    runs[1].done(R"({"body":"two"})", t0 + 16);
    EXPECT_EQ(runs.size(), 2u); // nothing new was said
    EXPECT_EQ(recap.summary()->body, "two");
}

TEST_F(RecapPump, LinesDuringARunWaitForItsEnd)
{
    // Lines arriving while run one is in flight set dirty but schedule nothing, since the end of
    // the run decides what comes next.
    recap.spoke("prod", callA, t0);
    recap.spoke("prod", callA, t0 + 1);
    recap.spoke("prod", callA, t0 + 2);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(recap.trailingAt());
    EXPECT_TRUE(recap.dirty());

    // Ends within the spacing: the next run waits for 15 s after the first start.
    runs[0].done(R"({"body":"one"})", t0 + 5);
    EXPECT_EQ(runs.size(), 1u);
    ASSERT_TRUE(recap.trailingAt());
    EXPECT_DOUBLE_EQ(*recap.trailingAt(), t0 + 15);
    recap.trailingDue(t0 + 15);
    ASSERT_EQ(runs.size(), 2u);

    // Ends after the spacing: the next run starts at once.
    recap.spoke("prod", callA, t0 + 16);
    // Run two started at t0+15 and ends at t0+40, 25 s later and past the 15 s spacing, so the
    // line from t0+16 starts run three straight away.
    runs[1].done(R"({"body":"two"})", t0 + 40);
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(RecapPump, OpeningWithoutSummaryRunsAtOnce)
{
    // opened asks for a summary when the page is shown, but with no call known there is nothing to
    // launch.
    recap.opened(t0);
    EXPECT_TRUE(runs.empty()); // no call known yet

    recap.spoke("prod", callA, t0);
    // Output that is not a JSON object becomes the problem and leaves no summary.
    runs[0].done("nonsense", t0 + 1);
    EXPECT_EQ(recap.problem(), "The recap returned nothing.");
    recap.opened(t0 + 2); // within the spacing, but nothing to show yet
    EXPECT_EQ(runs.size(), 2u);
    runs[1].done(R"({"body":"ok"})", t0 + 3);
    // A good result clears the earlier problem.
    EXPECT_FALSE(recap.problem());

    recap.opened(t0 + 4); // a summary exists and nothing new was said
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(RecapPump, AResultForAnEarlierCallIsDiscarded)
{
    recap.spoke("prod", callA, t0);
    // The source moves to the new call while run one keeps going.
    recap.spoke("prod", callB, t0 + 1); // another call: the run for A goes on, its result does not count
    EXPECT_EQ(recap.source(), (Recap::Source { "prod", callB }));
    EXPECT_EQ(runs.size(), 1u);
    // A's output arrives after the source changed, so neither a summary nor a problem is set.
    runs[0].done(R"({"body":"about A"})", t0 + 2);
    EXPECT_FALSE(recap.summary());
    EXPECT_FALSE(recap.problem());
    // B's line is still waiting for its run, subject to the spacing.
    ASSERT_TRUE(recap.trailingAt());
    // Fired at exactly its own scheduled time.
    recap.trailingDue(*recap.trailingAt());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].source.call, callB);

    // Changing to no call clears the source, and run two's late error is then ignored too.
    recap.callChanged("prod", std::nullopt);
    runs[1].done(R"({"error":"late"})", t0 + 20);
    EXPECT_FALSE(recap.problem());
    EXPECT_FALSE(recap.source());
}

// In these steps only a different call id clears the summary, the dirty flag and the pending run.
TEST_F(RecapPump, ChangeOfCallClearsAndCancels)
{
    recap.spoke("prod", callA, t0);
    runs[0].done(R"({"body":"A"})", t0 + 1);
    recap.spoke("prod", callA, t0 + 2);
    ASSERT_TRUE(recap.trailingAt());

    recap.callChanged("staging", callA); // same call id, other env: nothing
    EXPECT_TRUE(recap.trailingAt());
    EXPECT_TRUE(recap.summary());

    recap.callChanged("prod", callB);
    EXPECT_FALSE(recap.trailingAt());
    EXPECT_FALSE(recap.summary());
    EXPECT_FALSE(recap.dirty());
    recap.trailingDue(t0 + 15); // a timer that fired anyway starts nothing
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(RecapPump, ALaunchFailureBecomesTheProblem)
{
    failLaunch = QStringLiteral("mellowin-recap not found");
    // A refused launch leaves no run in progress and nothing scheduled, and its text becomes the
    // problem as given.
    recap.spoke("prod", callA, t0);
    EXPECT_FALSE(recap.running());
    EXPECT_EQ(recap.problem(), "mellowin-recap not found");
    EXPECT_FALSE(recap.trailingAt());
}

TEST(RecapScript, MissingScriptIsAProblem)
{
    Recap recap(60);
    // scriptLauncher is given a path that does not exist; the refusal text names the script.
    recap.setLauncher(Recap::scriptLauncher(QStringLiteral("/nonexistent/mellowin-recap")));
    recap.spoke("prod", callA, 1765000000.0);
    EXPECT_EQ(recap.problem(), "mellowin-recap not found");
    EXPECT_FALSE(recap.running());
}

TEST(RecapScript, AScriptPrintingWithoutEndIsStoppedAndAProblem)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString script = dir.filePath(QStringLiteral("mellowin-recap"));
    // The script writes its own pid, then exec replaces the shell with yes in the same process, so
    // the recorded pid is the endless writer itself.
    ASSERT_TRUE(TestTools::writeFile(script, "#!/bin/sh\necho $$ > \"" + pidFile.toUtf8() + "\"\nexec yes\n"));
    Recap recap(60);
    recap.setLauncher(Recap::scriptLauncher(script));
    recap.spoke("prod", callA, 1765000000.0);
    EXPECT_TRUE(recap.running());
    // waitFor bounds the wait; the recap must end the run on its own once the output grows too
    // large.
    ASSERT_TRUE(TestTools::waitFor([&] { return !recap.running(); }));
    EXPECT_EQ(recap.problem(), "The recap printed far too much and was stopped.");
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    // The process is gone, so the run was stopped, not merely abandoned.
    EXPECT_FALSE(TestTools::processAlive(pid));
}
