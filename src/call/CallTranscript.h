#pragma once

#include "core/IsoTime.h"

#include <QByteArray>

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;

// One line of the call's transcript as `mellowin-transcript` prints it.
struct CallTranscriptLine
{
    int id = 0; // 0-based position in the document's "lines"
    std::optional<double> time; // seconds since 1970
    std::optional<qint64> userId;
    QString speaker; // "?" when the document names none
    QString text;

    bool operator==(const CallTranscriptLine &) const = default;
};

// The whole transcript of the current call, fetched again every 5 s while the transcript window is open, and
// the call's title, fetched at most once a minute. Main thread only.
class CallTranscript : public QObject
{
    Q_OBJECT
public:
    // Starts the script with `arguments`; `done` must be called once, on the main thread, with its whole
    // standard output. Returns the problem text when it could not start.
    using Runner = std::function<std::optional<QString>(
        const QStringList &arguments, std::function<void(const QByteArray &output)> done)>;

    static constexpr double pollInterval = 5.0;
    static constexpr double titleInterval = 60.0;
    // What the script may print, far past the longest call's transcript.
    static constexpr qsizetype maxOutput = 16 << 20;

    explicit CallTranscript(QObject *parent = nullptr);
    ~CallTranscript() override;

    // The standard runner: `script` through the login shell, arguments passed as plain words.
    static Runner scriptRunner(const QString &script);
    void setRunner(Runner runner) { m_runner = std::move(runner); }

    // Loads now and starts the 5 s poll timer unless it runs.
    void start(double now);
    void start();
    // Stops the poll timer; runs in flight still land.
    void stop();
    bool polling() const;
    // One poll step: the title when due, then a transcript run unless one is in flight.
    void load(double now);

    // A transcript run's output read into the model.
    void finish(const QByteArray &output);
    // A title run's output read into the model.
    void finishTitle(const QByteArray &output);
    // The lines of a transcript document; none unless "lines" is an array of objects only.
    static QList<CallTranscriptLine> linesFrom(const QJsonValue &lines);

    const QList<CallTranscriptLine> &lines() const { return m_lines; }
    const std::optional<QString> &problem() const { return m_problem; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &call() const { return m_call; }
    const std::optional<QString> &title() const { return m_title; }
    bool titleRunning() const { return m_titleRunning; }
    double titleAsked() const { return m_titleAsked; }
    bool showsSummary() const { return m_showsSummary; }
    void setShowsSummary(bool shows);
    bool running() const { return m_running; }

signals:
    void linesChanged();
    void problemChanged();
    void loadedChanged();
    void callChanged();
    void titleChanged();
    void showsSummaryChanged();
    void runningChanged();

private:
    void loadTitle(double now);
    bool runScript(const QStringList &arguments, std::function<void(CallTranscript &, const QByteArray &)> done);
    void setLines(const QList<CallTranscriptLine> &lines);
    void setProblem(const std::optional<QString> &problem);
    void setLoaded(bool loaded);
    void setCall(const std::optional<QString> &call);
    void setTitle(const std::optional<QString> &title);
    void setRunning(bool running);

    QList<CallTranscriptLine> m_lines;
    std::optional<QString> m_problem;
    bool m_loaded = false;
    std::optional<QString> m_call;
    std::optional<QString> m_title;
    bool m_titleRunning = false;
    double m_titleAsked = IsoTime::distantPast;
    bool m_showsSummary = false;
    bool m_running = false;
    QTimer *m_timer = nullptr;
    Runner m_runner;
};
