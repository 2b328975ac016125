/*
 * Checks CardView, the card that shows one PadNote, at three levels. Rendering tests draw cards
 * over a fixed backdrop and check the alert edge, the fade, the countdown bar, actions and bodies
 * pixel by pixel, saving each picture as a PNG. State tests drive a FakeCardHost, whose cardAge,
 * pinned and hover fields decide what a card shows and which records its votes, closes and
 * performed actions. They cover the reasons panel, glow, hover controls, style changes and the
 * single-picture drawing used while fading or moving. Wiring tests run cards over a real
 * NotebookLog, CardDeck and CardsView stack; CardMotion's shared clock and link wrapping are
 * checked last.
 */
#include "notebook/CardView.h"

#include "FakeCardHost.h"
#include "TempHome.h"
#include "notebook/CardDeck.h"
#include "notebook/CardMotion.h"
#include "notebook/CardParts.h"
#include "notebook/CardStyle.h"
#include "notebook/MarkdownBody.h"
#include "notebook/NotebookLog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The deck's and the log's answers for one card, and what the card wrote.
struct Fixture
{
    // Members start in declaration order, so the temporary folder exists before the style builds
    // its path inside it; each fixture has its own style file and host.
    QTemporaryDir dir;
    std::unique_ptr<CardStyle> style = std::make_unique<CardStyle>(dir.path() + QStringLiteral("/card-style.json"));
    FakeCardHost host;

    // Builds the card at time 1000, dark and without animation, then shows it and sizes it to its
    // hint, so visibility and geometry are settled before any check.
    std::unique_ptr<CardView> card(const PadNote &note, bool key = false)
    {
        auto view = std::make_unique<CardView>(note, host, 1000, key, nullptr, style.get());
        view->setDark(true);
        view->setAnimated(false);
        view->show();
        view->resize(view->sizeHint());
        return view;
    }
};

// Every card uses the id "n1", which the host's hover and closed records refer to; the body holds
// bold markdown.
PadNote note(const QString &title = QStringLiteral("Dana wants the budget by Friday"))
{
    PadNote n;
    n.id = QStringLiteral("n1");
    n.title = title;
    n.body = QStringLiteral("She asked twice. The **draft** is in the shared folder.");
    return n;
}

// The card drawn over a fixed backdrop, saved where it can be looked at.
QImage render(CardView &card, const QString &name)
{
    card.resize(card.sizeHint());
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 110, 140));
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString dir = TestPaths::buildDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(dir);
    image.save(dir + QStringLiteral("/card-") + name + QStringLiteral(".png"));
    return image;
}

