#include "core/ShellCommand.h"

#include "core/ShellPath.h"
#include "core/Spawn.h"

SetupChecks::ShellResult SetupChecks::shell(const QString &command, double timeout)
{
    ShellPath::ready();

    auto out = Pipe::create();
    auto err = Pipe::create();
    auto process = DisclaimedProcess::create();
    process->executable = Spawn::commandShell();
    process->arguments = QStringList { QStringLiteral("-lc"), command };
    process->standardOutput = out;
    process->standardError = err;
    // Its own group, so the time-out reaches every process the command started.
    process->grouping = DisclaimedProcess::Grouping::NewSession;

    ShellResult result;
    if (const int code = process->run(); code != 0) {
        result.status = 127;
        result.err = Spawn::errorDescription(code);
        return result;
    }

    PipeDrain drain({ out, err });
    result.timedOut = !process->waitUntilExit(timeout);
    if (result.timedOut) {
        process->killGroupWhenEnded();
        process->terminate();
        if (!process->waitUntilExit(0.1))
            process->kill();
        process->waitUntilExit(0.5);
    }
    // Descendants that still hold a pipe open are not waited for.
    drain.finish();

    result.out = QString::fromUtf8(drain.collected(0)).trimmed();
    result.err = QString::fromUtf8(drain.collected(1)).trimmed();
    result.status = result.timedOut ? -1 : process->terminationStatus();
    return result;
}

QString ShellQuote::word(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
