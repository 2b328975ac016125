#pragma once

#include "core/IsoTime.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class AgentWatch;
struct AgentInfo;
class QTimer;

// The children the warm agent starts. Tests put fakes in their place.
struct AgentProcesses
{
    // Starts the launch script through the login shell; `onExit` gets its exit status on any thread.
    // 0, or the POSIX error code when it could not start.
    std::function<int(const QString &script, std::function<void(int status)> onExit)> launch;
    // Starts Claude Code with these arguments through the login shell, not awaited.
    std::function<void(const QStringList &arguments)> claude;
    // Opens an executable script in a terminal; none on success, else a message.
    std::function<std::optional<QString>(const QString &script)> terminal;

    static AgentProcesses real();
};

// Keeps one call agent started ahead of the user's calls, supervising it through "agent.json".
// Main thread only, except stopRecorded().
class WarmAgent : public QObject
{
    Q_OBJECT

public:
    enum class State { none, booting, ready };

    // What one supervision step looks at besides "agent.json"; tests replace them.
    struct Probes
    {
        std::function<std::optional<QString>()> linkUp; // WikiHome::linkUp
        std::function<std::optional<double>()> exeModified; // the running executable's modification date
        std::function<bool()> shellReady; // ShellPath::isReady
        std::function<bool(std::int64_t pid)> alive; // signal 0
        std::function<QString()> bin; // Scripts::bin
        static Probes real();
    };

    static constexpr int pollMs = 5000;
    static constexpr int firstPollMs = 3000;
    static constexpr double launchBackOff = 90;
    static constexpr double listeningLimit = 300;
    static constexpr double bootLimit = 180;
    static constexpr double callsOverAfter = 1200;

    explicit WarmAgent(QObject *parent = nullptr);
    ~WarmAgent() override;

    State state() const { return m_state; }
    const std::optional<QString> &problem() const { return m_problem; }
    QString stopped() const { return m_stopped; }

    double lastLaunch() const { return m_lastLaunch; }

    // Retires an older build's agent, then polls every 5 s, first after 3 s.
    void start(std::function<bool()> enabled, std::function<bool()> onCall);
    // One supervision step.
    void poll(double now);
    void poll();

    // The host reported a call (or, with none, that the variant's call ended). The launch back-off is lifted
    // only for a call that is new for its variant, so repeated reports of one call cannot make a failing
    // launch script run at every report; every report of a call polls.
    void callReported(const QString &env, const std::optional<QString> &call, double now);
    void callReported(const QString &env, const std::optional<QString> &call);

    void setProbesForTesting(Probes probes) { m_probes = std::move(probes); }
    void setProcessesForTesting(AgentProcesses processes) { m_processes = std::move(processes); }

    // "agent.json" in the home folder.
    static QString file();
    // Deletes "agent.json" and asks Claude Code to stop that agent. Any thread.
    static void stopRecorded(const QString &id);
    static void stopRecorded(const QString &id, const AgentProcesses &processes);
    // An agent or session id that may become an argument: [A-Za-z0-9._-]+, not starting with "-".
    static bool validId(const QString &id);

signals:
    void stateChanged();
    void problemChanged();

private:
    void retireOldWarmAgent();
    void stop(const QString &id, const QString &why);
    void launch(double now);
    void launchEnded(int status);
    void setState(State state);
    void setProblem(const std::optional<QString> &problem);

    State m_state = State::none;
    std::optional<QString> m_problem;
    QTimer *m_timer = nullptr;
    double m_lastLaunch = IsoTime::distantPast;
    std::function<bool()> m_enabled = [] { return true; };
    std::function<bool()> m_onCall = [] { return false; };
    QString m_stopped;
    QMap<QString, QString> m_calls; // env → the call last reported for it
    Probes m_probes;
    AgentProcesses m_processes;
};

// The text of "open-agent.command": resumes or attaches to the agent in its folder. None when the id the
// command needs is not a valid id.
std::optional<QByteArray> openAgentCommand(const AgentInfo &info, bool running, const QString &shell);

// The strip's agent menu: open the agent's session in a terminal, or stop the running agent.
void openAgentInTerminal(const AgentWatch &watch);
void openAgentInTerminal(const AgentWatch &watch, const QString &home, const AgentProcesses &processes);
void stopAgent(const AgentWatch &watch);
void stopAgent(const AgentWatch &watch, const AgentProcesses &processes);

namespace WarmAgentRestart {
// Makes the configuration store's restart request run restartParked(); called once at start.
void install();
// Stops the parked agent after an agent setting changed, unless a call is on. Off the main thread.
void restartParked();
void restartParked(const AgentProcesses &processes);
}
