/*
 * Tests the dock's drawers and bubbles: the recap peek's display rules, the card list, the ask
 * bubble, the side panel's problem handling, bubble insets and the named demos. Most tests build
 * widgets over a FakeDockHost and check what they show and which host calls they record in its
 * done list. RecapRig gives a Recap whose launcher only holds each run's completion callback, so a
 * test decides when a run ends and with what output. SideRig adds a Dock backed by an INI file in
 * a temporary directory and a DockSide, both pointed at the same host and recap.
 */
#include "FakeDockHost.h"

#include "call/Recap.h"
#include "core/IsoTime.h"
#include "dock/AskBubble.h"
#include "dock/Bubble.h"
#include "dock/CardList.h"
#include "dock/Dock.h"
#include "dock/DockDemos.h"
#include "dock/DockSide.h"
#include "dock/RecapPeek.h"
#include "notebook/CardDeck.h"
#include "notebook/NotebookLog.h"

#include "TempHome.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Body = RecapPeekState::Body;

// The call that RecapRig reports as current and whose folder under calls/ the card list test
// writes its notebook into.
const QString call = QStringLiteral("0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f");

// A recap whose runs the test finishes.
struct RecapRig
{
    Recap recap { 60 };
    std::vector<std::function<void(const QByteArray &, double)>> runs;
    RecapRig()
    {
        // Nothing runs here: the launcher queues the completion callback in runs and returns no
        // string, so every run stays pending until finish is called.
        recap.setLauncher([this](const Recap::Source &, int,
                              std::function<void(const QByteArray &, double)> done) -> std::optional<QString> {
            runs.push_back(std::move(done));
            return std::nullopt;
        });
        recap.callChanged("prod", call);
    }
    void finish(const QByteArray &output)
    {
        // Completes the newest pending run with the given output; runs must not be empty, since
        // back() on an empty vector is undefined. The callback is popped before it is called, so
        // anything it launches in turn is queued as a fresh run.
        auto done = std::move(runs.back());
        runs.pop_back();
        done(output, 2000);
    }
};

// One JSONL note record followed by a newline, so records concatenate into a notebook file; at
// grows with i, e.g. i = 3 gives 1765000003000, so a higher i is a newer note.
QByteArray noteLine(int i)
{
    return QStringLiteral(R"({"type":"note","id":"n%1","title":"Note %1","body":"b","at":%2})")
               .arg(i)
               .arg(1765000000000LL + i * 1000)
               .toUtf8()
        + "\n";
}

} // namespace

// When opened with true the summary is shown at once; when opened with false it is not. A failure
// shows only when no run is in progress, and a summary that arrives later takes the failure's
// place.
TEST(RecapPeekState, Rules)
{
    RecapPeekState s;
    s.opened(true, QString("now"));
    EXPECT_EQ(s.shown, "now"); // current at open
    s.summaryArrived(QString("later"));
    EXPECT_EQ(s.shown, "now"); // a shown summary is never replaced

    RecapPeekState stale;
    stale.opened(false, QString("old"));
    EXPECT_EQ(stale.shown, std::nullopt);
    EXPECT_EQ(stale.body(false, true), Body::waiting);
    EXPECT_EQ(stale.body(true, true), Body::waiting); // a failure while a run goes: still waiting
    EXPECT_EQ(stale.body(true, false), Body::failure);
    stale.summaryArrived(QString("fresh"));
    EXPECT_EQ(stale.body(true, false), Body::summary); // a later summary replaces the failure
}

TEST(RecapPeek, OpensARunAndShowsItsOutcome)
{
    RecapRig rig;
    // Building the peek launches exactly one run, which stays pending, so the body is waiting.
    RecapPeek peek(rig.recap, true, [] {});
    ASSERT_EQ(rig.runs.size(), 1u); // opening asked for a fresh summary
    EXPECT_EQ(peek.body(), Body::waiting);
    // The error text appears as plain text, so markup in an error message is never interpreted,
    // and a dismiss button is offered.
    rig.finish(R"({"error":"The recap agent is busy."})");
    EXPECT_EQ(peek.body(), Body::failure);
    EXPECT_TRUE(peek.hasDismissButton());
    const auto labels = peek.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
        [](QLabel *l) { return l->text() == "The recap agent is busy." && l->textFormat() == Qt::PlainText; }));
    // The first run was consumed by finish, so the second finish only works because this call
    // launched another run.
    rig.recap.opened();
    rig.finish(R"({"body":"- **Ada:** <b>hi</b>"})");
    EXPECT_EQ(peek.body(), Body::summary);
    EXPECT_FALSE(peek.hasDismissButton());
}

