/*
 * Tests the block parser and its helpers. Parse results are rendered by describe() into a one-line
 * picture and compared case by case. The file then checks the cache, the numeric check and
 * trimming. It also checks the TextMemo store, its limit, and its behaviour under several threads.
 */
#include "text/MarkdownBlocks.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using MarkdownBlocks::Block;

namespace {

// A compact picture of a block list, so a failing case shows what came out.
std::string describe(const QList<Block> &blocks)
{
    QStringList out;
    for (const Block &b : blocks) {
        switch (b.kind) {
        case Block::Kind::paragraph:
            out << QStringLiteral("P(%1)").arg(b.text);
            break;
        case Block::Kind::heading:
            out << QStringLiteral("H(%1)").arg(b.text);
            break;
        case Block::Kind::code:
            // Code lines and list items are joined with '|', table cells with ',' and rows with '
            // / ', so header a,b with rows 1,2 and 3 reads T(a,b / 1,2 / 3).
            out << QStringLiteral("C(%1)").arg(b.lines.join(u'|'));
            break;
        case Block::Kind::list:
            out << QStringLiteral("%1(%2)").arg(b.ordered ? u"OL" : u"UL", b.items.join(u'|'));
            break;
        case Block::Kind::table: {
            QStringList rows;
            for (const QStringList &row : b.rows)
                rows << row.join(u',');
            out << QStringLiteral("T(%1 / %2)").arg(b.header.join(u','), rows.join(u" / "));
            break;
        }
        }
    }
    return out.join(u' ').toStdString();
}

} // namespace