// Red above 150 and at least 60 above both green and blue.
bool reddish(const QColor &c)
{
    return c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

// An alert card keeps full opacity and shows the acknowledge control in place of close.
TEST(CardViewRender, AlertEdgeIsRed)
{
    Fixture f;
    PadNote alert = note(QStringLiteral("Dana just said the deadline moved to today"));
    alert.alert = true;
    auto card = f.card(alert);
    const QImage image = render(*card, QStringLiteral("alert"));
    const QRect frame = card->cardRect();
    // The 2-pixel red border along the left edge, half way down.
    EXPECT_TRUE(reddish(image.pixelColor(frame.left() + 1, frame.center().y())))
        << image.pixelColor(frame.left() + 1, frame.center().y()).name().toStdString();
    EXPECT_EQ(card->look().fade, 1);
    EXPECT_TRUE(card->headerButton(CardLook::HeaderControl::acknowledge)->isVisible());
    EXPECT_FALSE(card->headerButton(CardLook::HeaderControl::close)->isVisible());

    Fixture plain;
    auto calm = plain.card(note());
    const QImage calmImage = render(*calm, QStringLiteral("plain"));
    EXPECT_FALSE(reddish(calmImage.pixelColor(calm->cardRect().left() + 1, calm->cardRect().center().y())));
}

// At age 29.5 the look's fade is exactly 0.5. A surface pixel should then be the average of the
// unfaded card and the backdrop: in blue, within 8. The last check makes sure that average differs
// from the backdrop alone.
TEST(CardViewRender, FadeShowsTheBackdrop)
{
    Fixture fresh;
    auto solid = fresh.card(note());
    const QImage full = render(*solid, QStringLiteral("fresh"));
    Fixture old;
    old.host.cardAge = 29.5;
    auto fading = old.card(note());
    const QImage half = render(*fading, QStringLiteral("fading"));
    EXPECT_DOUBLE_EQ(fading->look().fade, 0.5);

    // A spot on the surface away from text: half way between the card's colour and the backdrop.
    const QPoint spot = solid->cardRect().bottomLeft() + QPoint(6, -6);
    const QColor backdrop(90, 110, 140);
    const QColor surface = full.pixelColor(spot);
    const QColor mixed = half.pixelColor(spot);
    const double expected = (surface.blue() + backdrop.blue()) / 2.0;
    EXPECT_NEAR(mixed.blue(), expected, 8) << surface.name().toStdString() << " " << mixed.name().toStdString();
    EXPECT_NE(surface.blue(), backdrop.blue());
}

// Builds the expected picture by painting, over a pinned card that has no bar, a capsule half the
// available width, then compares the capsule's top row. Interior pixels may differ by 2 per
// channel and the rounded ends by 60, and the number of changed pixels must be about the capsule's
// width.
TEST(CardViewRender, CountdownBarIsTheCapsuleCutToTheTimeLeft)
{
    Fixture halfway;
    halfway.host.cardAge = 15; // half of the 30 s lifetime
    auto counting = halfway.card(note());
    const QImage image = render(*counting, QStringLiteral("countdown-half"));
    Fixture kept;
    kept.host.pinned = true;
    auto pinned = kept.card(note());
    const QImage plain = render(*pinned, QStringLiteral("countdown-none"));
    ASSERT_TRUE(counting->look().countdown);
    ASSERT_FALSE(pinned->look().countdown);

    // The same capsule filled as a path over the card without a bar.
    const CardCountdown &bar = *counting->look().countdown;
    const QRectF card = counting->cardRect();
    // The bar runs between insets on both sides. For example, a 400-wide card with an inset of 12
    // leaves 376, and half of that is a 188-wide capsule.
    const double available = card.width() - 2 * bar.inset;
    const QRectF capsule(card.left() + bar.inset, card.bottom() - bar.bottom - bar.height, 0.5 * available, bar.height);
    QImage expected = plain;
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(capsule, bar.height / 2, bar.height / 2);
        p.fillPath(path, CardInk::withOpacity(bar.color, bar.opacity));
    }
    auto near = [](const QColor &a, const QColor &b, int by) {
        return std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by
            && std::abs(a.blue() - b.blue()) <= by;
    };
    const int row = int(capsule.top());
    int drawn = 0;
    for (int x = int(card.left()) + 1; x < int(card.right()) - 1; ++x) {
        // The round end may sit half a pixel off: compare the ends loosely.
        const bool atEnd = std::abs(x - capsule.left()) < 3 || std::abs(x - capsule.right()) < 3;
        EXPECT_TRUE(near(image.pixelColor(x, row), expected.pixelColor(x, row), atEnd ? 60 : 2)) << x;
        if (image.pixelColor(x, row) != plain.pixelColor(x, row))
            ++drawn;
    }
    EXPECT_NEAR(drawn, capsule.width(), 2);
}