TEST(RecapPeek, DismissClosesTheDrawer)
{
    RecapRig rig;
    bool dismissed = false;
    RecapPeek peek(rig.recap, true, [&] { dismissed = true; });
    rig.finish(R"({"error":"no"})");
    // The failure shows a single dismiss button, and clicking it runs the callback given to the
    // constructor.
    const auto buttons = peek.findChildren<DismissButton *>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.first()->click();
    EXPECT_TRUE(dismissed);
}

TEST(CardList, EightRowsDirectNineScroll)
{
    TempHome home;
    // Marks the call as current so the notebook log reads this call's notebook.jsonl.
    home.write("calls/current", call.toUtf8());
    QByteArray lines;
    for (int i = 1; i <= 8; ++i)
        lines += noteLine(i);
    NotebookLog log(home.mellowinHome());
    CardDeck deck(&log);
    FakeDockHost host;
    host.log = &log;
    host.deck = &deck;

    home.write("calls/" + call + "/notebook.jsonl", lines);
    log.poll();
    {
        // Scoped so the eight-row list is destroyed before the nine-row one is built from the
        // polled log.
        CardList list(host, true);
        EXPECT_EQ(list.rows().size(), 8);
        EXPECT_FALSE(list.scrolls());
    }
    home.write("calls/" + call + "/notebook.jsonl", lines + noteLine(9));
    log.poll();
    CardList list(host, true);
    ASSERT_EQ(list.rows().size(), 9);
    EXPECT_TRUE(list.scrolls());
    EXPECT_EQ(list.rows().first()->note().id, "n9"); // newest first
    // Clicking a row moves its note to the end of the deck's order.
    list.rows().last()->click();
    EXPECT_EQ(deck.order().last(), list.rows().last()->note().id);
}

TEST(CardList, EmptyAndSymbols)
{
    FakeDockHost host;
    // The host has no log or deck here, so the list is empty and shows its placeholder text.
    CardList list(host, false);
    EXPECT_TRUE(list.rows().isEmpty());
    const auto labels = list.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
        [](QLabel *l) { return l->text() == "Nothing yet. Cards Mellowin shows on this call stay here."; }));

    PadNote note;
    note.vote = false;
    note.share = PadShare::makePosted();
    // A down vote gives the thumbs-down symbol and a posted share adds a second symbol; a failed
    // share adds none.
    EXPECT_EQ(CardRow::symbols(note), (QStringList { "hand.thumbsdown.fill", "rectangle.portrait.and.arrow.forward" }));
    note.vote = true;
    note.share = PadShare::makeFailed("no call");
    EXPECT_EQ(CardRow::symbols(note), (QStringList { "hand.thumbsup.fill" }));
}

TEST(AskBubble, PhasesAndButtons)
{
    FakeDockHost host;
    host.phase = AskPhase::starting;
    AskBubble bubble(host, true);
    EXPECT_EQ(bubble.title(), "Opening the microphone…");
    EXPECT_FALSE(bubble.sendEnabled());
    EXPECT_FALSE(bubble.dotsAnimating());
    host.phase = AskPhase::recording;
    // render re-reads phase and transcript from the host, so each change needs a new render before
    // it shows.
    bubble.render();
    EXPECT_EQ(bubble.title(), "Muted in Quarn. Only Mellowin hears this.");
    EXPECT_TRUE(bubble.sendEnabled());
    EXPECT_TRUE(bubble.dotsAnimating());
    host.transcript = "What did we decide?";
    bubble.render();
    EXPECT_EQ(bubble.shownText(), "What did we decide?");
    EXPECT_FALSE(bubble.dotsAnimating());
    // Clicks every button the bubble owns; the expected order is the order findChildren returns
    // them in.
    for (QAbstractButton *b : bubble.findChildren<QAbstractButton *>())
        b->click();
    EXPECT_EQ(host.done, (QStringList { "cancel", "finish" }));
}

