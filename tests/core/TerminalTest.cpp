/*
 * Tests which terminal programs Terminal would try and how it tries them, using a fake Finder so
 * that nothing is looked up or started. The fake maps a bare name to /usr/bin/name, takes a name
 * starting with '/' as it is, and answers only for the installed set. The candidates are
 * TERMINAL's program first, then x-terminal-emulator, gnome-terminal, konsole and xterm, each
 * given once. findOnPath alone is checked against the real system.
 */
#include "platform/Terminal.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

Terminal::Finder finderOf(const QSet<QString> &installed)
{
    return [installed](const QString &name) -> std::optional<QString> {
        const QString path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/usr/bin/") + name;
        if (installed.contains(path))
            return path;
        return std::nullopt;
    };
}

const QString script = QStringLiteral("/home/u/.quarn/mellowin/open-agent.command");

} // namespace

TEST(Terminal, CandidatesInOrderWithEachTerminalsOwnArguments)
{
    struct Case
    {
        const char *name;
        QString variable;
        QSet<QString> installed;
        QList<Terminal::Launch> expected;
    };
    // Most terminals take "-e script"; the table shows gnome-terminal taking "-- script" instead.
    const QStringList dashE { QStringLiteral("-e"), script };
    const Case cases[] = {
        { "nothing installed", QString(), {}, {} },
        { "every fallback", QString(),
            { "/usr/bin/x-terminal-emulator", "/usr/bin/gnome-terminal", "/usr/bin/konsole", "/usr/bin/xterm" },
            { { "/usr/bin/x-terminal-emulator", dashE }, { "/usr/bin/gnome-terminal", { "--", script } },
                { "/usr/bin/konsole", dashE }, { "/usr/bin/xterm", dashE } } },
        { "TERMINAL first, by name", "kitty", { "/usr/bin/kitty", "/usr/bin/xterm" },
            { { "/usr/bin/kitty", dashE }, { "/usr/bin/xterm", dashE } } },
        { "TERMINAL by path", "/opt/t/bin/term", { "/opt/t/bin/term" }, { { "/opt/t/bin/term", dashE } } },
        { "TERMINAL not installed is skipped", "nope", { "/usr/bin/konsole" }, { { "/usr/bin/konsole", dashE } } },
        { "TERMINAL naming a fallback is tried once", "xterm", { "/usr/bin/xterm" }, { { "/usr/bin/xterm", dashE } } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Terminal::candidates(script, c.variable, finderOf(c.installed)), c.expected) << c.name;
    }
}

TEST(Terminal, OpenTriesUntilOneStarts)
{
    QList<Terminal::Launch> tried;
    const auto find = finderOf({ "/usr/bin/x-terminal-emulator", "/usr/bin/xterm" });
    // Records each launch; the first one reports false and later ones true.
    const auto failFirst = [&](const Terminal::Launch &launch) {
        tried.append(launch);
        return tried.size() > 1;
    };
    // A second candidate is tried after the first launch reports false. open returns false once a
    // launch succeeds.
    EXPECT_FALSE(Terminal::open(script, failFirst, QString(), find));
    ASSERT_EQ(tried.size(), 2);
    EXPECT_EQ(tried[1].program, QStringLiteral("/usr/bin/xterm"));

    // open returns true when no launch succeeds, and also when nothing is installed, in which case
    // the launcher is never called.
    EXPECT_TRUE(Terminal::open(
        script, [](const Terminal::Launch &) { return false; }, QString(), find));
    EXPECT_TRUE(Terminal::open(
        script, [](const Terminal::Launch &) { return true; }, QString(), finderOf({})));
}

TEST(Terminal, FindOnPathNeedsAnExecutable)
{
    EXPECT_EQ(Terminal::findOnPath(QStringLiteral("/bin/sh")), QStringLiteral("/bin/sh"));
    EXPECT_TRUE(Terminal::findOnPath(QStringLiteral("sh")));
    // A name containing a slash but not starting with one is neither searched on PATH nor taken as
    // a path.
    EXPECT_FALSE(Terminal::findOnPath(QStringLiteral("bin/sh"))); // relative paths are not looked up
    // /etc/passwd exists but is not executable, so it is refused.
    EXPECT_FALSE(Terminal::findOnPath(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(Terminal::findOnPath(QStringLiteral("no-such-terminal-here")));
}