// A key card's first action is prominent and carries a key hint. Clicking the second action
// records index 1 with the host. The second card is pinned, running and holds options in each
// state; it takes the teal tint and shows the pin control.
TEST(CardViewRender, RunActionOptionsAndTable)
{
    Fixture f;
    PadNote run = note(QStringLiteral("Send Dana the numbers"));
    run.actions = { PadAction::run(QStringLiteral("Draft the reply"),
                        QStringLiteral("Write Dana a short reply with the Q3 numbers")),
        PadAction::copy(QStringLiteral("Copy the figure"), QStringLiteral("40k")) };
    run.links = { { QStringLiteral("Budget sheet"), QStringLiteral("https://example.com/budget") } };
    run.sources = { QStringLiteral("Said by Dana at 10:42") };
    auto action = f.card(run, true);
    render(*action, QStringLiteral("run-action"));
    ASSERT_EQ(action->actions().size(), 2);
    EXPECT_EQ(action->actions()[0]->look().look, CardActionLook::Look::prominent);
    EXPECT_TRUE(action->actions()[0]->look().hint);
    EXPECT_TRUE(action->dismissButton()->isVisible());
    action->actions()[1]->button()->click();
    EXPECT_EQ(f.host.performed, QList<int> { 1 });

    Fixture g;
    g.host.pinned = true;
    PadNote choose = note(QStringLiteral("Which launch date?"));
    choose.body.clear();
    choose.running = true;
    choose.options = { { QStringLiteral("Ship on the 12th"),
                           { QStringLiteral("beats the rival"), QStringLiteral("team is ready") },
                           { QStringLiteral("no beta") }, PadOption::State::chosen },
        { QStringLiteral("Wait for the beta"), { QStringLiteral("safer") }, { QStringLiteral("two weeks late") },
            PadOption::State::dropped },
        { QStringLiteral("Split the launch"), {}, { QStringLiteral("twice the work") }, PadOption::State::open } };
    auto options = g.card(choose);
    render(*options, QStringLiteral("options"));
    EXPECT_EQ(options->look().tint, CardInk::teal(true));
    EXPECT_TRUE(options->headerButton(CardLook::HeaderControl::pin)->isVisible());
}

// Pixels of light text on the dark card: nothing else in a body is this light.
int textPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).lightness() > 170 ? 1 : 0;
    }
    return count;
}

// Whatever blocks a body holds, it is as tall as they are and their text is drawn under the title.
TEST(CardViewRender, BodyOfTablesAndCodeAloneIsShown)
{
    const QString table = QStringLiteral("| Region | Revenue | Share |\n|---|---|---|\n| North | 1,234 | 45% |\n| "
                                         "South | 98 | 5% |\n| East | 12,000 | |");
    const QString code = QStringLiteral("```\nSELECT region, sum(revenue)\n  FROM sales GROUP BY region;\n```");
    const struct
    {
        const char *name;
        QString body;
    } cases[] = {
        { "table-only", table },
        { "code-only", code },
        { "table-body", table + QStringLiteral("\n\n") + code },
        { "list-then-table", QStringLiteral("- one\n- two\n\n") + table },
    };
    for (const auto &c : cases) {
        Fixture f;
        PadNote n = note(QStringLiteral("Q3 by region"));
        n.body = c.body;
        auto card = f.card(n);
        const QImage image = render(*card, QString::fromLatin1(c.name));
        auto *body = card->detail()->findChild<MarkdownBody *>();
        ASSERT_NE(body, nullptr) << c.name;
        int blocks = 0;
        for (const SidewaysScrolled *block : body->findChildren<SidewaysScrolled *>())
            blocks += block->sizeHint().height();
        EXPECT_GE(body->height(), blocks) << c.name;

        // The body's text is in the picture, inside the card, from its first rows to its last.
        const QRect area(body->mapTo(card.get(), QPoint(0, 0)), body->size());
        ASSERT_TRUE(card->cardRect().contains(area)) << c.name;
        const QRect top(area.topLeft(), QSize(area.width(), area.height() / 2));
        // The lower half runs from just below the upper half down to the body's bottom-right
        // corner.
        const QRect bottom(QPoint(area.left(), top.bottom() + 1), area.bottomRight());
        EXPECT_GT(textPixels(image, top), 40) << c.name;
        EXPECT_GT(textPixels(image, bottom), 40) << c.name;
    }
}

