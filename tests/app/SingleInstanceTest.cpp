/*
 * Starts the built program as separate processes, each given a temporary home through its
 * environment, and watches how they end. A second start with the same home must exit with code 0
 * while the first keeps running. A start with another home must run as its own instance.
 */
#include "app/App.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {
// A connection accepted within 100 ms shows that a local server is listening under that name.
bool listening(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(100);
}
}

// A second launch for the same home hands over to the running program and ends; another home runs on.
TEST(SingleInstance, SecondLaunchHandsOverAndEnds)
{
    const QString program = TestPaths::buildDir() + "/bin/mellowin";
    TempHome home;
    QProcess first;
    first.setProcessEnvironment(home.programEnvironment());
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));

    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms, for up to 10 s, until the first instance's server answers. The second
    // launch is only meaningful once the first is listening.
    while (!listening(AppDelegate::instanceName()) && waited.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_TRUE(listening(AppDelegate::instanceName()));

    QProcess second;
    second.setProcessEnvironment(home.programEnvironment());
    second.start(program, {});
    // The second process must end by itself, normally and with exit code 0, which means it handed
    // over rather than crashing.
    EXPECT_TRUE(second.waitForFinished(TestTools::roomyMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    TempHome other;
    QProcess elsewhere;
    elsewhere.setProcessEnvironment(other.programEnvironment());
    elsewhere.start(program, {});
    ASSERT_TRUE(elsewhere.waitForStarted(5000));
    EXPECT_FALSE(elsewhere.waitForFinished(1500)); // its own instance: it keeps running
    // The instance that keeps running is terminated and waited for, so no process outlives the
    // test.
    elsewhere.terminate();
    elsewhere.waitForFinished(TestTools::roomyMs);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(TestTools::roomyMs));
}
