/*
 * Tests how WikiHome picks the wiki folder and links the home folder's wiki entry to it, each test
 * in a TempHome with MELLOWIN_WIKI cleared. chosen reads wikiPath from settings.json in the shared
 * folder and falls back to its wiki subfolder; root prefers the environment over that. linkUp
 * makes or repoints the link and returns a message only when it changed something. The tests check
 * the link target with MellowinHome::linkTarget and where the earlier contents went: into an empty
 * shared wiki, aside as wiki-before-shared, or over to a newly chosen path.
 */
#include "core/MellowinHome.h"
#include "core/WikiHome.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class WikiHomeTest : public ::testing::Test
{
protected:
    TempHome home;
    // Sets MELLOWIN_WIKI to an empty value for the test, which root treats as unset, so it falls
    // back to the chosen wiki.
    ScopedEnv noWiki { "MELLOWIN_WIKI", QByteArray() };

    // The shared folder holds settings.json and the default wiki, apart from the mellowin home
    // folder.
    QString shared() const { return home.home() + "/.quarn-mellowin"; }
    QString defaultWiki() const { return shared() + "/wiki"; }
    // The entry linkUp manages inside the mellowin home folder.
    QString link() const { return home.mellowinHome() + "/wiki"; }

    void writeSettings(const QByteArray &json) const
    {
        QDir().mkpath(shared());
        QFile file(shared() + "/settings.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A missing file reads as "<missing>", so a failed comparison shows what was absent
        // instead of an empty string.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(WikiHomeTest, ChosenFromSettings)
{
    // With no settings file, the default wiki inside the shared folder is chosen.
    EXPECT_EQ(WikiHome::chosen(), defaultWiki()); // no settings file

    const QString h = home.home();
    // Anything that isn't an object with a string wikiPath falls back to the default, as does a
    // blank one. Surrounding blanks and a trailing slash are dropped, and "~/" becomes the home
    // folder. A relative path or "~other" is rejected.
    const struct
    {
        QByteArray json;
        QString expected;
    } cases[] = {
        { "not json", defaultWiki() },
        { "[1]", defaultWiki() },
        { R"({"wikiPath": 3})", defaultWiki() },
        { R"({"wikiPath": " \t "})", defaultWiki() },
        { R"({"wikiPath": "/srv/notes/"})", "/srv/notes" },
        { R"({"wikiPath": "  /srv/notes"})", "/srv/notes" },
        { R"({"wikiPath": "~/Notes/wiki"})", h + "/Notes/wiki" },
        { R"({"wikiPath": " ~/Notes"})", h + "/Notes" },
        { R"({"wikiPath": "Notes/wiki"})", defaultWiki() },
        { R"({"wikiPath": "~other/wiki"})", defaultWiki() },
    };
    for (const auto &c : cases) {
        // Each case overwrites settings.json, so only its own JSON is read.
        writeSettings(c.json);
        EXPECT_EQ(WikiHome::chosen(), c.expected) << c.json.constData();
    }
}

TEST_F(WikiHomeTest, RootPrefersTheEnvironment)
{
    EXPECT_EQ(WikiHome::root(), defaultWiki());
    ScopedEnv wiki("MELLOWIN_WIKI", "/srv/wiki");
    EXPECT_EQ(WikiHome::root(), "/srv/wiki");
    // With the environment set, linkUp returns no message and creates no link.
    EXPECT_FALSE(WikiHome::linkUp(1000)); // a wiki given by the environment is never linked
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
}

TEST_F(WikiHomeTest, IsEmpty)
{
    const QString folder = home.root() + "/f";
    // A missing folder counts as empty, and so does one holding only .DS_Store; any other file,
    // hidden ones included, makes it non-empty, and a plain file is never an empty folder.
    EXPECT_TRUE(WikiHome::isEmpty(folder));
    QDir().mkpath(folder);
    EXPECT_TRUE(WikiHome::isEmpty(folder));
    writeFile(folder + "/.DS_Store", "x");
    EXPECT_TRUE(WikiHome::isEmpty(folder));
    writeFile(folder + "/.hidden", "x");
    EXPECT_FALSE(WikiHome::isEmpty(folder));
    writeFile(home.root() + "/plain", "x");
    EXPECT_FALSE(WikiHome::isEmpty(home.root() + "/plain"));
}

TEST_F(WikiHomeTest, LinksWhenNothingIsThere)
{
    // The argument only matters when a folder has to be moved aside: it becomes the suffix of the
    // aside name, as the round-two test shows.
    const std::optional<QString> message = WikiHome::linkUp(1000);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "wiki: " + link() + " → " + defaultWiki());
    EXPECT_EQ(MellowinHome::linkTarget(link()), defaultWiki());
}

TEST_F(WikiHomeTest, AlreadyLinkedDoesNothing)
{
    ASSERT_TRUE(WikiHome::linkUp(1000));
    struct stat before, after;
    ASSERT_EQ(::lstat(QFile::encodeName(link()).constData(), &before), 0);
    // A second call on a correct link returns no message, and the unchanged inode shows the link
    // was not recreated.
    EXPECT_FALSE(WikiHome::linkUp(2000));
    ASSERT_EQ(::lstat(QFile::encodeName(link()).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(MellowinHome::linkTarget(link()), defaultWiki());
}

TEST_F(WikiHomeTest, RealWikiBecomesTheSharedOneWhenThatIsEmpty)
{
    writeFile(link() + "/me.md", "old notes");
    // A shared wiki holding only .DS_Store counts as empty, so the existing real wiki folder is
    // moved into it and replaced by the link.
    writeFile(defaultWiki() + "/.DS_Store", "finder");

    const std::optional<QString> message = WikiHome::linkUp(1000);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "wiki: " + link() + " → " + defaultWiki());
    EXPECT_EQ(readFile(defaultWiki() + "/me.md"), "old notes");
    EXPECT_EQ(readFile(link() + "/me.md"), "old notes"); // through the link
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
}

TEST_F(WikiHomeTest, RealWikiIsMovedAsideWhenTheSharedOneHasContent)
{
    writeFile(defaultWiki() + "/me.md", "shared");
    // Round 0 moves the real wiki to wiki-before-shared; in round 1 that name is taken, so the
    // folder gets linkUp's argument as a suffix.
    for (int round = 0; round < 2; ++round) {
        if (QFileInfo(link()).isSymLink())
            QFile::remove(link());
        writeFile(link() + "/me.md", QByteArray("variant ") + QByteArray::number(round));
        ASSERT_TRUE(WikiHome::linkUp(1700000000));
        EXPECT_EQ(MellowinHome::linkTarget(link()), defaultWiki());
    }
    EXPECT_EQ(readFile(home.mellowinHome() + "/wiki-before-shared/me.md"), "variant 0");
    EXPECT_EQ(readFile(home.mellowinHome() + "/wiki-before-shared-1700000000/me.md"), "variant 1");
    EXPECT_EQ(readFile(defaultWiki() + "/me.md"), "shared");
}

TEST_F(WikiHomeTest, ChangedWikiPathCarriesTheOldWikiOver)
{
    writeFile(defaultWiki() + "/me.md", "mine");
    ASSERT_TRUE(WikiHome::linkUp(1000));

    const QString elsewhere = home.root() + "/Documents/wiki";
    // Points wikiPath at a new folder that doesn't exist yet, so linkUp moves the old wiki there.
    writeSettings(QByteArray(R"({"wikiPath": ")") + elsewhere.toUtf8() + "\"}");
    const std::optional<QString> message = WikiHome::linkUp(2000);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "wiki: " + link() + " → " + elsewhere);
    EXPECT_EQ(MellowinHome::linkTarget(link()), elsewhere);
    EXPECT_EQ(readFile(elsewhere + "/me.md"), "mine");
    // The contents were moved rather than copied, so the old default folder is gone.
    EXPECT_FALSE(QFileInfo::exists(defaultWiki()));
}

TEST_F(WikiHomeTest, ChangedWikiPathToAFolderWithContentOnlyRepoints)
{
    writeFile(defaultWiki() + "/me.md", "old");
    ASSERT_TRUE(WikiHome::linkUp(1000));
    const QString elsewhere = home.root() + "/Documents/wiki";
    writeFile(elsewhere + "/me.md", "new");
    writeSettings(QByteArray(R"({"wikiPath": ")") + elsewhere.toUtf8() + "\"}");
    // The new folder already has content, so linkUp only repoints the link and both wikis keep
    // their own files.
    ASSERT_TRUE(WikiHome::linkUp(2000));
    EXPECT_EQ(readFile(elsewhere + "/me.md"), "new");
    EXPECT_EQ(readFile(defaultWiki() + "/me.md"), "old");
}

TEST_F(WikiHomeTest, OnlyDefaultHomeFoldersAreLinked)
{
    const QString other = home.root() + "/custom";
    // A home folder that isn't a default one is never linked, and no wiki entry is made in it.
    ScopedEnv elsewhere("MELLOWIN_HOME", other.toUtf8());
    EXPECT_FALSE(WikiHome::linkUp(1000));
    EXPECT_FALSE(QFileInfo::exists(other + "/wiki"));

    // The staging home folder is a default one too.
    ScopedEnv staging("MELLOWIN_HOME", (home.home() + "/.quarnstaging/mellowin").toUtf8());
    ASSERT_TRUE(WikiHome::linkUp(1000));
    EXPECT_EQ(MellowinHome::linkTarget(home.home() + "/.quarnstaging/mellowin/wiki"), defaultWiki());
}

TEST_F(WikiHomeTest, AFileNamedWikiIsKeptAside)
{
    // A plain file where the link belongs is moved aside under the same name a folder would get.
    writeFile(link(), "not a folder");
    ASSERT_TRUE(WikiHome::linkUp(1000));
    EXPECT_EQ(readFile(home.mellowinHome() + "/wiki-before-shared"), "not a folder");
    EXPECT_EQ(MellowinHome::linkTarget(link()), defaultWiki());
}

} // namespace
