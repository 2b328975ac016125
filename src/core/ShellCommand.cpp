#include "core/ShellCommand.h"

#include "core/ShellPath.h"
#include "core/Spawn.h"

SetupChecks::ShellResult SetupChecks::shell(const QString &command, double timeout)
{
    ShellPath::ready();

    auto process = DisclaimedProcess::create();
    process->executable = Spawn::commandShell();
    process->arguments = QStringList { QStringLiteral("-lc"), command };
    // Its own group, so the time-out reaches every process the command started.
    process->grouping = DisclaimedProcess::Grouping::NewSession;
    const Spawn::Captured captured = Spawn::runCaptured(process, timeout);

    ShellResult result;
    result.status = captured.status;
    // Unicode blanks too, beyond the ASCII ones the bytes were trimmed of.
    result.out = QString::fromUtf8(captured.out).trimmed();
    result.err = QString::fromUtf8(captured.err).trimmed();
    result.timedOut = captured.timedOut;
    return result;
}

QString ShellQuote::word(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
