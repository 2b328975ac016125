/*
 * Tests the setup checklist in two layers: the static rules SetupView and SetupChecklistRow apply
 * to rows (which steps are listed, whether setup is ready, subtitles, captions, button actions),
 * then the real widgets built over a SetupChecks. The widget tests replace the probe, fix runner
 * and executor on SetupChecks, and pass SetupView a Services value holding an opener, a clipboard
 * and a delayed-call function. The fakes below record what the view asks of those services, so
 * each test can check the effect without a browser, system clipboard or real timer. Tests that
 * touch files first make a TempHome.
 */
#include "setup/SetupView.h"
#include "setup/SetupButton.h"
#include "setup/SetupChecklistRow.h"
#include "setup/SetupChecks.h"
#include "setup/SetupSpinner.h"
#include "setup/SetupStep.h"

#include "FakeOpener.h"
#include "SetupRows.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using State = SetupRow::State;
using Fix = SetupRow::Fix;
using Action = SetupChecklistRow::Action;

// Gathers the ids in list order, so a test can compare what stepRows kept, and in what order, with
// one string list.
QStringList ids(const QList<SetupRow> &rows)
{
    QStringList out;
    for (const SetupRow &r : rows)
        out << r.id;
    return out;
}

// Keeps what was copied.
struct FakeClipboard : Clipboard
{
    // Holds only the latest copy; each setText replaces it.
    QString text;
    void setText(const QString &t) override { text = t; }
};

// Delayed work the test runs by hand.
struct FakeLater
{
    // Each entry holds the delay the view asked for in milliseconds and the task, in request
    // order; nothing runs until runAll or a test calls a task itself.
    QList<std::pair<int, std::function<void()>>> tasks;
    std::function<void(int, std::function<void()>)> fn()
    {
        // The lambda captures this, so the FakeLater must outlive any view it is given to.
        return [this](int ms, std::function<void()> task) { tasks.append({ ms, std::move(task) }); };
    }
    void runAll()
    {
        // The list is emptied before any task runs, so a task that schedules more work adds it for
        // the next runAll instead of growing the list being walked.
        const auto now = std::exchange(tasks, {});
        for (const auto &task : now)
            task.second();
    }
};

}

TEST(SetupView, StepRowsFirstCheckAndReady)
{
    const QList<SetupRow> probed = { row("cli", State::missing, true, Fix::run("Allow", "auth")),
        row("voice", State::warn), row("model", State::missing), row("claude", State::ok, true),
        row("project", State::missing), row("wiki", State::warn) };
    // Of six probed rows, cli, voice, claude and wiki stay as steps, in probe order; model and
    // project drop out even though both are missing.
    EXPECT_EQ(ids(SetupView::stepRows(probed)), (QStringList { "cli", "voice", "claude", "wiki" }));
    // With the required cli row missing, this list is neither a first check nor ready.
    EXPECT_FALSE(SetupView::firstCheck(probed));
    EXPECT_FALSE(SetupView::ready(probed));

    // An empty list counts as both a first check and ready, and so does the skeleton, which lists
    // only cli and claude as steps.
    EXPECT_TRUE(SetupView::firstCheck({}));
    EXPECT_TRUE(SetupView::ready({}));
    const QList<SetupRow> skeleton = SetupChecks::skeleton();
    EXPECT_TRUE(SetupView::firstCheck(skeleton));
    EXPECT_TRUE(SetupView::ready(skeleton));
    EXPECT_EQ(ids(SetupView::stepRows(skeleton)), (QStringList { "cli", "claude" }));

    // Only required rows that are missing hold setup up; warnings and optional rows do not.
    EXPECT_TRUE(SetupView::ready({ row("cli", State::warn, true), row("project", State::missing, false) }));
    // A single required row that is missing is enough to block ready.
    EXPECT_FALSE(SetupView::ready({ row("claude", State::missing, true) }));
    // One row still checking beside an ok row is not a first check.
    EXPECT_FALSE(SetupView::firstCheck({ row("cli", State::checking), row("claude", State::ok) }));
}

