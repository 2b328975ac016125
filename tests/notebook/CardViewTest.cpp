#include "notebook/CardView.h"

#include "FakeCardHost.h"
#include "TempHome.h"
#include "notebook/CardDeck.h"
#include "notebook/CardParts.h"
#include "notebook/CardStyle.h"
#include "notebook/MarkdownBody.h"
#include "notebook/NotebookLog.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The deck's and the log's answers for one card, and what the card wrote.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<CardStyle> style = std::make_unique<CardStyle>(dir.path() + u"/card-style.json"_s);
    FakeCardHost host;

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

PadNote note(const QString &title = u"Dana wants the budget by Friday"_s)
{
    PadNote n;
    n.id = u"n1"_s;
    n.title = title;
    n.body = u"She asked twice. The **draft** is in the shared folder."_s;
    return n;
}

// The card drawn over a fixed backdrop, saved where it can be looked at.
QImage render(CardView &card, const QString &name)
{
    card.resize(card.sizeHint());
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 110, 140));
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString dir = TestPaths::buildDir() + u"/test-artifacts"_s;
    QDir().mkpath(dir);
    image.save(dir + u"/card-"_s + name + u".png"_s);
    return image;
}

bool reddish(const QColor &c)
{
    return c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

TEST(CardViewRender, AlertEdgeIsRed)
{
    Fixture f;
    PadNote alert = note(u"Dana just said the deadline moved to today"_s);
    alert.alert = true;
    auto card = f.card(alert);
    const QImage image = render(*card, u"alert"_s);
    const QRect frame = card->cardRect();
    // The 2-pixel red border along the left edge, half way down.
    EXPECT_TRUE(reddish(image.pixelColor(frame.left() + 1, frame.center().y())))
        << image.pixelColor(frame.left() + 1, frame.center().y()).name().toStdString();
    EXPECT_EQ(card->look().fade, 1);
    EXPECT_TRUE(card->headerButton(CardLook::HeaderControl::Acknowledge)->isVisible());
    EXPECT_FALSE(card->headerButton(CardLook::HeaderControl::Close)->isVisible());

    Fixture plain;
    auto calm = plain.card(note());
    const QImage calmImage = render(*calm, u"plain"_s);
    EXPECT_FALSE(reddish(calmImage.pixelColor(calm->cardRect().left() + 1, calm->cardRect().center().y())));
}

TEST(CardViewRender, FadeShowsTheBackdrop)
{
    Fixture fresh;
    auto solid = fresh.card(note());
    const QImage full = render(*solid, u"fresh"_s);
    Fixture old;
    old.host.cardAge = 29.5;
    auto fading = old.card(note());
    const QImage half = render(*fading, u"fading"_s);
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

TEST(CardViewRender, RunActionOptionsAndTable)
{
    Fixture f;
    PadNote run = note(u"Send Dana the numbers"_s);
    run.actions = { PadAction::run(u"Draft the reply"_s, u"Write Dana a short reply with the Q3 numbers"_s),
        PadAction::copy(u"Copy the figure"_s, u"40k"_s) };
    run.links = { { u"Budget sheet"_s, u"https://example.com/budget"_s } };
    run.sources = { u"Said by Dana at 10:42"_s };
    auto action = f.card(run, true);
    render(*action, u"run-action"_s);
    ASSERT_EQ(action->actions().size(), 2);
    EXPECT_EQ(action->actions()[0]->look().look, CardActionLook::Look::Prominent);
    EXPECT_TRUE(action->actions()[0]->look().hint);
    EXPECT_TRUE(action->dismissButton()->isVisible());
    action->actions()[1]->button()->click();
    EXPECT_EQ(f.host.performed, QList<int> { 1 });

    Fixture g;
    g.host.pinned = true;
    PadNote choose = note(u"Which launch date?"_s);
    choose.body.clear();
    choose.running = true;
    choose.options = { { u"Ship on the 12th"_s, { u"beats the rival"_s, u"team is ready"_s }, { u"no beta"_s },
                           PadOption::State::Chosen },
        { u"Wait for the beta"_s, { u"safer"_s }, { u"two weeks late"_s }, PadOption::State::Dropped },
        { u"Split the launch"_s, {}, { u"twice the work"_s }, PadOption::State::Open } };
    auto options = g.card(choose);
    render(*options, u"options"_s);
    EXPECT_EQ(options->look().tint, CardInk::teal(true));
    EXPECT_TRUE(options->headerButton(CardLook::HeaderControl::Pin)->isVisible());

    Fixture h;
    PadNote table = note(u"Q3 by region"_s);
    table.body
        = u"| Region | Revenue | Share |\n|---|---|---|\n| North | 1,234 | 45% |\n| South | 98 | 5% |\n"
          "| East | 12,000 | |\n\n```\nSELECT region, sum(revenue) FROM sales GROUP BY region ORDER BY 2 DESC;\n```"_s;
    auto body = h.card(table);
    render(*body, u"table-body"_s);
    EXPECT_EQ(body->detail()->findChildren<MarkdownTable *>().size(), 1);
}

TEST(CardViewState, SurvivesRefreshAndRebuildsDetailOnlyOnChange)
{
    Fixture f;
    auto card = f.card(note());
    QWidget *detail = card->detail();
    card->control(CardControl::Kind::ThumbDown)->click();
    EXPECT_EQ(f.host.votes.size(), 1);
    EXPECT_TRUE(card->interaction().asking());
    EXPECT_TRUE(card->reasonsPanel()->isVisible());

    // The notebook answers with the vote; the overlay presents the card again a second later.
    PadNote down = note();
    down.vote = false;
    down.voteSource = u"thumb"_s;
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
    EXPECT_EQ(chips[6]->text(), u"Other…"_s);
    chips[6]->click();
    ASSERT_TRUE(card->reasonField()->isVisible());
    EXPECT_EQ(card->reasonField()->placeholderText(), u"Say why, then Return"_s);
    card->reasonField()->setText(u"  old news  "_s);
    emit card->reasonField()->returnPressed();
    EXPECT_EQ(f.host.votes.last(), (FakeCardHost::Vote { false, u"old news"_s, u"thumb"_s }));
    EXPECT_EQ(f.host.closed, QStringList { u"n1"_s });
    EXPECT_FALSE(card->reasonsPanel()->isVisible());
}

TEST(CardViewState, GlowOnRevisionOnly)
{
    Fixture f;
    auto card = f.card(note());
    EXPECT_FALSE(card->glowing());
    card->present(note(), 1001, false);
    EXPECT_FALSE(card->glowing());
    PadNote revised = note();
    revised.body = u"Now due Thursday."_s;
    card->present(revised, 1002, false);
    EXPECT_TRUE(card->glowing());
}

TEST(CardViewState, CloseButtonOnlyUnderThePointer)
{
    Fixture f;
    auto card = f.card(note());
    auto *close = card->headerButton(CardLook::HeaderControl::Close);
    EXPECT_TRUE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    f.host.hover = u"n1"_s;
    card->refresh();
    EXPECT_FALSE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    render(*card, u"hovered"_s);
    close->click();
    EXPECT_EQ(f.host.closed, QStringList { u"n1"_s });

    // The tuner's preview hover wins over the pointer.
    f.host.hover.reset();
    card->setPreview(CardPreviewFlags { true });
    EXPECT_FALSE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_DOUBLE_EQ(card->look().controlsOpacity, 1);
}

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
    render(*card, u"reasons"_s);
    card->setDark(false);
    render(*card, u"reasons-light"_s);
}

TEST(CardViewState, FollowsTheStyle)
{
    Fixture f;
    auto card = f.card(note());
    const int before = card->sizeHint().width();
    f.host.pinned = true;
    CardStyleValues v = f.style->v();
    v.width = 320;
    v.pinPlace = u"title"_s;
    f.style->setV(v);
    EXPECT_TRUE(card->look().titlePin);
    render(*card, u"title-pin"_s);
    EXPECT_EQ(card->sizeHint().width(), before - 80);
    EXPECT_EQ(card->cardHeight(320) + card->outset().top() + card->outset().bottom(),
        card->heightForWidth(card->sizeHint().width()));
}

} // namespace

