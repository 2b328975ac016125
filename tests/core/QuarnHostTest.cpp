/*
 * Tests QuarnHost: the table of host variants, finding an installed host application through
 * desktop entries in the XDG data folders, choosing the current variant from the --host flag,
 * MELLOWIN_HOST and the program's own folder, and finding and linking the command-line tool. The
 * fixture points XDG_DATA_HOME and XDG_DATA_DIRS into a temporary home and clears MELLOWIN_HOST
 * and DEBUG_CLI_BINARY, so each test starts with no application installed. Linking tests follow
 * one order: install, then resolve, then setCurrentForTesting, then linkCLI. TearDown drops that
 * override so one test's choice never reaches the next.
 */
#include "core/QuarnHost.h"
#include "core/MellowinHome.h"

#include "HostApps.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A temporary home whose XDG application folders are empty until a test installs a host application.
class QuarnHostTest : public ::testing::Test
{
protected:
    // Declared before the ScopedEnv members, and members are initialised in declaration order, so
    // home.root() is ready when their values are built.
    TempHome home;
    ScopedEnv dataHome { "XDG_DATA_HOME", (home.root() + "/data").toUtf8() };
    ScopedEnv dataDirs { "XDG_DATA_DIRS", (home.root() + "/system-data").toUtf8() };
    // SetUp also unsets MELLOWIN_HOST outright, so every test begins with no such variable at all.
    ScopedEnv host { "MELLOWIN_HOST", QByteArray() };
    ScopedEnv debugCli { "DEBUG_CLI_BINARY", QByteArray() };

    void SetUp() override { qunsetenv("MELLOWIN_HOST"); }
    // Tests that call setCurrentForTesting leave that choice behind; nullopt clears it so later
    // tests resolve afresh.
    void TearDown() override { QuarnHost::setCurrentForTesting(std::nullopt); }

    // Writes a one-line shell script; with executable false it gives a file that the cliPath
    // lookups must pass over.
    static void writeExecutable(const QString &path, bool executable = true)
    {
        ASSERT_TRUE(TestTools::writeFile(path, "#!/bin/sh\n", executable));
    }

    // Installs a host application: <root>/apps/<env>/<processName> with its tool in bin/quarn, and a desktop
    // entry in the given XDG data folder. Returns the application folder.
    QString install(const QString &env, bool withTool = true, const QString &dataFolder = QString()) const
    {
        // byEnv is dereferenced unchecked, so env must be one of the table's names; without a
        // folder the desktop entry goes to the XDG_DATA_HOME set above.
        return HostApps::install(
            home.root(), *QuarnHost::byEnv(env), withTool, dataFolder.isEmpty() ? home.root() + "/data" : dataFolder);
    }
};

// The table holds three variants in the order prod, staging, dev; index 0 is the variant that the
// last linking test takes as the default through all().first().
TEST_F(QuarnHostTest, TableOfVariants)
{
    const QList<QuarnHost> &all = QuarnHost::all();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].env, "prod");
    EXPECT_EQ(all[0].cliName, "quarn");
    EXPECT_EQ(all[0].bundleID, "app.quarn.app");
    EXPECT_EQ(all[1].env, "staging");
    EXPECT_EQ(all[1].cliName, "quarn-staging");
    EXPECT_EQ(all[1].socket, "/tmp/quarn.staging.sock");
    EXPECT_EQ(all[2].env, "dev");
    EXPECT_EQ(all[2].processName, "QuarnDev");
    EXPECT_EQ(all[2].scheme, "quarnstaging"); // shares staging's scheme
    for (const QuarnHost &host : all)
        EXPECT_FALSE(host.isEmbedded());
}

// installedApp gives nothing until a desktop entry names the bundle ID, then the application
// folder; toolIn adds bin/quarn to that folder.
TEST_F(QuarnHostTest, InstalledApplicationFromADesktopEntry)
{
    EXPECT_FALSE(QuarnHost::installedApp("app.quarn.app"));
    const QString app = install("prod");
    EXPECT_EQ(QuarnHost::installedApp("app.quarn.app"), app);
    EXPECT_EQ(QuarnHost::toolIn(app), app + "/bin/quarn");
    // The system data folders count as well.
    const QString staging = install("staging", true, home.root() + "/system-data");
    EXPECT_EQ(QuarnHost::installedApp("app.quarn.staging"), staging);
}