TEST(AskBubble, LongTranscriptKeepsItsEnd)
{
    QFont font;
    font.setPixelSize(14);
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    text += "last";
    // Two hundred words cannot fit the bounds given, so the start is dropped and replaced by an
    // ellipsis while the end stays whole; short text comes back unchanged.
    const QString shown = AskBubble::tail(text, font, 244, 6);
    EXPECT_TRUE(shown.startsWith("…"));
    EXPECT_TRUE(shown.endsWith("word199 last"));
    EXPECT_LT(shown.size(), text.size());
    EXPECT_EQ(AskBubble::tail("short", font, 244, 6), "short");
}

namespace {
// Members are built in declaration order: dir must come before dock, whose settings file lies
// inside it, and host and recap before side, which takes references to them.
struct SideRig
{
    QTemporaryDir dir;
    FakeDockHost host;
    RecapRig recap;
    Dock dock { std::make_unique<QSettings>(dir.filePath("d.ini"), QSettings::IniFormat) };
    DockSide side { dock, host };
    SideRig()
    {
        host.recapObject = &recap.recap;
        dock.setHost(&host);
    }
};
}

// The dictation button belongs only to the ask's own problem: clicking it records setup:voice and
// then dismiss. Once a demo problem takes precedence, the button is gone.
TEST(DockSide, DictationButtonOnlyForTheAsksOwnProblem)
{
    SideRig rig;
    rig.host.problem = "Dictation is off.";
    rig.host.needsDictation = true;
    rig.side.render(1000);
    ASSERT_EQ(rig.side.content(), DockSide::Content::problem);
    auto *open = rig.side.findChild<QAbstractButton *>("dictation");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(rig.host.done, (QStringList { "setup:voice", "dismiss" }));

    rig.host.problem = "Dictation is off.";
    rig.dock.setDemoProblem(QString("Demo trouble"));
    rig.side.render(1000);
    EXPECT_EQ(rig.side.problem(), "Demo trouble");
    EXPECT_EQ(rig.side.findChild<QAbstractButton *>("dictation"), nullptr);
}

TEST(DockSide, DismissedProblemStaysHiddenUntilItChanges)
{
    SideRig rig;
    rig.dock.setDemoProblem(QString("Agent stopped"));
    rig.side.render(1000);
    EXPECT_EQ(rig.side.content(), DockSide::Content::problem);
    // Dismissing empties the side, and it announces a 0×0 size through the resized signal.
    QSignalSpy resized(&rig.side, &DockSide::resized);
    rig.dock.dismissProblem("Agent stopped");
    rig.side.render(1001);
    EXPECT_EQ(rig.side.content(), DockSide::Content::none);
    ASSERT_FALSE(resized.isEmpty());
    EXPECT_EQ(resized.last().first().toSize(), QSize(0, 0));
    rig.dock.setDemoProblem(QString("Another"));
    rig.side.render(1002);
    EXPECT_EQ(rig.side.content(), DockSide::Content::problem);
    rig.dock.dismissProblem("Another");
    // A change of calls brings the dismissed problem back, so dismissal holds only until the
    // problem text or the calls change.
    rig.dock.callsChanged({}, { { "prod", call } });
    rig.side.render(1003);
    EXPECT_EQ(rig.side.content(), DockSide::Content::problem);
}

TEST(DockSide, BubbleInsetsFaceTheStrip)
{
    // Each edge gets 12 on the side facing the strip and 20 on the other three.
    EXPECT_EQ(Bubble::insets(Dock::Edge::left), QMargins(12, 20, 20, 20));
    EXPECT_EQ(Bubble::insets(Dock::Edge::right), QMargins(20, 20, 12, 20));
    EXPECT_EQ(Bubble::insets(Dock::Edge::top), QMargins(20, 12, 20, 20));
    EXPECT_EQ(Bubble::insets(Dock::Edge::bottom), QMargins(20, 20, 20, 12));
    Bubble bubble(256, std::nullopt, new QWidget, true);
    EXPECT_EQ(bubble.surface().left(), 20); // the right-edge insets by default
    // The width adds both horizontal insets, 20 + 12 = 32, to the content width of 256.
    EXPECT_EQ(bubble.width(), 256 + 32);
}

