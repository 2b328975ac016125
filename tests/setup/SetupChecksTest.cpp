/*
 * Tests SetupChecks, which keeps a list of setup rows, runs probe passes and row fixes as
 * background tasks, and folds their results back on the main thread. The fixture swaps in an
 * executor that only queues, a prober that returns the probed list, and a fix runner that records
 * ids and returns chosen errors, so each test decides when every task runs and can check the state
 * in between. The rules checked: a second run during a pass is dropped, a row being fixed stays
 * checking, a fix that ends starts a new pass, an error stays on its row until that row is fixed
 * again, and simulation ticks rows off without running anything.
 */
#include "setup/SetupChecks.h"

#include "core/ClaudeTrust.h"
#include "core/MellowinConfig.h"

#include "SetupRows.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <deque>

namespace {

using State = SetupRow::State;
using Fix = SetupRow::Fix;

// Background work waits here until the test lets it run, so a pass or a fix can be "under way".
struct HeldExecutor
{
    // Tasks are queued in the order they were submitted, and runNext runs the oldest one.
    std::deque<std::function<void()>> tasks;
    void runNext()
    {
        // Calling runNext with nothing queued fails the test, so each call in a test stands for a
        // task that has to exist.
        ASSERT_FALSE(tasks.empty());
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
        QCoreApplication::processEvents(); // the result's hop to the main thread
    }
};

class SetupChecksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty setting turns simulation off, as SettingParsing shows; TearDown's nullopt
        // removes the override.
        SetupChecks::setSimulationForTesting(QString());
        checks.setExecutor([this](std::function<void()> task) { executor.tasks.push_back(std::move(task)); });
        // Each pass is counted and returns whatever probed holds at the moment the task runs, so a
        // test can change probed after a pass is queued but before it runs.
        checks.setProber([this] {
            ++passes;
            return probed;
        });
        // The runner records the id it was given and returns that id's error, if one is set, as
        // the failure.
        checks.setFixRunner([this](const QString &id) -> std::optional<QString> {
            fixes << id;
            if (fixErrors.contains(id))
                return fixErrors.value(id);
            return std::nullopt;
        });
    }
    void TearDown() override { SetupChecks::setSimulationForTesting(std::nullopt); }

    TempHome home;
    SetupChecks checks;
    HeldExecutor executor;
    // Default probe result: cli is missing and required, with an Allow button that runs auth;
    // claude is required and ok; project warns.
    QList<SetupRow> probed { row("cli", State::missing, true, Fix::run("Allow", "auth")), row("voice", State::ok),
        row("model", State::ok), row("claude", State::ok, true), row("project", State::warn) };
    int passes = 0;
    QStringList fixes;
    QMap<QString, QString> fixErrors;
};

TEST_F(SetupChecksTest, FirstRunShowsTheSkeletonAtOnceAndDropsASecondRun)
{
    // Before any run there are no rows at all.
    EXPECT_TRUE(checks.rows().isEmpty());
    checks.run();
    EXPECT_TRUE(checks.running());
    ASSERT_EQ(checks.rows(), SetupChecks::skeleton());
    QStringList ids;
    for (const SetupRow &r : checks.rows()) {
        ids << r.id;
        EXPECT_EQ(r.state, State::checking);
    }
    EXPECT_EQ(ids, QStringList({ "cli", "voice", "model", "claude", "project" }));
    // Rows still checking do not count as missing.
    EXPECT_EQ(checks.missingRequired(), 0);

    checks.run(); // during the pass: dropped, not queued
    // Only the first pass was queued.
    EXPECT_EQ(executor.tasks.size(), 1u);
    executor.runNext();
    EXPECT_FALSE(checks.running());
    EXPECT_TRUE(checks.lastRun().has_value());
    EXPECT_EQ(checks.rows(), probed);
    // In probed, only the cli row is both required and missing.
    EXPECT_EQ(checks.missingRequired(), 1);
    EXPECT_TRUE(executor.tasks.empty());
    EXPECT_EQ(passes, 1);
}