// A thumb-down records one vote and opens the reasons panel. Presenting the voted note again keeps
// the panel open and does not glow. Once rebuilt, the detail widget stays the same object when an
// unchanged note is presented at 1003.
TEST(CardViewState, SurvivesRefreshAndRebuildsDetailOnlyOnChange)
{
    Fixture f;
    auto card = f.card(note());
    QWidget *detail = card->detail();
    card->control(CardControl::Kind::thumbDown)->click();
    EXPECT_EQ(f.host.votes.size(), 1);
    EXPECT_TRUE(card->interaction().asking());
    EXPECT_TRUE(card->reasonsPanel()->isVisible());

    // The notebook answers with the vote; the overlay presents the card again a second later.
    PadNote down = note();
    down.vote = false;
    down.voteSource = QStringLiteral("thumb");
    card->present(down, 1001, false);
    EXPECT_TRUE(card->reasonsPanel()->isVisible());
    EXPECT_FALSE(card->glowing()); // a vote is no revision
    card->present(down, 1002, false);
    EXPECT_EQ(card->interaction().asking(), true);
    EXPECT_NE(card->detail(), nullptr);
    QWidget *second = card->detail();
    card->present(down, 1003, false);
    EXPECT_EQ(card->detail(), second);
    Q_UNUSED(detail);

    // "Other…", then a reason typed and Return.
    const QList<QAbstractButton *> chips = card->reasonChips();
    ASSERT_EQ(chips.size(), 8);
    EXPECT_EQ(chips[6]->text(), QStringLiteral("Other…"));
    chips[6]->click();
    ASSERT_TRUE(card->reasonField()->isVisible());
    EXPECT_EQ(card->reasonField()->placeholderText(), QStringLiteral("Say why, then Return"));
    card->reasonField()->setText(QStringLiteral("  old news  "));
    emit card->reasonField()->returnPressed();
    // The typed reason is trimmed of surrounding spaces and sent with the down vote and the
    // "thumb" source, after which the card closes.
    EXPECT_EQ(f.host.votes.last(), (FakeCardHost::Vote { false, QStringLiteral("old news"), QStringLiteral("thumb") }));
    EXPECT_EQ(f.host.closed, QStringList { QStringLiteral("n1") });
    EXPECT_FALSE(card->reasonsPanel()->isVisible());
}

// Presenting an identical note does not glow; only a changed note, here a new body, does.
TEST(CardViewState, GlowOnRevisionOnly)
{
    Fixture f;
    auto card = f.card(note());
    EXPECT_FALSE(card->glowing());
    card->present(note(), 1001, false);
    EXPECT_FALSE(card->glowing());
    PadNote revised = note();
    revised.body = QStringLiteral("Now due Thursday.");
    card->present(revised, 1002, false);
    EXPECT_TRUE(card->glowing());
}

// The close control ignores the mouse until the host names this card as hovered and the card
// refreshes. The preview flag makes it live at full opacity without any hover.
TEST(CardViewState, CloseButtonOnlyUnderThePointer)
{
    Fixture f;
    auto card = f.card(note());
    auto *close = card->headerButton(CardLook::HeaderControl::close);
    EXPECT_TRUE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    f.host.hover = QStringLiteral("n1");
    card->refresh();
    EXPECT_FALSE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    render(*card, QStringLiteral("hovered"));
    close->click();
    EXPECT_EQ(f.host.closed, QStringList { QStringLiteral("n1") });

    // The tuner's preview hover wins over the pointer.
    f.host.hover.reset();
    card->setPreview(CardPreviewFlags { true });
    EXPECT_FALSE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_DOUBLE_EQ(card->look().controlsOpacity, 1);
}

