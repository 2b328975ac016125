/*
 * Keeps one long-lived call agent running. A timer polls agent.json, judges whether the recorded
 * agent is healthy, stops stale ones with `claude stop`, and launches the mellowin-agent script
 * with a back-off. AgentProcesses holds the functions that start processes and Probes holds the
 * system checks, so both can be swapped; the real ones use DisclaimedProcess. A launch result
 * arrives on a waiter thread and is moved to the main thread before it changes state or problem.
 * The file also writes the agent menu's terminal scripts and stops the parked agent after a
 * settings change.
 */
#include "core/WarmAgent.h"

#include "core/AgentWatch.h"
#include "core/Ids.h"
#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/MellowinConfig.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"
#include "core/Property.h"
#include "core/SafeSave.h"
#include "core/Scripts.h"
#include "core/ShellPath.h"
#include "core/ShellQuote.h"
#include "core/SmallFile.h"
#include "core/Spawn.h"
#include "core/WikiHome.h"
#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <sys/stat.h>

namespace {

QString homeFile(const QString &name)
{
    return QDir(MellowinHome::root()).filePath(name);
}

// A missing, unreadable or non-object file reads as an empty object.
QJsonObject readObject(const QString &path)
{
    const auto bytes = SmallFile::read(path);
    if (!bytes)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    return doc.isObject() ? doc.object() : QJsonObject();
}

std::optional<double> number(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// A path that holds a file, a link or a folder; a link is removed, never followed.
void removeAnything(const QString &path)
{
    // lstat rather than stat: a link is never a folder here, so QFile::remove deletes the link and
    // not its target.
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void startAndForget(const Spawn::Command &command)
{
    // A non-zero error means the start failed; on success nothing waits on the child and nothing
    // is logged.
    if (const int error = DisclaimedProcess::startUnwatched(command.executable, command.arguments))
        qCWarning(lcCallAgent).noquote() << QStringLiteral("couldn't start %1: %2")
                                                .arg(QFileInfo(command.executable).fileName(),
                                                    Spawn::errorDescription(error));
}

} // namespace

// ---- AgentProcesses

AgentProcesses AgentProcesses::real()
{
    AgentProcesses processes;
    // Output is discarded. The handler passes the exit status on, and run()'s error code is
    // returned, 0 on success; after a failed run the handler never fires.
    processes.launch = [](const QString &script, std::function<void(int)> onExit) {
        auto process = DisclaimedProcess::create(Spawn::script(script));
        process->standardOutput = FileHandle::nullDevice();
        process->standardError = FileHandle::nullDevice();
        process->setTerminationHandler(
            [onExit = std::move(onExit)](DisclaimedProcess &ended) { onExit(ended.terminationStatus()); });
        return process->run();
    };
    // Since $0 is "claude", the caller's arguments become "$@" and reach claude unparsed by the
    // shell.
    processes.claude = [](const QStringList &arguments) {
        // The login shell finds `claude` on the user's PATH; the arguments stay plain arguments.
        Spawn::Command command { Spawn::commandShell(),
            { QStringLiteral("-lc"), QStringLiteral("exec claude \"$@\""), QStringLiteral("claude") } };
        command.arguments += arguments;
        startAndForget(command);
    };
    processes.terminal = [](const QString &script) {
        // The callback starts the program Terminal::open picks and reports true only when run()
        // returned 0.
        return Terminal::open(script, [](const Terminal::Launch &launch) {
            auto process = DisclaimedProcess::create(Spawn::Command { launch.program, launch.arguments });
            process->standardInput = FileHandle::nullDevice();
            process->standardOutput = FileHandle::nullDevice();
            process->standardError = FileHandle::nullDevice();
            // The terminal outlives anything that happens to this program's process group.
            process->grouping = DisclaimedProcess::Grouping::newSession;
            return process->run() == 0;
        });
    };
    return processes;
}

// ---- WarmAgent

WarmAgent::Probes WarmAgent::Probes::real()
{
    Probes probes;
    probes.linkUp = [] { return WikiHome::linkUp(); };
    // The running executable's modification time, in seconds with a nanosecond fraction. It is
    // none without an application object or when stat fails, and poll uses it to tell whether an
    // agent predates this build.
    probes.exeModified = []() -> std::optional<double> {
        if (!QCoreApplication::instance())
            return std::nullopt;
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), &st) != 0)
            return std::nullopt;
        return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    };
    probes.shellReady = [] { return ShellPath::isReady(); };
    probes.alive = [](std::int64_t pid) { return AgentWatch::processExists(pid); };
    probes.bin = [] { return Scripts::bin(); };
    return probes;
}

