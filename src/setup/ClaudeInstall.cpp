#include "setup/ClaudeInstall.h"

#include "core/ShellPath.h"
#include "core/Spawn.h"
#include "platform/Desktop.h"
#include "platform/Terminal.h"
#include "setup/SetupChecks.h"

#include <QUrl>

QString ClaudeInstall::npmCommand()
{
    return QStringLiteral("npm install -g @anthropic-ai/claude-code");
}

void ClaudeInstall::inTerminal()
{
    if (!ShellPath::find(QStringLiteral("npm"))) {
        SystemUrlOpener().openWebLink(QUrl(SetupChecks::claudeDocsUrl()));
        return;
    }
    // No script file: the terminal runs the login shell with a fixed command line that holds no outside value.
    const QStringList command { QStringLiteral("-lc"), npmCommand() + QStringLiteral(" && exec claude") };
    Terminal::open(Spawn::commandShell(), [&command](const Terminal::Launch &launch) {
        auto process = DisclaimedProcess::create(Spawn::Command { launch.program, launch.arguments + command });
        process->standardInput = FileHandle::nullDevice();
        process->standardOutput = FileHandle::nullDevice();
        process->standardError = FileHandle::nullDevice();
        process->grouping = DisclaimedProcess::Grouping::newSession;
        return process->run() == 0;
    });
}
