#pragma once

#include <QByteArray>

#include <chrono>

class DisclaimedProcess;
class Pipe;

// How long a host tool may run: SIGTERM after terminateAfter, SIGKILL killAfter later for a tool that ignores
// it, and output read for at most drainAfterEnd once it ended (a helper it left may hold the pipe).
struct StopDeadlines
{
    double terminateAfter;
    double killAfter;
    double drainAfterEnd;
};

struct BoundedOutput
{
    QByteArray out;
    int status = -1; // exit code or signal; -1 when the child was still running at the end
    bool stopped = false; // we had to send SIGTERM
};

// Reads the child's output (the pipe's write end already closed here) until it ended and the pipe is at its
// end, stopping it at the deadlines counted from `start`; keeps at most maxOutput bytes. Blocking.
BoundedOutput readWithDeadlines(DisclaimedProcess &process, Pipe &output, std::chrono::steady_clock::time_point start,
    const StopDeadlines &deadlines, qsizetype maxOutput);
