#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// Small helpers that many tests share.
namespace TestTools {
// How long a test waits for a real process (the built program, the simulator, a script) to do what it must. Roomy:
// the tests share a machine that can be heavily loaded, and a limit that is met costs nothing. Short limits belong
// only where a process is meant to hang or to be too late.
inline constexpr int roomyMs = 20000;
// Writes `content` to `path`, creating its folder; owner read and write, plus execute unless told otherwise.
// False (and a recorded test failure) when the file could not be written.
bool writeFile(const QString &path, const QByteArray &content, bool executable = true);
// The objects of a JSON-lines file, blank lines skipped; none when the file cannot be read.
QList<QJsonObject> jsonLines(const QString &path);
// Runs the event loop until `done` holds or `ms` passed; returns `done()`.
bool waitFor(const std::function<bool()> &done, int ms = roomyMs);
// Runs `work` on a thread of its own. When it has not returned within `ms`, opens the FIFO at `fifo` for
// writing, which releases a reader stuck opening it, and returns false; a stalled read fails the test fast.
bool returnsBesideFifo(const QString &fifo, const std::function<void()> &work, int ms = 5000);
// Whether a process still runs; one that ended but was not reaped yet counts as gone.
bool processAlive(qint64 pid);
}
