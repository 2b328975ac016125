/*
 * Tests how MellowinHome derives its root from MELLOWIN_HOME or the host variant, joins and
 * shortens paths under it, dates folders and places symlinks. rootFor is pure and is checked
 * against a table. The other tests run inside a TempHome and check the files and links left on
 * disk.
 */
#include "core/MellowinHome.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct RootCase
{
    const char *given; // MELLOWIN_HOME, nullptr when unset
    const char *env;
    const char *expected;
};

TEST(MellowinHome, RootFollowsTheVariableOrTheHostVariant)
{
    // Only an absolute MELLOWIN_HOME is used, with a trailing slash dropped. Relative, empty or
    // unset values fall back to the home folder plus the variant's suffix: for example "./mw"
    // under dev gives "/home/u/.quarndev/mellowin", and prod adds no suffix.
    const RootCase cases[] = {
        { "/srv/mw", "prod", "/srv/mw" },
        { "/srv/mw/", "staging", "/srv/mw" },
        { "relative/mw", "prod", "/home/u/.quarn/mellowin" },
        { "", "prod", "/home/u/.quarn/mellowin" },
        { nullptr, "prod", "/home/u/.quarn/mellowin" },
        { nullptr, "staging", "/home/u/.quarnstaging/mellowin" },
        { nullptr, "dev", "/home/u/.quarndev/mellowin" },
        { "./mw", "dev", "/home/u/.quarndev/mellowin" },
    };
    for (const RootCase &c : cases) {
        // nullptr becomes a null QByteArray and "" an empty one, so the unset and empty rows feed
        // two different inputs.
        const QByteArray given = c.given ? QByteArray(c.given) : QByteArray();
        EXPECT_EQ(MellowinHome::rootFor(given, "/home/u", c.env), QString(c.expected))
            << (c.given ? c.given : "(unset)") << " " << c.env;
    }
}

TEST(MellowinHome, RootReadsTheEnvironment)
{
    TempHome home;
    EXPECT_EQ(MellowinHome::root(), home.mellowinHome());
    EXPECT_EQ(MellowinHome::path("config.json"), home.mellowinHome() + "/config.json");
    // An empty name yields the root itself, with no trailing slash.
    EXPECT_EQ(MellowinHome::path(""), home.mellowinHome());
}

TEST(MellowinHome, TildeShortensOnlyPathsInsideHome)
{
    TempHome home;
    EXPECT_EQ(MellowinHome::tilde(), "~/.quarn/mellowin");
    EXPECT_EQ(MellowinHome::tilde("agent-launch.log"), "~/.quarn/mellowin/agent-launch.log");

    // A home folder outside the user's home keeps its full path, also when a sibling shares the prefix.
    const QString sibling = home.home() + "-other/mw";
    // The sibling path starts with the home path as plain text, so this expectation holds only if
    // tilde compares whole folder names.
    ScopedEnv elsewhere("MELLOWIN_HOME", sibling.toUtf8());
    EXPECT_EQ(MellowinHome::tilde("x"), sibling + "/x");
}

TEST(MellowinHome, CreatedFallsBackToModificationTime)
{
    TempHome home;
    const QString file = home.write("calls/abc/notebook.jsonl", "{}\n");
    const std::optional<double> created = MellowinHome::created(QFileInfo(file).absolutePath());
    ASSERT_TRUE(created);
    EXPECT_GT(*created, 1.6e9);
    EXPECT_FALSE(MellowinHome::created(home.mellowinHome() + "/calls/missing"));
}

TEST(MellowinHome, PlaceLinkReplacesLinksAndKeepsRealThings)
{
    TempHome home;
    const QString folder = home.mellowinHome();
    const QString link = folder + "/bin";
    QDir().mkpath(folder + "/a");
    QDir().mkpath(folder + "/b");

    // An empty result means the link was placed.
    ASSERT_FALSE(MellowinHome::placeLink(link, folder + "/a", 1000));
    EXPECT_EQ(MellowinHome::linkTarget(link), folder + "/a");

    // An old link to a folder is replaced, not followed.
    ASSERT_FALSE(MellowinHome::placeLink(link, folder + "/b", 1000));
    EXPECT_EQ(MellowinHome::linkTarget(link), folder + "/b");
    // Had the old link been followed, the new link would have landed inside a as a/b.
    EXPECT_FALSE(QFileInfo::exists(folder + "/a/b"));

    // A real folder is moved aside, twice with a second name.
    for (int round = 0; round < 2; ++round) {
        // QFile::remove deletes the link itself, so mkpath then makes a real folder in its place.
        ASSERT_TRUE(QFile::remove(link));
        QDir().mkpath(link);
        home.write("bin/mine.txt", "keep");
        // The first round moves the folder to bin-before-link. In the second round that name is
        // taken, so 1234 is appended, giving bin-before-link-1234.
        ASSERT_FALSE(MellowinHome::placeLink(link, folder + "/a", 1234));
        EXPECT_EQ(MellowinHome::linkTarget(link), folder + "/a");
    }
    EXPECT_EQ(home.read("bin-before-link/mine.txt"), "keep");
    EXPECT_EQ(home.read("bin-before-link-1234/mine.txt"), "keep");
}

} // namespace
