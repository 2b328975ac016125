/*
 * Reads a child's output under a time budget and reports how it ended. Each turn of the loop first
 * checks the deadlines, then waits up to 20 ms for data on the pipe and keeps at most maxOutput
 * bytes. It sends terminate once terminateAfter passes and kill once killAfter more has passed.
 * The loop stops when the child has ended and the pipe is at its end, when drainAfterEnd has
 * passed since the end, or after a final grace period that follows the kill.
 */
#include "core/BoundedRead.h"

#include "core/Pipe.h"
#include "core/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

BoundedOutput readWithDeadlines(DisclaimedProcess &process, Pipe &output, std::chrono::steady_clock::time_point start,
    const StopDeadlines &deadlines, qsizetype maxOutput)
{
    const auto secondsSince
        = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    BoundedOutput result;
    bool atEnd = false;
    bool killed = false;
    std::optional<double> endedAt;
    char buffer[16384];
    const int fd = output.readFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        const double now = secondsSince();
        if (!endedAt && !process.isRunning())
            endedAt = now;
        if (atEnd && endedAt)
            break;
        if (endedAt && now >= *endedAt + deadlines.drainAfterEnd)
            break; // ended, but something it left behind still holds the pipe
        if (!endedAt && !result.stopped && now >= deadlines.terminateAfter)
            result.stopped = process.terminate();
        if (!endedAt && result.stopped && !killed && now >= deadlines.terminateAfter + deadlines.killAfter)
            killed = process.kill();
        // Example: with terminateAfter 10, killAfter 2 and drainAfterEnd 1, the loop gives up at
        // 15 s even if the child still reports running.
        if (killed && now >= deadlines.terminateAfter + deadlines.killAfter * 2 + deadlines.drainAfterEnd)
            break;
        if (atEnd) {
            process.waitUntilExit(0.02);
            continue;
        }
        pollfd pfd { fd, POLLIN, 0 };
        if (::poll(&pfd, 1, 20) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Data past maxOutput is still read and dropped, so the child never blocks on a full
            // pipe.
            if (result.out.size() < maxOutput)
                result.out.append(buffer, std::min<qsizetype>(n, maxOutput - result.out.size()));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            atEnd = true;
        }
    }
    process.waitUntilExit(1.0);
    result.status = process.isRunning() ? -1 : process.terminationStatus();
    return result;
}
