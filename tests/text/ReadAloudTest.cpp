/*
 * Tests for ReadAloud. words lowercases text and splits it into runs of letters and digits,
 * keeping combining accents inside their word. common counts the words two lists share in order,
 * and every expected count fits their longest common subsequence. matches tests the spoken words
 * against a card's title and, when the title is short or fails, against the card body's first
 * non-empty line.
 */
#include "text/ReadAloud.h"

#include <gtest/gtest.h>

TEST(ReadAloud, SplitsWords)
{
    // The apostrophe splits "Don't" into "don" and "t", and the dot splits "v2.0". The combining
    // accent stays inside "café́s". Runs of punctuation such as "--" and "!" yield no word.
    EXPECT_EQ(ReadAloud::words(QStringLiteral("Don't SHIP v2.0 -- café\u0301s, naïve!")),
        QStringList({ "don", "t", "ship", "v2", "0", "café\u0301s", "naïve" }));
    // Text of only spaces and dots yields no words, and so does a null string.
    EXPECT_EQ(ReadAloud::words(QStringLiteral("  ...  ")), QStringList());
    EXPECT_EQ(ReadAloud::words(QString()), QStringList());
}

TEST(ReadAloud, CountsCommonWordsInOrder)
{
    const QStringList abcd { "a", "b", "c", "d" };
    // "a", "c" and "d" appear in this order in the second list and "b" is absent, so the count is
    // 3.
    EXPECT_EQ(ReadAloud::common(abcd, { "x", "a", "y", "c", "d" }), 3);
    // In the reversed list no two words keep their order, so only one word counts.
    EXPECT_EQ(ReadAloud::common(abcd, { "d", "c", "b", "a" }), 1);
    EXPECT_EQ(ReadAloud::common(abcd, {}), 0);
    EXPECT_EQ(ReadAloud::common({}, abcd), 0);
    // A word repeated in the first list is paired only once with its single occurrence in the
    // second.
    EXPECT_EQ(ReadAloud::common({ "a", "a" }, { "a" }), 1);
}

TEST(ReadAloud, Matches)
{
    struct Case
    {
        const char *name;
        const char *spoken;
        const char *title;
        const char *body;
        bool match;
    };
    // Each card line is scored as its words in common with the speech over its own word count:
    // three of four (0.75) passes and two of four (0.5) fails. Speech of three words fails even
    // against an identical card, and so does a body line of three words. Only the first non-empty
    // body line is tried, and a line of punctuation alone counts as that line.
    const Case cases[] = {
        { "three spoken words never match", "renewal is due", "renewal is due", "renewal is due", false },
        { "title said with noise around and between", "so um the renewal date is basically March first okay",
            "Renewal date is March first", "", true },
        { "case does not matter", "the renewal date is march first", "RENEWAL DATE is March First", "", true },
        { "three of four is 0.75", "budget approved this week", "budget approved last week", "", true },
        { "two of four is not enough", "budget approved next month", "budget approved last week", "", false },
        { "reverse order gives one of four", "week last approved budget", "budget approved last week", "", false },
        { "short title falls back to the body line", "we should ask about the pilot pricing tiers", "Pricing",
            "Ask about pilot pricing tiers\nsecond line", true },
        { "failing long title falls back too", "ask about pilot pricing tiers", "something else entirely here",
            "ask about pilot pricing tiers", true },
        { "first non-empty body line", "ask about pilot pricing tiers", "Pricing", "\n\nask about pilot pricing tiers",
            true },
        { "only the first body line counts", "ask about pilot pricing tiers", "Pricing",
            "intro line here now\nask about pilot pricing tiers", false },
        { "punctuation-only first line", "ask about pilot pricing tiers", "Pricing", "---\nask about pilot pricing",
            false },
        { "body line of three words", "ask about pilot pricing", "Pricing", "pilot pricing tiers", false },
        { "empty card", "ask about pilot pricing", "", "", false },
    };
    // Each failure is tagged with the case name, so a broken rule shows which case broke it.
    for (const Case &c : cases) {
        EXPECT_EQ(
            ReadAloud::matches(QString::fromUtf8(c.spoken), QString::fromUtf8(c.title), QString::fromUtf8(c.body)),
            c.match)
            << c.name;
    }
}
