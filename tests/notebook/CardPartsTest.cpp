/*
 * Checks the widget-level card parts: named symbols painted into small images, the action button,
 * the options list, and the symbol and link buttons. Symbols are drawn into transparent 32 by 32
 * images and judged by counting pixels whose alpha exceeds 40. A contact sheet of every required
 * symbol is saved under the build directory's test-artifacts folder.
 */
#include "notebook/CardParts.h"

#include "TempHome.h"
#include "notebook/CardSymbols.h"
#include "notebook/StyledLabel.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Only pixels with alpha above 40 count, so faint antialiased edges do not make an empty drawing
// pass; each comparison adds 0 or 1.
int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 40;
    }
    return count;
}

// known receives paint's result, which reports whether the name was recognised; callers that pass
// nothing skip it.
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

// Each name must be recognised and leave more than 20 inked pixels.
TEST(CardSymbols, EveryCardSymbolIsDrawn)
{
    const QStringList needed { QStringLiteral("pin"), QStringLiteral("pin.fill"), QStringLiteral("xmark"),
        QStringLiteral("checkmark"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle"),
        QStringLiteral("hand.thumbsup"), QStringLiteral("hand.thumbsup.fill"), QStringLiteral("hand.thumbsdown"),
        QStringLiteral("hand.thumbsdown.fill"), QStringLiteral("doc.on.doc"), QStringLiteral("envelope"),
        QStringLiteral("arrow.up.right"), QStringLiteral("bolt.fill"), QStringLiteral("square.and.arrow.up"),
        QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("arrow.triangle.branch"), QStringLiteral("list.bullet.clipboard"), QStringLiteral("command"),
        QStringLiteral("return"),
        // The choices of an ordinary card's icon.
        QStringLiteral("sparkles"), QStringLiteral("lightbulb"), QStringLiteral("info.circle"),
        QStringLiteral("text.bubble"), QStringLiteral("star"), QStringLiteral("bolt"), QStringLiteral("wand.and.stars"),
        QStringLiteral("brain") };
    // One 32-pixel column per symbol on a dark background, so white symbols stay visible in the
    // saved sheet.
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
    // The painter is ended before saving, so the sheet holds every drawn symbol.
    p.end();
    QDir().mkpath(TestPaths::buildDir() + QStringLiteral("/test-artifacts"));
    sheet.save(TestPaths::buildDir() + QStringLiteral("/test-artifacts/card-symbols.png"));

    // Filled forms hold more ink than their outlines.
    EXPECT_GT(inkedPixels(symbol(QStringLiteral("hand.thumbsup.fill"))),
        inkedPixels(symbol(QStringLiteral("hand.thumbsup"))));
    EXPECT_GT(inkedPixels(symbol(QStringLiteral("pin.fill"))), inkedPixels(symbol(QStringLiteral("pin"))));
    // A name typed into the style file by hand still draws something.
    bool known = true;
    EXPECT_GT(inkedPixels(symbol(QStringLiteral("no.such.symbol"), &known)), 20);
    EXPECT_FALSE(known);
}

// A never-run action gives an enabled button with its help as the tooltip, one prompt label, and a
// click that reaches the callback.
TEST(CardPartsAction, ButtonFollowsItsLook)
{
    PadNote note;
    note.id = QStringLiteral("n");
    note.title = QStringLiteral("t");
    note.actions = { PadAction::run(QStringLiteral("Draft the reply"), QStringLiteral("Write it")) };
    int clicks = 0;
    CardAction fresh(CardPresentation::action(note, 0, true, {}), Qt::blue, {}, true, [&] { ++clicks; });
    EXPECT_TRUE(fresh.button()->isEnabled());
    EXPECT_EQ(fresh.button()->toolTip(), QStringLiteral("Mellowin does this now: Write it"));
    EXPECT_EQ(fresh.findChildren<StyledLabel *>().size(), 1); // the prompt
    fresh.button()->click();
    EXPECT_EQ(clicks, 1);

    // Once the action is running, the button is disabled, the prompt is gone, a click no longer
    // counts, and the label gains an ellipsis.
    note.actionStates.insert(0, PadActionState { PadActionState::Phase::running, {} });
    CardAction running(CardPresentation::action(note, 0, true, {}), Qt::blue, {}, true, [&] { ++clicks; });
    EXPECT_FALSE(running.button()->isEnabled());
    EXPECT_TRUE(running.findChildren<StyledLabel *>().isEmpty()); // the prompt is gone once it ran
    running.button()->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(running.button()->text(), QStringLiteral("Draft the reply…"));
}

// Two options share one name, so the labels are told apart by position. The dropped one shows only
// its struck-out name, and its con is not drawn. The open one shows a "+" line with its pro.
TEST(CardPartsOptions, EntriesByPosition)
{
    const QList<PadOption> options { { QStringLiteral("Wait"), { QStringLiteral("safe") }, { QStringLiteral("slow") },
                                         PadOption::State::dropped },
        { QStringLiteral("Wait"), { QStringLiteral("safe") }, {}, PadOption::State::open } };
    OptionsList list(options, Qt::cyan, true, QStringLiteral("default"));
    ASSERT_EQ(list.looks().size(), 2);
    // Names of both, one "+" line for the open one, nothing under the dropped one.
    const QList<StyledLabel *> labels = list.findChildren<StyledLabel *>();
    QStringList texts;
    for (const StyledLabel *label : labels)
        texts.append(label->styledText().text);
    EXPECT_EQ(texts,
        (QStringList { QStringLiteral("Wait"), QStringLiteral("Wait"), QStringLiteral("+"), QStringLiteral("safe") }));
    EXPECT_TRUE(labels[0]->options().struckOut);
    EXPECT_FALSE(labels[1]->options().struckOut);
}

// Opacity 0 with the second argument makes the button let mouse events through; opacity 1 restores
// them. The size hint is the size given.
TEST(CardPartsButtons, SymbolButtonClickThroughWhileHidden)
{
    SymbolButton close(QStringLiteral("xmark"), 10, 700, QSize(22, 22));
    close.setOpacity(0, true);
    EXPECT_TRUE(close.testAttribute(Qt::WA_TransparentForMouseEvents));
    close.setOpacity(1);
    EXPECT_FALSE(close.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(close.sizeHint(), QSize(22, 22));

    // A long link title must not ask for more than the button's maximum width.
    LinkButton link(QStringLiteral("A very long link title that goes on and on past the card's width"), Qt::cyan, true);
    link.setMaximumWidth(120);
    EXPECT_LE(link.sizeHint().width(), 120);
}

} // namespace
