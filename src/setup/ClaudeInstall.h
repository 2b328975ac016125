#pragma once

#include <QString>

#include <optional>

// Installing Claude Code from the setup checklist.
namespace ClaudeInstall {
// The install command, shown for copying and run in the terminal.
QString npmCommand();
// What the terminal's shell runs: the install, then `claude` so the user signs in there. A failed install keeps the
// window open until the user has read why. Fixed text: it holds no value from outside the program.
QString terminalCommand();
// With npm: a terminal window runs terminalCommand(); none, or why no terminal could be started. Without npm: the
// install page in the browser. Any thread.
std::optional<QString> inTerminal();
}
