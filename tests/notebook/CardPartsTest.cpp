#include "notebook/CardParts.h"

#include "TempHome.h"
#include "notebook/CardSymbols.h"
#include "notebook/StyledLabel.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 40;
    }
    return count;
}

QImage symbol(const QString &name, bool *known = nullptr)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const bool ok = CardSymbols::paint(p, name, QRectF(0, 0, 32, 32), 28, Qt::white, 600);
    if (known)
        *known = ok;
    return image;
}

TEST(CardSymbols, EveryCardSymbolIsDrawn)
{
    const QStringList needed { u"pin"_s, u"pin.fill"_s, u"xmark"_s, u"checkmark"_s, u"checkmark.circle.fill"_s,
        u"circle"_s, u"hand.thumbsup"_s, u"hand.thumbsup.fill"_s, u"hand.thumbsdown"_s, u"hand.thumbsdown.fill"_s,
        u"doc.on.doc"_s, u"envelope"_s, u"arrow.up.right"_s, u"bolt.fill"_s, u"square.and.arrow.up"_s,
        u"exclamationmark.triangle"_s, u"exclamationmark.triangle.fill"_s, u"arrow.triangle.branch"_s,
        u"list.bullet.clipboard"_s, u"command"_s, u"return"_s,
        // The choices of an ordinary card's icon.
        u"sparkles"_s, u"lightbulb"_s, u"info.circle"_s, u"text.bubble"_s, u"star"_s, u"bolt"_s, u"wand.and.stars"_s,
        u"brain"_s };
    QImage sheet(32 * needed.size(), 32, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(30, 30, 36));
    QPainter p(&sheet);
    for (int i = 0; i < needed.size(); ++i) {
        bool known = false;
        const QImage image = symbol(needed[i], &known);
        EXPECT_TRUE(known) << needed[i].toStdString();
        EXPECT_GT(inkedPixels(image), 20) << needed[i].toStdString();
        p.drawImage(32 * i, 0, image);
    }
    p.end();
    QDir().mkpath(TestPaths::buildDir() + u"/test-artifacts"_s);
    sheet.save(TestPaths::buildDir() + u"/test-artifacts/card-symbols.png"_s);

    // Filled forms hold more ink than their outlines.
    EXPECT_GT(inkedPixels(symbol(u"hand.thumbsup.fill"_s)), inkedPixels(symbol(u"hand.thumbsup"_s)));
    EXPECT_GT(inkedPixels(symbol(u"pin.fill"_s)), inkedPixels(symbol(u"pin"_s)));
    // A name typed into the style file by hand still draws something.
    bool known = true;
    EXPECT_GT(inkedPixels(symbol(u"no.such.symbol"_s, &known)), 20);
    EXPECT_FALSE(known);
}

TEST(CardPartsAction, ButtonFollowsItsLook)
{
    PadNote note;
    note.id = u"n"_s;
    note.title = u"t"_s;
    note.actions = { PadAction::run(u"Draft the reply"_s, u"Write it"_s) };
    int clicks = 0;
    CardAction fresh(CardPresentation::action(note, 0, true, {}), Qt::blue, {}, true, [&] { ++clicks; });
    EXPECT_TRUE(fresh.button()->isEnabled());
    EXPECT_EQ(fresh.button()->toolTip(), u"Mellowin does this now: Write it"_s);
    EXPECT_EQ(fresh.findChildren<StyledLabel *>().size(), 1); // the prompt
    fresh.button()->click();
    EXPECT_EQ(clicks, 1);

    note.actionStates.insert(0, PadActionState { PadActionState::Phase::Running, {} });
    CardAction running(CardPresentation::action(note, 0, true, {}), Qt::blue, {}, true, [&] { ++clicks; });
    EXPECT_FALSE(running.button()->isEnabled());
    EXPECT_TRUE(running.findChildren<StyledLabel *>().isEmpty()); // the prompt is gone once it ran
    running.button()->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(running.button()->text(), u"Draft the reply…"_s);
}

TEST(CardPartsOptions, EntriesByPosition)
{
    const QList<PadOption> options { { u"Wait"_s, { u"safe"_s }, { u"slow"_s }, PadOption::State::Dropped },
        { u"Wait"_s, { u"safe"_s }, {}, PadOption::State::Open } };
    OptionsList list(options, Qt::cyan, true, u"default"_s);
    ASSERT_EQ(list.looks().size(), 2);
    // Names of both, one "+" line for the open one, nothing under the dropped one.
    const QList<StyledLabel *> labels = list.findChildren<StyledLabel *>();
    QStringList texts;
    for (const StyledLabel *label : labels)
        texts.append(label->styledText().text);
    EXPECT_EQ(texts, (QStringList { u"Wait"_s, u"Wait"_s, u"+"_s, u"safe"_s }));
    EXPECT_TRUE(labels[0]->options().struckOut);
    EXPECT_FALSE(labels[1]->options().struckOut);
}

TEST(CardPartsButtons, SymbolButtonClickThroughWhileHidden)
{
    SymbolButton close(u"xmark"_s, 10, 700, QSize(22, 22));
    close.setOpacity(0, true);
    EXPECT_TRUE(close.testAttribute(Qt::WA_TransparentForMouseEvents));
    close.setOpacity(1);
    EXPECT_FALSE(close.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(close.sizeHint(), QSize(22, 22));

    LinkButton link(u"A very long link title that goes on and on past the card's width"_s, Qt::cyan, true);
    link.setMaximumWidth(120);
    EXPECT_LE(link.sizeHint().width(), 120);
}

} // namespace