// Only dev and prod are installed, which several cases rely on. Example: "--host staging" from a
// plain folder falls back to unembedded prod and leaves MELLOWIN_HOST unset, because staging is
// not installed; the same flag run from devApp/Helpers gives embedded dev, so the program's folder
// outranks a flag naming a missing variant. Only a Helpers folder counts: devApp/bin and an
// unknown application's Helpers both give prod. An unknown variable value such as "nightly" gives
// prod but stays exported unchanged.
TEST_F(QuarnHostTest, ChoiceOfTheCurrentVariant)
{
    install("dev");
    install("prod");
    const QString devApp = home.root() + "/apps/dev";
    const QString plainFolder = home.root() + "/bin";

    const struct
    {
        QStringList arguments;
        const char *hostVariable; // nullptr: unset
        QString programFolder;
        QString env;
        bool embedded;
        const char *exported; // MELLOWIN_HOST afterwards, nullptr: unset
    } cases[] = {
        { { "mellowin" }, nullptr, plainFolder, "prod", false, nullptr },
        { { "mellowin", "--host", "dev" }, nullptr, plainFolder, "dev", true, "dev" },
        { { "mellowin", "--host", "prod" }, nullptr, plainFolder, "prod", true, "prod" },
        { { "mellowin", "--host", "staging" }, nullptr, plainFolder, "prod", false, nullptr }, // not installed
        { { "mellowin", "--host", "staging" }, nullptr, devApp + "/Helpers", "dev", true, nullptr },
        { { "mellowin", "--host" }, "dev", plainFolder, "dev", true, "dev" }, // flag without value
        { { "mellowin" }, "dev", plainFolder, "dev", true, "dev" },
        { { "mellowin" }, "nightly", plainFolder, "prod", false, "nightly" },
        { { "mellowin", "--host", "bogus" }, "dev", plainFolder, "prod", false, "dev" }, // the flag wins
        { { "mellowin" }, nullptr, devApp + "/Helpers", "dev", true, nullptr },
        { { "mellowin" }, nullptr, devApp + "/bin", "prod", false, nullptr },
        { { "mellowin" }, nullptr, home.root() + "/apps/other/Helpers", "prod", false, nullptr },
    };
    // resolve may export MELLOWIN_HOST, so each case sets or clears it first; otherwise one case's
    // value would reach the next.
    for (const auto &c : cases) {
        if (c.hostVariable)
            qputenv("MELLOWIN_HOST", c.hostVariable);
        else
            qunsetenv("MELLOWIN_HOST");
        const QuarnHost host = QuarnHost::resolve(c.arguments, c.programFolder);
        // Names the arguments, variable and folder of a failing case in the messages below.
        const QString label
            = c.arguments.join(' ') + " / " + (c.hostVariable ? c.hostVariable : "-") + " / " + c.programFolder;
        EXPECT_EQ(host.env, c.env) << label.toStdString();
        EXPECT_EQ(host.isEmbedded(), c.embedded) << label.toStdString();
        if (c.exported)
            EXPECT_EQ(qgetenv("MELLOWIN_HOST"), QByteArray(c.exported)) << label.toStdString();
        else
            EXPECT_FALSE(qEnvironmentVariableIsSet("MELLOWIN_HOST")) << label.toStdString();
    }
}

// With dev chosen through MELLOWIN_HOST and MELLOWIN_HOME unset, MellowinHome::root follows the
// current variant to its own folder, and linkDir sits under that root.
TEST_F(QuarnHostTest, PretendedVariantHasItsOwnHomeFolder)
{
    install("dev");
    qputenv("MELLOWIN_HOST", "dev");
    const QuarnHost host = QuarnHost::resolve({ "mellowin" }, home.root());
    QuarnHost::setCurrentForTesting(host);
    ScopedEnv noHome("MELLOWIN_HOME", QByteArray());
    qunsetenv("MELLOWIN_HOME");
    EXPECT_EQ(MellowinHome::root(), home.home() + "/.quarndev/mellowin");
    EXPECT_EQ(QuarnHost::linkDir(), home.home() + "/.quarndev/mellowin/quarn");
}