// Built without the fixture helper so `setShowsReasons` can run before the first show; a
// down-voted note then opens directly on the reasons panel, drawn in both themes.
TEST(CardViewState, ReasonsOnFirstDisplayWhenAsked)
{
    Fixture f;
    PadNote down = note();
    down.vote = false;
    auto card = std::make_unique<CardView>(down, f.host, 1000, false, nullptr, f.style.get());
    card->setShowsReasons(true);
    card->show();
    EXPECT_TRUE(card->interaction().asking());
    EXPECT_TRUE(card->reasonsPanel()->isVisible());
    render(*card, QStringLiteral("reasons"));
    card->setDark(false);
    render(*card, QStringLiteral("reasons-light"));
}

// A style change reaches an existing card without presenting it again. Width going from the
// default 400 to 320 shrinks the hint by 80, and pinPlace "title" moves the pin into the title of
// a pinned card. Card height plus the top and bottom outsets must equal heightForWidth.
TEST(CardViewState, FollowsTheStyle)
{
    Fixture f;
    auto card = f.card(note());
    const int before = card->sizeHint().width();
    f.host.pinned = true;
    CardStyleValues v = f.style->v();
    v.width = 320;
    v.pinPlace = QStringLiteral("title");
    f.style->setV(v);
    EXPECT_TRUE(card->look().titlePin);
    render(*card, QStringLiteral("title-pin"));
    EXPECT_EQ(card->sizeHint().width(), before - 80);
    EXPECT_EQ(card->cardHeight(320) + card->outset().top() + card->outset().bottom(),
        card->heightForWidth(card->sizeHint().width()));
}

} // namespace

namespace {

// A temporary home whose current call has an empty notebook.
struct CallHome : TempHome
{
    // Writes an empty notebook for "call-a" and a "current" file naming that call.
    CallHome()
    {
        write(QStringLiteral("calls/call-a/notebook.jsonl"), {});
        write(QStringLiteral("calls/current"), "call-a\n");
    }
};

// The real notebook of that call, and the style and deck that read it.
struct Wiring
{
    CallHome home;
    NotebookLog log { home.mellowinHome() };
    QTemporaryDir dir;
    CardStyle style { dir.path() + QStringLiteral("/card-style.json") };
    CardDeck deck { &log, nullptr, &style };

    // Writes the note into the notebook and gives it a card.
    void post(const QJsonObject &note, double at)
    {
        ASSERT_TRUE(log.append(QJsonObject(note), at));
        deck.arrived(*log.note(note.value(QStringLiteral("id")).toString()), at);
    }
};

// The overlay's stack of cards over a wiring's deck, built through the card factory, without animation.
struct Stack
{
    // The stack builds its cards through CardView's factory with the fake host; the host's
    // realDeck points at the wiring's deck.
    explicit Stack(Wiring &w)
        : view(&w.deck, &regions, nullptr, &w.style)
    {
        host.realDeck = &w.deck;
        view.setAnimated(false);
        view.setCardFactory(CardView::factory(host, &w.style));
        view.resize(440, 800);
    }

