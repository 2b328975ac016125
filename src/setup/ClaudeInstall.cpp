/*
 * Builds the npm install command for the checklist and runs it in a new terminal window through a
 * login shell, or sends the user to the install docs when npm is missing.
 */
#include "setup/ClaudeInstall.h"

#include "core/ShellPath.h"
#include "core/Spawn.h"
#include "platform/Desktop.h"
#include "platform/Terminal.h"
#include "setup/SetupChecks.h"

#include <QCoreApplication>
#include <QUrl>

QString ClaudeInstall::npmCommand()
{
    return QStringLiteral("npm install -g @anthropic-ai/claude-code");
}

QString ClaudeInstall::terminalCommand()
{
    // `code`, not `status`: zsh keeps `status` read-only. A failed `exec` would end the shell at once, so `claude`
    // is looked up first.
    return npmCommand()
        + QStringLiteral(" || { code=$?; echo; echo \"npm install failed (exit status $code). Press Return to close "
                         "this window.\"; read -r answer; exit $code; }\n"
                         "command -v claude >/dev/null 2>&1 && exec claude\n"
                         "echo; echo \"Claude Code is installed, but the claude command isn't on your PATH. Press "
                         "Return to close this window.\"; read -r answer\n");
}

std::optional<QString> ClaudeInstall::inTerminal()
{
    // Without npm the browser opens the docs instead. The call is queued on the application
    // object, so it runs on that object's thread whatever thread calls this, and the result is
    // none, as on success.
    if (!ShellPath::find(QStringLiteral("npm"))) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { SystemUrlOpener().openWebLink(QUrl(SetupChecks::claudeDocsUrl())); },
            Qt::QueuedConnection);
        return std::nullopt;
    }
    // With -l the shell reads the user's login profile, so npm and claude can be found on its
    // PATH.
    const QStringList command { QStringLiteral("-lc"), terminalCommand() };
    const std::optional<QString> error
        = Terminal::open(Spawn::commandShell(), [&command](const Terminal::Launch &launch) {
              auto process = DisclaimedProcess::create(Spawn::Command { launch.program, launch.arguments + command });
              process->standardInput = FileHandle::nullDevice();
              process->standardOutput = FileHandle::nullDevice();
              process->standardError = FileHandle::nullDevice();
              // The standard streams go to the null device and the process gets a session of its
              // own. Only a zero result from run() counts as a launch.
              process->grouping = DisclaimedProcess::Grouping::newSession;
              return process->run() == 0;
          });
    if (error)
        return *error + QStringLiteral(" Copy the command and run it in a terminal.");
    return std::nullopt;
}
