/*
 * Tests Scripts: where the program's resources, bin and plugin folders lie, which scripts count as
 * existing, and how linkBin points the home's bin link at the scripts folder. The fixture
 * redirects the resources into a temporary home through setResourcesForTesting and restores the
 * default with an empty string in TearDown. ScriptsDefault runs without the fixture, so it sees
 * the default place beside the test program.
 */
#include "core/Scripts.h"
#include "core/MellowinHome.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class ScriptsTest : public ::testing::Test
{
protected:
    TempHome home;
    // Initialised after home because of declaration order, so home.root() is already set.
    QString resources = home.root() + "/share/mellowin";

    void SetUp() override { Scripts::setResourcesForTesting(resources); }
    void TearDown() override { Scripts::setResourcesForTesting(QString()); }

    void makeScript(const QString &name, bool executable) const
    {
        ASSERT_TRUE(TestTools::writeFile(resources + "/bin/" + name, "#!/bin/sh\n", executable));
    }
};

TEST(ScriptsDefault, ResourcesLieBesideTheProgram)
{
    // The test program lives in <build>/tests, so its resources are the build tree's share/mellowin.
    EXPECT_EQ(Scripts::resources(), QDir::cleanPath(TestPaths::buildDir() + "/share/mellowin"));
    EXPECT_EQ(Scripts::bin(), Scripts::resources() + "/bin");
    EXPECT_EQ(Scripts::plugin(), Scripts::resources() + "/claude-plugin");
}

// Only an executable regular file counts: a non-executable script, a folder and a missing name all
// fail.
TEST_F(ScriptsTest, ExistsNeedsAnExecutableFile)
{
    makeScript("mellowin-ask", true);
    makeScript("mellowin-recap", false);
    QDir().mkpath(resources + "/bin/folder");
    EXPECT_TRUE(Scripts::exists("mellowin-ask"));
    EXPECT_FALSE(Scripts::exists("mellowin-recap"));
    EXPECT_FALSE(Scripts::exists("folder"));
    EXPECT_FALSE(Scripts::exists("missing"));
}

// With no scripts under the resources, linkBin leaves no link and no file behind.
TEST_F(ScriptsTest, LinkBinDoesNothingWithoutScripts)
{
    Scripts::linkBin();
    EXPECT_FALSE(QFileInfo::exists(Scripts::binLink()));
    EXPECT_FALSE(MellowinHome::linkTarget(Scripts::binLink()));
}

// Three passes: a fresh link, a stale symlink retargeted, and a real folder renamed to
// bin-before-link, keeping its contents, before the new link is made.
TEST_F(ScriptsTest, LinkBinLinksAndRepairs)
{
    makeScript("mellowin", true);
    // Removed so that linkBin has to create the home folder before it can link.
    QDir(home.mellowinHome()).removeRecursively(); // the home folder is created on the way
    Scripts::linkBin();
    EXPECT_EQ(MellowinHome::linkTarget(Scripts::binLink()), Scripts::bin());

    // A stale link is replaced.
    QFile::remove(Scripts::binLink());
    ASSERT_EQ(::symlink(QFile::encodeName(home.root() + "/old-bin").constData(),
                  QFile::encodeName(Scripts::binLink()).constData()),
        0);
    Scripts::linkBin();
    EXPECT_EQ(MellowinHome::linkTarget(Scripts::binLink()), Scripts::bin());

    // A real folder there is kept aside, not deleted.
    QFile::remove(Scripts::binLink());
    home.write("bin/own-script", "mine");
    Scripts::linkBin();
    EXPECT_EQ(MellowinHome::linkTarget(Scripts::binLink()), Scripts::bin());
    EXPECT_EQ(home.read("bin-before-link/own-script"), "mine");
    EXPECT_TRUE(QFileInfo(Scripts::binLink() + "/mellowin").isExecutable());
}

// linkTarget returns the link text as written, so seeing the "." and trailing slash still there
// shows that linkBin judged the paths equal and did not rewrite the link.
TEST_F(ScriptsTest, LinkBinAcceptsAnEquivalentLink)
{
    makeScript("mellowin", true);
    // Same folder written with a trailing slash and a "." step: left as it is.
    const QString equivalent = resources + "/./bin/";
    ASSERT_EQ(
        ::symlink(QFile::encodeName(equivalent).constData(), QFile::encodeName(Scripts::binLink()).constData()), 0);
    Scripts::linkBin();
    EXPECT_EQ(MellowinHome::linkTarget(Scripts::binLink()), equivalent);
}

} // namespace