    // host and regions are declared before view, so both exist when the constructor builds the
    // view over them.
    FakeCardHost host;
    CardRegions regions;
    CardsView view;
};

// The real deck and notebook behind the card: a thumb is a vote record in the file, and the card shows it.
TEST(CardViewWiring, VotesGoThroughTheNotebook)
{
    Wiring w;
    auto &[home, log, dir, style, deck] = w;
    w.post(QJsonObject { { "type", "note" }, { "id", "n1" }, { "title", "Budget" } }, 1000);

    FakeCardHost host;
    host.realDeck = &deck;
    host.realLog = &log;
    const CardFactory make = CardView::factory(host, &style);
    // The factory returns a CardSlot that the unique_ptr owns; qobject_cast confirms it is a
    // CardView.
    std::unique_ptr<CardSlot> slot(make(*log.note(QStringLiteral("n1")), nullptr));
    auto *card = qobject_cast<CardView *>(slot.get());
    ASSERT_NE(card, nullptr);
    card->present(*log.note(QStringLiteral("n1")), 1001, true);
    card->show();

    card->control(CardControl::Kind::thumbDown)->click();
    EXPECT_EQ(log.note(QStringLiteral("n1"))->vote, std::optional<bool>(false));
    EXPECT_EQ(card->note().vote, std::optional<bool>(false)); // followed the notebook at once
    EXPECT_EQ(card->control(CardControl::Kind::thumbDown)->symbol(), QStringLiteral("hand.thumbsdown.fill"));
    EXPECT_TRUE(deck.live().value(QStringLiteral("n1")).engaged); // the panel holds the card's clock

    card->reasonChips()[2]->click(); // "Too late"
    EXPECT_EQ(log.note(QStringLiteral("n1"))->reason, QStringLiteral("too_late"));
    EXPECT_FALSE(deck.live().contains(QStringLiteral("n1")));
    const QByteArray file = home.read(QStringLiteral("calls/call-a/notebook.jsonl"));
    EXPECT_EQ(file.count("\"type\":\"vote\""), 2);
}

// The reasons panel offers six reasons; each chip, clicked, writes its reason with the down vote and closes the card.
TEST(CardViewState, EachReasonChipWritesItsReason)
{
    // Chip label and stored reason key, in the order the panel shows them; index i must match the
    // chip at i.
    const std::pair<QString, QString> reasons[] = { { QStringLiteral("Wrong"), QStringLiteral("wrong") },
        { QStringLiteral("Already known"), QStringLiteral("already_known") },
        { QStringLiteral("Too late"), QStringLiteral("too_late") },
        { QStringLiteral("Not relevant"), QStringLiteral("not_relevant") },
        { QStringLiteral("Not my thread"), QStringLiteral("not_my_thread") },
        { QStringLiteral("Too many"), QStringLiteral("too_many") } };
    for (qsizetype i = 0; i < qsizetype(std::size(reasons)); ++i) {
        // A fresh fixture each time, so the host's closed list holds only this card.
        Fixture f;
        auto card = f.card(note());
        card->control(CardControl::Kind::thumbDown)->click();
        ASSERT_TRUE(card->reasonsPanel()->isVisible());
        const QList<QAbstractButton *> chips = card->reasonChips();
        ASSERT_EQ(chips.size(), 8); // and "Other…" and "Skip"
        EXPECT_EQ(chips[i]->text(), reasons[i].first);
        chips[i]->click();
        EXPECT_EQ(f.host.votes.last(), (FakeCardHost::Vote { false, reasons[i].second, QStringLiteral("thumb") }));
        EXPECT_EQ(f.host.closed, QStringList { QStringLiteral("n1") });
    }
}

// The overlay's stack builds the cards through the factory and places them by their heights.
TEST(CardViewWiring, CardsInTheOverlayStack)
{
    Wiring w;
    w.post(QJsonObject { { "type", "note" }, { "id", "n1" }, { "title", "First" } }, 1000);
    w.post(QJsonObject { { "type", "note" }, { "id", "n2" }, { "title", "Second" }, { "body", "A body." } }, 1001);

    Stack s(w);
    auto &[host, regions, stack] = s;
    stack.refresh(1002);
    ASSERT_EQ(stack.cardIds(), (QStringList { QStringLiteral("n2"), QStringLiteral("n1") }));
    auto *second = qobject_cast<CardView *>(stack.card(QStringLiteral("n2")));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isKeyTarget());
    EXPECT_EQ(second->note().body, QStringLiteral("A body."));
    EXPECT_EQ(regions.rects.value(QStringLiteral("n2")).height(), second->cardHeight(400));
    EXPECT_EQ(second->geometry(), regions.rects.value(QStringLiteral("n2")).toRect().marginsAdded(second->outset()));
}