TEST_F(SetupChecksTest, PassLandingDuringTheAuthorisationKeepsTheRowChecking)
{
    checks.run();
    executor.runNext();
    int broughtToFront = 0;
    QObject::connect(&checks, &SetupChecks::bringToFront, [&] { ++broughtToFront; });

    // Fixing cli starts its auth action, sets the waiting text and holds the row at checking.
    checks.fix(checks.rows().at(0), false);
    EXPECT_TRUE(checks.fixing().contains("auth"));
    EXPECT_EQ(checks.waiting().value("cli"), QStringLiteral("Waiting for you to click Allow in Quarn's alert…"));
    EXPECT_EQ(checks.rows().at(0).state, State::checking);

    checks.run(); // a pass (the window became key) lands while the fix waits on the host
    executor.runNext();
    ASSERT_EQ(executor.tasks.size(), 1u); // the fix
    // The pass found cli missing, but the row stays checking while its fix is under way; the other
    // rows take their probed states.
    EXPECT_EQ(checks.rows().at(0).state, State::checking);
    EXPECT_EQ(checks.rows().at(1).state, State::ok);

    // The host has answered, so the next pass finds cli ok.
    probed[0] = row("cli", State::ok, true);
    executor.runNext(); // the fix ends: waiting text gone, a pass starts
    EXPECT_TRUE(checks.waiting().isEmpty());
    EXPECT_TRUE(checks.fixing().isEmpty());
    // The end of the fix emits bringToFront exactly once.
    EXPECT_EQ(broughtToFront, 1);
    EXPECT_TRUE(checks.running());
    executor.runNext();
    EXPECT_EQ(checks.rows().at(0).state, State::ok);
}

TEST_F(SetupChecksTest, DoublePressIsOneFix)
{
    checks.run();
    executor.runNext();
    checks.fix(checks.rows().at(0), false);
    // The second press finds auth already in fixing and queues nothing more.
    checks.fix(checks.rows().at(0), false);
    EXPECT_EQ(executor.tasks.size(), 1u);
    executor.runNext();
    EXPECT_EQ(fixes, QStringList({ "auth" }));
}

TEST_F(SetupChecksTest, InstallErrorStaysOnItsRowUntilItsNextFix)
{
    const QString error = QStringLiteral("Couldn't install the CLI: Permission denied");
    fixErrors.insert("installCLI", error);
    // The cli row now offers Install, whose run fails with the error set above.
    probed[0] = row("cli", State::missing, true, Fix::run("Install", "installCLI"));
    probed[0].detail = QStringLiteral("No `quarn` command on this computer.");
    checks.run();
    executor.runNext();

    checks.fix(checks.rows().at(0), false);
    // The install action gets a longer waiting text: install first, then wait on the host.
    EXPECT_EQ(checks.waiting().value("cli"),
        QStringLiteral("Installing, then waiting for you to click Allow in Quarn's alert…"));
    executor.runNext(); // the fix fails; a pass starts
    EXPECT_EQ(checks.rows().at(0).error, error);
    executor.runNext(); // the pass replaces the rows, the error stays beside what the probe found
    EXPECT_EQ(checks.rows().at(0).state, State::missing);
    EXPECT_EQ(checks.rows().at(0).error, error);
    EXPECT_EQ(checks.rows().at(0).detail, probed[0].detail);
    // Later passes keep the error as well; only the next fix of this row clears it.
    checks.run();
    executor.runNext();
    EXPECT_EQ(checks.rows().at(0).error, error);

    fixErrors.clear();
    checks.fix(checks.rows().at(0), false); // the next fix of the row forgets it
    // First the fix runs, then the pass it starts.
    executor.runNext();
    executor.runNext();
    EXPECT_TRUE(checks.rows().at(0).error.isEmpty());
}

TEST_F(SetupChecksTest, FixEndingDuringAPassRunsOnceMore)
{
    checks.run();
    executor.runNext();
    checks.fix(checks.rows().at(0), false); // task: the fix
    checks.run(); // task: a pass
    ASSERT_EQ(executor.tasks.size(), 2u);
    executor.runNext(); // the fix ends while the pass runs
    EXPECT_EQ(executor.tasks.size(), 1u);
    probed[0] = row("cli", State::ok, true);
    executor.runNext(); // the pass lands (with what it saw before the fix) and another starts
    EXPECT_TRUE(checks.running());
    ASSERT_EQ(executor.tasks.size(), 1u);
    executor.runNext();
    EXPECT_FALSE(checks.running());
    // Three passes: the first one, the one run during the fix, and the one the end of the fix
    // asked for.
    EXPECT_EQ(passes, 3);
    EXPECT_TRUE(executor.tasks.empty());
}

