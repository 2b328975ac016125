/*
 * Tests the setup checklist window and its view: reading completion from config.json, when the
 * window opens on first and later starts, what Done records and launches, rechecking on
 * activation, the view's single automatic fix request, pictures of each state, listing the voice
 * row, and closing by keyboard. A Harness builds SetupChecks whose background passes, probe
 * results and fix runs go into lists that the test drains by hand. FakeLater records each delayed
 * callback with its delay, so the test fires timers one at a time, in order, and can read the
 * delay each one asked for. Windows and views take the checks plus a four-part argument whose
 * third member is the delay function.
 */
#include "setup/SetupWindow.h"
#include "setup/SetupChecks.h"
#include "setup/SetupView.h"

#include "SetupRows.h"
#include "TempHome.h"
#include "TestTools.h"

#include "core/MellowinConfig.h"
#include "core/Scripts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using State = SetupRow::State;
using Fix = SetupRow::Fix;

// Delayed work the test runs by hand, in order.
struct FakeLater
{
    // Each entry pairs the delay asked for, in milliseconds, with its callback; tests read .first
    // to check the delay.
    QList<std::pair<int, std::function<void()>>> tasks;
    std::function<void(int, std::function<void()>)> fn()
    {
        // Only appends, so no timer fires until the test calls next().
        return [this](int ms, std::function<void()> task) { tasks.append({ ms, std::move(task) }); };
    }
    // Runs the oldest task; false when there is none.
    bool next()
    {
        if (tasks.isEmpty())
            return false;
        // The task leaves the list before it runs, so a task that schedules a follow-up leaves
        // just that follow-up queued, as the 4000 ms look in the later-start test shows.
        const auto task = tasks.takeFirst();
        task.second();
        return true;
    }
};

// A checklist whose passes and fixes run when the test says so.
struct Harness
{
    // Executor tasks wait here until finish(), so a pass counts as running for as long as the test
    // leaves it queued.
    QList<std::function<void()>> background;
    // What each pass reports; set it before the pass is finished, because the prober reads it when
    // the queued task runs.
    QList<SetupRow> probed;
    // Fix ids in call order; the runner returns nullopt for each.
    QStringList fixesRun;

    SetupChecks *checks()
    {
        // Returned as a raw pointer; the SetupView tests delete it themselves at their end.
        auto *checks = new SetupChecks;
        checks->setExecutor([this](std::function<void()> task) { background.append(std::move(task)); });
        checks->setProber([this] { return probed; });
        checks->setFixRunner([this](const QString &id) -> std::optional<QString> {
            fixesRun << id;
            return std::nullopt;
        });
        return checks;
    }
    // Lets every queued background task finish and their results land.
    void finish()
    {
        // Takes from the front, so tasks run in queue order, and any task queued while draining
        // also runs.
        while (!background.isEmpty())
            background.takeFirst()();
        // Delivers the events the finished tasks posted, so the rows and the window reflect the
        // pass before the test checks them.
        QCoreApplication::processEvents();
    }
};

// Sets the simulation setting on construction and resets it to nullopt on destruction, so each
// pass of the Done loop has only its own setting.
struct Simulation
{
    explicit Simulation(const std::optional<QString> &setting) { SetupChecks::setSimulationForTesting(setting); }
    ~Simulation() { SetupChecks::setSimulationForTesting(std::nullopt); }
};

bool visible(SetupWindow &setup)
{
    // Checks for a null window first, since a window that was never shown may not exist yet.
    return setup.window() && setup.window()->isVisible();
}

int colours(const QImage &image)
{
    // Samples every third pixel in both directions; a 600x300 image gives 200 x 100 = 20000
    // samples, and the count of distinct values tells a drawn picture from a nearly blank one.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

}

TEST(SetupWindow, CompletedReadsTheConfiguration)
{
    TempHome home;
    // With no config file yet, setup counts as not completed.
    EXPECT_FALSE(SetupWindow::completed());
    // Only a JSON object whose setupCompleted is the boolean true counts; a string, the number 1,
    // false, truncated text and a top-level array all read as not completed.
    const std::pair<const char *, bool> cases[] = {
        { "{\"setupCompleted\": true}", true },
        { "{\"setupCompleted\": \"true\"}", false },
        { "{\"setupCompleted\": false}", false },
        { "{\"setupCompleted\": 1}", false },
        { "{\"setupCompleted\": tru", false },
        { "[true]", false },
    };
    for (const auto &[text, completed] : cases) {
        // Each case overwrites config.json, so no case depends on the one before.
        home.write("config.json", text);
        EXPECT_EQ(SetupWindow::completed(), completed) << text;
    }
}

TEST(SetupWindow, FirstStartShowsAtOnce)
{
    TempHome home;
    Harness h;
    FakeLater later;
    // No config file means a first start: showIfNeeded opens the window at once and starts a pass,
    // whose rows stay the skeleton until the queued pass is finished.
    SetupWindow setup(h.checks(), { nullptr, nullptr, later.fn(), {} });
    setup.showIfNeeded();
    EXPECT_TRUE(visible(setup));
    EXPECT_TRUE(setup.checks()->running());
    EXPECT_EQ(setup.checks()->rows(), SetupChecks::skeleton());
}

