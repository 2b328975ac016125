#include "app/LaunchFlags.h"

#include <gtest/gtest.h>

TEST(LaunchFlags, PlainAndValuedFlags)
{
    const QStringList args { "mellowin", "--dock", "cards", "--live", "--host", "staging", "--host", "dev", "--shot" };
    EXPECT_TRUE(LaunchFlags::has(args, "--live"));
    EXPECT_FALSE(LaunchFlags::has(args, "--setup"));
    EXPECT_FALSE(LaunchFlags::has(args, "--liv"));
    EXPECT_EQ(LaunchFlags::value(args, "--dock"), QString("cards"));
    EXPECT_EQ(LaunchFlags::value(args, "--host"), QString("staging")); // first occurrence wins
    EXPECT_EQ(LaunchFlags::value(args, "--shot"), std::nullopt); // last argument: absent
    EXPECT_EQ(LaunchFlags::value(args, "--tuner"), std::nullopt);
    // A value may itself look like a flag.
    EXPECT_EQ(LaunchFlags::value(QStringList { "m", "--dock", "--live" }, "--dock"), QString("--live"));
    // The program's own path is never taken as a flag.
    EXPECT_FALSE(LaunchFlags::has(QStringList { "--live" }, "--live"));
}
