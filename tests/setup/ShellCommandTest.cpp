#include "setup/SetupChecks.h"

#include "core/ProgramEnvironment.h"
#include "core/ShellQuote.h"

#include "core/Spawn.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True once the process is gone or only a zombie waiting for its new parent; roomy, for a loaded machine.
bool endsSoon(int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TEST(ShellCommand, ExitCodeAndTrimmedStreams)
{
    const struct
    {
        const char *command;
        int status;
        const char *out;
        const char *err;
    } cases[] = {
        { "exit 3", 3, "", "" },
        { "echo '  word  '; echo other >&2", 0, "word", "other" },
        { "printf 'two\\nlines\\n\\n'; exit 1", 1, "two\nlines", "" },
        { "kill -TERM $$", 15, "", "" },
    };
    for (const auto &c : cases) {
        const auto result = SetupChecks::shell(QString::fromUtf8(c.command), 10.0);
        EXPECT_EQ(result.status, c.status) << c.command;
        EXPECT_EQ(result.out, QString::fromUtf8(c.out)) << c.command;
        EXPECT_EQ(result.err, QString::fromUtf8(c.err)) << c.command;
        EXPECT_FALSE(result.timedOut) << c.command;
    }
}

TEST(ShellCommand, InvalidUtf8IsReplaced)
{
    const auto result = SetupChecks::shell(QStringLiteral("printf 'a\\377b'"), 10.0);
    EXPECT_EQ(result.out, QStringLiteral("a\uFFFDb"));
}

TEST(ShellCommand, LargeOutputIsDrainedWhileRunning)
{
    const auto result
        = SetupChecks::shell(QStringLiteral("head -c 1048576 /dev/zero | tr '\\000' a; echo done >&2"), 10.0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.size(), 1048576);
    EXPECT_EQ(result.err, QStringLiteral("done"));
}

TEST(ShellCommand, TimeOutEndsTheCommandAndEverythingItStarted)
{
    const auto start = std::chrono::steady_clock::now();
    // The background job would outlive a SIGTERM sent to the shell alone. The login shell must print the job's
    // id before the time-out, so the time-out is not short: a loaded machine can be slow to start a shell.
    const auto result = SetupChecks::shell(QStringLiteral("sh -c 'trap \"\" TERM; sleep 30' & echo $!; wait"), 5.0);
    const double elapsed = secondsSince(start);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -1);
    EXPECT_GE(elapsed, 5.0);
    // Waiting for the job to end would take 30 s.
    EXPECT_LT(elapsed, 25.0);
    const int background = result.out.toInt();
    ASSERT_GT(background, 0) << result.out.toStdString();
    EXPECT_TRUE(endsSoon(background));
}

TEST(ShellCommand, CommandIgnoringSigtermIsKilledAfterTheGrace)
{
    const auto start = std::chrono::steady_clock::now();
    // The login shell must print before the time-out, so the time-out is not short.
    const auto result = SetupChecks::shell(QStringLiteral("trap '' TERM; echo started; sleep 30; echo never"), 5.0);
    const double elapsed = secondsSince(start);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.out, QStringLiteral("started"));
    EXPECT_GE(elapsed, 5.1); // the time-out plus the 0.1 s grace
    // Without the SIGKILL the command would run its 30 s.
    EXPECT_LT(elapsed, 25.0);
}

TEST(ShellCommand, DescendantHoldingThePipeDoesNotDelayTheResult)
{
    const auto start = std::chrono::steady_clock::now();
    // Waiting for the descendant would run into the time-out; it is ended here, as nothing else ends it.
    const auto result = SetupChecks::shell(QStringLiteral("sleep 60 & echo $! >&2; echo early"), 20.0);
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, QStringLiteral("early"));
    const int descendant = result.err.toInt();
    ASSERT_GT(descendant, 0) << result.err.toStdString();
    ::kill(descendant, SIGKILL);
}

TEST(ShellCommand, SeesTheProgramEnvironment)
{
    ProgramEnvironment::set("MELLOWIN_SHELL_TEST", "seen");
    const auto result = SetupChecks::shell(QStringLiteral("echo \"$MELLOWIN_SHELL_TEST\""), 10.0);
    ProgramEnvironment::reset("MELLOWIN_SHELL_TEST");
    EXPECT_EQ(result.out, QStringLiteral("seen"));
}

TEST(ShellQuote, EveryValueReachesTheCommandLiterally)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("pwned"));
    const QStringList values {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("with space"),
        QStringLiteral("it's"),
        QStringLiteral("'"),
        QStringLiteral("$(touch ") + marker + QStringLiteral(")"),
        QStringLiteral("`touch ") + marker + QStringLiteral("`"),
        QStringLiteral("a; touch ") + marker,
        QStringLiteral("\"$HOME\" \\ *"),
        QStringLiteral("-n"),
        QStringLiteral("line\nbreak"),
    };
    for (const QString &value : values) {
        const auto result = SetupChecks::shell(QStringLiteral("printf '[%s]' ") + ShellQuote::word(value), 10.0);
        EXPECT_EQ(result.status, 0) << value.toStdString();
        EXPECT_EQ(result.out, QLatin1Char('[') + value + QLatin1Char(']')) << value.toStdString();
    }
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(ShellQuote::word(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}
