/*
 * Picks a terminal emulator to run a script in. candidates() resolves each known terminal with the
 * finder into a full-path Launch and drops duplicates. open() hands these to the starter in order
 * until one starts. findOnPath() is the default finder, and the two-argument open() supplies it
 * along with the TERMINAL environment variable.
 */
#include "platform/Terminal.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace Terminal {

QList<Launch> candidates(const QString &script, const QString &terminalVariable, const Finder &find)
{
    // Each terminal's own way of being told "run this program".
    const std::pair<QString, QStringList> known[] = {
        { terminalVariable.trimmed(), { QStringLiteral("-e"), script } },
        { QStringLiteral("x-terminal-emulator"), { QStringLiteral("-e"), script } },
        { QStringLiteral("gnome-terminal"), { QStringLiteral("--"), script } },
        { QStringLiteral("konsole"), { QStringLiteral("-e"), script } },
        { QStringLiteral("xterm"), { QStringLiteral("-e"), script } },
    };
    QList<Launch> result;
    for (const auto &[name, arguments] : known) {
        // An unset or blank TERMINAL trims to empty and is skipped.
        if (name.isEmpty())
            continue;
        const std::optional<QString> program = find(name);
        if (!program)
            continue;
        const Launch launch { *program, arguments };
        // Example: with TERMINAL=xterm, the xterm entry resolves to the same program and
        // arguments, and only the first copy is kept.
        if (!result.contains(launch))
            result.append(launch);
    }
    return result;
}

std::optional<QString> findOnPath(const QString &name)
{
    // A name with a slash is accepted only as an absolute path to an executable file; a relative
    // one such as ./term gives none.
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo info(name);
        if (info.isAbsolute() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        return std::nullopt;
    }
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

std::optional<QString> open(
    const QString &script, const Starter &start, const QString &terminalVariable, const Finder &find)
{
    const QList<Launch> launches = candidates(script, terminalVariable, find);
    if (launches.isEmpty())
        return QStringLiteral("No terminal found; set TERMINAL to one that accepts -e.");
    for (const Launch &launch : launches) {
        // The first starter call that succeeds ends the search; a failed one falls through to the
        // next terminal.
        if (start(launch))
            return std::nullopt;
    }
    return QStringLiteral("Couldn't start a terminal.");
}

std::optional<QString> open(const QString &script, const Starter &start)
{
    return open(script, start, qEnvironmentVariable("TERMINAL"), findOnPath);
}

}