// A new card is placed at the height it keeps: the header's and the footer's controls it shows or hides on its
// first presentation count at once, not when Qt's posted layout requests arrive (the card would move then).
TEST(CardViewWiring, ANewCardIsPlacedAtTheHeightItKeeps)
{
    Wiring w;
    w.post(QJsonObject { { "type", "note" }, { "id", "n1" }, { "title", "First" } }, 1000);

    Stack s(w);
    auto &[host, regions, stack] = s;
    stack.show();
    stack.refresh(1001);
    const QRectF placed = regions.rects.value(QStringLiteral("n1"));
    ASSERT_FALSE(placed.isEmpty());
    // The spy starts after the first placement, so only later moves count; flushing posted events
    // and asking for another layout must leave the region unchanged.
    QSignalSpy moved(&stack, &CardsView::regionsChanged);
    QCoreApplication::sendPostedEvents();
    stack.layoutSoon();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(regions.rects.value(QStringLiteral("n1")), placed);
    EXPECT_EQ(moved.count(), 0);
}

} // namespace

// An aged card is drawn as one picture with its detail hidden. Hovering brings back live controls
// at the same fade, and leaving turns it into a picture again.
TEST(CardViewState, AFadingCardIsOnePictureUntilThePointerComes)
{
    Fixture f;
    auto calm = f.card(note());
    EXPECT_FALSE(calm->drawnAsPicture()) << "a card at rest draws its live controls";

    Fixture old;
    old.host.cardAge = 29.5;
    auto fading = old.card(note());
    EXPECT_TRUE(fading->drawnAsPicture());
    EXPECT_FALSE(fading->detail()->isVisible()) << "its controls are in the picture meanwhile";

    old.host.hover = QStringLiteral("n1");
    fading->refresh();
    EXPECT_FALSE(fading->drawnAsPicture()) << "under the pointer the card is live again";
    EXPECT_TRUE(fading->detail()->isVisible());
    EXPECT_DOUBLE_EQ(fading->look().fade, 0.5);

    old.host.hover.reset();
    fading->refresh();
    EXPECT_TRUE(fading->drawnAsPicture());
}

// A moving card becomes a picture and turns live again when it stops, unless it is hovered, in
// which case it keeps its controls while moving.
TEST(CardViewState, AMovingCardIsOnePictureWhileNobodyUsesIt)
{
    Fixture f;
    auto card = f.card(note());
    card->setMoving(true);
    EXPECT_TRUE(card->drawnAsPicture());
    EXPECT_FALSE(card->detail()->isVisible());
    card->setMoving(false);
    EXPECT_FALSE(card->drawnAsPicture()) << "in place again, its controls are live";
    EXPECT_TRUE(card->detail()->isVisible());

    f.host.hover = QStringLiteral("n1");
    card->refresh();
    card->setMoving(true);
    EXPECT_FALSE(card->drawnAsPicture()) << "the card under the pointer keeps its controls";
    card->setMoving(false);
}

// Drawn as one picture of itself while it slides, a card looks as it does at rest (to rounding).
TEST(CardViewState, AMovingCardLooksAsAtRest)
{
    Fixture f;
    auto card = f.card(note());
    const QImage rest = render(*card, QStringLiteral("rest"));
    card->setMoving(true);
    ASSERT_TRUE(card->drawnAsPicture());
    const QImage moving = render(*card, QStringLiteral("moving"));
    ASSERT_EQ(moving.size(), rest.size());
    int worst = 0;
    for (int y = 0; y < rest.height(); ++y) {
        for (int x = 0; x < rest.width(); ++x) {
            const QRgb a = rest.pixel(x, y);
            const QRgb b = moving.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
        }
    }
    EXPECT_LE(worst, 1);
}