TEST(SetupWindow, LaterStartsLookAtFourAndEightSeconds)
{
    TempHome home;
    // Completion recorded, so showIfNeeded starts a pass and waits for delayed looks instead of
    // opening.
    home.write("config.json", "{\"setupCompleted\": true}");
    const QList<SetupRow> missing = { row("cli", State::missing, true), row("claude", State::ok, true) };

    {
        // A pass of 5 s: still running at the 4 s look, done at the 8 s look, which opens the window.
        Harness h;
        h.probed = missing;
        FakeLater later;
        SetupWindow setup(h.checks(), { nullptr, nullptr, later.fn(), {} });
        setup.showIfNeeded();
        EXPECT_TRUE(setup.checks()->running());
        // The first look finds the pass still queued, so the window stays closed.
        ASSERT_TRUE(later.next());
        EXPECT_FALSE(visible(setup));
        h.finish();
        // Once the pass is done, exactly one more look is queued, 4000 ms after the first.
        ASSERT_EQ(later.tasks.size(), 1);
        EXPECT_EQ(later.tasks[0].first, 4000);
        ASSERT_TRUE(later.next());
        EXPECT_TRUE(visible(setup));
    }
    {
        // A pass of 9 s: running at both looks; there is no third.
        Harness h;
        h.probed = missing;
        FakeLater later;
        SetupWindow setup(h.checks(), { nullptr, nullptr, later.fn(), {} });
        setup.showIfNeeded();
        // Both looks run with the pass still queued; the second schedules nothing, and a pass
        // finishing after that does not open the window.
        ASSERT_TRUE(later.next());
        ASSERT_TRUE(later.next());
        EXPECT_FALSE(later.next());
        h.finish();
        EXPECT_FALSE(visible(setup));
    }
    {
        // Everything required found: it stays closed.
        Harness h;
        // Only the wiki row is missing, and it is the one row not passed as required.
        h.probed = { row("cli", State::ok, true), row("claude", State::ok, true), row("wiki", State::missing) };
        FakeLater later;
        SetupWindow setup(h.checks(), { nullptr, nullptr, later.fn(), {} });
        setup.showIfNeeded();
        h.finish();
        // One look runs and none follows.
        ASSERT_TRUE(later.next());
        EXPECT_FALSE(later.next());
        EXPECT_FALSE(visible(setup));
    }
}

TEST(SetupWindow, DoneRecordsCompletionAndRunsTheLearningScript)
{
    TempHome home;
    const QString resources = home.root() + "/share";
    const QString marker = home.root() + "/learned";
    // The script only touches the marker, so the marker's presence shows whether learning ran.
    ASSERT_TRUE(TestTools::writeFile(
        resources + "/bin/mellowin-learn", QByteArray("#!/bin/sh\ntouch '") + marker.toUtf8() + "'\n"));
    Scripts::setResourcesForTesting(resources);

    for (const bool simulated : { true, false }) {
        // Once with the setting "claude", which the expectations treat as simulated, and once with
        // "0", which they treat as not simulated.
        Simulation simulation(simulated ? std::optional<QString>("claude") : std::optional<QString>("0"));
        // Drops the config written by the previous pass, so completed() starts false.
        QFile::remove(MellowinConfig::url());
        Harness h;
        h.probed = { row("cli", State::missing, true), row("claude", State::missing, true) };
        SetupWindow setup(h.checks(), { nullptr, nullptr, FakeLater().fn(), {} });
        setup.show();
        h.finish();
        ASSERT_TRUE(visible(setup));
        ASSERT_TRUE(setup.view()->findChild<QAbstractButton *>("done"));
        // Done with required rows still missing completes setup all the same.
        setup.view()->findChild<QAbstractButton *>("done")->click();
        EXPECT_FALSE(visible(setup));
        EXPECT_TRUE(SetupWindow::completed());
        if (simulated) {
            // Lets the global thread pool drain before checking that the marker is absent.
            QThreadPool::globalInstance()->waitForDone();
            EXPECT_FALSE(QFile::exists(marker)) << "a simulated setup runs no learning";
        } else {
            // Polls up to 10000 ms for the marker.
            EXPECT_TRUE(TestTools::waitFor([&] { return QFile::exists(marker); }, 10000));
        }
    }
    Scripts::setResourcesForTesting({});
}

TEST(SetupWindow, BecomingActiveRechecksAfterThreeSeconds)
{
    TempHome home;
    Harness h;
    h.probed = { row("cli", State::ok, true) };
    double now = 1'000'000;
    SetupWindow setup(h.checks(), { nullptr, nullptr, FakeLater().fn(), {} });
    // The clock counts seconds; fixing it at now lets the test place each activation exactly.
    setup.setClock([&] { return now; });
    setup.show();
    h.finish();
    const double landed = *setup.checks()->lastRun();
    // 2 s after the pass landed is under the 3 s gap, so activation starts nothing; at 3.5 s it
    // starts a pass.
    now = landed + 2;
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(setup.window(), &activate);
    EXPECT_FALSE(setup.checks()->running());
    now = landed + 3.5;
    QCoreApplication::sendEvent(setup.window(), &activate);
    EXPECT_TRUE(setup.checks()->running());
    // Drains the pass started by the activation.
    h.finish();
}

