#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Makes the program's PATH (as children see it, see ProgramEnvironment) hold what the user's login shell
// gives a terminal, plus the folders where command-line tools are commonly installed.
namespace ShellPath {

// Runs the one-time merge on first use; a second caller waits until it is done.
void ready();
// Whether the merge has happened; does not wait.
bool isReady();

// The full path of the first executable file of that name along PATH (after ready()).
std::optional<QString> find(const QString &name);

// Merges again, asking the login shell anew when `askShell` and its last ask is more than 20 s old.
void refresh(bool askShell);
void refresh(bool askShell, double now);

// The tool folders, listed fresh on every call (Node version folders newest first).
QStringList knownDirs();
QStringList knownDirs(const QString &home);

// When the login shell was last asked (seconds since 1970); set to `now` on its first read.
double lastShellAsk(double now);
void setLastShellAsk(double at);

// The login shell's PATH folders ("-ilc", at most 6 s); empty when it fails, times out or prints no markers.
QStringList loginShellPath();
QStringList loginShellPath(const QString &shell, double timeoutSeconds = 6.0);
// The user's login shell; "/bin/zsh" when there is none.
QString loginShell();
// The probe command line for that shell, and the parser of its output.
QString probeCommand(const QString &shell);
QStringList parseProbeOutput(const QByteArray &output);

// Appends to PATH each given folder, then each known folder, that exists and is not there yet; returns
// the resulting folders. Existing entries are never removed or moved.
QStringList add(const QStringList &folders);

// Orders version folder names newest first (20.10.0 before 20.9.0 before 18.19.1).
void sortNewestFirst(QStringList &names);

// Replaces the login-shell ask for tests; an empty function restores it.
void setLoginShellAskForTesting(std::function<QStringList()> ask);

}