TEST_F(SetupChecksTest, ButtonsThatAreNoRunFixDoNothing)
{
    checks.run();
    executor.runNext();
    // None of these kinds is a run action. Whether used as the main or the alternative action, and
    // with either value of the second argument, fix() queues no task and marks no row as fixing.
    const QList<Fix> buttons { Fix::open("Open Integrations", "quarn://preferences/integrations"),
        Fix::copy("Copy", "claude auth login"), Fix::chooseFolder("Choose…"), Fix::none() };
    for (const Fix &button : buttons) {
        SetupRow r = row("cli", State::missing, true, button);
        r.alt = button;
        checks.fix(r, false);
        checks.fix(r, true);
    }
    EXPECT_TRUE(executor.tasks.empty());
    EXPECT_TRUE(checks.fixing().isEmpty());

    // "model" starts the download (no host tool here: nothing starts) and is never entered in fixing.
    checks.fix(row("model", State::warn, false, Fix::run("Download", "model")), false);
    EXPECT_TRUE(checks.fixing().isEmpty());
    EXPECT_TRUE(checks.waiting().isEmpty());
    EXPECT_TRUE(executor.tasks.empty());
}

TEST_F(SetupChecksTest, WatchClaudeLooksOnlyWhileTheRowIsMissing)
{
    checks.run();
    // watchClaude during a pass queues nothing more.
    checks.watchClaude(); // during a pass
    EXPECT_EQ(executor.tasks.size(), 1u);
    executor.runNext();
    checks.watchClaude(); // "claude" is ok
    EXPECT_TRUE(executor.tasks.empty());

    // Once a pass reports claude missing, watchClaude starts a look, and probing reports it as
    // under way.
    probed[3] = row("claude", State::missing, true);
    checks.run();
    executor.runNext();
    checks.watchClaude();
    EXPECT_TRUE(checks.probing());
    checks.watchClaude(); // a look is under way
    // Still one queued task, because the second call was dropped.
    EXPECT_EQ(executor.tasks.size(), 1u);
}

TEST_F(SetupChecksTest, SampleRows)
{
    // sample builds fixed rows from a state name without probing. An unknown name such as x still
    // gives cli and claude rows: cli missing with Install, claude ok.
    struct Case
    {
        const char *state;
        State cli;
        bool cliInstall;
        State claude;
        bool waiting;
        bool voice; // push to talk without its speech model, between the two
    } cases[] = {
        { "done", State::ok, false, State::ok, false, false },
        { "waiting", State::checking, true, State::ok, true, false },
        { "todo", State::missing, true, State::missing, false, true },
        { "x", State::missing, true, State::ok, false, false },
    };
    for (const Case &c : cases) {
        SetupChecks sample;
        sample.sample(QString::fromLatin1(c.state));
        ASSERT_EQ(sample.rows().size(), c.voice ? 3 : 2) << c.state;
        const SetupRow &cli = sample.rows().at(0);
        const SetupRow &claude = sample.rows().last();
        if (c.voice) {
            EXPECT_EQ(sample.rows().at(1).id, "voice");
            EXPECT_EQ(sample.rows().at(1).state, State::warn);
        }
        EXPECT_EQ(cli.id, "cli");
        EXPECT_EQ(claude.id, "claude");
        EXPECT_TRUE(cli.required && claude.required);
        EXPECT_EQ(cli.state, c.cli) << c.state;
        EXPECT_EQ(cli.fix == Fix::run("Install", "installCLI"), c.cliInstall) << c.state;
        EXPECT_TRUE(cli.alt.isNone());
        EXPECT_EQ(cli.help, QStringLiteral("Install, then click Allow in Quarn's alert."));
        EXPECT_EQ(claude.state, c.claude) << c.state;
        EXPECT_EQ(sample.waiting().contains("cli"), c.waiting) << c.state;
        // Samples also set lastRun, as if a pass had taken place.
        EXPECT_TRUE(sample.lastRun().has_value());
        // A signed-in claude shows a fixed version detail; otherwise its alternative action is an
        // open link.
        if (c.claude == State::ok)
            EXPECT_EQ(claude.detail, QStringLiteral("Version 2.1.4, signed in."));
        else
            EXPECT_EQ(claude.alt.kind, Fix::Kind::open);
    }
}