WarmAgent::WarmAgent(QObject *parent)
    : QObject(parent)
    , m_probes(Probes::real())
    , m_processes(AgentProcesses::real())
{ }

WarmAgent::~WarmAgent() = default;

QString WarmAgent::file()
{
    return homeFile(QStringLiteral("agent.json"));
}

bool WarmAgent::validId(const QString &id)
{
    return Ids::isArgument(id);
}

// Old files are retired before any poll. Deleting the previous timer keeps a second start() from
// doubling the polling; the first poll comes after firstPollMs, then every pollMs.
void WarmAgent::start(std::function<bool()> enabled, std::function<bool()> onCall)
{
    m_enabled = std::move(enabled);
    m_onCall = std::move(onCall);
    retireOldWarmAgent();
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setInterval(pollMs);
    connect(m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer->start();
    QTimer::singleShot(firstPollMs, this, [this] { poll(); });
}

void WarmAgent::retireOldWarmAgent()
{
    // The id is validated before it can become a `claude stop` argument.
    const QString old = homeFile(QStringLiteral("warm-agent.json"));
    const QJsonValue id = readObject(old).value(QLatin1String("id"));
    if (id.isString() && validId(id.toString())) {
        qCInfo(lcCallAgent).noquote()
            << QStringLiteral("stopping the previous build's warm agent %1").arg(id.toString());
        // `claude` may live in a folder only the PATH merge adds: stop the agent once the merge is done.
        QThreadPool::globalInstance()->start(
            [claude = m_processes.claude, stop = QStringList { QStringLiteral("stop"), id.toString() }] {
                ShellPath::ready();
                claude(stop);
            });
    }
    // The files go at once, without waiting for the background stop.
    removeAnything(old);
    removeAnything(homeFile(QStringLiteral("wake.json")));
    removeAnything(homeFile(QStringLiteral("claims")));
}

void WarmAgent::poll()
{
    poll(IsoTime::now());
}

void WarmAgent::poll(double now)
{
    if (const std::optional<QString> message = m_probes.linkUp())
        Log::plain(*message);

    const QJsonObject record = readObject(file());
    QString id = record.value(QLatin1String("id")).toString();
    if (!validId(id))
        id.clear(); // an id that cannot be passed on safely counts as no agent
    std::int64_t pid = 0;
    if (const auto value = number(record, "pid")) {
        // Only a whole number in 1…INT32_MAX counts. A pid of 12.5, 0 or -1 leaves 0, and liveness
        // then rests on the boot window.
        if (std::floor(*value) == *value && *value >= 1 && *value <= double(INT32_MAX))
            pid = std::int64_t(*value);
    }
    const double startedAt = number(record, "startedAt").value_or(0);
    const std::optional<double> listeningAt = number(record, "listeningAt");
    const std::optional<double> lastCallAt = number(record, "lastCallAt");
    const QJsonValue binValue = record.value(QLatin1String("bin"));
    const std::optional<QString> bin = binValue.isString() ? std::optional(binValue.toString()) : std::nullopt;

    const std::optional<double> exeModified = m_probes.exeModified();
    const bool busy = m_onCall() || QFileInfo::exists(homeFile(QStringLiteral("call.json")));
    // A record without a bin is taken as started by this copy.
    const bool sameBin = !bin || *bin == m_probes.bin();
    // While busy, a matching agent stays fresh so a call is never cut off. Otherwise it must have
    // started after the executable was modified: startedAt 100 against exeModified 150 is stale.
    const bool fresh = sameBin && (busy || !exeModified || startedAt >= *exeModified);
    // Age runs from listeningAt when present, else from startedAt, and the limit follows. With no
    // listeningAt, startedAt 1000 and now 1030 gives age 30, checked against bootLimit.
    const double age = now - listeningAt.value_or(startedAt);
    const double ageLimit = listeningAt ? listeningLimit : bootLimit;
    // Without a valid pid, the agent counts as alive only within bootLimit of its start.
    const bool alive = pid >= 1 ? m_probes.alive(pid) : now - startedAt < bootLimit;
    const bool callsOver = !busy && lastCallAt && now - *lastCallAt > callsOverAfter;
    const bool healthy = !id.isEmpty() && fresh && age < ageLimit && alive;

    State next = State::none;
    bool launchWanted = false;
    if (healthy && !callsOver) {
        next = listeningAt ? State::ready : State::booting;
    } else {
        if (!id.isEmpty()) {
            QString why;
            // The first failing check names the reason, so a wrong bin outranks staleness.
            if (!sameBin)
                why = QStringLiteral("another copy of Mellowin started it");
            else if (!fresh)
                why = QStringLiteral("it predates this build");
            else if (callsOver)
                why = QStringLiteral("its calls are over");
            else
                why = QStringLiteral("it stopped listening");
            stop(id, why);
        }
        // A launch is wanted even when no agent is recorded at all.
        launchWanted = true;
    }
    setState(next);

    // A launch also needs the feature enabled, the shell PATH ready and launchBackOff seconds
    // since the last attempt.
    if (launchWanted && m_enabled() && m_probes.shellReady() && now - m_lastLaunch > launchBackOff)
        launch(now);
}

void WarmAgent::callReported(const QString &env, const std::optional<QString> &call)
{
    callReported(env, call, IsoTime::now());
}

void WarmAgent::callReported(const QString &env, const std::optional<QString> &call, double now)
{
    // A finished call forgets its env and does not poll.
    if (!call) {
        m_calls.remove(env);
        return;
    }
    const auto known = m_calls.constFind(env);
    // A new or changed call clears the back-off, so the following poll may launch at once.
    if (known == m_calls.constEnd() || *known != *call) {
        m_calls.insert(env, *call);
        m_lastLaunch = IsoTime::distantPast;
    }
    poll(now);
}

void WarmAgent::stop(const QString &id, const QString &why)
{
    // Each id is stopped once, so polls that still see the same record do not repeat the stop.
    if (id == m_stopped)
        return;
    m_stopped = id;
    qCInfo(lcCallAgent).noquote() << QStringLiteral("stopping call agent %1: %2").arg(id, why);
    stopRecorded(id, m_processes);
}

void WarmAgent::stopRecorded(const QString &id)
{
    stopRecorded(id, AgentProcesses::real());
}

void WarmAgent::stopRecorded(const QString &id, const AgentProcesses &processes)
{
    // The record goes first, even for an invalid id, so the next poll finds no agent and wants a
    // launch.
    QFile::remove(file());
    if (validId(id))
        processes.claude({ QStringLiteral("stop"), id });
}

void WarmAgent::launch(double now)
{
    // Set before the checks, so a missing script or a failed start also waits out the back-off.
    m_lastLaunch = now;
    const QString script = QDir(m_probes.bin()).filePath(QStringLiteral("mellowin-agent"));
    const QFileInfo info(script);
    if (!info.isFile() || !info.isExecutable()) {
        setProblem(QStringLiteral("mellowin-agent not found"));
        qCCritical(lcCallAgent).noquote() << QStringLiteral("mellowin-agent not found at %1").arg(script);
        return;
    }
    // The QPointer lets the queued call notice that this WarmAgent was destroyed meanwhile.
    QPointer<WarmAgent> self(this);
    const int error = m_processes.launch(script, [self](int status) {
        // On the process's waiter thread: the result is handled on the main thread, if the agent still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, status] {
                if (self)
                    self->launchEnded(status);
            },
            Qt::QueuedConnection);
    });
    // A failed start never calls the handler, so the problem is set here and the state is left as
    // it was.
    if (error != 0) {
        const QString description = Spawn::errorDescription(error);
        setProblem(QStringLiteral("Couldn't start the call agent: ") + description);
        qCCritical(lcCallAgent).noquote() << QStringLiteral("mellowin-agent: %1").arg(description);
        return;
    }
    qCInfo(lcCallAgent) << "starting the call agent";
}

