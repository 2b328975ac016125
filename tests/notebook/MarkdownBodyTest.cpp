#include "notebook/MarkdownBody.h"

#include "notebook/CardFont.h"

#include "TempHome.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(MarkdownTableFacts, ColumnsAndEmptyCells)
{
    const QStringList header { u"A"_s, u"B"_s };
    const QList<QStringList> rows { { u"1"_s, u"2"_s, u"3"_s }, { u"x"_s } };
    EXPECT_EQ(MarkdownTable::columns(header, rows), 3);
    EXPECT_EQ(MarkdownTable::columns({}, {}), 0);
    EXPECT_EQ(MarkdownTable::cell(header, 2), QString());
    EXPECT_EQ(MarkdownTable::cell(rows[1], 1), QString());
    EXPECT_EQ(MarkdownTable::cell(rows[0], 2), u"3"_s);
}

TEST(MarkdownTableFacts, NumericColumns)
{
    const struct
    {
        const char *name;
        QList<QStringList> rows;
        bool numeric;
    } cases[] = {
        { "figures, percent and an empty cell", { { u"1,234"_s }, { u"45%"_s }, { u""_s } }, true },
        { "only empty cells", { { u""_s }, { u""_s } }, false },
        { "a word among numbers", { { u"12"_s }, { u"N/A"_s } }, false },
        { "short rows do not count", { { u"12"_s }, {} }, true },
        { "no rows", {}, false },
        { "money", { { u"$3.50"_s }, { u"+7"_s } }, true },
    };
    for (const auto &c : cases)
        EXPECT_EQ(MarkdownTable::numeric(c.rows, 0), c.numeric) << c.name;
    // The header is never read.
    EXPECT_TRUE(MarkdownTable::numeric({ { u"9"_s } }, 0));
}

TEST(MarkdownTableLayout, ColumnsKeepTheirNaturalWidthAndScroll)
{
    // Six columns that cannot fit a card: each keeps the width of its widest cell, a header is never broken,
    // and the table scrolls sideways inside the card's width.
    const QString longText = u"the vendor moved the launch to March pending legal review"_s;
    const QStringList header { u"Description"_s, u"Owner"_s, u"Due"_s, u"Status"_s, u"Notes"_s, u"Budget"_s };
    const QList<QStringList> rows { { u"x"_s, u"Alpha"_s, u"Mar 3"_s, u"open"_s, longText, u"1,200"_s },
        { u"y"_s, u"Bravo"_s, u"Apr 9"_s, u"done"_s, u"short"_s, u"98"_s } };
    MarkdownBody body(u"| "_s + header.join(u" | "_s) + u" |\n|"_s + u"---|"_s.repeated(6) + u"\n| "_s
            + rows[0].join(u" | "_s) + u" |\n| "_s + rows[1].join(u" | "_s) + u" |"_s,
        14, Qt::white);
    body.resize(360, body.heightForWidth(360));
    body.layout()->activate();
    auto *table = body.findChild<MarkdownTable *>();
    ASSERT_TRUE(table);
    const MarkdownTable::Geometry g = table->geometry();

    const QFont headerFont = CardFont::make(13, 600);
    const double description = QFontMetricsF(headerFont).horizontalAdvance(u"Description"_s);
    EXPECT_GE(g.columnWidths[0], description + 20);
    EXPECT_GE(g.columnWidths[4], QFontMetricsF(CardFont::make(14)).horizontalAdvance(longText) + 20);
    EXPECT_EQ(g.rowLines, QList<int>({ 1, 1, 1 })); // nothing wraps
    EXPECT_DOUBLE_EQ(g.height, g.rowHeights[0] + g.rowHeights[1] + g.rowHeights[2] + 2); // a divider above each row

    EXPECT_GT(g.width, 360);
    EXPECT_LE(table->width(), 360); // the card's width; the rest scrolls
    table->scrollTo(1e6);
    EXPECT_DOUBLE_EQ(table->scrollOffset(), g.width - table->width());
    table->scrollTo(-5);
    EXPECT_DOUBLE_EQ(table->scrollOffset(), 0);
}

TEST(MarkdownTableLayout, CellsStopAtThreeLinesAndNarrowTablesDoNotScroll)
{
    MarkdownTable table(
        { u"Name"_s, u"Notes"_s }, { { u"a"_s, u"1\n2\n3\n4\n5"_s }, { u"b"_s, u"short"_s } }, 14, true);
    const MarkdownTable::Geometry g = table.geometry();
    EXPECT_EQ(g.rowLines, QList<int>({ 1, MarkdownTable::maxCellLines, 1 }));
    table.resize(360, table.sizeHint().height());
    EXPECT_LT(g.width, 360);
    EXPECT_DOUBLE_EQ(table.maxScroll(), 0);
}

TEST(MarkdownBodyBlocks, ListMarkersAreRenumbered)
{
    const QList<MarkdownBlocks::Block> blocks = MarkdownBlocks::parse(u"3. one\n7. two\n9. three"_s);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(MarkdownBody::listMarkers(blocks[0]), (QStringList { u"1."_s, u"2."_s, u"3."_s }));
    const QList<MarkdownBlocks::Block> bullets = MarkdownBlocks::parse(u"- a\n- b"_s);
    EXPECT_EQ(MarkdownBody::listMarkers(bullets[0]), (QStringList { u"•"_s, u"•"_s }));
}

