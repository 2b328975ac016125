#pragma once

#include <QString>

// Installing Claude Code from the setup checklist.
namespace ClaudeInstall {
// The install command, shown for copying and run in the terminal.
QString npmCommand();
// With npm: a terminal window installs Claude Code and then starts it, so the user signs in there.
// Without npm: the install page in the browser. Main thread.
void inTerminal();
}