void WarmAgent::launchEnded(int status)
{
    // A non-zero exit names the launch log. Zero clears the problem and shows booting until a poll
    // sees listeningAt.
    if (status != 0) {
        setProblem(QStringLiteral("Couldn't start the call agent (see %1)")
                       .arg(MellowinHome::tilde(QStringLiteral("agent-launch.log"))));
        return;
    }
    setProblem(std::nullopt);
    setState(State::booting);
}

void WarmAgent::setState(State state)
{
    Property::set(this, m_state, state, &WarmAgent::stateChanged);
}

void WarmAgent::setProblem(const std::optional<QString> &problem)
{
    Property::set(this, m_problem, problem, &WarmAgent::problemChanged);
}

// ---- The agent menu's commands

std::optional<QByteArray> openAgentCommand(const AgentInfo &info, bool running, const QString &shell)
{
    // A running agent is attached by its id and a stopped one resumed by its session id; an id
    // that fails validId yields none.
    QString command;
    if (running) {
        if (!WarmAgent::validId(info.id))
            return std::nullopt;
        command = QStringLiteral("claude attach ") + ShellQuote::word(info.id);
    } else {
        if (!WarmAgent::validId(info.sessionId))
            return std::nullopt;
        command = QStringLiteral("claude --resume ") + ShellQuote::word(info.sessionId);
    }
    // The script is "#!<shell> -l", then "cd -- <quoted cwd>", then "exec claude attach <quoted
    // id>". The "--" keeps a cwd that starts with "-" from being read as an option.
    const QString text = QStringLiteral("#!") + shell + QStringLiteral(" -l\n") + QStringLiteral("cd -- ")
        + ShellQuote::word(info.cwd) + QLatin1Char('\n') + QStringLiteral("exec ") + command + QLatin1Char('\n');
    return text.toUtf8();
}

