#include "core/QuarnCLI.h"
#include "core/MellowinConfig.h"
#include "core/MellowinHome.h"
#include "core/QuarnHost.h"

#include "HostApps.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

class QuarnCliTest : public ::testing::Test
{
protected:
    TempHome home;
    // Pointing both XDG data variables into the temp root keeps applications installed on the
    // machine out of the desktop-entry lookup.
    ScopedEnv dataHome { "XDG_DATA_HOME", (home.root() + "/data").toUtf8() };
    ScopedEnv dataDirs { "XDG_DATA_DIRS", (home.root() + "/system-data").toUtf8() };

    // Without this reset, the host chosen by one test would carry into the next.
    void TearDown() override { QuarnHost::setCurrentForTesting(std::nullopt); }

    static QuarnHost variant(const QString &env, bool embedded)
    {
        QuarnHost host = *QuarnHost::byEnv(env);
        // An embedded variant's appURL is /opt/<processName>, a path the tests never create.
        if (embedded)
            host.appURL = QStringLiteral("/opt/") + host.processName;
        return host;
    }

    static void writeExecutable(const QString &path) { ASSERT_TRUE(TestTools::writeFile(path, "#!/bin/sh\n")); }

    QString installApp(const QuarnHost &host, bool withTool) const
    {
        return HostApps::install(home.root(), host, withTool, home.root() + "/data");
    }
};

TEST_F(QuarnCliTest, KeysPerVariant)
{
    EXPECT_EQ(QuarnCLI::key("prod"), "quarnCLI");
    // Prod's key is bare, and other variants append their env after a dot.
    EXPECT_EQ(QuarnCLI::key("staging"), "quarnCLI.staging");
    EXPECT_EQ(QuarnCLI::key("dev"), "quarnCLI.dev");

    QuarnHost::setCurrentForTesting(variant("staging", true));
    QuarnCLI::record(QString("allowed"));
    EXPECT_EQ(MellowinConfig::read(), QJsonObject({ { "quarnCLI.staging", "allowed" } }));
    EXPECT_EQ(QuarnCLI::answer(), "allowed");
    QuarnCLI::record(std::nullopt);
    // Recording no answer removes the key, leaving an empty config.
    EXPECT_TRUE(MellowinConfig::read().isEmpty());
    EXPECT_FALSE(QuarnCLI::answer());
}

TEST_F(QuarnCliTest, AskedAndMayRun)
{
    // Read from the rows: any string answer under the current key counts as asked, even denied or
    // an unknown word. A status call counts only when it is a non-empty string and the host is not
    // embedded. A malformed config reads as none. In every row mayRun for prod equals asked, while
    // staging may run only when its key is exactly "allowed".
    const struct
    {
        const char *name;
        bool embedded;
        QByteArray config;
        QByteArray status; // empty: no status.json
        bool asked;
        bool mayRunProd;
        bool mayRunStaging;
    } cases[] = {
        { "nothing recorded", false, "", "", false, false, false },
        { "agent found a call", false, "", R"({"call":"c1"})", true, true, false },
        { "empty call", false, "", R"({"call":""})", false, false, false },
        { "call not a string", false, "", R"({"call":5})", false, false, false },
        { "status not an object", false, "", R"(["call"])", false, false, false },
        { "embedded ignores status", true, "", R"({"call":"c1"})", false, false, false },
        { "allowed", true, R"({"quarnCLI":"allowed"})", "", true, true, false },
        { "denied settles and lets run", false, R"({"quarnCLI":"denied"})", "", true, true, false },
        { "denied while embedded", true, R"({"quarnCLI":"denied"})", "", true, true, false },
        { "other answer string", true, R"({"quarnCLI":"maybe"})", "", true, true, false },
        { "answer not a string", true, R"({"quarnCLI":true})", "", false, false, false },
        { "other variant allowed", false, R"({"quarnCLI.staging":"allowed"})", "", false, false, true },
        { "other variant denied", false, R"({"quarnCLI.staging":"denied"})", "", false, false, false },
        { "other variant anything else", false, R"({"quarnCLI.staging":"Allowed"})", "", false, false, false },
        { "malformed config", false, "{bad", R"({"call":"c1"})", true, true, false },
    };
    for (const auto &c : cases) {
        QuarnHost::setCurrentForTesting(variant("prod", c.embedded));
        // Both files are removed each round, so no case sees the files of the one before.
        QFile::remove(home.mellowinHome() + "/config.json");
        QFile::remove(home.mellowinHome() + "/status.json");
        if (!c.config.isEmpty())
            home.write("config.json", c.config);
        if (!c.status.isEmpty())
            home.write("status.json", c.status);
        EXPECT_EQ(QuarnCLI::asked(), c.asked) << c.name;
        EXPECT_EQ(QuarnCLI::mayRun("prod"), c.mayRunProd) << c.name;
        EXPECT_EQ(QuarnCLI::mayRun("staging"), c.mayRunStaging) << c.name;
    }
}

