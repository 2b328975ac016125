/*
 * Tests ShellPath, which builds the program's PATH: known tool folders under the home with node
 * versions newest first, a probe command run in the login shell and the marker-bounded answer
 * parsed from it, merging into ProgramEnvironment's PATH, finding an executable along it, and
 * throttled refreshes. Before any test runs, a namespace-scope initialiser swaps the login-shell
 * ask for one that returns nothing, so the one-time merge started by ShellPath::ready is quick and
 * the same on each machine. PathSandbox runs that merge first and afterwards puts PATH and the
 * replaced ask back.
 */
#include "core/ShellPath.h"
#include "core/ProgramEnvironment.h"

#include "core/Spawn.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

void makeDir(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

void writeFile(const QString &path, const QByteArray &content, bool executable)
{
    ASSERT_TRUE(TestTools::writeFile(path, content, executable));
}

// The developer's own login shell can take seconds to start (and differs between machines): in these
// tests the one-time merge, whoever triggers it first, gets no folders from the shell.
QStringList noShellFolders()
{
    return {};
}
// Runs during static initialisation, before any test; the comma expression gives true so the first
// test can check that the swap happened.
const bool shellAskReplaced = (ShellPath::setLoginShellAskForTesting(noShellFolders), true);

// Puts PATH back to the process value and the replaced login-shell ask afterwards.
struct PathSandbox
{
    // Finishes the one-time merge before the test changes PATH, so the merge cannot happen later
    // on top of the test's values.
    PathSandbox() { ShellPath::ready(); }
    ~PathSandbox()
    {
        ProgramEnvironment::reset("PATH");
        // The refresh test installs a counting ask that captures its locals; putting back the
        // empty one keeps later merges from calling it.
        ShellPath::setLoginShellAskForTesting(noShellFolders);
    }
};

QStringList currentPath()
{
    // An unset PATH gives an empty list, and empty pieces from "::" are skipped.
    return QString::fromUtf8(ProgramEnvironment::value("PATH").value_or(QByteArray()))
        .split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ShellPath, OneTimeMergeHasRun)
{
    ASSERT_TRUE(shellAskReplaced);
    ShellPath::ready();
    EXPECT_TRUE(ShellPath::isReady());
}

TEST(ShellPath, KnownDirsInOrderWithNodeVersionsNewestFirst)
{
    QTemporaryDir dir;
    const QString home = dir.path();
    // 22.10.1 must come before 22.3.0, so versions are compared by number, not as text.
    for (const char *version : { "18.20.4", "22.3.0", "22.10.1" })
        makeDir(home + QStringLiteral("/.nvm/versions/node/v") + QLatin1String(version));
    // fnm folders gain installation/bin and come after all nvm ones.
    makeDir(home + QStringLiteral("/.local/share/fnm/node-versions/v20.9.0"));

    const QStringList expected {
        home + "/.local/bin",
        home + "/.claude/local",
        "/opt/homebrew/bin",
        "/home/linuxbrew/.linuxbrew/bin",
        "/usr/local/bin",
        home + "/.npm-global/bin",
        home + "/.bun/bin",
        home + "/.volta/bin",
        home + "/.yarn/bin",
        home + "/Library/pnpm",
        home + "/.local/share/pnpm",
        home + "/.asdf/shims",
        home + "/.local/share/mise/shims",
        home + "/.nvm/versions/node/v22.10.1/bin",
        home + "/.nvm/versions/node/v22.3.0/bin",
        home + "/.nvm/versions/node/v18.20.4/bin",
        home + "/.local/share/fnm/node-versions/v20.9.0/installation/bin",
    };
    EXPECT_EQ(ShellPath::knownDirs(home), expected);
    // A home with none of these folders still yields the 13 fixed entries; only the node version
    // folders depend on what exists on disk.
    EXPECT_EQ(ShellPath::knownDirs(home + "/missing").size(), 13);
}

TEST(ShellPath, VersionNamesSortNewestFirstByNumber)
{
    QStringList names { "18.19.1", "20.9.0", "v9", "20.10.0", "v10", "20.10.0-rc1" };
    ShellPath::sortNewestFirst(names);
    EXPECT_EQ(names, (QStringList { "v10", "v9", "20.10.0-rc1", "20.10.0", "20.9.0", "18.19.1" }));
}

TEST(ShellPath, ProbeCommandFitsTheShell)
{
    // fish gets string join because its $PATH is a list; only the exact name fish counts, so
    // "fishy" gets the POSIX form.
    EXPECT_EQ(
        ShellPath::probeCommand("/usr/bin/fish"), QStringLiteral("printf '__MW__%s__MW__' (string join : $PATH)"));
    for (const char *shell : { "/bin/zsh", "/bin/bash", "/usr/bin/fishy" }) {
        const QString command = ShellPath::probeCommand(QLatin1String(shell));
        EXPECT_EQ(command, QStringLiteral("printf '__MW__%s__MW__' \"$PATH\"")) << shell;
        // 31 characters is the exact POSIX command, so stray spaces or extra quoting would fail
        // here.
        EXPECT_EQ(command.size(), 31);
    }
}

TEST(ShellPath, ProbeOutputTakesOnlyAbsoluteFoldersBetweenTheFirstMarkers)
{
    const struct
    {
        const char *output;
        QStringList folders;
    } cases[] = {
        { "__MW__/usr/bin:/bin__MW__", { "/usr/bin", "/bin" } },
        { "Welcome back!\n__MW__/a::relative:./b:/c__MW__ __MW__/ignored__MW__", { "/a", "/c" } },
        { "__MW__/only-opening", {} },
        { "no markers at all", {} },
        { "__MW____MW__", {} },
        { "__MW__/caf\xc3\xa9/bin__MW__", { QStringLiteral("/caf\u00e9/bin") } },
    };
    // Only text between the first pair of markers is used, split on ':'. Example:
    // "/a::relative:./b:/c" gives /a and /c, since empty and relative pieces are dropped and the
    // second marked block is ignored. UTF-8 bytes come back as the same characters.
    for (const auto &c : cases)
        EXPECT_EQ(ShellPath::parseProbeOutput(c.output), c.folders) << c.output;
}

TEST(ShellPath, LoginShellProbeRunsTheShellInteractivelyAndParsesItsAnswer)
{
    QTemporaryDir dir;
    const QString shell = dir.filePath("fakeshell");
    const QString args = dir.filePath("args");
    // The fake shell writes its arguments one per line to the args file, prints noise, then an
    // answer with a relative piece and trailing text.
    writeFile(shell,
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(args)
            + "'\necho 'profile noise'\nprintf '__MW__/from/shell:rel:/second__MW__trailing'\n",
        true);
    EXPECT_EQ(ShellPath::loginShellPath(shell), (QStringList { "/from/shell", "/second" }));
    QFile file(args);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The shell is started with -ilc followed by the probe command.
    EXPECT_EQ(file.readAll(), "-ilc\nprintf '__MW__%s__MW__' \"$PATH\"\n");

    // A shell that cannot start gives an empty list.
    EXPECT_EQ(ShellPath::loginShellPath(dir.filePath("no-such-shell")), QStringList());
}

TEST(ShellPath, SlowLoginShellGivesNoFoldersAndIsEnded)
{
    QTemporaryDir dir;
    const QString shell = dir.filePath("slowshell");
    // The shell ignores TERM and would sleep 30 seconds; with a 0.2 timeout the answer it printed
    // early is not used, and the bound below shows it was ended anyway.
    writeFile(shell, "#!/bin/sh\ntrap '' TERM\nprintf '__MW__/late__MW__'\nsleep 30\n", true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ShellPath::loginShellPath(shell, 0.2), QStringList());
    // Waiting for the shell to end by itself would take 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ShellPath, AddKeepsPathThenShellFoldersThenKnownFolders)
{
    PathSandbox sandbox;
    TempHome home;
    makeDir(home.home() + "/.local/bin");
    makeDir(home.home() + "/.bun/bin");
    QTemporaryDir dir;
    makeDir(dir.path() + "/shell-one");
    ScopedEnv path("PATH", "/usr/bin:/bin");
    // ScopedEnv changes the process environment only; reset copies that value into
    // ProgramEnvironment.
    ProgramEnvironment::reset("PATH");

    // Merge order: the existing PATH stays first, then shell folders that exist and are new
    // (/usr/bin is a duplicate, missing is absent), then known folders that exist. So .local/bin
    // lands at index 3, .bun after it, and .volta is skipped until created.
    const QStringList merged = ShellPath::add({ "/usr/bin", dir.path() + "/shell-one", dir.path() + "/missing" });
    ASSERT_GE(merged.size(), 5);
    EXPECT_EQ(merged.mid(0, 3), (QStringList { "/usr/bin", "/bin", dir.path() + "/shell-one" }));
    const qsizetype local = merged.indexOf(home.home() + "/.local/bin");
    const qsizetype bun = merged.indexOf(home.home() + "/.bun/bin");
    EXPECT_EQ(local, 3);
    EXPECT_GT(bun, local);
    EXPECT_FALSE(merged.contains(dir.path() + "/missing"));
    EXPECT_FALSE(merged.contains(home.home() + "/.volta/bin"));
    // removeDuplicates returns how many it removed, so 0 means the merge added no folder twice.
    EXPECT_EQ(QStringList(merged).removeDuplicates(), 0);
    EXPECT_EQ(currentPath(), merged);

    // A folder that appears later is picked up; nothing is moved or removed.
    makeDir(home.home() + "/.volta/bin");
    // With no shell folders, the newly made .volta folder is appended at the end and the earlier
    // order is unchanged.
    const QStringList again = ShellPath::add({});
    EXPECT_EQ(again.mid(0, merged.size()), merged);
    EXPECT_EQ(again.last(), home.home() + "/.volta/bin");
    EXPECT_EQ(currentPath(), again);
}

TEST(ShellPath, AddWithoutPathStartsFromTheSystemFolders)
{
    PathSandbox sandbox;
    TempHome home;
    // Without PATH the merge starts from /usr/bin, /bin, /usr/sbin and /sbin.
    ProgramEnvironment::unset("PATH");
    const QStringList merged = ShellPath::add({});
    EXPECT_EQ(merged.mid(0, 4), (QStringList { "/usr/bin", "/bin", "/usr/sbin", "/sbin" }));
    EXPECT_EQ(currentPath(), merged);
}

TEST(ShellPath, FindReturnsTheFirstExecutableAlongPath)
{
    PathSandbox sandbox;
    QTemporaryDir dir;
    writeFile(dir.path() + "/a/claude", "#!/bin/sh\n", false); // not executable
    makeDir(dir.path() + "/b/claude"); // a folder
    writeFile(dir.path() + "/c/claude", "#!/bin/sh\n", true);
    writeFile(dir.path() + "/d/claude", "#!/bin/sh\n", true);
    // a holds a non-executable file and b a folder, so c is the first match and d is never
    // reached.
    ProgramEnvironment::set("PATH",
        QFile::encodeName(
            QStringList { dir.path() + "/a", dir.path() + "/b", dir.path() + "/c", dir.path() + "/d" }.join(':')));
    EXPECT_EQ(ShellPath::find("claude"), dir.path() + "/c/claude");
    EXPECT_EQ(ShellPath::find("nothing-by-this-name"), std::nullopt);
    // With PATH unset nothing is found, and isReady stays true after find.
    ProgramEnvironment::unset("PATH");
    EXPECT_EQ(ShellPath::find("claude"), std::nullopt);
    EXPECT_TRUE(ShellPath::isReady());
}

// refresh asks the shell only when askShell is set and more than 20 seconds have passed since the
// last ask. Trace from 1000: 1010 and 1020 do not ask; 1020.5 asks and becomes the last ask; 1030
// does not; the askShell false step at 1100 neither asks nor moves the time; 1040.6 is 20.1 after
// 1020.5, so it asks.
TEST(ShellPath, RefreshAsksTheShellAtMostOnceIn20Seconds)
{
    PathSandbox sandbox;
    QTemporaryDir dir;
    makeDir(dir.path() + "/asked");
    int asks = 0;
    ShellPath::setLoginShellAskForTesting([&] {
        ++asks;
        return QStringList { dir.path() + "/asked" };
    });
    // Sets the time the steps below measure from.
    ShellPath::setLastShellAsk(1000.0);
    const struct
    {
        bool askShell;
        double now;
        int asks;
    } steps[] = {
        { true, 1010.0, 0 },
        { true, 1020.0, 0 }, // exactly 20 s is not more than 20 s
        { true, 1020.5, 1 },
        { true, 1030.0, 1 },
        { false, 1100.0, 1 },
        { true, 1040.6, 2 },
    };
    for (const auto &step : steps) {
        ShellPath::refresh(step.askShell, step.now);
        EXPECT_EQ(asks, step.asks) << step.now;
    }
    // The last recorded ask is 1040.6, confirming the askShell false step left it alone.
    EXPECT_EQ(ShellPath::lastShellAsk(5000.0), 1040.6);
    EXPECT_TRUE(currentPath().contains(dir.path() + "/asked"));
}
