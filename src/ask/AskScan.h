#pragma once

#include "ask/AskFiles.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

#include <sys/types.h>

// Reads the asks folder again and again, keeping what it read of each ask: a status file is read only when it
// changed, and the status of an ask that started too long ago to be listed is kept as its start alone and
// looked at only now and then. Used by one thread at a time.
class AskScan
{
public:
    // A file changed less than `settle` seconds before a scan is read again at every scan: the file system's
    // clock is coarse, and a second write within one of its ticks leaves the same dates.
    explicit AskScan(double settle = 2.0)
        : m_settle(settle)
    { }

    // The asks listed at `now`, sorted by start; none when the folder cannot be listed, or when `stop` was set
    // on the way.
    std::optional<QList<AskInFlight>> read(const QString &asksDir, double now, const std::atomic<bool> *stop = nullptr);
    // An ask past its time is looked at once in this many scans.
    static constexpr quint64 quietEvery = 10;
    // How many status files were read so far.
    qint64 statusReads() const { return m_statusReads; }

private:
    // What tells one state of a status file from another: a rewrite in place changes its change time, a
    // replacement its inode.
    struct Version
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Version &) const = default;
    };
    struct Seen
    {
        Version version;
        bool valid = false; // a JSON object with a string "state"
        bool settled = false; // changed long enough before it was read
        double startedAt = 0;
        std::optional<AskInFlight> ask; // kept only while the ask may be listed; no answer marker applied
        quint64 scan = 0; // the scan that last saw it
    };

    double m_settle;
    QHash<QByteArray, Seen> m_seen; // by folder name
    quint64 m_scans = 0;
    qint64 m_statusReads = 0;
};
