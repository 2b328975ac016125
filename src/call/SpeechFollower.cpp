/*
 * Follows each environment's live call by running the command-line tool's "capture follow" as a
 * child process on a detached thread, one SpeechFollow per environment. Each stream line is sorted
 * by a substring test, and a finished transcription becomes a SpokenLine while a shared-content
 * change becomes a SharedApp. Results are posted to the main thread's event loop, where a QPointer
 * check drops them if the SpeechFollower is gone. The map from environment to follower is guarded
 * by m_lock. Child processes are stopped and started outside that lock. A follower whose child
 * fails or ends restarts it after a back-off delay, which a transcription line resets to one
 * second.
 */
#include "call/SpeechFollower.h"

#include "call/CallWatcher.h"
#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/Spawn.h"
#include "core/StreamLines.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>

#include <condition_variable>
#include <thread>

#include <pthread.h>
#include <unistd.h>

std::optional<SpokenLine> SpokenLine::fromLine(const QByteArray &line, double now)
{
    const auto capture = CaptureLine::parse(line);
    if (!capture)
        return std::nullopt;
    const QJsonObject &top = capture->event;
    const QJsonObject &dataObject = capture->data;
    const QJsonValue text = dataObject.value(QLatin1String("text"));
    // A missing, non-string or empty text yields no line at all.
    if (!text.isString() || text.toString().isEmpty())
        return std::nullopt;

    SpokenLine result;
    // A missing id reads as 0.
    result.id = top.value(QLatin1String("id")).toInteger(0);
    result.speaker = dataObject.value(QLatin1String("speaker")).toString();
    result.text = text.toString();
    const QJsonValue end = dataObject.value(QLatin1String("end"));
    // The data's "end" wins over the event's top-level "time", each only when it is a string.
    const QJsonValue time = end.isString() ? end : top.value(QLatin1String("time"));
    const auto at = time.isString() ? IsoTime::parseFractional(time.toString()) : std::nullopt;
    result.at = at.value_or(now);
    return result;
}

SpeechFollower::LineKind SpeechFollower::classify(const QByteArray &line)
{
    // Raw substring tests avoid parsing every line; only the two kinds kept are parsed further.
    if (line.contains("\"shared_content_changed\""))
        return LineKind::sharedContent;
    if (line.contains("\"transcription_finished\""))
        return LineKind::transcription;
    return LineKind::other;
}

SpeechFollower::LineOutcome SpeechFollower::read(const QByteArray &line, double now)
{
    LineOutcome outcome;
    switch (classify(line)) {
    case LineKind::sharedContent:
        outcome.app = SharedApp::fromLine(line);
        break;
    case LineKind::transcription:
        // Set even when fromLine below returns nothing, so any transcription event resets the
        // back-off.
        outcome.resetsDelay = true;
        outcome.spoken = SpokenLine::fromLine(line, now);
        break;
    case LineKind::other:
        break;
    }
    return outcome;
}

// One followed call: a thread that keeps the call's capture stream open until stopped.
class SpeechFollow : public std::enable_shared_from_this<SpeechFollow>
{
public:
    SpeechFollow(QString call, QString cliPath, std::function<void(const SpokenLine &)> spoke,
        std::function<void(const SharedApp &)> shared)
        : m_call(std::move(call))
        , m_cliPath(std::move(cliPath))
        , m_spoke(std::move(spoke))
        , m_shared(std::move(shared))
    { }

    const QString &call() const { return m_call; }

    void start()
    {
        // The lambda's shared_ptr keeps the follower alive for the thread's life. Setting
        // m_finished under the lock and notifying releases waitFinished.
        std::thread thread([self = shared_from_this()] {
            self->run();
            std::lock_guard lock(self->m_lock);
            self->m_finished = true;
            self->m_wake.notify_all();
        });
        // "speech-" plus eight characters of the call id is 15 characters, within Linux's 16-byte
        // thread-name limit for ASCII ids.
        pthread_setname_np(thread.native_handle(), (QStringLiteral("speech-") + m_call.left(8)).toUtf8().constData());
        // The thread holds the follower until it ends; nobody joins it.
        thread.detach();
    }

    void stop()
    {
        std::shared_ptr<DisclaimedProcess> process;
        {
            std::lock_guard lock(m_lock);
            m_stopped = true;
            // The child is copied out under the lock and signalled after releasing it.
            process = m_process;
        }
        // Wakes a sleepFor in progress so the thread sees m_stopped at once.
        m_wake.notify_all();
        if (process && process->isRunning())
            process->terminate();
    }

    // For a child that did not end on SIGTERM.
    void kill()
    {
        std::shared_ptr<DisclaimedProcess> process;
        {
            std::lock_guard lock(m_lock);
            process = m_process;
        }
        if (process && process->isRunning())
            process->kill();
    }

    bool waitFinished(double seconds)
    {
        std::unique_lock lock(m_lock);
        // True when the thread finished within the time.
        return m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_finished; });
    }