// cliDirs lists /usr/local/bin, then ~/.local/bin, then the home's quarn folder, and cliPath
// returns the first executable match, so adding the tool to ~/.local/bin takes over from the copy
// in the quarn folder. A non-executable file, or a name that climbs with "..", yields nothing.
TEST_F(QuarnHostTest, CliPathSearchesTheFoldersInOrder)
{
    EXPECT_EQ(QuarnHost::cliDirs(),
        QStringList({ "/usr/local/bin", home.home() + "/.local/bin", home.mellowinHome() + "/quarn" }));
    const QString name = "quarn-test-only";
    EXPECT_FALSE(QuarnHost::cliPath(name));
    writeExecutable(home.mellowinHome() + "/quarn/" + name);
    EXPECT_EQ(QuarnHost::cliPath(name), home.mellowinHome() + "/quarn/" + name);
    writeExecutable(home.home() + "/.local/bin/" + name);
    EXPECT_EQ(QuarnHost::cliPath(name), home.home() + "/.local/bin/" + name);
    writeExecutable(home.home() + "/.local/bin/not-executable", false);
    EXPECT_FALSE(QuarnHost::cliPath("not-executable"));
    EXPECT_FALSE(QuarnHost::cliPath("../.local/bin/" + name));
}

// /usr/local/bin comes first in cliDirs, so a real tool there would be found before the installed
// application and the checks below could not hold.
TEST_F(QuarnHostTest, ProductionFallsBackToTheToolInItsApplication)
{
    if (QFileInfo::exists("/usr/local/bin/quarn"))
        GTEST_SKIP() << "a quarn tool is installed on this machine";
    const QuarnHost prod = *QuarnHost::byEnv("prod");
    const QuarnHost staging = *QuarnHost::byEnv("staging");
    EXPECT_FALSE(prod.cliPath());
    const QString app = install("prod");
    install("staging");
    // Only the production variant's own cliPath falls back to the tool in its application; the
    // static lookup by name at the next line does not.
    EXPECT_EQ(prod.cliPath(), app + "/bin/quarn");
    EXPECT_FALSE(QuarnHost::cliPath("quarn"));
    EXPECT_FALSE(staging.cliPath()); // only production looks inside its application
}

// Resolving from the application's Helpers folder picks embedded staging. linkCLI then links
// quarn-staging in the home's quarn folder to the application's tool, and cliPath finds that link.
// A real file at the link's place is renamed with a "-before-link" suffix before the link is made.
TEST_F(QuarnHostTest, LinkCliLinksTheEmbeddedVariantsTool)
{
    const QString app = install("staging");
    QuarnHost::setCurrentForTesting(QuarnHost::resolve({ "mellowin" }, app + "/Helpers"));
    ASSERT_EQ(QuarnHost::current().env, "staging");

    QuarnHost::linkCLI();
    const QString link = home.mellowinHome() + "/quarn/quarn-staging";
    EXPECT_EQ(MellowinHome::linkTarget(link), app + "/bin/quarn");
    EXPECT_EQ(QuarnHost::cliPath("quarn-staging"), link);

    // A real file at the link's place is kept aside.
    QFile::remove(link);
    writeExecutable(link);
    QuarnHost::linkCLI();
    EXPECT_EQ(MellowinHome::linkTarget(link), app + "/bin/quarn");
    EXPECT_TRUE(QFileInfo(link + "-before-link").isFile());
}

// Dev is installed without its tool, so the first linkCLI makes nothing, not even the quarn
// folder. Once DEBUG_CLI_BINARY names an executable, the link leads there instead.
TEST_F(QuarnHostTest, LinkCliUsesTheDebugToolOrNothing)
{
    const QString app = install("dev", false);
    QuarnHost::setCurrentForTesting(QuarnHost::resolve({ "mellowin", "--host", "dev" }, home.root()));
    const QString link = home.mellowinHome() + "/quarn/quarn-dev";
    QuarnHost::linkCLI();
    EXPECT_FALSE(QFileInfo::exists(home.mellowinHome() + "/quarn"));

    const QString debug = home.root() + "/debug-quarn";
    writeExecutable(debug);
    qputenv("DEBUG_CLI_BINARY", debug.toUtf8());
    QuarnHost::linkCLI();
    EXPECT_EQ(MellowinHome::linkTarget(link), debug);

    // The default variant links nothing.
    QFile::remove(link);
    QuarnHost::setCurrentForTesting(QuarnHost::all().first());
    QuarnHost::linkCLI();
    EXPECT_FALSE(MellowinHome::linkTarget(home.mellowinHome() + "/quarn/quarn"));
}

} // namespace