TEST(MarkdownBodyBlocks, OneWidgetPerBlock)
{
    MarkdownBody empty(QString(), 14, Qt::white);
    EXPECT_EQ(empty.layout()->count(), 0);
    EXPECT_EQ(empty.heightForWidth(300), 0);

    MarkdownBody body(
        u"# Title\n\nSome *text*.\n\n```\n  keep   spaces\n```\n\n- a\n- b\n\n| A | B |\n|---|---|\n| 1 | 2 |"_s, 14,
        Qt::white);
    EXPECT_EQ(body.layout()->count(), 5);
    EXPECT_EQ(body.findChildren<MarkdownCode *>().size(), 1);
    EXPECT_EQ(body.findChildren<MarkdownTable *>().size(), 1);
    EXPECT_GT(body.heightForWidth(300), 0);
}

TEST(MarkdownBodyText, HeadingFontAndWrapping)
{
    MarkdownBody body(u"## Heading\n\npara"_s, 14, Qt::red);
    const QList<StyledLabel *> labels = body.findChildren<StyledLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->options().font.pixelSize(), 15);
    EXPECT_EQ(labels[0]->options().font.weight(), QFont::DemiBold);
    EXPECT_NE(labels[0]->options().color, QColor(Qt::red)); // a heading ignores the body colour
    EXPECT_EQ(labels[1]->options().color, QColor(Qt::red));

    StyledLabel label;
    label.setPlainText(u"one two three four five six seven eight nine ten"_s);
    EXPECT_EQ(label.lineCount(10000), 1);
    EXPECT_GT(label.lineCount(60), 3); // never truncated unless capped
}

TEST(MarkdownCodeBlock, KeepsLinesAndScrolls)
{
    MarkdownCode code({ u"  indented"_s, u"x = 1 # *not emphasis*"_s + u"y"_s.repeated(300) }, 14, true);
    code.resize(300, code.sizeHint().height());
    EXPECT_GT(code.maxScroll(), 0);
    code.scrollTo(50);
    EXPECT_DOUBLE_EQ(code.scrollOffset(), 50);
    code.scrollTo(-5);
    EXPECT_DOUBLE_EQ(code.scrollOffset(), 0);
    MarkdownCode shortCode({ u"a"_s }, 14, true);
    shortCode.resize(300, shortCode.sizeHint().height());
    EXPECT_DOUBLE_EQ(shortCode.maxScroll(), 0);
}

TEST(MarkdownBodyRender, TableBody)
{
    MarkdownBody body(u"Numbers for **Q3**:\n\n| Region | Revenue | Share |\n|---|---|---|\n| North | 1,234 | 45% |\n"
                      "| South | 98 | 5% |\n| East | 12,000 |  |"_s,
        14, QColor(255, 255, 255, 230));
    body.setAttribute(Qt::WA_TranslucentBackground);
    body.resize(364, body.heightForWidth(364));
    body.layout()->activate();
    QImage image(body.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 46));
    body.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString dir = TestPaths::buildDir() + u"/test-artifacts"_s;
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + u"/markdown-table-body.png"_s));
    // The first body row is not shaded; the second one is, a little.
    auto *table = body.findChild<MarkdownTable *>();
    ASSERT_NE(table, nullptr);
    const MarkdownTable::Geometry g = table->geometry();
    const QPoint origin = table->mapTo(&body, QPoint(0, 0));
    const int x = origin.x() + int(g.width) - 3;
    const QColor first = image.pixelColor(x, origin.y() + int(g.rowHeights[0] + 1 + 2));
    const QColor second = image.pixelColor(x, origin.y() + int(g.rowHeights[0] + 1 + g.rowHeights[1] + 1 + 2));
    EXPECT_GT(second.lightness(), first.lightness());
}

} // namespace

TEST(MarkdownBodyText, OnlyTheStartOfAVeryLongTextIsLaidOut)
{
    const qsizetype max = MarkdownBody::maxShown;
    const QString shortText = u"A body of **normal** length."_s;
    EXPECT_EQ(MarkdownBody::shownPart(shortText), shortText);
    EXPECT_EQ(MarkdownBody::shownPart(QString(max, u'a')), QString(max, u'a')) << "up to the limit, whole";

    QString words;
    while (words.size() < 3 * max)
        words += u"word "_s;
    const QString cut = MarkdownBody::shownPart(words);
    EXPECT_LE(cut.size(), max + 1);
    EXPECT_GT(cut.size(), max - 10);
    EXPECT_TRUE(cut.endsWith(u"word\u2026"_s)) << "cut after a whole word";

    const QString unbroken = QString(max - 1, u'x') + u"\U0001F600"_s + QString(100, u'y');
    const QString hard = MarkdownBody::shownPart(unbroken);
    EXPECT_FALSE(hard.at(hard.size() - 2).isHighSurrogate()) << "a character is never split";
    EXPECT_TRUE(hard.endsWith(u'\u2026'));

    // A body of a megabyte builds a card of bounded size.
    MarkdownBody body(words.repeated(20), 14, Qt::white);
    EXPECT_LT(body.heightForWidth(300), 40000);
}
