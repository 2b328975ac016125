#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

// One run of the built program against the simulated host, in a home of its own: a temporary HOME with the
// program's home folder, the simulator's state folder, `quarn-sim init` done (host tool allowed, setup
// completed, claude on the PATH) and the host's transcription model in place. The program runs as a child on the
// offscreen platform and is stopped with SIGTERM; everything it did is read back from files and from its debug lines on
// standard error.
class LiveRun
{
public:
    // Steps of the fake agent and the stand-in scripts, in milliseconds.
    static constexpr int paceMs = 50;

    // `initFlags` go to `quarn-sim init` (e.g. "--fresh" for a first start).
    explicit LiveRun(const QStringList &initFlags = {});
    ~LiveRun();
    LiveRun(const LiveRun &) = delete;
    LiveRun &operator=(const LiveRun &) = delete;

    bool ready() const { return m_ready; } // the temporary folders exist and `init` succeeded
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString mellowinHome() const { return home() + QStringLiteral("/.quarn/mellowin"); }
    QString simDir() const { return m_dir.path() + QStringLiteral("/sim"); }
    static QString program();
    static QString bin(); // the resource scripts the built program uses

    struct Result
    {
        int code = -1;
        QByteArray out, err;
    };
    // The simulator's driver, e.g. sim({"call-start", "--people", "A,B"}).
    Result sim(const QStringList &args);
    // A stand-in script run the way the agent side runs it, e.g. tool("mellowin", {"note", …}).
    Result tool(const QString &name, const QStringList &args);

    // An environment value for the program and every tool run from now on.
    void setEnv(const QString &name, const QString &value) { m_extraEnv.insert(name, value); }

    // Starts the program with `args`; the time it was started, in seconds since 1970.
    bool start(const QStringList &args = { QStringLiteral("--live") });
    double startedAt() const { return m_startedAt; }
    bool running();
    qint64 pid() const { return m_process.processId(); }
    // Waits for the program to end by itself; true when it exited normally (not killed by a signal) in time.
    bool exitedWithin(int ms);
    // SIGTERM (SIGKILL when it has not ended within a roomy wait), then the host goes down so its streams end, and
    // every simulator process of the run is waited for, killed when stuck; safe to call twice.
    void stop();

    // What the program wrote to standard error so far.
    QString log() const;
    // The time (seconds since 1970) of each debug line of the program containing `needle`.
    QList<double> logTimes(const QString &needle) const;
    int logCount(const QString &needle) const { return int(logTimes(needle).size()); }

    // Every run of a simulator name, in order; `tool` empty for all.
    QList<QJsonObject> invocations(const QString &tool = QString()) const;
    // Runs of `tool` whose arguments start with `prefix`.
    QList<QJsonObject> invocations(const QString &tool, const QStringList &prefix) const;
    static QStringList argv(const QJsonObject &invocation);
    static double time(const QJsonObject &invocation);

    QString notebookPath(const QString &call) const;
    QList<QJsonObject> notebook(const QString &call) const;
    // Records of `type` in a call's notebook, optionally only those about `note`.
    QList<QJsonObject> records(const QString &call, const QString &type, const QString &note = QString()) const;
    std::optional<QJsonObject> homeObject(const QString &relative) const;
    bool homeHas(const QString &relative) const;
    // call.json names `call`.
    bool liveCallIs(const QString &call) const;
    // status.json is in `phase`, and, when `call` is given, for that call.
    bool statusIs(const QString &phase, const QString &call = QString()) const;
    // Appends raw bytes to a file with one write, as the agent side does.
    static bool append(const QString &path, const QByteArray &bytes);

    // Polls `done` every 20 ms for at most `ms`; false when it never became true.
    static bool waitFor(const std::function<bool()> &done, int ms);

private:
    QProcessEnvironment environment() const;
    Result runTool(const QString &path, const QStringList &args, const QString &as = QString());

    QTemporaryDir m_dir;
    QMap<QString, QString> m_extraEnv;
    QProcess m_process;
    bool m_ready = false;
    bool m_stopped = false;
    double m_startedAt = 0;
};