void openAgentInTerminal(const AgentWatch &watch)
{
    openAgentInTerminal(watch, MellowinHome::root(), AgentProcesses::real());
}

void openAgentInTerminal(const AgentWatch &watch, const QString &home, const AgentProcesses &processes)
{
    if (!watch.info())
        return;
    const std::optional<QByteArray> text = openAgentCommand(*watch.info(), watch.running(), Spawn::commandShell());
    if (!text) {
        qCWarning(lcCallAgent) << "the agent's id can't be passed to claude; not opening it";
        return;
    }
    const QString path = QDir(home).filePath(QStringLiteral("open-agent.command"));
    // The folder is made before the write so SafeSave has somewhere to put the file.
    PrivateFiles::makeFolder(home);
    // It names the agent's session: runnable by its user alone.
    if (const std::optional<QString> failure = SafeSave::write(path, *text, SafeSave::Access::ownerRun)) {
        qCWarning(lcCallAgent) << "couldn't write" << path << "to open the agent:" << *failure;
        return;
    }
    // terminal returns a message only when opening failed.
    if (const std::optional<QString> message = processes.terminal(path))
        qCWarning(lcCallAgent).noquote() << *message;
}

void stopAgent(const AgentWatch &watch)
{
    stopAgent(watch, AgentProcesses::real());
}

void stopAgent(const AgentWatch &watch, const AgentProcesses &processes)
{
    // Only a running agent with a known record is stopped.
    if (!watch.info() || !watch.running())
        return;
    if (WarmAgent::validId(watch.info()->id))
        processes.claude({ QStringLiteral("stop"), watch.info()->id });
}

// ---- Restart after a settings change

void WarmAgentRestart::install()
{
    // Registers restartParked as the handler for a settings change.
    setHandler([] { restartParked(); });
}

void WarmAgentRestart::restartParked()
{
    restartParked(AgentProcesses::real());
}

void WarmAgentRestart::restartParked(const AgentProcesses &processes)
{
    // The agent serving a call is never restarted for a settings change.
    if (QFileInfo::exists(homeFile(QStringLiteral("call.json"))))
        return;
    // Stopping deletes agent.json, so the next poll finds no agent and launches one under the new
    // settings.
    const QJsonValue id = readObject(WarmAgent::file()).value(QLatin1String("id"));
    if (!id.isString() || !WarmAgent::validId(id.toString()))
        return;
    WarmAgent::stopRecorded(id.toString(), processes);
}
