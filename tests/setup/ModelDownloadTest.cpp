/*
 * Tests the model download in two layers. ModelDownloadOutput turns the tool's JSON-lines output
 * into progress updates and the last error. SetupChecks runs a shell script written as the host
 * tool, publishes waiting texts for the model row, and records success, failure or an unsupported
 * tool. It also starts a download by itself once after a check pass. The fixture points the
 * current host at a different process name, swaps in an executor that only counts passes, and
 * collects each distinct waiting text. TearDown clears the host and simulation overrides again.
 */
#include "setup/ModelDownloadOutput.h"
#include "setup/SetupChecks.h"

#include "core/QuarnHost.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Update = ModelDownloadOutput::Update;

TEST(ModelDownloadOutput, LinesProgressAndErrors)
{
    ModelDownloadOutput output;
    EXPECT_TRUE(output.feed(R"({"id":"p","progr)").isEmpty()); // half a line
    // Input is buffered until a newline, so the half line yields nothing and this rest completes
    // it into one nameless update of 0.5.
    EXPECT_EQ(output.feed("ess\":0.5}\n"), QList<Update>({ { 0.5, std::nullopt } }));
    // Only objects with an id and a numeric progress count. Non-JSON, the array and the id-less
    // object are skipped, and an empty name counts as none. Progress is clamped to 0..1, so 7
    // becomes 1.0, and -2 below becomes 0.0.
    EXPECT_EQ(output.feed(R"({"id":1,"progress":0.75,"name":"Parakeet Large"})"
                          "\nnot json\n[1]\n{\"progress\":0.9}\n{\"id\":2,\"name\":\"\",\"progress\":7}\n"),
        QList<Update>({ { 0.75, QString("Parakeet Large") }, { 1.0, std::nullopt } }));
    EXPECT_TRUE(output.sawProgress());
    // Error lines give no update, and the last error read is the one kept.
    EXPECT_TRUE(output.feed("{\"error\":\"disk full\",\"id\":3}\n{\"error\":\"later\"}\n").isEmpty());
    EXPECT_EQ(output.lastError(), "later");
    EXPECT_EQ(output.feed("{\"id\":4,\"progress\":-2}\n"), QList<Update>({ { 0.0, std::nullopt } }));
    EXPECT_TRUE(output.feed("{\"id\":5}").isEmpty()); // a last line without its newline is never read

    ModelDownloadOutput fresh;
    // An error line alone does not count as progress.
    EXPECT_TRUE(fresh.feed("{\"error\":\"x\"}\n").isEmpty());
    EXPECT_FALSE(fresh.sawProgress());
}

// The host tool is a script of the test's own; passes are counted, never run.
class ModelDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetupChecks::setSimulationForTesting(QString());
        QuarnHost host = *QuarnHost::byEnv("prod");
        host.processName = QStringLiteral("NoSuchHost");
        QuarnHost::setCurrentForTesting(host);
        checks.setExecutor([this](std::function<void()>) { ++passes; });
        // Only non-empty texts differing from the last recorded one are kept, so repeated signals
        // with the same text add nothing.
        QObject::connect(&checks, &SetupChecks::waitingChanged, [this] {
            const QString text = checks.waiting().value("model");
            if (!text.isEmpty() && (waitingTexts.isEmpty() || waitingTexts.last() != text))
                waitingTexts << text;
        });
    }
    void TearDown() override
    {
        QuarnHost::setCurrentForTesting(std::nullopt);
        SetupChecks::setSimulationForTesting(std::nullopt);
    }

    void tool(const QByteArray &body)
    {
        // Overwrites the script in the host's link directory under the tool's name; the body gets
        // no trailing newline added.
        ASSERT_TRUE(TestTools::writeFile(QuarnHost::linkDir() + "/quarn", "#!/bin/sh\n" + body));
    }
    bool finished()
    {
        // True once there is no download or the current one has stopped, giving up after the 10000
        // timeout.
        return TestTools::waitFor(
            [&] { return checks.modelDownload() ? !checks.modelDownload()->running : true; }, 10000);
    }

    TempHome home;
    SetupChecks checks;
    int passes = 0;
    QStringList waitingTexts;
};

TEST_F(ModelDownloadTest, ProgressThenSuccess)
{
    // The script exits 9 unless called with exactly these arguments, so a wrong command line shows
    // up as a failed download. The sleeps let each progress line reach the waiting text
    // separately.
    tool("[ \"$*\" = 'capture model download parakeet --wait --format json' ] || exit 9\n"
         "echo '{\"id\":\"d\",\"progress\":0.5}'; sleep 0.3\n"
         "echo '{\"id\":\"d\",\"progress\":0.75,\"name\":\"Parakeet Large\"}'; sleep 0.3\n");
    checks.startModelDownload();
    EXPECT_EQ(checks.waiting().value("model"), QStringLiteral("Downloading Parakeet…"));
    checks.startModelDownload(); // a second call while it runs does nothing
    ASSERT_TRUE(finished());
    // Progress appears as a whole percentage after the ellipsis, and the name reported by the tool
    // replaces the default one.
    EXPECT_EQ(waitingTexts,
        QStringList({ "Downloading Parakeet…", "Downloading Parakeet… 50%", "Downloading Parakeet Large… 75%" }));
    const SetupChecks::ModelDownload done = *checks.modelDownload();
    EXPECT_EQ(done.name, "Parakeet Large");
    EXPECT_FALSE(done.failure);
    EXPECT_TRUE(checks.waiting().isEmpty());
    // A single pass reached the executor despite the second start call.
    EXPECT_EQ(passes, 1);
}

