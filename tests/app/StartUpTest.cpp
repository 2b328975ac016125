#include "app/App.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs the built program for the home until it has started (it answers a second launch), then quits it.
void startAndQuit(const TempHome &home)
{
    QProcess program;
    program.setProcessEnvironment(home.programEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(TestPaths::buildDir() + "/bin/mellowin", {});
    ASSERT_TRUE(program.waitForStarted(TestTools::roomyMs));
    EXPECT_TRUE(TestTools::waitFor([] {
        QLocalSocket socket;
        socket.connectToServer(AppDelegate::instanceName());
        return socket.waitForConnected(100);
    }));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(TestTools::roomyMs));
}

// A home an older build left open to every local user is the user's alone after a start.
TEST(StartUp, AnOpenHomeIsMadePrivate)
{
    TempHome home;
    const QString shared = home.home() + "/.quarn-mellowin";
    QDir().mkpath(shared + "/wiki");
    ASSERT_EQ(::chmod(QFile::encodeName(home.mellowinHome()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    startAndQuit(home);
    EXPECT_EQ(modeOf(home.mellowinHome()), 0700u);
    EXPECT_EQ(modeOf(shared), 0700u);
}

// A save killed between writing and renaming leaves a temporary file beside its target; the next start clears those
// in the home. The user's copies beside them stay, and the wiki, the user's folder, is left as it is.
TEST(StartUp, LeftoversOfCutSavesGo)
{
    TempHome home;
    const QString wiki = home.home() + "/.quarn-mellowin/wiki";
    const QStringList targets { home.mellowinHome() + "/config.json", home.mellowinHome() + "/calls/current",
        home.mellowinHome() + "/open-agent.command" };
    QStringList leftovers,
        kept { wiki + "/me.md", wiki + "/me.md.backup", wiki + "/me.md.before", wiki + "/me.md.QwErTy",
            home.mellowinHome() + "/config.json.backup" };
    for (const QString &target : targets) {
        const QFileInfo info(target);
        kept << target << target + ".qWeRtY";
        leftovers << info.path() + "/." + info.fileName() + ".mellowin-save-qWe3tY";
    }
    const time_t old = time(nullptr) - 3600;
    const timespec times[2] = { { old, 0 }, { old, 0 } };
    for (const QString &path : leftovers + kept) {
        ASSERT_TRUE(TestTools::writeFile(path, "bytes", false));
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    startAndQuit(home);
    for (const QString &leftover : leftovers)
        EXPECT_FALSE(QFileInfo::exists(leftover)) << leftover.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

} // namespace
