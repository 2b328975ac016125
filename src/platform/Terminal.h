#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Opening an executable script in a terminal window. The terminal is started with an argument vector;
// the script's path is never parsed by a shell.
namespace Terminal {

struct Launch
{
    QString program; // full path
    QStringList arguments;

    bool operator==(const Launch &) const = default;
};

// Full path of an executable by name (a name with a "/" is taken as a path); none when not found.
using Finder = std::function<std::optional<QString>(const QString &name)>;
// Starts the program; true when it started.
using Starter = std::function<bool(const Launch &launch)>;

// The terminals to try, in order: $TERMINAL (given as `terminalVariable`), x-terminal-emulator,
// gnome-terminal, konsole, xterm; those the finder does not find are left out.
QList<Launch> candidates(const QString &script, const QString &terminalVariable, const Finder &find);

// Looks a program up along PATH.
std::optional<QString> findOnPath(const QString &name);

// Runs the script in the first terminal that starts. None on success, else a message.
std::optional<QString> open(const QString &script, const Starter &start);
std::optional<QString> open(
    const QString &script, const Starter &start, const QString &terminalVariable, const Finder &find);

}
