/*
 * Checks how markdown text becomes card widgets. It covers the static table helpers (column count,
 * cell lookup, numeric detection), natural column widths, the cell line cap and sideways
 * scrolling. It also covers one child widget per parsed block, heading style, code blocks that
 * keep their spacing and scroll, alternate row shading in a real render, and the cut applied to
 * very long bodies. Layout tests size the body with heightForWidth and activate its layout before
 * they read child geometry.
 */
#include "notebook/MarkdownBody.h"

#include "notebook/CardFont.h"

#include "TempHome.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>

#include <gtest/gtest.h>

namespace {

TEST(MarkdownTableFacts, ColumnsAndEmptyCells)
{
    const QStringList header { QStringLiteral("A"), QStringLiteral("B") };
    const QList<QStringList> rows { { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") },
        { QStringLiteral("x") } };
    // The column count is the longest of the header and the rows: the header has 2 and the first
    // row 3, so 3. cell() past the end of a list gives an empty string.
    EXPECT_EQ(MarkdownTable::columns(header, rows), 3);
    EXPECT_EQ(MarkdownTable::columns({}, {}), 0);
    EXPECT_EQ(MarkdownTable::cell(header, 2), QString());
    EXPECT_EQ(MarkdownTable::cell(rows[1], 1), QString());
    EXPECT_EQ(MarkdownTable::cell(rows[0], 2), QStringLiteral("3"));
}

TEST(MarkdownTableFacts, NumericColumns)
{
    const struct
    {
        const char *name;
        QList<QStringList> rows;
        bool numeric;
    } cases[] = {
        { "figures, percent and an empty cell",
            { { QStringLiteral("1,234") }, { QStringLiteral("45%") }, { QStringLiteral("") } }, true },
        { "only empty cells", { { QStringLiteral("") }, { QStringLiteral("") } }, false },
        { "a word among numbers", { { QStringLiteral("12") }, { QStringLiteral("N/A") } }, false },
        { "short rows do not count", { { QStringLiteral("12") }, {} }, true },
        { "no rows", {}, false },
        { "money", { { QStringLiteral("$3.50") }, { QStringLiteral("+7") } }, true },
    };
    // Per the cases, a column is numeric when every non-empty cell looks like a figure, with
    // thousands commas, a percent, a currency or a plus sign allowed, and at least one cell is
    // non-empty. A row too short to reach the column is ignored, and no rows means not numeric.
    for (const auto &c : cases)
        EXPECT_EQ(MarkdownTable::numeric(c.rows, 0), c.numeric) << c.name;
    // The header is never read.
    EXPECT_TRUE(MarkdownTable::numeric({ { QStringLiteral("9") } }, 0));
}

TEST(MarkdownTableLayout, ColumnsKeepTheirNaturalWidthAndScroll)
{
    // Six columns that cannot fit a card: each keeps the width of its widest cell, a header is never broken,
    // and the table scrolls sideways inside the card's width.
    const QString longText = QStringLiteral("the vendor moved the launch to March pending legal review");
    const QStringList header { QStringLiteral("Description"), QStringLiteral("Owner"), QStringLiteral("Due"),
        QStringLiteral("Status"), QStringLiteral("Notes"), QStringLiteral("Budget") };
    const QList<QStringList> rows { { QStringLiteral("x"), QStringLiteral("Alpha"), QStringLiteral("Mar 3"),
                                        QStringLiteral("open"), longText, QStringLiteral("1,200") },
        { QStringLiteral("y"), QStringLiteral("Bravo"), QStringLiteral("Apr 9"), QStringLiteral("done"),
            QStringLiteral("short"), QStringLiteral("98") } };
    // Builds a six-column pipe table with one separator segment per column, so the text parses as
    // a single table block.
    MarkdownBody body(QStringLiteral("| ") + header.join(QStringLiteral(" | ")) + QStringLiteral(" |\n|")
            + QStringLiteral("---|").repeated(6) + QStringLiteral("\n| ") + rows[0].join(QStringLiteral(" | "))
            + QStringLiteral(" |\n| ") + rows[1].join(QStringLiteral(" | ")) + QStringLiteral(" |"),
        14, Qt::white);
    body.resize(360, body.heightForWidth(360));
    // Activating the layout gives the children their geometry now; the width and scroll checks
    // below depend on it.
    body.layout()->activate();
    auto *table = body.findChild<MarkdownTable *>();
    ASSERT_TRUE(table);
    const MarkdownTable::Geometry g = table->geometry();

    // Header cells use size 13 at weight 600 and body cells size 14. Each column must be at least
    // 20 wider than its widest text in the font of that row.
    const QFont headerFont = CardFont::make(13, 600);
    const double description = QFontMetricsF(headerFont).horizontalAdvance(QStringLiteral("Description"));
    EXPECT_GE(g.columnWidths[0], description + 20);
    EXPECT_GE(g.columnWidths[4], QFontMetricsF(CardFont::make(14)).horizontalAdvance(longText) + 20);
    EXPECT_EQ(g.rowLines, QList<int>({ 1, 1, 1 })); // nothing wraps
    EXPECT_DOUBLE_EQ(g.height, g.rowHeights[0] + g.rowHeights[1] + g.rowHeights[2] + 2); // a divider above each row

    EXPECT_GT(g.width, 360);
    EXPECT_LE(table->width(), 360); // the card's width; the rest scrolls
    // scrollTo clamps: 1e6 stops at the part of the table wider than the widget, and a negative
    // offset stops at 0.
    table->scrollTo(1e6);
    EXPECT_DOUBLE_EQ(table->scrollOffset(), g.width - table->width());
    table->scrollTo(-5);
    EXPECT_DOUBLE_EQ(table->scrollOffset(), 0);
}

TEST(MarkdownTableLayout, CellsStopAtThreeLinesAndNarrowTablesDoNotScroll)
{
    MarkdownTable table({ QStringLiteral("Name"), QStringLiteral("Notes") },
        { { QStringLiteral("a"), QStringLiteral("1\n2\n3\n4\n5") }, { QStringLiteral("b"), QStringLiteral("short") } },
        14, true);
    const MarkdownTable::Geometry g = table.geometry();
    // The five-line cell is counted as maxCellLines, while one-line cells stay at 1.
    EXPECT_EQ(g.rowLines, QList<int>({ 1, MarkdownTable::maxCellLines, 1 }));
    table.resize(360, table.sizeHint().height());
    // A table narrower than its widget has nothing to scroll, so maxScroll is 0.
    EXPECT_LT(g.width, 360);
    EXPECT_DOUBLE_EQ(table.maxScroll(), 0);
}

TEST(MarkdownBodyBlocks, ListMarkersAreRenumbered)
{
    const QList<MarkdownBlocks::Block> blocks = MarkdownBlocks::parse(QStringLiteral("3. one\n7. two\n9. three"));
    ASSERT_EQ(blocks.size(), 1);
    // The source numbers 3, 7 and 9 are ignored and ordered markers count from 1; bullet items
    // each get a bullet.
    EXPECT_EQ(MarkdownBody::listMarkers(blocks[0]),
        (QStringList { QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("3.") }));
    const QList<MarkdownBlocks::Block> bullets = MarkdownBlocks::parse(QStringLiteral("- a\n- b"));
    EXPECT_EQ(MarkdownBody::listMarkers(bullets[0]), (QStringList { QStringLiteral("•"), QStringLiteral("•") }));
}

TEST(MarkdownBodyBlocks, OneWidgetPerBlock)
{
    MarkdownBody empty(QString(), 14, Qt::white);
    EXPECT_EQ(empty.layout()->count(), 0);
    EXPECT_EQ(empty.heightForWidth(300), 0);

    MarkdownBody body(
        QStringLiteral(
            "# Title\n\nSome *text*.\n\n```\n  keep   spaces\n```\n\n- a\n- b\n\n| A | B |\n|---|---|\n| 1 | 2 |"),
        14, Qt::white);
    // The heading, paragraph, code fence, list and table give five layout items; the empty body
    // above gives none and a height of 0.
    EXPECT_EQ(body.layout()->count(), 5);
    EXPECT_EQ(body.findChildren<MarkdownCode *>().size(), 1);
    EXPECT_EQ(body.findChildren<MarkdownTable *>().size(), 1);
    EXPECT_GT(body.heightForWidth(300), 0);
}

TEST(MarkdownBodyText, HeadingFontAndWrapping)
{
    MarkdownBody body(QStringLiteral("## Heading\n\npara"), 14, Qt::red);
    const QList<StyledLabel *> labels = body.findChildren<StyledLabel *>();
    ASSERT_EQ(labels.size(), 2);
    // A level-two heading over a body size of 14 is drawn at 15 px, demi-bold.
    EXPECT_EQ(labels[0]->options().font.pixelSize(), 15);
    EXPECT_EQ(labels[0]->options().font.weight(), QFont::DemiBold);
    EXPECT_NE(labels[0]->options().color, QColor(Qt::red)); // a heading ignores the body colour
    EXPECT_EQ(labels[1]->options().color, QColor(Qt::red));

    StyledLabel label;
    label.setPlainText(QStringLiteral("one two three four five six seven eight nine ten"));
    // lineCount wraps at the width it is given: at 10000 the ten words fit on one line, at 60 they
    // take more than three.
    EXPECT_EQ(label.lineCount(10000), 1);
    EXPECT_GT(label.lineCount(60), 3); // never truncated unless capped
}

TEST(MarkdownCodeBlock, KeepsLinesAndScrolls)
{
    MarkdownCode code(
        { QStringLiteral("  indented"), QStringLiteral("x = 1 # *not emphasis*") + QStringLiteral("y").repeated(300) },
        14, true);
    code.resize(300, code.sizeHint().height());
    // The 300-character line is wider than 300 px, so the block scrolls; an in-range 50 is kept,
    // -5 clamps to 0, and a one-letter block has nothing to scroll.
    EXPECT_GT(code.maxScroll(), 0);
    code.scrollTo(50);
    EXPECT_DOUBLE_EQ(code.scrollOffset(), 50);
    code.scrollTo(-5);
    EXPECT_DOUBLE_EQ(code.scrollOffset(), 0);
    MarkdownCode shortCode({ QStringLiteral("a") }, 14, true);
    shortCode.resize(300, shortCode.sizeHint().height());
    EXPECT_DOUBLE_EQ(shortCode.maxScroll(), 0);
}

TEST(MarkdownBodyRender, TableBody)
{
    MarkdownBody body(
        QStringLiteral("Numbers for **Q3**:\n\n| Region | Revenue | Share |\n|---|---|---|\n| North | 1,234 | 45% |\n"
                       "| South | 98 | 5% |\n| East | 12,000 |  |"),
        14, QColor(255, 255, 255, 230));
    // A translucent body over a dark fill makes row shading show up as lighter pixels.
    body.setAttribute(Qt::WA_TranslucentBackground);
    body.resize(364, body.heightForWidth(364));
    body.layout()->activate();
    QImage image(body.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 46));
    body.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString dir = TestPaths::buildDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(dir);
    // The image is also saved under the build directory so a person can look at the rendering.
    EXPECT_TRUE(image.save(dir + QStringLiteral("/markdown-table-body.png")));
    // The first body row is not shaded; the second one is, a little.
    auto *table = body.findChild<MarkdownTable *>();
    ASSERT_NE(table, nullptr);
    const MarkdownTable::Geometry g = table->geometry();
    const QPoint origin = table->mapTo(&body, QPoint(0, 0));
    // Samples 3 px inside the table's right edge and 2 px below each body row's top. That is the
    // header height plus its 1 px divider for the first row, then that row and the next divider
    // for the second.
    const int x = origin.x() + int(g.width) - 3;
    const QColor first = image.pixelColor(x, origin.y() + int(g.rowHeights[0] + 1 + 2));
    const QColor second = image.pixelColor(x, origin.y() + int(g.rowHeights[0] + 1 + g.rowHeights[1] + 1 + 2));
    EXPECT_GT(second.lightness(), first.lightness());
}

} // namespace

