/*
 * Tests the cards overlay at three levels: the pure geometry of the panel frame, card hit regions
 * and device-pixel input shapes; the CardsView layout driven by a real NotebookLog and CardDeck
 * inside a temporary home; and the CardsOverlay follow step that moves hover, resizes the panel
 * and toggles focus. The fixture builds the log first, then the deck over it, then a view that
 * writes card rectangles into the shared `regions`. Time is passed explicitly to `refresh` and
 * `follow`, or taken from a clock set on the view, so ages and pauses are exact. FixedCard stands
 * in for real cards so heights are known.
 */
#include "notebook/CardsOverlay.h"

#include "FakeCardHost.h"
#include "core/IsoTime.h"
#include "notebook/CardDeck.h"
#include "notebook/CardMotion.h"
#include "notebook/CardStyle.h"
#include "notebook/CardView.h"
#include "notebook/MarkdownBody.h"
#include "notebook/NotebookLog.h"
#include "platform/InputShape.h"

#include "TempHome.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The frame is the card width plus 40, flush with the visible area's right edge and top, and
// ceil(bottom) + 24 tall, capped at the visible height less 8 and never below 1. For example,
// bottom 200.5 gives ceil 201 + 24 = 225, and width 400 gives x = 1920 - 440 = 1480.
TEST(CardsOverlayFrame, FollowsTheCardsAndTheScreen)
{
    const QRect visible(0, 30, 1920, 1050);
    const struct
    {
        const char *name;
        double bottom;
        double width;
        QRect frame;
    } cases[] = {
        { "no cards", 0, 400, QRect(1920 - 440, 30, 440, 1) },
        { "a card ending at 200", 200, 400, QRect(1920 - 440, 30, 440, 224) },
        { "fractional bottom rounds up", 200.5, 400, QRect(1920 - 440, 30, 440, 225) },
        { "wider cards", 200, 500, QRect(1920 - 540, 30, 540, 224) },
        { "cut at the visible height less 8", 5000, 400, QRect(1920 - 440, 30, 440, 1042) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CardsOverlay::frame(visible, c.bottom, c.width), c.frame) << c.name;
    // A 4-pixel-high screen caps the height at 4 - 8 = -4, so the floor of 1 wins over 50 + 24.
    EXPECT_EQ(CardsOverlay::frame(QRect(100, 0, 800, 4), 50, 400).height(), 1) << "never below 1";
    // On a screen starting at x 1920 the right edge is 1920 + 1280 - 1 = 3199, so the frame's x
    // follows the given rect and does not assume a screen at the origin.
    EXPECT_EQ(CardsOverlay::frame(QRect(1920, 0, 1280, 800), 0, 400).right(), 1920 + 1280 - 1)
        << "right edge on a second screen's right edge";
}

TEST(CardRegions, HitsOnlyInsideCards)
{
    // An empty region set has bottom 0 and hits nothing, which is what lets the frame fall to its
    // 1-pixel floor.
    CardRegions regions;
    EXPECT_EQ(regions.bottom(), 0);
    EXPECT_FALSE(regions.hit({ 10, 10 }));
    // Card a spans y 14 to 114 and b spans 126 to 206, leaving a 12-pixel gap; bottom() is the
    // lowest edge, 206.
    regions.rects = { { "a", QRectF(24, 14, 400, 100) }, { "b", QRectF(24, 126, 400, 80) } };
    EXPECT_EQ(regions.bottom(), 206);
    EXPECT_EQ(regions.hit({ 30, 20 }), QStringLiteral("a"));
    EXPECT_EQ(regions.hit({ 400, 200 }), QStringLiteral("b"));
    EXPECT_FALSE(regions.hit({ 100, 120 })) << "in the gap";
    EXPECT_FALSE(regions.hit({ 10, 50 })) << "beside";
    EXPECT_FALSE(regions.hit({ 100, 5 })) << "above";
}

TEST(InputShape, DeviceRectsRoundOutwardsAndOffscreenSkips)
{
    // Scaling by 1.5 gives x 36, y 21, width 600 and height 112.5; the bottom edge, 89 × 1.5 =
    // 133.5, rounds out to 134, so the height becomes 113 and no part of the card loses input.
    EXPECT_EQ(InputShape::toDevice({ QRect(24, 14, 400, 75) }, 1.5), QList<QRect> { QRect(36, 21, 600, 113) });
    EXPECT_EQ(InputShape::toDevice({ QRect(3, 3, 3, 3) }, 1), QList<QRect> { QRect(3, 3, 3, 3) });
    // The offscreen platform offers no shaping, so set() must report failure instead of pretending
    // to apply the shape.
    EXPECT_FALSE(InputShape::available()) << "no X11 on the offscreen platform";
    QWindow window;
    EXPECT_FALSE(InputShape::set(&window, { QRect(0, 0, 10, 10) }));
}

// A card whose height is fixed and which records how it was presented.
class FixedCard : public CardSlot
{
public:
    FixedCard(int height, QWidget *parent)
        : CardSlot(parent)
        , m_height(height)
    { }
    // Stores the title, the time and the key flag from the last present call and counts the calls,
    // so tests can see what the view passed and how often.
    void present(const PadNote &note, double now, bool isKeyTarget) override
    {
        title = note.title;
        lastNow = now;
        key = isKeyTarget;
        ++presents;
    }
    // The width argument is ignored so layouts can be checked against exact heights.
    int cardHeight(int) const override { return m_height; }

    QString title;
    double lastNow = 0;
    bool key = false;
    int presents = 0;

private:
    int m_height;
};

class CardsOverlayTest : public ::testing::Test
{
protected:
    // `calls/current` names call-a, so the log reads that call's empty notebook. The log is polled
    // before the deck is built over it, and the deck gets the shared style.
    void SetUp() override
    {
        home.write(QStringLiteral("calls/call-a/notebook.jsonl"), {});
        home.write(QStringLiteral("calls/current"), "call-a\n");
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        log->poll();
        deck = std::make_unique<CardDeck>(log.get(), nullptr, &style);
    }

    // Appends a note whose title is "Title " + id and tells the deck it arrived at `now`;
    // `running` marks it pinned. ASSERT_TRUE here ends only this helper, not the calling test.
    void arrive(const QString &id, double now, bool pinned = false)
    {
        QJsonObject record { { "type", "note" }, { "id", id }, { "title", "Title " + id } };
        if (pinned)
            record.insert("running", true);
        ASSERT_TRUE(log->append(record, 1000));
        deck->arrived(*log->note(id), now);
    }

    // Animation is off, so geometry is final after one refresh. Card "b" is 80 high and every
    // other card is 100, which makes the order visible in the rectangles.
    std::unique_ptr<CardsView> fixedView(QSize size)
    {
        auto view = std::make_unique<CardsView>(deck.get(), &regions, nullptr, &style);
        view->setAnimated(false);
        // The lambda reads the fixture's `clock` at each call, with a default of 10, and the view
        // uses it when no time is given.
        view->setClock([this] { return clock; });
        view->setCardFactory(
            [](const PadNote &note, QWidget *parent) { return new FixedCard(note.id == "b" ? 80 : 100, parent); });
        view->resize(size);
        return view;
    }

    TempHome home;
    CardStyle style { home.mellowinHome() + QStringLiteral("/card-style.json") };
    std::unique_ptr<NotebookLog> log;
    std::unique_ptr<CardDeck> deck;
    CardRegions regions;
    double clock = 10;
};

TEST_F(CardsOverlayTest, StackHangsFromTheTopRight)
{
    arrive("a", 0, true);
    arrive("b", 1);
    arrive("c", 2);
    auto view = fixedView({ 440, 800 });
    view->refresh(3);
    // Pinned card first, then the fading ones newest first.
    EXPECT_EQ(view->cardIds(), (QStringList { "a", "c", "b" }));
    // Cards start at x 24 and y 14 and are stacked with a 12-pixel gap: a fills 14 to 114, c fills
    // 126 to 226, and b starts at 238 with its height of 80.
    EXPECT_EQ(regions.rects.value("a"), QRectF(24, 14, 400, 100));
    EXPECT_EQ(regions.rects.value("c"), QRectF(24, 126, 400, 100));
    EXPECT_EQ(regions.rects.value("b"), QRectF(24, 238, 400, 80));
    EXPECT_EQ(view->card("c")->geometry(), QRect(24, 126, 400, 100));
    // The key card is c, the newest fading card, not the pinned a; only c's present call received
    // true, with the refresh time of 3.
    EXPECT_EQ(view->keyCard(), QStringLiteral("c"));
    auto *c = static_cast<FixedCard *>(view->card("c"));
    EXPECT_TRUE(c->key);
    EXPECT_EQ(c->lastNow, 3);
    EXPECT_FALSE(static_cast<FixedCard *>(view->card("a"))->key);
}

TEST_F(CardsOverlayTest, StyleWidthAndGapMoveTheCards)
{
    arrive("a", 0);
    arrive("b", 1);
    auto view = fixedView({ 540, 800 });
    CardStyleValues v;
    v.width = 500;
    v.gap = 20;
    // The style is changed after the view exists, so the next refresh must read the new width and
    // gap: b ends at 94, and 94 + 20 = 114 for a.
    style.setV(v);
    view->refresh(2);
    EXPECT_EQ(regions.rects.value("b"), QRectF(24, 14, 500, 80));
    EXPECT_EQ(regions.rects.value("a"), QRectF(24, 114, 500, 100));
}

TEST_F(CardsOverlayTest, NoKeyCardWhileRecording)
{
    arrive("a", 0);
    bool recording = true;
    auto view = fixedView({ 440, 800 });
    // While the predicate returns true no card is the key card, and the next refresh after it
    // turns false makes a the key card again.
    view->setRecording([&] { return recording; });
    view->refresh(1);
    EXPECT_FALSE(view->keyCard());
    EXPECT_FALSE(static_cast<FixedCard *>(view->card("a"))->key);
    recording = false;
    view->refresh(2);
    EXPECT_EQ(view->keyCard(), QStringLiteral("a"));
}

TEST_F(CardsOverlayTest, ClosedAndExpiredCardsLeave)
{
    arrive("a", 0);
    arrive("b", 5);
    auto view = fixedView({ 440, 800 });
    view->refresh(6);
    QPointer<CardSlot> a = view->card("a");
    // b had been above a, so closing it leaves a space that a must move up into at the next
    // refresh.
    deck->close("b");
    view->refresh(7);
    EXPECT_EQ(view->cardIds(), QStringList { "a" });
    EXPECT_EQ(regions.rects.keys(), QStringList { "a" });
    EXPECT_EQ(regions.rects.value("a").top(), 14) << "moves up into the free place";
    // By time 30 a has aged out of the deck, so the view and the regions both empty.
    view->refresh(30);
    EXPECT_TRUE(view->cardIds().isEmpty());
    EXPECT_TRUE(regions.rects.isEmpty());
    // Cards are removed with deferred deletion, so the posted delete events must run before the
    // QPointer goes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull()) << "the widget and its state are dropped";
}

TEST_F(CardsOverlayTest, SteadyRedrawChangesNothing)
{
    arrive("a", 0);
    arrive("b", 1);
    auto view = fixedView({ 440, 800 });
    view->refresh(2);
    int regionChanges = 0;
    // Connected after the first refresh, so only changes from the later, unchanged refreshes are
    // counted.
    QObject::connect(view.get(), &CardsView::regionsChanged, [&] { ++regionChanges; });
    const QRect before = view->card("a")->geometry();
    CardSlot *slot = view->card("a");
    view->refresh(3);
    view->refresh(4);
    EXPECT_EQ(regionChanges, 0);
    EXPECT_EQ(view->card("a"), slot) << "the same card widget is kept";
    EXPECT_EQ(view->card("a")->geometry(), before);
}

TEST_F(CardsOverlayTest, DeckChangesRedrawSoon)
{
    auto view = fixedView({ 440, 800 });
    view->refresh(1);
    // An arrival does not redraw at once; the view schedules a redraw through the event loop.
    arrive("a", 9);
    EXPECT_TRUE(view->cardIds().isEmpty());
    // The scheduled redraw uses the view's clock, 10, at which "a", arrived at 9, is still live.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->cardIds(), QStringList { "a" }) << "drawn at the view's clock";
}

TEST_F(CardsOverlayTest, PlaceholderShowsTheTitle)
{
    arrive("a", 0);
    // No card factory is set, so the view falls back to PlaceholderCard, which shows the note's
    // title.
    auto view = std::make_unique<CardsView>(deck.get(), &regions, nullptr, &style);
    view->setAnimated(false);
    view->resize(440, 400);
    view->refresh(1);
    auto *card = qobject_cast<PlaceholderCard *>(view->card("a"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title(), QStringLiteral("Title a"));
    EXPECT_GE(regions.rects.value("a").height(), 2 * 18);
}

TEST_F(CardsOverlayTest, PanelRenderWithThreeCards)
{
    arrive("a", 0);
    arrive("b", 1);
    arrive("c", 2);
    CardsOverlay overlay;
    overlay.start(deck.get(), &style);
    ASSERT_TRUE(overlay.panel());
    overlay.view()->setAnimated(false);
    overlay.view()->setClock([] { return 3.0; });
    overlay.view()->refresh();
    // A point outside every card, so nothing is hovered, while the step still sizes the panel.
    overlay.follow(QPoint(-1, -1), 3);

    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = overlay.panel()->geometry();
    EXPECT_EQ(overlay.regions().rects.size(), 3);
    // The default style width of 400 plus the 40-pixel margin.
    EXPECT_EQ(frame.width(), 440);
    EXPECT_EQ(frame.right(), visible.right());
    EXPECT_EQ(frame.top(), visible.top());
    // The same rule as CardsOverlay::frame: ceil(bottom) + 24, capped at the visible height less
    // 8.
    EXPECT_EQ(frame.height(), std::min<int>(std::ceil(overlay.regions().bottom()) + 24, visible.height() - 8));
    EXPECT_TRUE(overlay.panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(overlay.isFollowing());

    const QImage image = overlay.panel()->grab().toImage();
    EXPECT_EQ(image.size(), frame.size() * image.devicePixelRatio());
    const int w = image.width() - 1;
    const int h = image.height() - 1;
    // The cards are inset from every edge of the panel, so all four corners of the grab stay fully
    // transparent.
    for (const QPoint corner : { QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h) })
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    const QRectF first = overlay.regions().rects.value("c");
    // c is the newest card, so it is the top card of the stack.
    EXPECT_GT(qAlpha(image.pixel(first.center().toPoint())), 0) << "the card itself is drawn";
}

TEST_F(CardsOverlayTest, FollowHoversOnlyOverCards)
{
    arrive("a", 0);
    arrive("b", 1);
    CardsOverlay overlay;
    overlay.setCardFactory([](const PadNote &, QWidget *parent) { return new FixedCard(100, parent); });
    overlay.start(deck.get(), &style);
    overlay.view()->setAnimated(false);
    overlay.view()->refresh(2);
    // The regions are panel-local, so screen points for follow() are the panel's top-left plus a
    // region point.
    const QPoint origin = overlay.panel()->geometry().topLeft();
    const QRectF b = overlay.regions().rects.value("b");
    const QRectF a = overlay.regions().rects.value("a");
    ASSERT_EQ(a.top(), b.bottom() + 12);

    overlay.follow(origin + b.center().toPoint(), 3);
    EXPECT_EQ(deck->hovered(), QStringLiteral("b"));
    // Hovering b pauses its fading, recorded as the time of the hover.
    EXPECT_TRUE(deck->live().value("b").pausedAt);

    overlay.follow(origin + QPoint(200, int(b.bottom()) + 6), 4);
    EXPECT_FALSE(deck->hovered()) << "the gap between cards";
    // The age is (4 - 1) less the paused second from 3 to 4, which gives 2; leaving the card ends
    // the pause.
    EXPECT_EQ(deck->age("b", 4), 2) << "arrived at 1, paused from 3 to 4";

    // x 5 lies left of the cards' x of 24 but within a's height.
    overlay.follow(origin + QPoint(5, int(a.center().y())), 5);
    EXPECT_FALSE(deck->hovered()) << "beside the cards";

    // The deck is destroyed while the overlay still holds its pointer, and the next follow must
    // not crash.
    deck.reset();
    overlay.follow(origin + b.center().toPoint(), 6); // the deck is gone: nothing happens
}

// The timer's step reads the pointer itself and does nothing more while nothing has moved; whatever moved (the
// pointer, the cards under it, the hover set from elsewhere) is seen at the next step.
TEST_F(CardsOverlayTest, TheTimersStepNoticesWhateverMoved)
{
    // The step pauses the hovered card at the real time.
    const double now = IsoTime::now();
    // follow() without arguments uses the real time, so the arrivals use it too.
    arrive("a", now);
    arrive("b", now);
    CardsOverlay overlay;
    overlay.setCardFactory([](const PadNote &, QWidget *parent) { return new FixedCard(100, parent); });
    overlay.start(deck.get(), &style);
    overlay.view()->setAnimated(false);
    overlay.view()->refresh();
    const QPoint origin = overlay.panel()->geometry().topLeft();
    const QPoint overB = origin + overlay.regions().rects.value("b").center().toPoint();
    const QPoint overA = origin + overlay.regions().rects.value("a").center().toPoint();

    QCursor::setPos(overB);
    // On a platform that cannot move the pointer the rest of the test cannot hold, so it stops
    // here.
    ASSERT_EQ(QCursor::pos(), overB) << "this platform cannot place the pointer";
    overlay.follow();
    EXPECT_EQ(deck->hovered(), QStringLiteral("b"));
    overlay.follow();
    EXPECT_EQ(deck->hovered(), QStringLiteral("b")) << "a step that sees the same";

    // The hover is cleared without moving the pointer, and the next step restores b from the
    // pointer's position.
    deck->setHovered(std::nullopt);
    overlay.follow();
    EXPECT_EQ(deck->hovered(), QStringLiteral("b")) << "the hover let go elsewhere, the pointer still over b";

    QCursor::setPos(overA);
    overlay.follow();
    EXPECT_EQ(deck->hovered(), QStringLiteral("a")) << "the pointer moved";

    // One card leaves as another arrives: the panel keeps its size and the pointer its place, over the top card,
    // which is now the new one.
    QCursor::setPos(overB);
    overlay.follow();
    ASSERT_EQ(deck->hovered(), QStringLiteral("b"));
    const QRect panel = overlay.panel()->geometry();
    deck->close("a");
    arrive("c", now);
    overlay.view()->refresh();
    // Two cards of 100 remain, so the panel geometry is unchanged and overB now lies over the new
    // top card c.
    ASSERT_EQ(overlay.panel()->geometry(), panel);
    overlay.follow();
    EXPECT_EQ(deck->hovered(), QStringLiteral("c")) << "the cards moved under the pointer";
}

TEST_F(CardsOverlayTest, FollowRestsWithoutCardsAndTheFirstCardWakesIt)
{
    CardsOverlay overlay;
    overlay.setCardFactory([](const PadNote &, QWidget *parent) { return new FixedCard(100, parent); });
    overlay.start(deck.get(), &style);
    overlay.view()->setAnimated(false);
    // Starting counts as following until the first step has let go of clicks and hover.
    EXPECT_TRUE(overlay.isFollowing()) << "one step lets go of clicks and hover";
    overlay.follow(QPoint(-1, -1), 1);
    EXPECT_FALSE(overlay.isFollowing());

    // Resting, the panel still follows the style and the inset.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    CardStyleValues narrow = style.v();
    narrow.width = 300;
    style.setV(narrow);
    // With no cards the panel is still rebuilt from the style: 300 + 40 = 340.
    EXPECT_EQ(overlay.panel()->geometry().width(), 340);
    overlay.setRightInset([](const QRect &) { return 50; });
    // The inset callback is given the visible rect and pulls the panel's right edge in by the
    // value it returns.
    EXPECT_EQ(overlay.panel()->geometry().right(), visible.right() - 50);

    arrive("a", 2);
    overlay.view()->refresh(2);
    ASSERT_EQ(overlay.regions().rects.size(), 1);
    // The first card wakes the follow step again.
    EXPECT_TRUE(overlay.isFollowing());
    const QPoint origin = overlay.panel()->geometry().topLeft();
    overlay.follow(origin + overlay.regions().rects.value("a").center().toPoint(), 3);
    EXPECT_EQ(deck->hovered(), QStringLiteral("a"));
    EXPECT_TRUE(overlay.isFollowing());

    deck->close("a");
    overlay.view()->refresh(4);
    ASSERT_TRUE(overlay.regions().rects.isEmpty());
    // One more step is still due after the last card leaves, so the hover on "a" can be cleared
    // before the overlay rests.
    EXPECT_TRUE(overlay.isFollowing()) << "the step after the last card lets go of the hover";
    overlay.follow(origin, 4);
    EXPECT_FALSE(deck->hovered());
    EXPECT_FALSE(overlay.isFollowing());
}

// A wide table scrolled sideways stays where its user scrolled it while newer cards come and go above it.
TEST_F(CardsOverlayTest, AScrolledTableKeepsItsPlaceWhenCardsArrive)
{
    QString wide = QStringLiteral("| Region | Q1 | Q2 | Q3 | Q4 | Notes |\n|---|---|---|---|---|---|\n");
    for (const char *region : { "North", "South", "East" })
        wide += QStringLiteral("| %1 | 1,234 | 5,678 | 9,012 | 3,456 | %2 |\n")
                    .arg(QLatin1String(region), QStringLiteral("long words that do not fit beside the rest"));
    // The Notes column is padded with long words so the table cannot fit the 400-wide card and
    // must scroll sideways.
    ASSERT_TRUE(log->append({ { "type", "note" }, { "id", "a" }, { "title", "Q by region" }, { "body", wide } }, 1000));
    deck->arrived(*log->note("a"), 0);
    // FakeCardHost hands the real deck and log to real CardViews, so the test uses real markdown
    // tables.
    FakeCardHost host;
    host.realDeck = deck.get();
    host.realLog = log.get();
    CardsView view(deck.get(), &regions, nullptr, &style);
    view.setAnimated(false);
    view.setClock([this] { return clock; });
    view.setCardFactory(CardView::factory(host, &style));
    view.resize(440, 800);
    view.show();
    view.refresh(1);
    auto table = [&] {
        // Deleted widgets are flushed before the search, so findChild does not return a table from
        // a card's replaced contents.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a card's former detail
        auto *card = view.card("a");
        return card ? card->findChild<MarkdownTable *>() : nullptr;
    };
    ASSERT_TRUE(table());
    // The range must go past 120, or scrollTo(120) could be clamped and the test would prove
    // nothing.
    ASSERT_GT(table()->maxScroll(), 120) << "the table is wider than the card";
    table()->scrollTo(120);

    arrive("b", 2);
    view.refresh(3);
    // b is newer, so it is placed above a and a stops being the key card, yet the scroll offset
    // must survive.
    ASSERT_EQ(view.cardIds(), (QStringList { "b", "a" })) << "the new card above";
    ASSERT_TRUE(table());
    EXPECT_EQ(table()->scrollOffset(), 120);
    deck->close("b");
    view.refresh(4);
    ASSERT_TRUE(table());
    EXPECT_EQ(table()->scrollOffset(), 120) << "the card is the key card again";
}

// A closed card fades out whole, wherever it was in the stack, and the panel shrinks only after its fade and the
// slide of the cards below it. The motions are stepped by hand.
TEST_F(CardsOverlayTest, TheFadeOfAClosedCardPlaysOutBeforeThePanelShrinks)
{
    const double now = IsoTime::now();
    arrive("a", now);
    arrive("b", now);
    arrive("c", now);
    CardsOverlay overlay;
    overlay.start(deck.get(), &style); // placeholder cards: the glass and the title
    CardsView *view = overlay.view();
    view->setClock([now] { return now; });
    view->refresh();
    // Each CardMotion is advanced to an absolute time in milliseconds, then the deferred deletes
    // of finished cards are run.
    auto stepMotions = [&](qint64 ms) {
        for (CardMotion *motion : view->findChildren<CardMotion *>())
            motion->advanceTo(ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // One second settles the entry motions of the three arrivals.
    stepMotions(1000);
    ASSERT_EQ(view->cardIds(), (QStringList { "c", "b", "a" }));
    ASSERT_EQ(overlay.panel()->height(), int(std::ceil(overlay.regions().bottom())) + 24);
    // The distance between the tops of two cards is one card height plus the gap, which is how
    // much the panel shrinks per closed card.
    const int step = int(overlay.regions().rects.value("b").top() - overlay.regions().rects.value("c").top());

    const struct
    {
        const char *name;
        QString closed;
    } cases[] = { { "the bottom card", QStringLiteral("a") }, { "a card above the bottom one", QStringLiteral("c") } };
    for (const auto &c : cases) {
        const QRectF frame = overlay.regions().rects.value(c.closed);
        const int before = overlay.panel()->height();
        deck->close(c.closed);
        view->refresh();
        EXPECT_EQ(overlay.panel()->height(), before) << c.name << ": at once";
        // Six frames into the motions the closed card is still fading or sliding, so the panel
        // keeps its height.
        stepMotions(CardMotion::frameMs * 6);
        EXPECT_EQ(overlay.panel()->height(), before) << c.name << ": halfway";
        // The card's fading picture is drawn down to its lower edge.
        const QImage half = overlay.panel()->grab().toImage();
        // A point 6 pixels above the closed card's lower edge must still show its fading picture.
        const QPoint inside(int(frame.center().x()), int(frame.bottom()) - 6);
        ASSERT_TRUE(half.rect().contains(inside)) << c.name;
        EXPECT_GT(qAlpha(half.pixel(inside)), 0) << c.name;
        stepMotions(1000);
        // After a full second the fade and slide are done and the panel loses one step of height.
        EXPECT_EQ(overlay.panel()->height(), before - step) << c.name << ": once the motion is over";
    }
    // a and c were closed in turn, so only b remains.
    EXPECT_EQ(view->cardIds(), QStringList { "b" });
}

TEST_F(CardsOverlayTest, PanelFocusOnlyWhenAsked)
{
    CardsOverlay overlay;
    overlay.start(deck.get(), &style);
    CardPanel *panel = overlay.panel();
    // start() has created the native window, so its flags can be read.
    ASSERT_TRUE(panel->windowHandle());
    EXPECT_TRUE(panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // allowFocus toggles WindowDoesNotAcceptFocus on the native window, in both directions.
    panel->allowFocus(true);
    EXPECT_FALSE(panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel->allowFocus(false);
    EXPECT_TRUE(panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

} // namespace
