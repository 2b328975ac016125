// The program stopped by a signal quits as from its menu: the host's streams it follows end with it.
#include "LiveRun.h"

#include "TestTools.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(Quit, TerminationSignalsEndEveryFollowedStream)
{
    for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(signal));
        LiveRun run;
        ASSERT_TRUE(run.ready());
        ASSERT_TRUE(run.start());
        const LiveRun::Result call
            = run.sim({ QStringLiteral("call-start"), QStringLiteral("--people"), QStringLiteral("Sam Rivera") });
        ASSERT_EQ(call.code, 0);
        const QString id = QString::fromUtf8(call.out).trimmed();
        // The call's event stream and, once the call is adopted, its capture stream.
        const QStringList follow { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("capture"),
            QStringLiteral("follow") };
        const auto streams = [&] {
            QList<qint64> pids;
            for (const QJsonObject &invocation : run.invocations(QStringLiteral("quarn"), follow))
                pids.append(invocation.value(QStringLiteral("pid")).toInteger());
            return pids;
        };
        ASSERT_TRUE(LiveRun::waitFor(
            [&] { return !run.invocations(QStringLiteral("quarn"), follow + QStringList { id }).isEmpty(); },
            TestTools::roomyMs))
            << run.log().toStdString();
        const QList<qint64> pids = streams();
        ASSERT_GE(pids.size(), 2);

        ASSERT_EQ(::kill(pid_t(run.pid()), signal), 0);
        ASSERT_TRUE(run.exitedWithin(TestTools::roomyMs)) << run.log().toStdString();
        EXPECT_TRUE(run.log().contains(QStringLiteral("signal %1: quitting").arg(signal)));
        // Checked before the host goes down, which would end the streams by itself.
        for (const qint64 pid : pids)
            EXPECT_TRUE(LiveRun::waitFor([&] { return !TestTools::processAlive(pid); }, TestTools::roomyMs)) << pid;
    }
}

// A probe that never answers (`claude auth status` in the start-up checks) ends with the program.
TEST(Quit, AHangingProbeEndsWithTheProgram)
{
    LiveRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_EQ(run.sim({ QStringLiteral("fail"), QStringLiteral("claude-auth=hang") }).code, 0);
    ASSERT_TRUE(run.start());
    const QStringList probe { QStringLiteral("auth"), QStringLiteral("status") };
    ASSERT_TRUE(LiveRun::waitFor(
        [&] { return !run.invocations(QStringLiteral("claude"), probe).isEmpty(); }, TestTools::roomyMs))
        << run.log().toStdString();
    const qint64 pid
        = run.invocations(QStringLiteral("claude"), probe).first().value(QStringLiteral("pid")).toInteger();
    ASSERT_TRUE(TestTools::processAlive(pid));

    ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
    ASSERT_TRUE(run.exitedWithin(TestTools::roomyMs)) << run.log().toStdString();
    EXPECT_TRUE(LiveRun::waitFor([&] { return !TestTools::processAlive(pid); }, TestTools::roomyMs));
    if (TestTools::processAlive(pid))
        ::kill(pid_t(pid), SIGKILL);
}
