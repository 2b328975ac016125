#pragma once

#include "core/SerialQueue.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QTimer;
class DisclaimedProcess;

// A call as the host's `call show` reports it.
struct ReportedCall
{
    QString id;
    QString state; // "active" when the host gave none
    QStringList people; // trimmed full names, host order
    bool connected = true;

    bool operator==(const ReportedCall &) const = default;
};

// The counters of one chain of call checks.
struct CheckParams
{
    int retries = 0; // "no call" answers still to re-check (after a call started)
    int endRetries = 0; // "same call" answers still to re-check (after a call ended)
    int ringing = 45; // polls left for a call that is not yet active and connected

    bool operator==(const CheckParams &) const = default;
};

// What one check concludes from the host's answer.
struct CheckStep
{
    enum class Kind {
        recheck, // ask again after `delayMs` with `next`; the adopted call stays meanwhile
        wait, // stop here, the adopted call stays
        settle, // the variant's call is now `call` (none: no call)
    };
    Kind kind = Kind::wait;
    int delayMs = 0;
    CheckParams next;
    std::optional<QString> call;

    bool operator==(const CheckStep &) const = default;
};

// The rules of following the host's calls, free of threads, files and processes.
namespace CallRules {
// The event's name: its "type" when that is a string, else its "status"; none for anything else.
std::optional<QString> eventName(const QByteArray &line);
// The check an event asks for; none for events that are ignored.
std::optional<CheckParams> checkFor(const QString &event);
// The reader's back-off: 1, 2, 4, 8, 15, 15 … seconds.
double nextDelay(double delay);
// A host call id becomes a process argument and a folder name: only a UUID shape is a call.
bool isCallId(const QString &id);
// `call show` output (connected left true); none when it names no call.
std::optional<ReportedCall> parseShow(const QByteArray &output);
// `state --raw`: false only for a current call that is plainly not connected yet.
bool parseConnected(bool succeeded, const QByteArray &output);
// One check's conclusion from the host's report and the variant's adopted call.
CheckStep decide(
    const std::optional<ReportedCall> &reported, const std::optional<QString> &adopted, const CheckParams &params);
// The compact live-call file for `at` (seconds since 1970), with whole milliseconds.
QByteArray liveCallJson(const QString &env, const QString &call, double at);
// Whether an existing live-call file already names env and call.
bool liveCallNames(const QByteArray &content, const QString &env, const QString &call);
}

// Follows the calls of every watched host variant through its command-line tool, keeps the adopted call per
// variant, keeps the live-call file, asks the host to capture a new call and runs the after-call script.
class CallWatcher : public QObject
{
    Q_OBJECT
public:
    struct Variant
    {
        QString env; // "prod", "staging", "dev"
        QString cli; // the tool's file name
        bool operator==(const Variant &) const = default;
    };

    // How the watcher reaches the host and the program's folders; `standard()` is the real thing.
    struct Setup
    {
        QList<Variant> envs;
        std::function<std::optional<QString>(const QString &cli)> cliPath;
        std::function<bool(const QString &env)> mayRun;
        std::function<std::optional<QString>(const QString &name)> findTool; // along PATH
        std::function<bool(const QString &env)> capturesByItself;
        QString liveCallFile;
        QString afterCallScript;
        // Blocking host queries; replaceable so the check rules can be driven without a host.
        std::function<std::optional<ReportedCall>(const QString &cliPath)> show;

        static Setup standard();
    };

    // The watched variants: the current one when the program serves one, else every variant in table order.
    static const QList<Variant> &envs();

    explicit CallWatcher(QObject *parent = nullptr);
    CallWatcher(Setup setup, QObject *parent = nullptr);
    ~CallWatcher() override; // ends the stream children and the reader threads

    // Starts one reader per variant and the 30 s timer; a second call does nothing.
    void start();
    // Ends the readers and their children (also done on destruction).
    void stop();

    // Queues one check.
    void check(const Variant &variant, const CheckParams &params);
    // Runs one complete check on the queue and waits for it; its re-check is left to the caller.
    CheckStep checkOnce(const Variant &variant, const CheckParams &params);

    // The blocking host queries, run on the tool directly with an 8 s time-out.
    static std::optional<ReportedCall> show(const QString &cliPath);
    static bool connected(const QString &cliPath);

    // Adopted calls by env; read on the queue.
    QMap<QString, QString> current();

signals:
    // Emitted on the watcher's queue: connect with a queued (or automatic) connection to act on the main
    // thread, or directly to act on the queue before the next check.
    // A variant's adopted call changed (none: its call ended); `cliPath` is the tool that reported it.
    void callChanged(const QString &env, const std::optional<QString> &call, const QString &cliPath);
    // A call started while no `claude` command is found.
    void claudeMissing(const QString &env, const QString &call);
    // The people of a call, when they differ from the last report.
    void peopleChanged(const QString &call, const QStringList &names);

private:
    CheckStep runCheck(const Variant &variant, const CheckParams &params);
    void follow(const Variant &variant);
    void report(const QString &call, const QStringList &people);
    void writeLiveCall();
    void afterCall(const QString &env, const QString &call);
    void startCapture(const QString &env, const QString &path, const QString &call);
    bool sleepFor(double seconds); // false when stopping
    void tick();

    Setup m_setup;
    QMap<QString, QString> m_current;
    std::optional<std::pair<QString, QString>> m_written;
    QMap<QString, QStringList> m_people;

    std::vector<std::thread> m_threads;
    QTimer *m_timer = nullptr;

    std::mutex m_stopLock;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
    std::vector<std::shared_ptr<DisclaimedProcess>> m_streams; // guarded by m_stopLock

    // Last, so it is torn down first, while everything its tasks touch still exists.
    std::unique_ptr<SerialQueue> m_queue;
};