TEST(SetupView, VoiceRowIsListedWhenItLacksSomethingOrWasAskedFor)
{
    struct Case
    {
        State state;
        std::optional<QString> step;
        bool listed;
    };
    const Case cases[] = {
        { State::warn, std::nullopt, true },
        { State::missing, std::nullopt, true },
        { State::ok, std::nullopt, false },
        { State::checking, std::nullopt, false },
        { State::ok, QString("voice"), true },
        { State::checking, QString("voice"), true },
        { State::ok, QString("claude"), false },
    };
    for (const Case &c : cases) {
        // The check expects model to stay out, so a size of two means voice was listed beside cli.
        const QList<SetupRow> rows { row("cli", State::ok, true), row("voice", c.state), row("model", State::warn) };
        EXPECT_EQ(SetupView::stepRows(rows, c.step).size() == 2, c.listed)
            << int(c.state) << " " << c.step.value_or("none").toStdString();
    }
}

TEST(SetupView, VoiceRowSaysWhatIsMissingAndHowToGetIt)
{
    struct Case
    {
        bool input, model;
        State state;
        QString help;
        std::optional<QString> copies;
    };
    // Only both parts present gives ok. A missing model brings a copy fix with the apt command; a
    // missing microphone alone gives no copy fix, because there is no command to run.
    const Case cases[] = {
        { true, true, State::ok, {}, std::nullopt },
        { true, false, State::warn,
            "Push to talk needs the on-device speech model: install the pocketsphinx-en-us package.",
            QString("sudo apt install pocketsphinx-en-us") },
        { false, true, State::warn,
            "Push to talk finds no microphone: plug in a microphone or choose one as the default input in your "
            "desktop's sound settings.",
            std::nullopt },
        { false, false, State::warn,
            "Push to talk needs both: install the pocketsphinx-en-us package, and plug in a microphone or choose one "
            "as the default input in your desktop's sound settings.",
            QString("sudo apt install pocketsphinx-en-us") },
    };
    for (const Case &c : cases) {
        SetupRow voice = row("voice", State::checking);
        SetupChecks::voiceRow(voice, c.input, c.model);
        EXPECT_EQ(voice.state, c.state) << c.input << c.model;
        // The voice row stays optional whatever is missing.
        EXPECT_FALSE(voice.required);
        if (c.state != State::ok) {
            // The help text is compared only for rows that are not ok.
            EXPECT_EQ(SetupChecklistRow::subtitle(voice, {}), c.help);
        }
        EXPECT_EQ(voice.fix.kind == Fix::Kind::copy, c.copies.has_value());
        if (c.copies) {
            EXPECT_EQ(voice.fix.command, *c.copies);
        }
    }
}

TEST(SetupView, Subtitles)
{
    SetupRow r = row("claude", State::ok);
    r.detail = "Version 2.1.4, signed in.";
    r.help = "ignored";
    const QMap<QString, QString> waiting { { "cli", "Waiting for you to click Allow in Quarn's alert…" } };
    // An ok row shows its detail; help and the waiting text are ignored.
    EXPECT_EQ(SetupChecklistRow::subtitle(r, waiting), "Version 2.1.4, signed in.");

    SetupRow checking = row("cli", State::checking);
    // A checking row shows the waiting text kept under its id, else the plain Checking text.
    EXPECT_EQ(SetupChecklistRow::subtitle(checking, waiting), "Waiting for you to click Allow in Quarn's alert…");
    EXPECT_EQ(SetupChecklistRow::subtitle(checking, {}), "Checking…");

    for (const State state : { State::missing, State::warn }) {
        SetupRow missing = row("wiki", state);
        missing.detail = "not shown";
        // Without help, a missing or warn row shows its step's own text; detail is never shown for
        // these states.
        EXPECT_EQ(SetupChecklistRow::subtitle(missing, {}), "Where the agent keeps what it learns.");
        missing.help = "Run init-wiki.sh.";
        EXPECT_EQ(SetupChecklistRow::subtitle(missing, {}), "Run init-wiki.sh.");
        // A failed fix is what the row says until the row is fixed.
        missing.error = "Couldn't link the CLI: Permission denied";
        EXPECT_EQ(SetupChecklistRow::subtitle(missing, {}), missing.error);
        EXPECT_TRUE(SetupChecklistRow::showsError(missing));
    }
    SetupRow fixed = row("cli", State::ok);
    fixed.detail = "Connected to Quarn.";
    fixed.error = "stale";
    // Once the row is ok, a leftover error is neither shown nor flagged.
    EXPECT_EQ(SetupChecklistRow::subtitle(fixed, {}), "Connected to Quarn.");
    EXPECT_FALSE(SetupChecklistRow::showsError(fixed));
}