TEST(MarkdownBodyText, OnlyTheStartOfAVeryLongTextIsLaidOut)
{
    const qsizetype max = MarkdownBody::maxShown;
    const QString shortText = QStringLiteral("A body of **normal** length.");
    EXPECT_EQ(MarkdownBody::shownPart(shortText), shortText);
    // A text of exactly maxShown characters is kept whole.
    EXPECT_EQ(MarkdownBody::shownPart(QString(max, u'a')), QString(max, u'a')) << "up to the limit, whole";

    QString words;
    while (words.size() < 3 * max)
        words += QStringLiteral("word ");
    const QString cut = MarkdownBody::shownPart(words);
    // The cut falls after the last whole word within the limit and adds one ellipsis character, so
    // it is at most max + 1 long; with five-character words it is no shorter than max - 10.
    EXPECT_LE(cut.size(), max + 1);
    EXPECT_GT(cut.size(), max - 10);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("word\u2026"))) << "cut after a whole word";

    // The emoji is a surrogate pair at positions max - 1 and max, so a plain cut at max would land
    // between its halves.
    const QString unbroken = QString(max - 1, u'x') + QStringLiteral("\U0001F600") + QString(100, u'y');
    const QString hard = MarkdownBody::shownPart(unbroken);
    EXPECT_FALSE(hard.at(hard.size() - 2).isHighSurrogate()) << "a character is never split";
    EXPECT_TRUE(hard.endsWith(u'\u2026'));

    // A body of a megabyte builds a card of bounded size.
    MarkdownBody body(words.repeated(20), 14, Qt::white);
    EXPECT_LT(body.heightForWidth(300), 40000);
}