private:
    bool stopped()
    {
        std::lock_guard lock(m_lock);
        return m_stopped;
    }

    // False when stopped meanwhile.
    bool sleepFor(double seconds)
    {
        std::unique_lock lock(m_lock);
        // Returns early once stop() sets m_stopped.
        m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stopped; });
        return !m_stopped;
    }

    void run()
    {
        double delay = 1.0;
        for (;;) {
            if (stopped())
                return;
            auto out = Pipe::create();
            auto process = DisclaimedProcess::create();
            process->executable = m_cliPath;
            process->arguments = { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("capture"),
                QStringLiteral("follow"), m_call, QStringLiteral("--exclude"), QStringLiteral("events") };
            process->standardOutput = out;
            process->standardError = FileHandle::nullDevice();
            // An invalid pipe's error code goes down the same failure path as a failed spawn.
            const int code = out->isValid() ? process->run() : out->error();
            if (code != 0) {
                qCCritical(lcSpeechFollower, "capture follow: %s", qUtf8Printable(Spawn::errorDescription(code)));
                if (!sleepFor(delay))
                    return;
                // Each consecutive failure waits whatever CallRules::nextDelay makes of the
                // previous delay.
                delay = CallRules::nextDelay(delay);
                continue;
            }
            {
                std::lock_guard lock(m_lock);
                m_process = process;
                // stop() may have run between the check above and here: it could not see this child.
                if (m_stopped)
                    process->terminate();
            }
            StreamLines lines;
            // `delay` is passed by reference so take can reset it to 1 second while the stream
            // runs.
            lines.readAll(out->readFd(), [&](const QByteArray &line) { take(line, delay); });
            // Reaps the child before clearing m_process, so kill() can still reach it until it has
            // exited.
            process->waitUntilExit();
            {
                std::lock_guard lock(m_lock);
                m_process.reset();
                // A stop during the stream ends the loop instead of restarting.
                if (m_stopped)
                    return;
            }
            qCInfo(lcSpeechFollower, "capture follow for %s ended (exit %d); again in %gs", qUtf8Printable(m_call),
                process->terminationStatus(), delay);
            if (!sleepFor(delay))
                return;
            delay = CallRules::nextDelay(delay);
        }
    }

    void take(const QByteArray &line, double &delay)
    {
        // The current time fills in for a line whose own time is missing or unreadable.
        const SpeechFollower::LineOutcome outcome = SpeechFollower::read(line, IsoTime::now());
        if (outcome.resetsDelay)
            delay = 1.0;
        // Runs on this worker thread; the callbacks passed in by callChanged only post to the main
        // thread.
        if (outcome.spoken)
            m_spoke(*outcome.spoken);
        if (outcome.app)
            m_shared(*outcome.app);
    }

    const QString m_call;
    const QString m_cliPath;
    const std::function<void(const SpokenLine &)> m_spoke;
    const std::function<void(const SharedApp &)> m_shared;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
    bool m_finished = false;
    // Set only while a child runs; read by stop() and kill() from other threads under m_lock.
    std::shared_ptr<DisclaimedProcess> m_process;
};

SpeechFollower::SpeechFollower(QObject *parent)
    : QObject(parent)
{ }

SpeechFollower::~SpeechFollower()
{
    // Swapped out under the lock so stopping and waiting never hold m_lock.
    QMap<QString, std::shared_ptr<SpeechFollow>> follows;
    {
        std::lock_guard lock(m_lock);
        follows.swap(m_follows);
    }
    for (const auto &follow : follows)
        follow->stop();
    // SIGTERM, then SIGKILL a second later, so no capture stream outlives the program.
    for (const auto &follow : follows) {
        // Waits up to a second per follower, and up to another second after SIGKILL, one follower
        // at a time.
        if (!follow->waitFinished(1.0)) {
            follow->kill();
            follow->waitFinished(1.0);
        }
    }
}

QMap<QString, QString> SpeechFollower::followed() const
{
    QMap<QString, QString> calls;
    std::lock_guard lock(m_lock);
    for (auto it = m_follows.cbegin(); it != m_follows.cend(); ++it)
        calls.insert(it.key(), it.value()->call());
    return calls;
}

void SpeechFollower::callChanged(const QString &env, const std::optional<QString> &call, const QString &cliPath)
{
    // The queued lambdas run later on the main thread and skip their work if this object has been
    // destroyed by then.
    const QPointer<SpeechFollower> self(this);
    std::shared_ptr<SpeechFollow> old;
    std::shared_ptr<SpeechFollow> follow;
    {
        std::lock_guard lock(m_lock);
        // Removes the environment's follower, if any; a call equal to the current one still gets a
        // new follower.
        old = m_follows.take(env);
        if (call) {
            const QString id = *call;
            follow = std::make_shared<SpeechFollow>(
                id, cliPath,
                [self, env, id](const SpokenLine &line) {
                    // Queued on the application object so the signal is emitted on the main
                    // thread, whatever thread the stream runs on.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, env, id, line] {
                            if (self)
                                self->deliver(env, id, line);
                        },
                        Qt::QueuedConnection);
                },
                [self, id](const SharedApp &app) {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, id, app] {
                            if (self)
                                self->deliver(id, app);
                        },
                        Qt::QueuedConnection);
                });
            m_follows.insert(env, follow);
        }
    }
    // stop() only signals; the old thread winds down on its own while the new one starts.
    if (old)
        old->stop();
    if (follow)
        follow->start();
    // Emitted on every callChanged, including a switch to none.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, env, call] {
            if (self)
                emit self->followedCallChanged(env, call);
        },
        Qt::QueuedConnection);
}

void SpeechFollower::deliver(const QString &env, const QString &call, const SpokenLine &line)
{
    emit spoke(env, call, line.text);
    emit lineSpoken(call, line);
}

void SpeechFollower::deliver(const QString &call, const SharedApp &app)
{
    emit appShared(call, app);
}