TEST(SetupView, Caption)
{
    const QString setting = " claude , project ";
    EXPECT_EQ(SetupView::caption(setting, SetupChecks::simulatedIDsFor(setting)),
        "Simulation: Install Claude Code, project is pretend; the rest is real");
    EXPECT_EQ(SetupView::caption("model,cli", SetupChecks::simulatedIDsFor("model,cli")),
        "Simulation: Install Quarn CLI, Transcript Model is pretend; the rest is real");
    // The setting "1" gives the caption for a simulation where every button only ticks steps off.
    EXPECT_EQ(SetupView::caption("1", SetupChecks::simulatedIDsFor("1")),
        "Simulation: buttons tick steps off and change nothing in Quarn or on this computer");
}

TEST(SetupView, ActionTable)
{
    const Fix run = Fix::run("Allow", "auth");
    const Fix web = Fix::open("Website", "https://example.com/docs");
    const Fix host = Fix::open("Open Integrations", "quarn://preferences/integrations");
    const Fix copy = Fix::copy("Copy", "npm install -g tool");
    const Fix folder = Fix::chooseFolder("Choose…");

    // The plain table.
    EXPECT_EQ(SetupChecklistRow::action(run, true), (Action { "Allow", false, Action::Kind::fix, true, {} }));
    EXPECT_EQ(SetupChecklistRow::action(web, false),
        (Action { "Website", true, Action::Kind::open, false, "https://example.com/docs" }));
    // A quarn link stays in the program, so it does not leave, unlike the https Website link.
    EXPECT_FALSE(SetupChecklistRow::action(host, false)->leaves);
    EXPECT_EQ(SetupChecklistRow::action(copy, false)->kind, Action::Kind::copy);
    EXPECT_EQ(SetupChecklistRow::action(copy, false)->text, "npm install -g tool");
    EXPECT_EQ(SetupChecklistRow::action(folder, false)->kind, Action::Kind::chooseFolder);
    // Fix::none yields no action at all.
    EXPECT_FALSE(SetupChecklistRow::action(Fix::none(), false));

    struct Case
    {
        const char *name;
        SetupRow row;
        bool simulating;
        QSet<QString> pretended;
        std::optional<Action> primary, secondary;
    };
    const QSet<QString> claude { "claude" };
    // Run, open and copy fixes become ticks only for rows in the pretended set while simulating. A
    // tick keeps the title and the leaves flag but drops the URL. A lone secondary takes the
    // primary place and keeps its fourth field true. With no fix, a pretended row gets a Done
    // tick, and a pretended row that is already ok gets no buttons.
    const Case cases[] = {
        { "real: both buttons", row("claude", State::missing, true, run, web), false, {},
            Action { "Allow", false, Action::Kind::fix, false, {} },
            Action { "Website", true, Action::Kind::open, true, "https://example.com/docs" } },
        { "real: a lone secondary moves to the primary place", row("claude", State::warn, true, Fix::none(), web),
            false, {}, Action { "Website", true, Action::Kind::open, true, "https://example.com/docs" }, std::nullopt },
        { "real: no buttons", row("claude", State::ok), false, {}, std::nullopt, std::nullopt },
        { "simulated but not pretended", row("claude", State::missing, true, run), true, { "cli" },
            Action { "Allow", false, Action::Kind::fix, false, {} }, std::nullopt },
        { "pretended: buttons tick the step off", row("claude", State::missing, true, run, web), true, claude,
            Action { "Allow", false, Action::Kind::tick, false, {} },
            Action { "Website", true, Action::Kind::tick, true, {} } },
        { "pretended: copy ticks, a host link shows no arrow", row("claude", State::missing, true, copy, host), true,
            claude, Action { "Copy", false, Action::Kind::tick, false, {} },
            Action { "Open Integrations", false, Action::Kind::tick, true, {} } },
        { "pretended: the folder chooser stays real", row("claude", State::warn, false, folder), true, claude,
            Action { "Choose…", false, Action::Kind::chooseFolder, false, {} }, std::nullopt },
        { "pretended: no fix gives Done", row("claude", State::warn, false, Fix::none(), web), true, claude,
            Action { "Done", false, Action::Kind::tick, false, {} },
            Action { "Website", true, Action::Kind::tick, true, {} } },
        { "pretended and ticked off: nothing", row("claude", State::ok, true, run, web), true, claude, std::nullopt,
            std::nullopt },
    };
    for (const Case &c : cases) {
        const auto actions = SetupChecklistRow::actions(c.row, c.simulating, c.pretended);
        EXPECT_EQ(actions.primary, c.primary) << c.name;
        EXPECT_EQ(actions.secondary, c.secondary) << c.name;
    }
}

