#include "ask/AskScan.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {
qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};
}

std::optional<QList<AskInFlight>> AskScan::read(const QString &asksDir, double now, const std::atomic<bool> *stop)
{
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(asksDir).constData()));
    if (!dir)
        return std::nullopt;
    const int dirFd = ::dirfd(dir.get());
    const quint64 scan = ++m_scans;
    timespec wall;
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const qint64 settledBefore = nanoseconds(wall) - qint64(m_settle * 1e9);
    QList<AskInFlight> asks;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // An ask long past its time is looked at again only every few scans, each at its own turn: a status is
        // seldom rewritten once its ask is over, and a folder of many old asks would otherwise cost a lookup
        // each per second.
        if (const auto known = m_seen.find(name); known != m_seen.end() && known->valid && known->settled
            && !(now - known->startedAt < AskFiles::listedFor) && (qHash(name) + scan) % quietEvery != 0) {
            known->scan = scan;
            continue;
        }
        // Only the status file's own state says whether the ask is recent: the folder's dates do not.
        struct stat info;
        if (::fstatat(dirFd, (name + "/status.json").constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(info.st_mode)) {
            m_seen.remove(name);
            continue;
        }
        const Version version { info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim) };
        Seen &seen = m_seen[name];
        seen.scan = scan;
        const bool listable = seen.valid && now - seen.startedAt < AskFiles::listedFor;
        // An unchanged file is read again until a read found it settled (before, it may have changed unseen), or
        // when its ask became listable since (the clock went back).
        const bool settled = version.changedNs < settledBefore;
        if (!(seen.version == version) || !seen.settled || (listable && !seen.ask)) {
            seen = Seen { version, false, settled, 0, std::nullopt, scan };
            ++m_statusReads;
            const std::optional<QByteArray> bytes
                = AskFiles::readPolled(asksDir + u'/' + QFile::decodeName(name) + QLatin1String("/status.json"));
            const QJsonDocument doc = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
            const QJsonObject status = doc.object();
            const QJsonValue state = status.value(QLatin1String("state"));
            if (!doc.isObject() || !state.isString())
                continue;
            seen.valid = true;
            const QJsonValue acked = status.value(QLatin1String("acked_at"));
            const QJsonValue started = status.value(QLatin1String("started_at"));
            seen.startedAt = acked.isDouble() ? acked.toDouble() : started.isDouble() ? started.toDouble() : 0;
            if (now - seen.startedAt < AskFiles::listedFor) {
                AskInFlight ask;
                ask.id = QFile::decodeName(name);
                ask.state = state.toString();
                ask.startedAt = seen.startedAt;
                if (const QJsonValue ended = status.value(QLatin1String("ended_at")); ended.isDouble())
                    ask.endedAt = ended.toDouble();
                ask.text = status.value(QLatin1String("text")).toString();
                seen.ask = std::move(ask);
            }
        }
        if (!seen.valid || !(now - seen.startedAt < AskFiles::listedFor)) {
            seen.ask.reset(); // its start alone is kept
            continue;
        }
        if (!seen.ask)
            continue;
        AskInFlight ask = *seen.ask;
        if (ask.state != QLatin1String("answered") && ask.state != QLatin1String("failed")) {
            struct stat answer;
            if (::fstatat(dirFd, (name + "/answer.title").constData(), &answer, 0) == 0) {
                ask.state = QStringLiteral("answered");
                ask.endedAt = double(nanoseconds(answer.st_mtim)) / 1e9;
            }
        }
        asks.append(std::move(ask));
    }
    // Folders gone since the last scan are forgotten.
    m_seen.removeIf([scan](const auto &entry) { return entry.value().scan != scan; });
    return AskFiles::kept(asks, now);
}