// Motions step on a shared clock, not Qt's animation timer, so `state` stays Stopped. `advanceTo`
// interpolates linearly: 250 of 500 ms gives 0.5, and going past the end holds the end value and
// emits `ended` once. `halt` keeps the current value without emitting `ended`. runningCount and
// clockActive are shared by all motions, so these counts hold only while no other motion runs.
TEST(CardMotionClock, StepsOnTheSharedClockUntilItsEnd)
{
    CardMotion fade;
    fade.setDuration(500);
    fade.setStartValue(1.0);
    fade.setEndValue(0.0);
    CardMotion lift;
    lift.setDuration(150);
    lift.setStartValue(1.0);
    lift.setEndValue(1.015);
    QSignalSpy ended(&fade, &CardMotion::ended);

    fade.run();
    lift.run();
    EXPECT_TRUE(fade.isRunning());
    EXPECT_EQ(CardMotion::runningCount(), 2);
    EXPECT_TRUE(CardMotion::clockActive());
    EXPECT_DOUBLE_EQ(fade.currentValue().toDouble(), 1.0);
    EXPECT_EQ(fade.state(), QAbstractAnimation::Stopped) << "never on Qt's own sixty-a-second timer";

    fade.advanceTo(250);
    EXPECT_DOUBLE_EQ(fade.currentValue().toDouble(), 0.5);
    EXPECT_EQ(ended.count(), 0);
    fade.advanceTo(900);
    EXPECT_DOUBLE_EQ(fade.currentValue().toDouble(), 0.0);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(fade.isRunning());
    EXPECT_TRUE(CardMotion::clockActive()) << "the lift still runs";

    lift.halt();
    EXPECT_DOUBLE_EQ(lift.currentValue().toDouble(), 1.0) << "halted where it was";
    EXPECT_EQ(CardMotion::runningCount(), 0);
    EXPECT_FALSE(CardMotion::clockActive()) << "no wake-ups while nothing moves";

    fade.run();
    EXPECT_DOUBLE_EQ(fade.currentValue().toDouble(), 1.0) << "running again starts over";
    {
        // Destroying a running motion takes it off the shared clock, which the count after this
        // scope checks.
        CardMotion gone;
        gone.setDuration(100);
        gone.run();
        EXPECT_EQ(CardMotion::runningCount(), 2);
    }
    EXPECT_EQ(CardMotion::runningCount(), 1) << "a deleted motion leaves the clock";
    fade.halt();
    EXPECT_EQ(ended.count(), 1);
}

// A link's ideal width is its text advance plus 3 plus 9. A link that fits with 2 points to spare
// keeps that width; the overlong one is cut to the detail's width. Every link must end inside the
// detail, and the links must spread over at least three rows.
TEST(CardViewLayout, LinksKeepTheirIdealSizeAndWrap)
{
    Fixture f;
    PadNote linked = note();
    linked.links = { { QStringLiteral("Quarterly planning document"), QStringLiteral("https://example.com/a") },
        { QStringLiteral("Budget spreadsheet for the third quarter"), QStringLiteral("https://example.com/b") },
        { QStringLiteral("Minutes"), QStringLiteral("https://example.com/c") },
        { QStringLiteral("A title far too long to fit on any card however wide its style makes it, so it is cut"),
            QStringLiteral("https://example.com/d") } };
    auto card = f.card(linked);
    QList<LinkButton *> links = card->detail()->findChildren<LinkButton *>();
    ASSERT_EQ(links.size(), 4);
    const int room = card->detail()->width();
    QSet<int> rows;
    for (LinkButton *link : links) {
        const QFontMetricsF metrics(link->font());
        const double ideal = metrics.horizontalAdvance(link->text()) + 3 + 9;
        rows.insert(link->y());
        if (ideal + 2 <= room)
            EXPECT_GE(link->width(), ideal) << qPrintable(link->text()) << " is cut";
        else
            EXPECT_LE(link->x() + link->width(), room) << "only a link wider than the card is cut, to the card";
        EXPECT_LE(link->x() + link->width(), room) << qPrintable(link->text());
    }
    EXPECT_GE(rows.size(), 3) << "links wrap onto further rows rather than shrink";
}
