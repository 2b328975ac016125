#pragma once

#include <QString>

#include <cstdint>

// The blocking shell-command function. Callers run it on background threads.
namespace SetupChecks {

struct ShellResult
{
    // Exit code, or the signal number when a signal ended the shell; -1 after the time-out; 127 when the
    // shell could not be started.
    std::int32_t status = 0;
    QString out; // standard output, UTF-8 (invalid bytes replaced), trimmed
    QString err; // standard error, the same way; after a failed start, the start error's description
    bool timedOut = false;
};

// Runs `command` with the command shell's "-lc" after the PATH merge. At the time-out the whole command
// gets SIGTERM and, 0.1 s later, SIGKILL. Values from outside the program must be quoted by the caller
// (ShellQuote::word).
ShellResult shell(const QString &command, double timeout);

}

namespace ShellQuote {
// One shell word that the shell takes literally: single quotes, an embedded quote written as '\''.
QString word(const QString &value);
}