TEST(SetupView, AsksQuarnOnceWhenDue)
{
    TempHome home;
    Harness h;
    FakeLater later;
    SetupChecks *checks = h.checks();
    SetupView view(checks, { nullptr, nullptr, later.fn(), {} });
    // A required, missing row whose fix runs "auth".
    const SetupRow due = row("cli", State::missing, true, Fix::run("Allow", "auth"));

    h.probed = { due, row("claude", State::ok, true) };
    checks->run();
    h.finish();
    ASSERT_EQ(later.tasks.size(), 1);
    // The view asks after 800 ms; running that delayed task hands "auth" to the fix runner.
    EXPECT_EQ(later.tasks[0].first, 800);
    later.next();
    h.finish();
    EXPECT_EQ(h.fixesRun, QStringList { "auth" });

    // Fresh rows that still show it due ask nothing more.
    h.probed = { due, row("claude", State::missing, true) };
    // Another row changed, but the same due row is not asked for twice.
    checks->run();
    h.finish();
    EXPECT_TRUE(later.tasks.isEmpty());
    delete checks;
}

TEST(SetupView, ViewOverRowsAlreadyDueWaitsForAChange)
{
    TempHome home;
    Harness h;
    FakeLater later;
    SetupChecks *checks = h.checks();
    const QList<SetupRow> rows = { row("cli", State::missing, true, Fix::run("Allow", "auth")) };
    h.probed = rows;
    checks->run();
    h.finish();
    // Built over rows that are already due, so the view takes them as its starting point.
    SetupView view(checks, { nullptr, nullptr, later.fn(), {} });
    // The same rows again are no change.
    checks->run();
    h.finish();
    EXPECT_TRUE(later.tasks.isEmpty());
    EXPECT_FALSE(view.askedQuarn());
    // Adding a row is a change, so one request is scheduled.
    h.probed = { rows[0], row("claude", State::ok, true) };
    checks->run();
    h.finish();
    EXPECT_EQ(later.tasks.size(), 1);
    delete checks;
}

TEST(SetupView, PicturesOfItsStates)
{
    TempHome home;
    const QString dir = TestPaths::buildDir() + "/test-artifacts";
    QDir().mkpath(dir);
    const std::pair<const char *, const char *> states[]
        = { { "checking", nullptr }, { "some-missing", "todo" }, { "all-done", "done" } };
    for (const auto &[name, sample] : states) {
        SetupChecks checks;
        if (sample)
            checks.sample(sample);
        const QImage image = SetupView::picture(&checks);
        // Fixed width 600, at least minimumHeight, and more than 40 sampled colours, so a blank
        // render fails.
        EXPECT_EQ(image.width(), 600) << name;
        EXPECT_GE(image.height(), SetupView::minimumHeight) << name;
        EXPECT_GT(colours(image), 40) << name;
        // Saved under the build directory's test-artifacts folder for viewing by eye.
        image.save(dir + "/setup-" + name + ".png");
    }
}

TEST(SetupWindow, OpenedAtTheVoiceStepListsTheVoiceRow)
{
    TempHome home;
    Harness h;
    // The voice row is found and not required, so it lacks nothing.
    h.probed = { row("cli", State::ok, true), row("voice", State::ok), row("claude", State::ok, true) };
    SetupWindow setup(h.checks(), { nullptr, nullptr, FakeLater().fn(), {} });
    auto listed = [&setup] { return setup.view()->findChild<QWidget *>("row-voice") != nullptr; };

    // Opening at the voice step lists the voice row even though it lacks nothing.
    setup.show(QStringLiteral("voice"));
    h.finish();
    EXPECT_TRUE(listed());
    // Lets the layout settle so the view's height reflects all three rows.
    QCoreApplication::processEvents();
    EXPECT_GT(setup.view()->height(), SetupView::minimumHeight) << "three rows need more than the usual height";
    EXPECT_EQ(setup.window()->size(), setup.view()->size()) << "the window follows its view";
    setup.show();
    h.finish();
    EXPECT_FALSE(listed()) << "without the step, a voice row that lacks nothing is left out";
}

TEST(SetupWindow, EscapeClosesIt)
{
    TempHome home;
    Harness h;
    h.probed = { row("cli", State::missing, true, Fix::run("Install", "installCLI")) };
    SetupWindow setup(h.checks(), { nullptr, nullptr, FakeLater().fn(), {} });
    // Both Escape and Ctrl+Period close the window, and neither records completion.
    for (const QKeyCombination key : { QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_Period }) {
        setup.show();
        h.finish();
        ASSERT_TRUE(visible(setup));
        // Pressed over a button inside the window, as the key reaches it with the focus there.
        QWidget *button = setup.view()->findChild<QWidget *>("row-cli")->findChild<QAbstractButton *>("primary");
        QTest::keyClick(button, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(visible(setup));
        EXPECT_FALSE(SetupWindow::completed()) << "Escape is the close button, not Done";
    }
}
