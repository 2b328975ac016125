#include "notebook/MarkdownBody.h"

#include "TempHome.h"

#include <QDir>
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

TEST(MarkdownTableLayout, CellsStopAtThreeLines)
{
    const QString longText = u"word "_s.repeated(80);
    MarkdownTable table({ u"Name"_s, u"Notes"_s }, { { u"a"_s, longText }, { u"b"_s, u"short"_s } }, 14, true);
    const MarkdownTable::Geometry g = table.geometry(360);
    ASSERT_EQ(g.rowLines.size(), 3);
    EXPECT_EQ(g.rowLines[1], MarkdownTable::maxCellLines);
    EXPECT_EQ(g.rowLines[2], 1);
    EXPECT_LE(g.width, 360); // narrowed to fit rather than scrolled
    // Header, two rows, one divider above each row.
    EXPECT_DOUBLE_EQ(g.height, g.rowHeights[0] + g.rowHeights[1] + g.rowHeights[2] + 2);
}

TEST(MarkdownTableLayout, WideTableScrollsSideways)
{
    QStringList header;
    QList<QStringList> rows { {} };
    for (int i = 0; i < 12; ++i) {
        header.append(u"Column %1"_s.arg(i));
        rows[0].append(u"12345"_s);
    }
    MarkdownTable table(header, rows, 14, true);
    table.resize(300, table.heightForWidth(300));
    EXPECT_GT(table.geometry(300).width, 300);
    table.scrollTo(1e6);
    EXPECT_DOUBLE_EQ(table.scrollOffset(), table.geometry(300).width - 300);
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
    const MarkdownTable::Geometry g = table->geometry(table->width());
    const QPoint origin = table->mapTo(&body, QPoint(0, 0));
    const int x = origin.x() + int(g.width) - 3;
    const QColor first = image.pixelColor(x, origin.y() + int(g.rowHeights[0] + 1 + 2));
    const QColor second = image.pixelColor(x, origin.y() + int(g.rowHeights[0] + 1 + g.rowHeights[1] + 1 + 2));
    EXPECT_GT(second.lightness(), first.lightness());
}

} // namespace
