#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

// A short written summary of the last stretch of the current call, made by the `mellowin-recap` script:
// at most one run at a time, runs at least 15 s apart with one trailing run for speech that came meanwhile.
class Recap : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY dirtyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)

public:
    struct Source
    {
        QString env;
        QString call;
        bool operator==(const Source &) const = default;
    };
    struct Summary
    {
        QString body; // Markdown
        double at = 0;
        bool operator==(const Summary &) const = default;
    };
    // The script's answer: a body or a problem.
    struct Outcome
    {
        std::optional<QString> body;
        std::optional<QString> problem;
    };

    // Starts the script for `source`; `done` must be called once, on the main thread, with its whole output and the
    // time. Returns the failure text when it cannot start.
    using Launcher = std::function<std::optional<QString>(
        const Source &source, int seconds, std::function<void(const QByteArray &output, double now)> done)>;

    static constexpr double spacing = 15.0;

    explicit Recap(int seconds, QObject *parent = nullptr);
    ~Recap() override;

    // The script launcher; the standard one runs `mellowin-recap` from the resource scripts.
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    static Launcher scriptLauncher(const QString &script);

    // A finished transcription line of `call` (main thread).
    void spoke(const QString &env, const QString &call, double now);
    void spoke(const QString &env, const QString &call);
    // The followed call changed (none: no call).
    void callChanged(const QString &env, const std::optional<QString> &call);
    // The recap peek opened.
    void opened(double now);
    void opened();

    int seconds() const { return m_seconds; }
    QString label() const;
    QString span() const;
    bool current() const { return m_summary && !m_dirty && !m_running; }
    const std::optional<Summary> &summary() const { return m_summary; }
    bool running() const { return m_running; }
    bool dirty() const { return m_dirty; }
    const std::optional<QString> &problem() const { return m_problem; }
    QString problemText() const { return m_problem.value_or(QString()); }
    void setProblem(const std::optional<QString> &problem);
    const std::optional<Source> &source() const { return m_source; }

    // When the pending trailing run is due (seconds since 1970), if one is scheduled.
    std::optional<double> trailingAt() const { return m_trailingAt; }
    // The trailing run's time has come (its timer calls this with the current time).
    void trailingDue(double now);

    // The script's output read.
    static Outcome parse(const QByteArray &output);
    // Labels for a window of `seconds`.
    static QString label(int seconds);
    static QString span(int seconds);

signals:
    void runningChanged();
    void dirtyChanged();
    void summaryChanged();
    void problemChanged();

private:
    void pump(bool now, double at);
    void finished(const std::optional<QString> &call, const QByteArray &output, double now);
    void cancelTrailing();
    void setRunning(bool running);
    void setDirty(bool dirty);
    void setSummary(const std::optional<Summary> &summary);

    int m_seconds;
    std::optional<Source> m_source;
    bool m_running = false;
    bool m_dirty = false;
    double m_lastStart = -1e300; // the distant past
    std::optional<double> m_trailingAt;
    QTimer *m_trailing = nullptr;
    std::optional<Summary> m_summary;
    std::optional<QString> m_problem;
    Launcher m_launcher;
};