TEST_F(ModelDownloadTest, FailuresAndTheOlderTool)
{
    const struct
    {
        const char *script;
        std::optional<QString> failure;
        bool unsupported;
    } cases[] = {
        { "echo boom >&2; echo '{\"error\":\"disk full\"}'; exit 1",
            QString("Couldn't download Parakeet: boom disk full"), false },
        { "exit 1", QString("Couldn't download Parakeet: Quarn stopped the download."), false },
        { "echo 'Error: Unknown Command \"model\"' >&2; exit 2", std::nullopt, true },
        { "echo '{\"id\":1,\"progress\":0.1}'; echo 'unknown flag: --wait' >&2; exit 2",
            QString("Couldn't download Parakeet: unknown flag: --wait"), false },
        { "echo '{\"error\":\"ignored\"}'", std::nullopt, false },
    };
    for (const auto &c : cases) {
        // A new SetupChecks per case keeps one case's download state out of the next, and its
        // executor drops every pass.
        SetupChecks fresh;
        fresh.setExecutor([](std::function<void()>) {});
        tool(c.script);
        fresh.startModelDownload();
        ASSERT_TRUE(
            TestTools::waitFor([&] { return fresh.modelDownload() ? !fresh.modelDownload()->running : true; }, 10000))
            << c.script;
        EXPECT_EQ(fresh.modelDownloadUnsupported(), c.unsupported) << c.script;
        EXPECT_EQ(fresh.modelDownload().has_value(), !c.unsupported) << c.script;
        if (fresh.modelDownload()) {
            EXPECT_EQ(fresh.modelDownload()->failure, c.failure) << c.script;
        }
        EXPECT_TRUE(fresh.waiting().isEmpty());
    }
}

TEST_F(ModelDownloadTest, StartsByItselfOnceAfterAPass)
{
    tool("exit 1");
    SetupRow cli { "cli", SetupRow::State::ok, {}, {}, {}, {}, true, {} };
    SetupRow model { "model", SetupRow::State::warn, {}, {}, {}, {}, false, {} };
    // This executor runs each pass at once on the calling thread, so the probe results above are
    // actually used.
    checks.setExecutor([](std::function<void()> task) { task(); });
    checks.setProber([&] { return QList<SetupRow> { cli, model }; });
    checks.run();
    // Lets events queued by the pass run before the download is looked at.
    QCoreApplication::processEvents();
    ASSERT_TRUE(checks.modelDownload());
    // While the download runs, the model row shows as checking.
    EXPECT_EQ(findRow(checks.rows(), "model")->state, SetupRow::State::checking);
    ASSERT_TRUE(TestTools::waitFor([&] { return !checks.modelDownload()->running && !checks.running(); }, 10000));
    // The failure shows as the row's detail after each pass; no second automatic start.
    EXPECT_EQ(findRow(checks.rows(), "model")->detail, "Couldn't download Parakeet: Quarn stopped the download.");
    // A later pass after the failure must leave the stopped download alone and not start another.
    checks.run();
    ASSERT_TRUE(TestTools::waitFor([&] { return !checks.running(); }));
    EXPECT_FALSE(checks.modelDownload()->running);
    // The fix starts a new one.
    checks.fix(
        SetupRow { "model", SetupRow::State::warn, {}, {}, SetupRow::Fix::run("Download", "model"), {}, false, {} },
        false);
    EXPECT_TRUE(checks.modelDownload()->running);
    ASSERT_TRUE(TestTools::waitFor([&] { return !checks.modelDownload()->running; }, 10000));
}

TEST_F(ModelDownloadTest, PretendedModelIsNeverDownloaded)
{
    // With the model simulated, no download starts, even though these rows would otherwise trigger
    // one.
    SetupChecks::setSimulationForTesting(QStringLiteral("model"));
    tool("exit 0");
    checks.setExecutor([](std::function<void()> task) { task(); });
    checks.setProber([] {
        return QList<SetupRow> { { "cli", SetupRow::State::ok, {}, {}, {}, {}, true, {} },
            { "model", SetupRow::State::warn, {}, {}, {}, {}, false, {} } };
    });
    checks.run();
    ASSERT_TRUE(TestTools::waitFor([&] { return !checks.running(); }));
    EXPECT_FALSE(checks.modelDownload());
}

} // namespace
