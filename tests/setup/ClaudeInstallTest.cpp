/*
 * Runs the install terminal command under /bin/sh and under the login shell when that differs. A
 * temporary directory of small shell scripts is the only PATH, so npm and the launched tool behave
 * as each test scripts them. TerminalRun owns the process, a pipe that acts as the keyboard, and
 * one file that collects both output streams. Tests poll that file with shown(), then write a
 * newline to the pipe to release any Return prompt. The destructor closes the keyboard and waits,
 * so no shell outlives its run.
 */
#include "setup/ClaudeInstall.h"

#include "core/Pipe.h"
#include "core/Spawn.h"

#include "TestTools.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs the terminal's command line in `shell` with stand-ins for npm and claude, the user's keyboard a pipe.
struct TerminalRun
{
    QTemporaryDir dir;
    std::shared_ptr<DisclaimedProcess> process = DisclaimedProcess::create();
    std::shared_ptr<Pipe> keyboard = Pipe::create();
    int screen = -1;

    TerminalRun(const QString &shell, const QByteArray &npm, bool withClaude)
    {
        tool("npm", npm);
        if (withClaude)
            tool("claude", "echo claude started");
        // Output and error share one truncated file, so shown() reads them in the order written.
        screen = ::open(QFile::encodeName(dir.filePath("screen")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        process->executable = shell;
        // The stand-ins and nothing else on PATH; the shell's own commands are built in.
        process->arguments = { "-c", "PATH=" + dir.path() + "\n" + ClaudeInstall::terminalCommand() };
        process->standardInput = keyboard;
        process->standardOutput = FileHandle { screen };
        process->standardError = FileHandle { screen };
    }
    ~TerminalRun()
    {
        // Closing the write end gives the shell end-of-file on its input, so one still waiting at
        // the prompt can exit before the wait gives up. The screen descriptor is closed only after
        // that wait.
        keyboard->closeWriteEnd();
        process->waitUntilExit(10);
        if (screen >= 0)
            ::close(screen);
    }
    void tool(const QString &name, const QByteArray &body)
    {
        ASSERT_TRUE(TestTools::writeFile(dir.filePath(name), "#!/bin/sh\n" + body + "\n"));
    }
    QString shown() const
    {
        QFile file(dir.filePath("screen"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// /bin/sh comes first. The login shell from Spawn::commandShell is added only when it differs, so
// each shell is tried once.
QStringList shells()
{
    QStringList out { "/bin/sh" };
    const QString login = Spawn::commandShell();
    if (!out.contains(login))
        out << login;
    return out;
}

} // namespace

TEST(ClaudeInstall, FailedInstallWaitsUntilTheUserHasReadIt)
{
    for (const QString &shell : shells()) {
        // The npm script prints a permission error and exits 243. The command must show that error
        // and the exit status, then hold the window at a Return prompt, and finally exit with the
        // same status.
        TerminalRun run(shell, "echo 'EACCES: permission denied' >&2; exit 243", true);
        ASSERT_EQ(run.process->run(), 0) << shell.toStdString();
        ASSERT_TRUE(TestTools::waitFor([&] { return run.shown().contains("Press Return"); }, 10000))
            << shell.toStdString() << ": " << run.shown().toStdString();
        EXPECT_TRUE(run.shown().contains("EACCES: permission denied"));
        EXPECT_TRUE(run.shown().contains("npm install failed (exit status 243)")) << run.shown().toStdString();
        EXPECT_FALSE(run.shown().contains("claude started")) << "claude runs only after a good install";
        EXPECT_TRUE(run.process->isRunning()) << shell.toStdString() << ": the window would have closed";
        ASSERT_TRUE(run.keyboard->writeAll("\n"));
        ASSERT_TRUE(run.process->waitUntilExit(10));
        EXPECT_EQ(run.process->terminationStatus(), 243) << shell.toStdString();
    }
}

TEST(ClaudeInstall, GoodInstallStartsClaudeOrSaysItIsNotOnThePath)
{
    for (const QString &shell : shells()) {
        for (const bool withClaude : { true, false }) {
            // With npm succeeding, the outcome depends on the other script. When present it runs,
            // and the shell exits 0 showing only its line. When absent, a PATH message and the
            // Return prompt keep the shell open.
            TerminalRun run(shell, "exit 0", withClaude);
            ASSERT_EQ(run.process->run(), 0);
            if (withClaude) {
                ASSERT_TRUE(run.process->waitUntilExit(10)) << shell.toStdString();
                EXPECT_EQ(run.shown().trimmed(), "claude started") << shell.toStdString();
                EXPECT_EQ(run.process->terminationStatus(), 0);
                continue;
            }
            ASSERT_TRUE(TestTools::waitFor([&] { return run.shown().contains("Press Return"); }, 10000))
                << shell.toStdString() << ": " << run.shown().toStdString();
            EXPECT_TRUE(run.shown().contains("the claude command isn't on your PATH"));
            // The destructor's closing of the keyboard releases this still-waiting shell.
            EXPECT_TRUE(run.process->isRunning());
        }
    }
}
