#pragma once

#include "ask/AskFiles.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// Polls the asks folder on a thread of its own: the main thread asks for a poll and later takes its result,
// and never waits for the folder, however many asks it holds.
class AskWatch : public QObject
{
    Q_OBJECT
public:
    // Reads the asks at a moment; none when there is nothing to say (no folder, or told to stop).
    using Reader = std::function<std::optional<QList<AskInFlight>>(double now, const std::atomic<bool> &stop)>;

    // Reads `asksDir`, keeping what it read from one poll to the next.
    explicit AskWatch(const QString &asksDir, QObject *parent = nullptr);
    explicit AskWatch(Reader reader, QObject *parent = nullptr);
    ~AskWatch() override;

    // Starts a read at `now`; while one is under way, one more follows it, at the latest time asked.
    void poll(double now);
    // A read is under way, or its result has not reached this object's thread yet.
    bool busy() const { return m_busy; }

signals:
    // On this object's thread, for every read that had something to say.
    void listed(const QList<AskInFlight> &asks);

private:
    void start(double now);
    void landed(const std::optional<QList<AskInFlight>> &asks);

    std::shared_ptr<Reader> m_reader; // called on the queue only
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    bool m_busy = false;
    std::optional<double> m_again;
    std::unique_ptr<SerialQueue> m_queue;
};