TEST(MarkdownBlocks, ParsesTheLineGrammar)
{
    struct Case
    {
        const char *name;
        const char *text;
        const char *blocks;
    };
    // Paragraph lines lose their outer spaces but keep carriage returns. A fence drops its info
    // string, keeps indentation and blank lines, runs to the end when unclosed, and is closed even
    // by a fence with trailing text. Tables need a separator row with a dash and no tab; short
    // rows stay short and empty cells are kept. Item numbers are never compared, and text, a blank
    // line or a lone dash ends a list. Headings need no space after the hashes and keep trailing
    // ones. Block quotes, setext headings and indented code are plain text.
    const Case cases[] = {
        { "empty", "", "" },
        { "only blank lines", "\n  \n\t\n", "" },
        { "paragraphs", "one\n  two  \n\nthree", "P(one\ntwo) P(three)" },
        { "carriage return stays", "a\r\nb", "P(a\r\nb)" },
        { "fence with info string", "```python\n  x = 1\n\n```\nafter", "C(  x = 1|) P(after)" },
        { "unclosed fence", "text\n```\ncode\n# not a heading", "P(text) C(code|# not a heading)" },
        { "fence closed by a fence with text", "```\na\n```trailing\nb", "C(a) P(b)" },
        { "table, ragged rows", "| a | b |\n|---|:--:|\n| 1 | 2 |\n| 3 |\nafter", "T(a,b / 1,2 / 3) P(after)" },
        { "table keeps empty cells", "|a||b|\n| - | - | - |\n||x|", "T(a,,b / ,x)" },
        { "pipe line without separator", "| a | b |\n| 1 | 2 |", "P(| a | b |\n| 1 | 2 |)" },
        { "separator with a tab fails", "| a |\n|-\t-|", "P(| a |\n|-\t-|)" },
        { "separator needs a dash", "| a |\n| : |", "P(| a |\n| : |)" },
        { "bullets then numbered", "- one\n* two\n1. three", "UL(one|two) OL(three)" },
        { "numbers are not compared", "2. a\n7. b", "OL(a|b)" },
        { "second space after marker stays", "-  a", "UL( a)" },
        { "list ends at text", "- a\ntext\n- b", "UL(a) P(text) UL(b)" },
        { "list ends at blank line", "- a\n\n- b", "UL(a) UL(b)" },
        { "indented items join", "- a\n   - b", "UL(a|b)" },
        { "1.x is text", "1.x", "P(1.x)" },
        { "decimal is text", "1.5 apples", "P(1.5 apples)" },
        { "dash without space is text", "-x", "P(-x)" },
        { "lone dash is text", "-", "P(-)" },
        { "lone dash in a list ends it", "- a\n-", "UL(a) P(-)" },
        { "dot without number is text", ". a", "P(. a)" },
        { "non-ASCII digits number an item", "\u0663. three", "OL(three)" },
        { "heading keeps trailing hashes", "## T ##", "H(T ##)" },
        { "only hashes", "###", "H()" },
        { "hash tag", "#tag", "H(tag)" },
        { "heading interrupts a paragraph", "a\n# b\nc", "P(a) H(b) P(c)" },
        { "no block quotes or setext", "> q\nT\n===", "P(> q\nT\n===)" },
        { "indented text is a paragraph", "    code?", "P(code?)" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(describe(MarkdownBlocks::parseUncached(QString::fromUtf8(c.text))), c.blocks) << c.name;
    }
}

TEST(MarkdownBlocks, CachedParseEqualsUncached)
{
    const QString text = QStringLiteral("# T\n- a\n- b\n\n| x |\n|---|\n| 1 |");
    // The expected blocks are built with the Block factories, so the comparison relies on Block
    // equality. The last two checks show that equality also weighs the kind and the ordered flag.
    const QList<Block> expected { Block::heading(QStringLiteral("T")),
        Block::list({ QStringLiteral("a"), QStringLiteral("b") }, false),
        Block::table({ QStringLiteral("x") }, { { QStringLiteral("1") } }) };
    EXPECT_EQ(MarkdownBlocks::parseUncached(text), expected);
    EXPECT_EQ(MarkdownBlocks::parse(text), expected);
    // parse() stores its result in the shared cache, and the second call is answered from it.
    EXPECT_TRUE(MarkdownBlocks::detail::parsed().contains(text));
    EXPECT_EQ(MarkdownBlocks::parse(text), expected);
    // Blocks of different kinds with the same text are different blocks.
    EXPECT_NE(Block::paragraph(QStringLiteral("a")), Block::heading(QStringLiteral("a")));
    EXPECT_NE(Block::list({ QStringLiteral("a") }, true), Block::list({ QStringLiteral("a") }, false));
}

TEST(MarkdownBlocks, LooksNumeric)
{
    struct Case
    {
        const char *text;
        bool numeric;
    };
    // Hexadecimal, inf, nan and an exponent too large to represent all count as numeric, as do
    // currency, percent, grouping commas and surrounding spaces or tabs. A space between sign and
    // digits, a double sign, a newline or non-ASCII digits do not.
    const Case cases[] = {
        { "1,234", true },
        { "45%", true },
        { "$3.50", true },
        { "+7", true },
        { "  -2\t", true },
        { "1e5", true },
        { ".5", true },
        { "0x1A", true },
        { "-0x1p3", true },
        { "inf", true },
        { "nan", true },
        { "1e999", true },
        { "", false },
        { "   ", false },
        { "N/A", false },
        { "12 apples", false },
        { "--2", false },
        { "0x", false },
        { "1\n", false },
        { "\u0664\u0662", false },
        { "- 2", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarkdownBlocks::looksNumeric(QString::fromUtf8(c.text)), c.numeric) << c.text;
}

TEST(MarkdownBlocks, TrimsSpacesAndTabsOnly)
{
    // U+00A0 and U+2003 are removed along with the space and tab, while carriage return and line
    // feed are kept.
    EXPECT_EQ(MarkdownBlocks::trimmed(QStringLiteral(" \t\u00A0a b\u2003 ")), QStringLiteral("a b"));
    EXPECT_EQ(MarkdownBlocks::trimmed(QStringLiteral("\ra\n")), QStringLiteral("\ra\n"));
}

TEST(TextMemo, EmptiesWhenFullBeforeTheNextInsert)
{
    // With a limit of 3, a, b and c fill the store. d finds it full, so the store is emptied
    // before d goes in, leaving one entry, and a must be made again as the fifth value.
    TextMemo<int> memo(3);
    int made = 0;
    const auto make = [&] { return ++made; };
    EXPECT_EQ(memo.value(QStringLiteral("a"), make), 1);
    EXPECT_EQ(memo.value(QStringLiteral("a"), make), 1);
    EXPECT_EQ(made, 1);
    memo.value(QStringLiteral("b"), make);
    memo.value(QStringLiteral("c"), make);
    EXPECT_EQ(memo.count(), 3);
    EXPECT_EQ(memo.value(QStringLiteral("d"), make), 4);
    EXPECT_EQ(memo.count(), 1);
    EXPECT_FALSE(memo.contains(QStringLiteral("a")));
    EXPECT_EQ(memo.value(QStringLiteral("a"), make), 5);
}

TEST(MarkdownBlocks, ParsedCacheHolds512Texts)
{
    auto &parsed = MarkdownBlocks::detail::parsed();
    EXPECT_EQ(parsed.limit(), 512);
    EXPECT_EQ(MarkdownBlocks::detail::styled().limit(), 4096);
    // The cache is shared by the whole test program, so it is cleared first to count only this
    // test's texts.
    parsed.clear();
    for (int i = 0; i < 512; ++i)
        MarkdownBlocks::parse(QStringLiteral("text %1").arg(i));
    EXPECT_EQ(parsed.count(), 512);
    MarkdownBlocks::parse(QStringLiteral("text 0")); // a hit inserts nothing
    EXPECT_EQ(parsed.count(), 512);
    // A 513th distinct text finds the cache full: it is emptied and then holds only the new text.
    MarkdownBlocks::parse(QStringLiteral("text 512"));
    EXPECT_EQ(parsed.count(), 1);
    EXPECT_TRUE(parsed.contains(QStringLiteral("text 512")));
}

TEST(TextMemo, ServesManyThreadsAtOnce)
{
    // Threads missing on the same texts may compute them twice, but every answer is the right one and the
    // store never grows past its limit.
    TextMemo<QString> memo(16);
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Keys range over 40 values against a limit of 16, so the store keeps emptying
                // while the threads read and insert.
                const QString key = QString::number((i * (t + 1)) % 40);
                if (memo.value(key, [&] { return key + QStringLiteral("!"); }) != key + QStringLiteral("!"))
                    ++wrong;
                if (memo.count() > 16)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