// Every listed name must show and put the side into its matching content; unknown names are
// rejected without side effects.
TEST(DockDemos, EachName)
{
    for (const QString &name : DockDemos::names()) {
        SideRig rig;
        EXPECT_TRUE(DockDemos::show(rig.host, rig.dock, name, 5000)) << name.toStdString();
        rig.side.render(5000);
        const AgentInputs in = agentInputs(rig.host, rig.dock, 5000);
        if (name == "transcript") {
            EXPECT_EQ(rig.host.lines.size(), 14);
            EXPECT_EQ(rig.side.content(), DockSide::Content::transcript);
        } else if (name == "cards") {
            EXPECT_EQ(rig.side.content(), DockSide::Content::cards);
        } else if (name == "recap-error") {
            EXPECT_EQ(rig.recap.recap.problem(), "Couldn't run the recap: the agent didn't answer.");
            EXPECT_EQ(rig.side.content(), DockSide::Content::recap);
        } else if (name == "ask" || name == "ask-empty") {
            EXPECT_EQ(rig.host.phase, AskPhase::recording);
            EXPECT_EQ(rig.host.transcript.isEmpty(), name == "ask-empty");
            EXPECT_EQ(AgentRules::work(in, 5000), "Listening to you");
            EXPECT_EQ(rig.side.content(), DockSide::Content::ask);
        } else if (name == "problem") {
            EXPECT_EQ(AgentRules::problem(in, 5000),
                "Couldn't reach Claude Code: the agent stopped. It restarts on the next call.");
            EXPECT_EQ(rig.side.content(), DockSide::Content::problem);
        } else if (name == "working") {
            EXPECT_EQ(AgentRules::work(in, 5000), "Researching");
        }
    }
    SideRig rig;
    // Names match exactly, so a different case or an empty name is rejected, opens no drawer and
    // makes no host call.
    EXPECT_FALSE(DockDemos::show(rig.host, rig.dock, "Transcript", 5000));
    EXPECT_FALSE(DockDemos::show(rig.host, rig.dock, "", 5000));
    EXPECT_EQ(rig.dock.drawer(), std::nullopt);
    EXPECT_TRUE(rig.host.done.isEmpty());

    // Showing the transcript demo while its drawer is already open fills the lines but emits no
    // drawerChanged.
    rig.dock.setDrawer(Dock::Drawer::transcript);
    QSignalSpy drawer(&rig.dock, &Dock::drawerChanged);
    DockDemos::show(rig.host, rig.dock, "transcript", 5000);
    EXPECT_EQ(drawer.count(), 0);
    EXPECT_EQ(rig.host.lines.size(), 14);
}

TEST(DockDemos, RendersEveryDrawerAndBubble)
{
    // Each demo is saved as a dark and a light PNG under the build directory, so its rendering can
    // be inspected.
    const QString out = QDir(QStringLiteral(MELLOWIN_BUILD_DIR)).filePath("test-artefacts/dock");
    QDir().mkpath(out);
    for (const QString &name : DockDemos::names()) {
        for (bool dark : { true, false }) {
            SideRig rig;
            DockDemos::show(rig.host, rig.dock, name, IsoTime::now());
            const QImage image = DockDemos::render(rig.host, rig.dock, dark, IsoTime::now());
            const QString file = QStringLiteral("%1/%2-%3.png").arg(out, name, dark ? "dark" : "light");
            EXPECT_TRUE(image.save(file)) << file.toStdString();
            // Dividing by the device pixel ratio gives logical points, so the size checks hold on
            // high-density screens.
            const QSize logical = image.size() / image.devicePixelRatio();
            EXPECT_GE(logical.height(), 236) << name.toStdString();
            if (name != "working") {
                EXPECT_GT(logical.width(), 82 + 200) << name.toStdString(); // a bubble beside the strip
            }
            // Not blank: some pixels are opaque, and not all of one colour.
            int opaque = 0;
            QSet<QRgb> colours;
            // Sampling every third pixel in each direction, e.g. a 300×300 image gives 100 × 100 =
            // 10000 samples.
            for (int y = 0; y < image.height(); y += 3)
                for (int x = 0; x < image.width(); x += 3) {
                    const QRgb px = image.pixel(x, y);
                    if (qAlpha(px) > 200)
                        ++opaque;
                    colours.insert(px);
                }
            EXPECT_GT(opaque, 100) << name.toStdString();
            EXPECT_GT(colours.size(), 20) << name.toStdString();
        }
    }
}