TEST(SetupSimulation, SettingParsing)
{
    // simulatingFor is true for any non-empty setting other than 0. simulatedIDsFor takes every
    // row for 1; otherwise it splits on commas, trims whitespace, drops empty pieces and keeps
    // known row ids only, matched case-sensitively. That is why 01, CLI and wiki select nothing.
    const QSet<QString> all { "cli", "voice", "model", "claude", "project" };
    const struct
    {
        const char *setting;
        bool on;
        QSet<QString> ids;
    } cases[] = {
        { "", false, {} },
        { "0", false, {} },
        { "1", true, all },
        { " claude ,\tproject,,", true, { "claude", "project" } },
        { "wiki,nothing", true, {} },
        { "CLI", true, {} },
        { "01", true, {} },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SetupChecks::simulatingFor(c.setting), c.on) << c.setting;
        EXPECT_EQ(SetupChecks::simulatedIDsFor(c.setting), c.ids) << c.setting;
    }
}

TEST_F(SetupChecksTest, PretendedStepsTickOffWithoutTouchingAnything)
{
    // Only cli and project are simulated; the other rows keep what the probe found.
    SetupChecks::setSimulationForTesting(QStringLiteral("cli, project"));
    ASSERT_TRUE(SetupChecks::simulating());
    probed[0] = row("cli", State::ok, true);
    checks.run();
    executor.runNext();
    const SetupRow *cli = findRow(checks.rows(), "cli");
    ASSERT_TRUE(cli);
    // The probe found cli ok, yet the simulated row starts out missing with its Allow action.
    EXPECT_EQ(cli->state, State::missing);
    EXPECT_EQ(cli->fix, Fix::run("Allow", "auth"));
    EXPECT_EQ(findRow(checks.rows(), "voice")->state, State::ok); // real
    // The simulated project row asks for a folder to be chosen.
    EXPECT_EQ(findRow(checks.rows(), "project")->fix, Fix::chooseFolder("Choose…"));

    checks.fix(*cli, false); // ticks it off; nothing runs
    EXPECT_TRUE(fixes.isEmpty());
    EXPECT_TRUE(executor.tasks.empty());
    ASSERT_TRUE(TestTools::waitFor([&] { return !executor.tasks.empty(); })); // the pass 0.4 s later
    executor.runNext();
    EXPECT_EQ(findRow(checks.rows(), "cli")->state, State::ok);
    // The ticked-off row reads ok, with a note that it was simulated.
    EXPECT_EQ(findRow(checks.rows(), "cli")->detail, QStringLiteral("Done (simulated)"));

    // An untrusted folder: the trust warning; pressing Trust ticks it off. Nothing is written.
    const QString folder = home.home() + QStringLiteral("/Code");
    QDir().mkpath(folder);
    // setProject queues a pass of its own, which the wait below picks up.
    checks.setProject(folder);
    ASSERT_TRUE(TestTools::waitFor([&] { return !executor.tasks.empty(); }));
    executor.runNext();
    const SetupRow project = *findRow(checks.rows(), "project");
    EXPECT_EQ(project.state, State::warn);
    EXPECT_EQ(project.detail, QStringLiteral("~/Code: Claude Code needs to trust this folder."));
    EXPECT_EQ(project.fix, Fix::run("Trust", "trust"));
    checks.fix(project, false);
    ASSERT_TRUE(TestTools::waitFor([&] { return !executor.tasks.empty(); }));
    executor.runNext();
    EXPECT_EQ(findRow(checks.rows(), "project")->state, State::ok);
    EXPECT_EQ(findRow(checks.rows(), "project")->detail, QStringLiteral("~/Code (simulated)"));
    EXPECT_TRUE(fixes.isEmpty());
    // Neither the config file nor the trust file was created, so simulation wrote nothing to disk.
    EXPECT_FALSE(QFile::exists(MellowinConfig::url()));
    EXPECT_FALSE(QFile::exists(ClaudeTrust::file()));
}

} // namespace
