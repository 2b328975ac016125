#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One question the agent side is working on, from asks/<id>/status.json.
struct AskInFlight
{
    QString id; // the folder's name
    QString text;
    QString state; // "started", "queued", "running", "answered", "failed"
    double startedAt = 0; // seconds since 1970
    std::optional<double> endedAt;
    bool operator==(const AskInFlight &) const = default;
};

// The files of the question hand-off: the ask log this program appends to and the status folders the agent
// side writes. Status files come from another program and are never trusted.
namespace AskFiles {
constexpr double listedFor = 600; // seconds after an ask's start
constexpr double answeredFor = 1.45; // seconds after its answer
constexpr qint64 statusCap = 64 * 1024;

// Creates the home folder (owner only) with its parents, and the log (owner read and write) when missing.
void prepare(const QString &home, const QString &log);
// Appends the line to the log, whole or not at all (WholeAppend), creating it (owner read and write) when it is
// missing. None when it was written, else why not.
std::optional<QString> append(const QString &log, const QByteArray &line);
// A small file of another program: a regular file, opened without blocking, at most `cap` bytes.
std::optional<QByteArray> readPolled(const QString &path, qint64 cap = statusCap);
// The call a request names: the followed notebook's call when there is one, else the string "call" of the
// agent side's status.json, else the empty string.
QString currentCall(const std::optional<QString> &notebookCall, const QString &statusFile);

// The asks under `asksDir` at `now`, sorted by start; none when the folder cannot be listed. Reads every
// status file: a poll that comes back keeps an AskScan instead.
std::optional<QList<AskInFlight>> read(const QString &asksDir, double now);
// Which asks stay listed at `now`, sorted by start (stable).
QList<AskInFlight> kept(const QList<AskInFlight> &asks, double now);
}