TEST_F(QuarnCliTest, RefusedJudgesTheOutput)
{
    // UNAUTHORIZED in capitals counts, but "Not Signed In (401)" does not. A timeout or empty
    // output is not a refusal.
    const struct
    {
        const char *out;
        const char *err;
        bool refused;
    } cases[] = {
        { "", "Error: 401 Unauthorized", true },
        { "", "dial unix /tmp/quarn.sock: connect: no such file or directory", true },
        { "connection refused", "", true },
        { "", "UNAUTHORIZED", true },
        { "", "Not Signed In (401)", false },
        { "not signed", " in: 401", true }, // the two streams are joined without a separator
        { "", "timeout", false },
        { "", "", false },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QuarnCLI::refused(QString::fromUtf8(c.out), QString::fromUtf8(c.err)), c.refused)
            << c.out << "|" << c.err;
    }
}

TEST_F(QuarnCliTest, InstallMessages)
{
    QuarnHost::setCurrentForTesting(variant("prod", false));
    // install returns a message when it cannot link, and an empty optional once the link is in
    // place.
    EXPECT_EQ(QuarnCLI::install(), "Quarn isn't installed.");

    installApp(*QuarnHost::byEnv("prod"), false);
    EXPECT_EQ(QuarnCLI::install(), "Quarn carries no CLI.");

    QuarnHost::setCurrentForTesting(variant("staging", true)); // its appURL holds no tool
    EXPECT_EQ(QuarnCLI::install(), "QuarnStaging carries no CLI.");
}

TEST_F(QuarnCliTest, InstallLinksIntoLocalBin)
{
    const QuarnHost staging = *QuarnHost::byEnv("staging");
    const QString app = installApp(staging, true);
    QuarnHost::setCurrentForTesting(QuarnHost::resolve({ "mellowin", "--host", "staging" }, home.root()));
    qunsetenv("MELLOWIN_HOST");

    const QString link = home.home() + "/.local/bin/quarn-staging";
    EXPECT_FALSE(QuarnCLI::install());
    EXPECT_EQ(MellowinHome::linkTarget(link), app + "/bin/quarn");
    EXPECT_EQ(QuarnHost::cliPath("quarn-staging"), link);

    // Again: nothing to do. Then over an older link and over a real file, which is kept aside.
    EXPECT_FALSE(QuarnCLI::install());
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(home.root() + "/old", link));
    // A link to another target is replaced in place.
    EXPECT_FALSE(QuarnCLI::install());
    EXPECT_EQ(MellowinHome::linkTarget(link), app + "/bin/quarn");
    QFile::remove(link);
    writeExecutable(link);
    EXPECT_FALSE(QuarnCLI::install());
    EXPECT_EQ(MellowinHome::linkTarget(link), app + "/bin/quarn");
    // A real file at the link's place is moved to the -before-link name before linking.
    EXPECT_TRUE(QFileInfo(link + "-before-link").isFile());
}

TEST_F(QuarnCliTest, InstallFindsTheDefaultVariantsApplication)
{
    const QString app = installApp(*QuarnHost::byEnv("prod"), true);
    QuarnHost::setCurrentForTesting(variant("prod", false));
    EXPECT_FALSE(QuarnCLI::install());
    // For prod the link is named plain quarn, with no variant suffix.
    EXPECT_EQ(MellowinHome::linkTarget(home.home() + "/.local/bin/quarn"), app + "/bin/quarn");
}

} // namespace
