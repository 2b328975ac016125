#pragma once

#include <QObject>

#include <memory>

// Follows the sound server's inputs over one connection kept open, on a thread of its own that sleeps while
// nothing happens. When no server answers, or the connection drops, it tries again later with a growing
// delay. Never starts a server.
class SoundServerWatcher : public QObject
{
    Q_OBJECT
public:
    struct Backoff
    {
        int firstMs = 3000;
        int longestMs = 60000;
    };
    // The wait before the next attempt after `failures` (1 or more) failed ones in a row: doubling from the
    // first delay up to the longest.
    static int retryDelayMs(const Backoff &backoff, int failures);
    // Whether an event of the server (its subscription event type) can change the inputs or the default one.
    static bool concernsInputs(int eventType);

    explicit SoundServerWatcher(QObject *parent = nullptr);
    explicit SoundServerWatcher(Backoff backoff, QObject *parent = nullptr);
    // Closes the connection and ends the thread, also while waiting to try again.
    ~SoundServerWatcher() override;

signals:
    // A source came or went, the server's defaults changed, or the server was reached (again), so the inputs
    // may differ from the last look. Announced on the watcher's own thread.
    void inputsChanged();

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
};