TEST(SetupChecklistRow, PiecesFollowTheRow)
{
    const Fix run = Fix::run("Trust", "trust");
    struct Case
    {
        const char *name;
        SetupRow row;
        bool optional, spinner, okMark, warnMark;
        std::optional<SetupButton::Kind> primary;
        bool primaryEnabled;
    };
    // An ok row keeps its button, shown as a secondary. Checking shows the spinner and disables
    // the primary. The warn mark appears only when the row has no button. The optional label
    // appears only on rows that are not required.
    const Case cases[] = {
        { "required missing", row("cli", State::missing, true, run), false, false, false, false,
            SetupButton::Kind::primary, true },
        { "optional wiki", row("wiki", State::missing, false, run), true, false, false, false,
            SetupButton::Kind::primary, true },
        { "checking", row("claude", State::checking, true, run), false, true, false, false, SetupButton::Kind::primary,
            false },
        { "ok with a button", row("claude", State::ok, true, run), false, false, true, false,
            SetupButton::Kind::secondary, true },
        { "warn without buttons", row("cli", State::warn, true), false, false, false, true, std::nullopt, false },
        { "warn with a button", row("cli", State::warn, true, run), false, false, false, false,
            SetupButton::Kind::primary, true },
    };
    for (const Case &c : cases) {
        // Built with no parent; each case gets a fresh widget on the stack.
        SetupChecklistRow widget(c.row, nullptr);
        EXPECT_EQ(widget.findChild<QWidget *>("optional") != nullptr, c.optional) << c.name;
        EXPECT_EQ(widget.findChild<SetupSpinner *>() != nullptr, c.spinner) << c.name;
        EXPECT_EQ(widget.findChild<QWidget *>("ok-mark") != nullptr, c.okMark) << c.name;
        EXPECT_EQ(widget.findChild<QWidget *>("warn-mark") != nullptr, c.warnMark) << c.name;
        auto *primary = widget.findChild<SetupButton *>("primary");
        ASSERT_EQ(primary != nullptr, c.primary.has_value()) << c.name;
        if (primary) {
            EXPECT_EQ(primary->kind(), *c.primary) << c.name;
            EXPECT_EQ(primary->isEnabled(), c.primaryEnabled) << c.name;
        }
    }
}

TEST(SetupView, CardListsTheStepsAndButtonsAct)
{
    TempHome home;
    SetupChecks checks;
    FakeOpener opener;
    SetupView::Services services;
    services.opener = &opener;
    SetupView view(&checks, services);
    // Before the first sample the view shows its checking placeholder.
    EXPECT_FALSE(view.findChild<QWidget *>("checking")->isHidden());

    checks.sample("todo");
    EXPECT_TRUE(view.findChild<QWidget *>("checking")->isHidden());
    QWidget *card = view.findChild<QWidget *>("card");
    ASSERT_TRUE(card->findChild<QWidget *>("row-cli"));
    ASSERT_TRUE(card->findChild<QWidget *>("row-claude"));
    ASSERT_TRUE(card->findChild<QWidget *>("row-voice"));
    // While steps are still to do, the done button is only a secondary.
    EXPECT_EQ(view.findChild<SetupButton *>("done")->kind(), SetupButton::Kind::secondary);

    // The claude row's "Website" link opens in the browser.
    auto *website = card->findChild<QWidget *>("row-claude")->findChild<SetupButton *>("secondary");
    ASSERT_TRUE(website);
    EXPECT_TRUE(website->leaves());
    // The click goes to the injected opener and records one https link.
    website->click();
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].scheme(), "https");

    checks.sample("done");
    // Once every step is done, the done button becomes the primary.
    EXPECT_EQ(view.findChild<SetupButton *>("done")->kind(), SetupButton::Kind::primary);
}

