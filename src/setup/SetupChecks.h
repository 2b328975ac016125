#pragma once

#include "setup/SetupRow.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The setup checklist: the rows the setup window shows, probe passes run off the main thread, the
// one-click fixes, the agent's folder, the watch for a newly installed Claude Code, the transcription
// model download and the simulated setup. Every property is read and written on the main thread; the
// blocking work runs on setup's own thread pool and its results are applied on the main thread.
struct QuarnHost;

class SetupChecks : public QObject
{
    Q_OBJECT
public:
    // What one command gave back.
    struct ShellResult
    {
        // Exit code, or the signal number when a signal ended the child; -1 after the time-out; 127 when
        // the child could not be started.
        std::int32_t status = 0;
        QString out; // standard output, UTF-8 (invalid bytes replaced), trimmed
        QString err; // standard error, the same way; after a failed start, the start error's description
        bool timedOut = false;
    };

    // The state of the transcription-model download.
    struct ModelDownload
    {
        QString name = QStringLiteral("Parakeet");
        double progress = 0; // 0 to 1
        bool running = true;
        std::optional<QString> failure;

        bool operator==(const ModelDownload &) const = default;
    };

    // Where background work runs; tests give a synchronous one.
    using Executor = std::function<void(std::function<void()>)>;
    // The probe of one pass (check() unless replaced).
    using Prober = std::function<QList<SetupRow>()>;
    // The work of one fix id (runFix() unless replaced); an error text or none.
    using FixRunner = std::function<std::optional<QString>(const QString &id)>;

    explicit SetupChecks(QObject *parent = nullptr);
    ~SetupChecks() override;

    // --- observed state ---
    const QList<SetupRow> &rows() const { return m_rows; }
    bool running() const { return m_running; }
    // When the last pass's rows landed (seconds since 1970).
    std::optional<double> lastRun() const { return m_lastRun; }
    // Row id → the text shown while that row waits for the user (or for the download).
    const QMap<QString, QString> &waiting() const { return m_waiting; }
    const std::optional<ModelDownload> &modelDownload() const { return m_modelDownload; }

    // --- unobserved state ---
    const QSet<QString> &fixing() const { return m_fixing; }
    bool modelDownloadUnsupported() const { return m_modelDownloadUnsupported; }
    bool probing() const { return m_probing; }

    // Required rows in state missing.
    int missingRequired() const;

    // Starts a probe pass unless one is under way.
    void run();
    // Carries out the row's primary button (or its secondary one with `alt`) when it is a run button.
    void fix(const SetupRow &row, bool alt);
    // Records the folder the agent starts in.
    void setProject(const QString &folder);
    // One look for Claude Code while its row is missing (the setup window's 3 s watch).
    void watchClaude();
    // Canned rows for the screenshot mode ("done", "waiting", "todo", anything else); runs no probe.
    void sample(const QString &state);

    // Starts the download when it is due after a pass.
    void downloadModelIfNeeded();
    // Starts the download unless one is running.
    void startModelDownload();

    // Ticks pretended rows off; a pass follows 0.4 s later.
    void simulateDone(const QStringList &ids);
    // The folder chosen while "project" is pretended.
    void simulateProject(const QString &folder);

    // --- statics ---
    // The user's home folder.
    static QString home();
    // The skills the agent plugin must carry.
    static QStringList skills();
    // The rows before the first pass, all checking.
    static QList<SetupRow> skeleton();
    // The probe: blocking, never on the main thread.
    static QList<SetupRow> check();
    // The voice row for what this machine has: a default microphone (`input`) and the speech model's files.
    static void voiceRow(SetupRow &row, bool input, bool model);
    // The host's transcription-model folder, and the model files in it.
    static QString modelFolder(const QuarnHost &host);
    static QStringList modelFiles(const QString &folder);
    // The work of one fix id: blocking; an error text or none.
    static std::optional<QString> runFix(const QString &id);

    // Runs a command line through the login command shell ("-lc") after the PATH merge. At the time-out the
    // whole command gets SIGTERM and, 0.1 s later, SIGKILL. Values from outside the program must be quoted
    // by the caller (ShellQuote::word); prefer execute().
    static ShellResult shell(const QString &command, double timeout);
    // Runs a program (a full path) with an argument vector, no shell, the same way.
    static ShellResult execute(const QString &program, const QStringList &arguments, double timeout);

    // The simulation: MELLOWIN_SETUP_SIMULATE, read once.
    static QString simulateSetting();
    static bool simulating();
    static QSet<QString> simulatedIDs();
    // The rule behind simulating() and simulatedIDs() for a given setting.
    static bool simulatingFor(const QString &setting);
    static QSet<QString> simulatedIDsFor(const QString &setting);
    // The rows of a pass with every pretended row replaced.
    static QList<SetupRow> simulate(const QList<SetupRow> &rows);
    // Replaces the setting (none reads the environment again) and forgets ticked-off steps.
    static void setSimulationForTesting(const std::optional<QString> &setting);

    // Claude Code's setup documentation, behind the "Website" and "Install" buttons.
    static QString claudeDocsUrl();

    void setExecutor(Executor executor);
    void setProber(Prober prober);
    void setFixRunner(FixRunner runner);

signals:
    void rowsChanged();
    void runningChanged();
    void lastRunChanged();
    void waitingChanged();
    void modelDownloadChanged();
    // After the fixes that make the host show its alert: the setup window brings itself to the front.
    void bringToFront();

private:
    struct DownloadJob;

    void setRows(const QList<SetupRow> &rows);
    void setRunning(bool running);
    void setLastRun(double at);
    void setWaiting(const QString &id, const std::optional<QString> &text);
    void setModelDownload(const std::optional<ModelDownload> &download);
    void setRowState(const QString &id, SetupRow::State state);
    void landPass(QList<SetupRow> rows);
    void landFix(const QString &rowId, const QString &fixId, const std::optional<QString> &error);
    void applyProgress(const std::optional<double> &progress, const std::optional<QString> &name);
    void endDownload(int status, bool sawProgress, const QString &detail);
    void runLater(int ms);
    void background(std::function<void()> task);

    QList<SetupRow> m_rows;
    bool m_running = false;
    std::optional<double> m_lastRun;
    QSet<QString> m_fixing;
    QMap<QString, QString> m_waiting;
    std::optional<ModelDownload> m_modelDownload;
    bool m_modelDownloadUnsupported = false;
    bool m_probing = false;
    // A fix ended while a pass ran: one more pass when it lands.
    bool m_runAgain = false;
    // A fix's error stays on its row until that row's next fix.
    QMap<QString, QString> m_fixErrors;
    std::shared_ptr<DownloadJob> m_download;

    Executor m_executor;
    Prober m_prober;
    FixRunner m_fixRunner;
};