namespace {

// A temporary home whose current call has an empty notebook.
struct CallHome : TempHome
{
    CallHome()
    {
        write(u"calls/call-a/notebook.jsonl"_s, {});
        write(u"calls/current"_s, "call-a\n");
    }
};

// The real notebook of that call, and the style and deck that read it.
struct Wiring
{
    CallHome home;
    NotebookLog log { home.mellowinHome() };
    QTemporaryDir dir;
    CardStyle style { dir.path() + u"/card-style.json"_s };
    CardDeck deck { &log, nullptr, &style };
};

// The real deck and notebook behind the card: a thumb is a vote record in the file, and the card shows it.
TEST(CardViewWiring, VotesGoThroughTheNotebook)
{
    Wiring w;
    auto &[home, log, dir, style, deck] = w;
    ASSERT_TRUE(log.append(QJsonObject { { "type", "note" }, { "id", "n1" }, { "title", "Budget" } }, 1000));
    deck.arrived(*log.note(u"n1"_s), 1000);

    FakeCardHost host;
    host.realDeck = &deck;
    host.realLog = &log;
    const CardFactory make = CardView::factory(host, &style);
    std::unique_ptr<CardSlot> slot(make(*log.note(u"n1"_s), nullptr));
    auto *card = qobject_cast<CardView *>(slot.get());
    ASSERT_NE(card, nullptr);
    card->present(*log.note(u"n1"_s), 1001, true);
    card->show();

    card->control(CardControl::Kind::ThumbDown)->click();
    EXPECT_EQ(log.note(u"n1"_s)->vote, std::optional<bool>(false));
    EXPECT_EQ(card->note().vote, std::optional<bool>(false)); // followed the notebook at once
    EXPECT_EQ(card->control(CardControl::Kind::ThumbDown)->symbol(), u"hand.thumbsdown.fill"_s);
    EXPECT_TRUE(deck.live().value(u"n1"_s).engaged); // the panel holds the card's clock

    card->reasonChips()[2]->click(); // "Too late"
    EXPECT_EQ(log.note(u"n1"_s)->reason, u"too_late"_s);
    EXPECT_FALSE(deck.live().contains(u"n1"_s));
    const QByteArray file = home.read(u"calls/call-a/notebook.jsonl"_s);
    EXPECT_EQ(file.count("\"type\":\"vote\""), 2);
}

// The reasons panel offers six reasons; each chip, clicked, writes its reason with the down vote and closes the card.
TEST(CardViewState, EachReasonChipWritesItsReason)
{
    const std::pair<QString, QString> reasons[]
        = { { u"Wrong"_s, u"wrong"_s }, { u"Already known"_s, u"already_known"_s }, { u"Too late"_s, u"too_late"_s },
              { u"Not relevant"_s, u"not_relevant"_s }, { u"Not my thread"_s, u"not_my_thread"_s },
              { u"Too many"_s, u"too_many"_s } };
    for (qsizetype i = 0; i < qsizetype(std::size(reasons)); ++i) {
        Fixture f;
        auto card = f.card(note());
        card->control(CardControl::Kind::ThumbDown)->click();
        ASSERT_TRUE(card->reasonsPanel()->isVisible());
        const QList<QAbstractButton *> chips = card->reasonChips();
        ASSERT_EQ(chips.size(), 8); // and "Other…" and "Skip"
        EXPECT_EQ(chips[i]->text(), reasons[i].first);
        chips[i]->click();
        EXPECT_EQ(f.host.votes.last(), (FakeCardHost::Vote { false, reasons[i].second, u"thumb"_s }));
        EXPECT_EQ(f.host.closed, QStringList { u"n1"_s });
    }
}

// The overlay's stack builds the cards through the factory and places them by their heights.
TEST(CardViewWiring, CardsInTheOverlayStack)
{
    Wiring w;
    auto &[home, log, dir, style, deck] = w;
    ASSERT_TRUE(log.append(QJsonObject { { "type", "note" }, { "id", "n1" }, { "title", "First" } }, 1000));
    ASSERT_TRUE(log.append(
        QJsonObject { { "type", "note" }, { "id", "n2" }, { "title", "Second" }, { "body", "A body." } }, 1000));
    deck.arrived(*log.note(u"n1"_s), 1000);
    deck.arrived(*log.note(u"n2"_s), 1001);

    FakeCardHost host;
    host.realDeck = &deck;
    CardRegions regions;
    CardsView stack(&deck, &regions, nullptr, &style);
    stack.setAnimated(false);
    stack.setCardFactory(CardView::factory(host, &style));
    stack.resize(440, 800);
    stack.refresh(1002);
    ASSERT_EQ(stack.cardIds(), (QStringList { u"n2"_s, u"n1"_s }));
    auto *second = qobject_cast<CardView *>(stack.card(u"n2"_s));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isKeyTarget());
    EXPECT_EQ(second->note().body, u"A body."_s);
    EXPECT_EQ(regions.rects.value(u"n2"_s).height(), second->cardHeight(400));
    EXPECT_EQ(second->geometry(), regions.rects.value(u"n2"_s).toRect().marginsAdded(second->outset()));
}

} // namespace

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

    old.host.hover = u"n1"_s;
    fading->refresh();
    EXPECT_FALSE(fading->drawnAsPicture()) << "under the pointer the card is live again";
    EXPECT_TRUE(fading->detail()->isVisible());
    EXPECT_DOUBLE_EQ(fading->look().fade, 0.5);

    old.host.hover.reset();
    fading->refresh();
    EXPECT_TRUE(fading->drawnAsPicture());
}

TEST(CardViewLayout, LinksKeepTheirIdealSizeAndWrap)
{
    Fixture f;
    PadNote linked = note();
    linked.links = { { u"Quarterly planning document"_s, u"https://example.com/a"_s },
        { u"Budget spreadsheet for the third quarter"_s, u"https://example.com/b"_s },
        { u"Minutes"_s, u"https://example.com/c"_s },
        { u"A title far too long to fit on any card however wide its style makes it, so it is cut"_s,
            u"https://example.com/d"_s } };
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