TEST(SetupView, GrowsSoNoRowIsCutOff)
{
    TempHome home;
    SetupChecks checks;
    SetupView view(&checks, {});
    checks.sample("done");
    // With nothing to do, the view sits exactly at its minimum height.
    EXPECT_EQ(view.height(), SetupView::minimumHeight);

    checks.sample("todo"); // while the view is hidden, as when the window is closed
    // The view grows even while it is hidden, so it already has room when it is next shown.
    EXPECT_GT(view.height(), SetupView::minimumHeight);
    // Lets show() lay out and size the widgets without putting a window on screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoreApplication::processEvents();
    const QList<QLabel *> subtitles = view.findChildren<QLabel *>("subtitle");
    ASSERT_EQ(subtitles.size(), 3);
    for (const QLabel *subtitle : subtitles) {
        // Each subtitle is tall enough for its wrapped text at its width, and its bottom edge lies
        // inside the view.
        EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width())) << subtitle->text().toStdString();
        EXPECT_LE(subtitle->mapTo(&view, QPoint(0, subtitle->height())).y(), view.height());
    }
}

TEST(SetupView, FailedFixShowsItsErrorInTheRow)
{
    TempHome home;
    const QString error = "No terminal found; set TERMINAL to one that accepts -e. Copy the command and run it in a "
                          "terminal.";
    SetupChecks checks;
    // Tasks run at once on the calling thread, so a pass and a fix finish inside the event loop
    // turns the test drives.
    checks.setExecutor([](std::function<void()> task) { task(); });
    const SetupRow claude = row("claude", State::missing, true, Fix::run("npm install", "brewClaude"),
        Fix::copy("Copy", "npm install -g @anthropic-ai/claude-code"));
    checks.setProber([&] { return QList<SetupRow> { row("cli", State::ok, true), claude }; });
    // The fix runner returns text for every fix, and that text is what the row is expected to show
    // as its error.
    checks.setFixRunner([&](const QString &) -> std::optional<QString> { return error; });
    SetupView view(&checks, {});
    checks.run();
    QCoreApplication::processEvents();

    auto subtitle
        = [&view] { return view.findChild<QWidget *>("row-claude")->findChild<QLabel *>("subtitle")->text(); };
    // Before any fix the row has no help, so it shows the claude step's own text.
    EXPECT_EQ(subtitle(), SetupStep::of("claude").why);
    view.findChild<QWidget *>("row-claude")->findChild<QAbstractButton *>("primary")->click();
    QCoreApplication::processEvents(); // the fix lands, then the pass it starts
    QCoreApplication::processEvents();
    EXPECT_EQ(subtitle(), error);
    // The copy button stays beside it.
    auto *copy = view.findChild<QWidget *>("row-claude")->findChild<SetupButton *>("secondary");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), "Copy");
}

