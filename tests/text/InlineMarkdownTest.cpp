/*
 * Tests the inline Markdown styler. Each input is rendered to its plain text plus style runs and
 * compared with a compact description. The cases cover spans, links, escapes and entities first,
 * then block-level markers and whitespace that must pass through unchanged. Random markup-heavy
 * strings are then checked for well-formed runs and kept line breaks, and finally the cached and
 * uncached entry points are compared.
 */
#include "text/InlineMarkdown.h"
#include "text/MarkdownBlocks.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// "text" plus each run as [start+length flags link], e.g. "a b [2+1 S]".
std::string describe(const StyledText &styled)
{
    QString out = styled.text;
    for (const StyleRun &run : styled.runs) {
        // Flags appear in a fixed order, E, S, C then D, so a run that is both emphasised and
        // strong reads ES.
        QString flags;
        if (run.styles.testFlag(InlineStyle::emphasis))
            flags += u'E';
        if (run.styles.testFlag(InlineStyle::strong))
            flags += u'S';
        if (run.styles.testFlag(InlineStyle::code))
            flags += u'C';
        if (run.styles.testFlag(InlineStyle::strikethrough))
            flags += u'D';
        if (!run.link.isEmpty())
            flags += QStringLiteral("->") + run.link;
        out += QStringLiteral(" [%1+%2 %3]").arg(run.start).arg(run.length).arg(flags);
    }
    return out.toStdString();
}

} // namespace

TEST(InlineMarkdown, StylesSpans)
{
    struct Case
    {
        const char *text;
        const char *styled;
    };
    // Offsets count in the output text: "**bold** and *em*" becomes "bold and em", with bold at
    // 0+4 and em at 9+2. Images leave only their alt text, known entities are decoded and unknown
    // ones kept, raw HTML and reference-style links stay literal, and a link's target is copied
    // onto every run inside it.
    const Case cases[] = {
        { "plain words", "plain words" },
        { "**bold** and *em*", "bold and em [0+4 S] [9+2 E]" },
        { "__b__ _e_ ***both***", "b e both [0+1 S] [2+1 E] [4+4 ES]" },
        { "use `x = *1*` here", "use x = *1* here [4+7 C]" },
        { "~~gone~~ kept", "gone kept [0+4 D]" },
        { "see [the site](https://example.org/a_b) now", "see the site now [4+8 ->https://example.org/a_b]" },
        { "**[a](https://x.org)** b", "a b [0+1 S->https://x.org]" },
        { "<https://x.org/p>", "https://x.org/p [0+15 ->https://x.org/p]" },
        { "![a chart](chart.png) below", "a chart below" },
        { "snake_case_name and 2 * 3 * 4", "snake_case_name and 2 * 3 * 4" },
        { "\\*not em\\*", "*not em*" },
        { "a &amp; b &#x41; &bogus;", "a & b A &bogus;" },
        { "<b>raw</b> html", "<b>raw</b> html" },
        { "[ref] and [x][y]", "[ref] and [x][y]" },
        { "unclosed **bold", "unclosed **bold" },
        { "[*a* `b`](https://x.org)", "a b [0+1 E->https://x.org] [1+1 ->https://x.org] [2+1 C->https://x.org]" },
        { "[![alt](i.png)](https://x.org)", "alt [0+3 ->https://x.org]" },
        { "[q](https://x.org?a=1&amp;b=\\2)", "q [0+1 ->https://x.org?a=1&b=\\2]" },
        { "<a@b.org>", "a@b.org [0+7 ->mailto:a@b.org]" },
        { "[js](javascript:alert(1))", "js [0+2 ->javascript:alert(1)]" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(MarkdownBlocks::inlineStyledUncached(QString::fromUtf8(c.text))), c.styled) << c.text;
}

TEST(InlineMarkdown, KeepsBlockMarkersAndWhitespace)
{
    // md4c parses blocks, so line starts that would open one must come out as written.
    struct Case
    {
        const char *text;
        const char *styled;
    };
    // A backslash before a line end is dropped but the line end is kept, and styles span line
    // breaks. In **x**, a newline, then > *y*, the y sits at offset 4, after x, the newline, '>'
    // and a space.
    const Case cases[] = {
        { "> quoted", "> quoted" },
        { "***", "***" },
        { "* * *", "* * *" },
        { "___", "___" },
        { "a\n---", "a\n---" },
        { "a\n--", "a\n--" },
        { "a\n===", "a\n===" },
        { "# not a heading", "# not a heading" },
        { "- item\n+ item\n* item", "- item\n+ item\n* item" },
        { "1. one\n2) two", "1. one\n2) two" },
        { "```py\ncode\n```", "```py\ncode\n```" },
        { "~~~\nx", "~~~\nx" },
        { "[a]: https://x.org", "[a]: https://x.org" },
        { "    indented", "    indented" },
        { "a\n  b  \n\tc", "a\n  b  \n\tc" },
        { "two  spaces", "two  spaces" },
        { "a\r\nb\rc", "a\r\nb\rc" },
        { "a\n\n\nb", "a\n\n\nb" },
        { "  \n", "  \n" },
        { "a\\\nb", "a\nb" },
        { "*a\nb*", "a\nb [0+3 E]" },
        { "`a\nb`", "a\nb [0+3 C]" },
        { "**x**\n> *y*", "x\n> y [0+1 S] [4+1 E]" },
        { "*a*\n\n**b**", "a\n\nb [0+1 E] [3+1 S]" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(MarkdownBlocks::inlineStyledUncached(QString::fromUtf8(c.text))), c.styled) << c.text;
}

TEST(InlineMarkdown, KeepsEveryLineBreakOnMarkupHeavyInput)
{
    // Random lines of markup characters: runs stay well-formed and no line break is lost or invented.
    const char alphabet[] = "*_`~[]()<>!#-+=1.|: \\\tax\n\r";
    // A fixed seed makes the 3000 inputs the same on every run, so a failure can be reproduced.
    QRandomGenerator random(7);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int length = random.bounded(1, 30);
        for (int k = 0; k < length; ++k)
            text += QLatin1Char(alphabet[random.bounded(int(sizeof alphabet) - 1)]);
        const StyledText styled = MarkdownBlocks::inlineStyledUncached(text);
        EXPECT_EQ(styled.text.count(u'\n'), text.count(u'\n')) << text.toStdString();
        EXPECT_EQ(styled.text.count(u'\r'), text.count(u'\r')) << text.toStdString();
        // end is where the previous run stopped: after a run at 2+3 the next must start at 5 or
        // later, and the last may not pass the text's end.
        qsizetype end = 0;
        for (const StyleRun &run : styled.runs) {
            EXPECT_GE(run.start, end) << text.toStdString();
            EXPECT_GT(run.length, 0) << text.toStdString();
            end = run.start + run.length;
        }
        EXPECT_LE(end, styled.text.size()) << text.toStdString();
    }
}

TEST(InlineMarkdown, CachedStylingEqualsUncached)
{
    const QString text = QStringLiteral("**cached** body");
    // The first inlineStyled call fills the shared cache, which the contains check confirms; the
    // second call is served from the cache.
    const StyledText expected = MarkdownBlocks::inlineStyledUncached(text);
    EXPECT_EQ(MarkdownBlocks::inlineStyled(text), expected);
    EXPECT_TRUE(MarkdownBlocks::detail::styled().contains(text));
    EXPECT_EQ(MarkdownBlocks::inlineStyled(text), expected);
}
