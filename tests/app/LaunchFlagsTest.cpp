/*
 * Checks how LaunchFlags::parse reads an argument list: switches that stand alone, flags that take
 * the next argument as their value, and which occurrence of a repeated flag counts. It also checks
 * that the help text names every flag.
 */
#include "app/LaunchFlags.h"

#include <gtest/gtest.h>

TEST(LaunchFlags, PlainAndValuedFlags)
{
    const LaunchFlags flags = LaunchFlags::parse(
        { "mellowin", "--dock", "cards", "--live", "--host", "staging", "--host", "dev", "--unknown", "--shot" });
    EXPECT_TRUE(flags.live);
    EXPECT_FALSE(flags.setup);
    EXPECT_EQ(flags.dock, QString("cards"));
    EXPECT_EQ(flags.host, QString("staging")); // first occurrence wins
    EXPECT_EQ(flags.shot, std::nullopt); // last argument: absent
    EXPECT_FALSE(flags.help);

    // A value may itself look like a flag.
    EXPECT_EQ(LaunchFlags::parse({ "m", "--dock", "--live" }).dock, QString("--live"));
    // Only whole flag names count; the program's own path is never taken as a flag.
    EXPECT_FALSE(LaunchFlags::parse({ "m", "--liv" }).live);
    // The first element is always taken as the program's path, so a lone "--live" in that place
    // sets nothing.
    EXPECT_FALSE(LaunchFlags::parse({ "--live" }).live);
    EXPECT_TRUE(LaunchFlags::parse({ "m", "--help" }).help);
    // Qt's own single-dash options must not be read as a request for help.
    EXPECT_FALSE(LaunchFlags::parse({ "m", "-platformpluginpath", "/x", "-graphicssystem" }).help); // Qt's flags
}

TEST(LaunchFlags, ScreenshotFlags)
{
    // Screenshot values are kept as the raw argument text, such as "480x700" and "0", and are
    // compared here only as strings.
    const LaunchFlags flags = LaunchFlags::parse({ "m", "--shot", "/tmp/a.png", "--shot-size", "480x700", "--shot-wait",
        "0", "--shot-backdrop", "light", "--shot-hover", "--shot-reasons", "--shot-on-screen", "--shot-dock", "working",
        "--shot-setup", "x", "--shot-feedback", "Hello" });
    EXPECT_EQ(flags.shot, QString("/tmp/a.png"));
    EXPECT_EQ(flags.shotSize, QString("480x700"));
    EXPECT_EQ(flags.shotWait, QString("0"));
    EXPECT_EQ(flags.shotBackdrop, QString("light"));
    EXPECT_TRUE(flags.shotHover && flags.shotReasons && flags.shotOnScreen);
    EXPECT_EQ(flags.shotDock, QString("working"));
    EXPECT_EQ(flags.shotSetup, QString("x"));
    EXPECT_EQ(flags.shotFeedback, QString("Hello"));
    EXPECT_FALSE(flags.live);
}

TEST(LaunchFlags, HelpNamesEveryFlag)
{
    const QString help = LaunchFlags::helpText();
    // "--shot " keeps its trailing space, so that "--shot-size" or any other longer flag starting
    // with the same letters cannot satisfy this check.
    for (const char *flag : { "--live", "--host", "--setup", "--tuner", "--settings", "--dock", "--shot ",
             "--shot-size", "--shot-wait", "--shot-backdrop", "--shot-hover", "--shot-reasons", "--shot-on-screen",
             "--shot-dock", "--shot-setup", "--shot-feedback", "--help" })
        EXPECT_TRUE(help.contains(QLatin1String(flag))) << flag;
}
