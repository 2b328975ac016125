/*
 * Tests IsoTime parsing of internet times into epoch seconds, in a plain form and a form that
 * demands a fraction, and its UTC formatting.
 */
#include "core/IsoTime.h"

#include <gtest/gtest.h>

TEST(IsoTime, ParsesInternetTimes)
{
    struct Case
    {
        const char *text;
        bool fractional;
        std::optional<double> value;
    };
    // Offsets are taken off to reach UTC: +01:00 subtracts 3600 from 1767323045.25, giving
    // 1767319445.25, and -0130 adds 5400. A lower-case t or z, an offset without a colon and nine
    // fraction digits are accepted. A character outside ASCII in a digit's place is refused.
    const Case cases[] = {
        { "2026-01-02T03:04:05.250Z", true, 1767323045.25 },
        { "2026-01-02T03:04:05.250+01:00", true, 1767319445.25 },
        { "2026-01-02T03:04:05Z", true, std::nullopt },
        { "2026-01-02T03:04:05Z", false, 1767323045.0 },
        { "2026-01-02t03:04:05.5-0130", true, 1767328445.5 },
        { "2026-01-02T03:04:05.123456789z", true, 1767323045.123456789 },
        { "2026-02-30T03:04:05Z", false, std::nullopt },
        { "2026-01-02T24:00:00Z", false, std::nullopt },
        { "2026-01-02T03:04:05.Z", false, std::nullopt },
        { "2026-01-02T03:04:05+24:00", false, std::nullopt },
        { "2026-01-02T03:04:05Z ", false, std::nullopt },
        { "2026-01-02T03:04:05", false, std::nullopt },
        { "2026-01-02T03:04:0\u0665Z", false, std::nullopt },
        { "yesterday", false, std::nullopt },
        { "", false, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto got = c.fractional ? IsoTime::parseFractional(QString::fromUtf8(c.text))
                                      : IsoTime::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
        }
    }
}

TEST(IsoTime, FormatsUtc)
{
    // Seconds are truncated, not rounded, so .9 is dropped.
    EXPECT_EQ(IsoTime::formatSeconds(1767323045.9), QStringLiteral("2026-01-02T03:04:05Z"));
    // formatMillis writes three fraction digits, so .25 becomes .250.
    EXPECT_EQ(IsoTime::formatMillis(1767323045.25), QStringLiteral("2026-01-02T03:04:05.250Z"));
}