TEST(SetupButton, GlowFollowsTheWindowsFocus)
{
    // What the screen shows of the button: the backing store of its window, as the offscreen screen keeps it.
    QWidget setup;
    // As the program's palette: the same colours whether the window is active or not, so nothing else repaints.
    QPalette flat(QColor(40, 40, 40));
    // A palette that is equal for active and inactive windows gives no repaint on activation, so
    // any change comes from the button itself.
    ASSERT_TRUE(flat.isEqual(QPalette::Active, QPalette::Inactive));
    setup.setPalette(flat);
    // The focus, which repaints the widget it enters and leaves, is on another button of the window.
    auto *done = new SetupButton("Done", SetupButton::Kind::secondary, false, &setup);
    done->move(120, 20);
    done->setFocus();
    // Only the Install button is built with true as its third argument; this is the one whose glow
    // the test watches.
    auto *button = new SetupButton("Install", SetupButton::Kind::primary, true, &setup);
    button->move(20, 20);
    setup.resize(200, 80);
    QWidget other;
    other.resize(100, 50);
    setup.show();
    other.show();
    auto lit = [&] {
        QCoreApplication::processEvents();
        // Reads what the window's backing store holds, not what the widget would paint on request.
        const QImage shown = setup.screen()->grabWindow(setup.winId()).toImage();
        // Inside the capsule, left of the label: the accent's blue, or the plain glass's grey.
        const QColor fill
            = shown.pixelColor(button->mapTo(&setup, QPoint(SetupButton::glowRoom + 6, button->height() / 2)));
        // Counts as lit when blue exceeds red by more than 40; a grey has equal red and blue, a
        // difference of about zero.
        return fill.blue() - fill.red() > 40;
    };
    auto activate = [](QWidget &window) {
        window.activateWindow();
        // Activation arrives asynchronously, so each step waits for it before sampling.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    activate(setup);
    EXPECT_TRUE(lit());
    activate(other);
    EXPECT_FALSE(lit()) << "still lit after another window took the focus";
    activate(setup);
    EXPECT_TRUE(lit()) << "unlit in the active window";
}

TEST(SetupView, CopyButtonSaysItCopiedForAMoment)
{
    TempHome home;
    SetupChecks checks;
    checks.setExecutor([](std::function<void()> task) { task(); });
    checks.setProber([] {
        return QList<SetupRow> { row("cli", State::ok, true),
            row("claude", State::missing, true, Fix::run("npm install", "brewClaude"),
                Fix::copy("Copy", "npm install -g @anthropic-ai/claude-code")),
            row("voice", State::warn, false, Fix::copy("Copy Command", "sudo apt install pocketsphinx-en-us")) };
    });
    FakeClipboard clipboard;
    FakeLater later;
    // The opener is left null here; the clipboard and the delayed-call fake are what the copy
    // buttons use.
    SetupView view(&checks, { nullptr, &clipboard, later.fn(), {} });
    view.show();
    checks.run();
    QCoreApplication::processEvents();
    auto button = [&view](const QString &row, const QString &name) {
        return view.findChild<QWidget *>("row-" + row)->findChild<SetupButton *>(name);
    };

    struct Case
    {
        QString row, button, title, command;
    };
    // The claude copy fix sits beside a run fix, so it is the secondary; the voice row has only a
    // copy fix, so it is the primary.
    const Case cases[] = {
        { "claude", "secondary", "Copy", "npm install -g @anthropic-ai/claude-code" },
        { "voice", "primary", "Copy Command", "sudo apt install pocketsphinx-en-us" },
    };
    for (const Case &c : cases) {
        SetupButton *copy = button(c.row, c.button);
        ASSERT_TRUE(copy) << c.row.toStdString();
        ASSERT_EQ(copy->text(), c.title);
        // The place is in view coordinates, so any movement of the button inside the row shows up
        // as a change.
        auto placeOf = [&view](const QWidget *widget) { return QRect(widget->mapTo(&view, QPoint()), widget->size()); };
        const QRect place = placeOf(copy);
        copy->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(clipboard.text, c.command);
        // The button is looked up afresh each time, because a pass of the checks can rebuild the
        // rows.
        EXPECT_EQ(button(c.row, c.button)->text(), "Copied") << c.row.toStdString();
        const QString artifacts = TestPaths::buildDir() + "/test-artifacts";
        QDir().mkpath(artifacts);
        // Saves a picture of the copied state under the build directory for inspection.
        view.grab().save(artifacts + "/setup-copied-" + c.row + ".png");
        // Saying so moves nothing in the row.
        EXPECT_EQ(placeOf(button(c.row, c.button)), place) << c.row.toStdString();
        // A pass of the checks that lists the rows afresh meanwhile still shows it; the row's other button is as
        // it was.
        checks.run();
        QCoreApplication::processEvents();
        EXPECT_EQ(button(c.row, c.button)->text(), "Copied") << c.row.toStdString();
        if (c.row == "claude") {
            EXPECT_EQ(button(c.row, "primary")->text(), "npm install");
        }
        // The moment is over when its timer fires, not before.
        ASSERT_EQ(later.tasks.size(), 1) << c.row.toStdString();
        // Exactly one delayed task, asked for copiedMs, ends the moment.
        EXPECT_EQ(later.tasks.first().first, SetupView::copiedMs);
        later.runAll();
        QCoreApplication::processEvents();
        EXPECT_EQ(button(c.row, c.button)->text(), c.title) << c.row.toStdString();
    }

    // Copying again within the moment starts it over: the first timer leaves the title alone.
    button("claude", "secondary")->click();
    button("claude", "secondary")->click();
    // Each click schedules its own task, so two clicks leave two.
    ASSERT_EQ(later.tasks.size(), 2);
    const auto first = later.tasks.takeFirst();
    first.second();
    // The stale first timer leaves the title alone because a newer copy started the moment over;
    // only the later task puts Copy back.
    EXPECT_EQ(button("claude", "secondary")->text(), "Copied");
    later.runAll();
    EXPECT_EQ(button("claude", "secondary")->text(), "Copy");
}
