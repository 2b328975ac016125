/*
 * Builds and drives one test run of the program. The constructor makes the temporary folders, runs
 * `init` and puts the host's model in place. start() launches the program with an environment from
 * environment(), and runTool() runs the simulator or a script to completion. The readers take
 * everything back from disk: stderr.log for the debug lines and invocations.ndjson for each
 * simulator run. stop() (also run by the destructor) ends the program, then the host, then the
 * agents, and waits for every process the run left behind.
 */
#include "LiveRun.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Fractional seconds, the same unit as time() and logTimes(), so their values can be subtracted
// directly.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A process that has ended or waits only to be reaped.
bool gone(qint64 pid)
{
    // No stat file means the process has ended and been reaped. The state letter follows the last
    // ')' and one space, because the command name inside the parentheses may itself hold ')' or
    // spaces: "42 (a b) Z ..." gives "Z", a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren < 0 || line.mid(paren + 2, 1) == "Z";
}

// A process started for this run: it carries the run's simulator folder (a pid of a process that ended may
// since have been given to another one).
bool ofRun(qint64 pid, const QString &simDir)
{
    // The environment block is NUL-separated and matched entry by entry. An unreadable block
    // (process gone, or not ours) gives false, so such a pid is never killed.
    QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!env.open(QIODevice::ReadOnly))
        return false;
    return env.readAll().split('\0').contains("QUARN_SIM_DIR=" + QFile::encodeName(simDir));
}

// Any piece that is not a JSON object is dropped without notice. This covers the empty piece after
// the final newline and a last line still half written. A missing file gives an empty list.
QList<QJsonObject> jsonLines(const QString &path)
{
    QList<QJsonObject> result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            result.append(doc.object());
    }
    return result;
}

} // namespace

LiveRun::LiveRun(const QStringList &initFlags)
    : m_dir(QDir::tempPath() + QStringLiteral("/mellowin-e2e-XXXXXX"))
{
    // An invalid folder leaves m_ready false, which also makes stop() do nothing.
    if (!m_dir.isValid())
        return;
    QDir().mkpath(mellowinHome());
    QDir().mkpath(simDir());
    QDir().mkpath(m_dir.path() + QStringLiteral("/xdg"));
    // Owner-only access (0700), as the XDG Base Directory spec asks of a runtime directory.
    QFile::setPermissions(
        m_dir.path() + QStringLiteral("/xdg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_ready
        = sim(QStringList { QStringLiteral("init"), QStringLiteral("--home"), mellowinHome() } + initFlags).code == 0;
    // As after a finished setup, the host's transcription model is there: the start-up checks download none.
    const QString models = home() + QStringLiteral("/.local/share/Quarn/Transcription Models");
    QDir().mkpath(models);
    QFile model(models + QStringLiteral("/ggml-parakeet.bin"));
    // ready() is true only when `init` exited with 0 and the model file got at least one byte.
    m_ready = m_ready && model.open(QIODevice::WriteOnly) && model.write("simulated model\n") > 0;
}

LiveRun::~LiveRun()
{
    stop();
}

QString LiveRun::program()
{
    return TestPaths::buildDir() + QStringLiteral("/bin/mellowin");
}

QString LiveRun::bin()
{
    return TestPaths::buildDir() + QStringLiteral("/share/mellowin/bin");
}

QProcessEnvironment LiveRun::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These names are cleared from the caller's own environment so they cannot steer the program.
    // Tests that need QUARN_SIM_AGENT_NOTES or QUARN_SIM_AS set them again through setEnv() or
    // runTool's `as`.
    for (const char *name :
        { "MELLOWIN_HOST", "MELLOWIN_WIKI", "MELLOWIN_SETUP_SIMULATE", "DEBUG_CLI_BINARY", "DISPLAY", "WAYLAND_DISPLAY",
            "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUARN_SIM_AGENT_NOTES", "QUARN_SIM_AS", "TERMINAL" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("MELLOWIN_HOME"), mellowinHome());
    env.insert(QStringLiteral("QUARN_SIM_DIR"), simDir());
    env.insert(QStringLiteral("QUARN_SIM_PACE_MS"), QString::number(paceMs));
    // QUARN_SIM_DIR here is the entry ofRun() looks for before it kills anything.
    env.insert(QStringLiteral("QUARN_SIM_OWNER"), QString::number(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/xdg"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.quarn.mellowin.*.debug=true"));
    // The timestamp at the head of each line is exactly 23 characters, which logTimes() reads with
    // line.left(23). TZ=UTC below matches its setTimeSpec(Qt::UTC).
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
        QStringLiteral("%{time yyyy-MM-dd HH:mm:ss.zzz} %{category}: %{message}"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // Inserted last, so a value given with setEnv() (such as PATH) replaces any value set above.
    for (auto it = m_extraEnv.cbegin(); it != m_extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// Standard input is the null device, so a tool that reads input gets end-of-file instead of
// blocking. If the tool fails to start within 5 s, runs past 10 s (it is then killed) or crashes,
// code stays -1; the first two also return no output.
LiveRun::Result LiveRun::runTool(const QString &path, const QStringList &args, const QString &as)
{
    QProcess p;
    QProcessEnvironment env = environment();
    if (!as.isEmpty())
        env.insert(QStringLiteral("QUARN_SIM_AS"), as);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(path, args);
    Result r;
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

LiveRun::Result LiveRun::sim(const QStringList &args)
{
    return runTool(TestPaths::simBinary(), args);
}

LiveRun::Result LiveRun::tool(const QString &name, const QStringList &args)
{
    return runTool(bin() + QLatin1Char('/') + name, args);
}

bool LiveRun::start(const QStringList &args)
{
    // A run may be started again after stop(); the next stop() ends it too.
    m_stopped = false;
    m_process.setProcessEnvironment(environment());
    m_process.setWorkingDirectory(home());
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(m_dir.path() + QStringLiteral("/stdout.log"));
    m_process.setStandardErrorFile(m_dir.path() + QStringLiteral("/stderr.log"));
    // Taken just before the launch, so a delay measured from it, such as the 2.9 s check, is never
    // shorter than the one the program saw.
    m_startedAt = nowSeconds();
    m_process.start(program(), args);
    return m_process.waitForStarted(5000);
}

bool LiveRun::running()
{
    // Lets QProcess take in a finished child before its state is read.
    QCoreApplication::processEvents();
    return m_process.state() == QProcess::Running;
}

bool LiveRun::exitedWithin(int ms)
{
    // False both on timeout and on death by a signal.
    return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::NormalExit;
}

void LiveRun::stop()
{
    // Never started folders, or already torn down: nothing to do.
    if (m_stopped || !m_ready)
        return;
    m_stopped = true;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(TestTools::roomyMs)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // Take the host down (its streams end), stop the fake agents, and wait for every simulator process this run
    // started, so that nothing outlives the test or writes into its folders while they are removed.
    sim({ QStringLiteral("host"), QStringLiteral("down") });
    // A script the program started just before it stopped may log itself, or an agent register itself, a
    // moment later: repeat until a round finds nothing new.
    qsizetype seen = -1;
    // At most five rounds. The pids come from each logged simulator run and each registered agent
    // file, and each agent is stopped the way the agent side would stop it. file.chopped(5) drops
    // ".json" to give the agent id.
    for (int round = 0; round < 5; ++round) {
        QList<qint64> pids;
        const QList<QJsonObject> runs = invocations();
        for (const QJsonObject &run : runs)
            pids.append(run.value(QStringLiteral("pid")).toInteger());
        const QDir agents(simDir() + QStringLiteral("/agents"));
        const QStringList registered = agents.entryList({ QStringLiteral("*.json") }, QDir::Files);
        for (const QString &file : registered) {
            QFile f(agents.filePath(file));
            if (f.open(QIODevice::ReadOnly))
                pids.append(QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pid")).toInteger());
            runTool(TestPaths::simBinary(), { QStringLiteral("stop"), file.chopped(5) }, QStringLiteral("claude"));
        }
        const auto allGone = [&] {
            for (qint64 pid : std::as_const(pids)) {
                // pid 0 (a record without a pid) and pid 1 are skipped.
                if (pid > 1 && !gone(pid))
                    return false;
            }
            return true;
        };
        if (!waitFor(allGone, TestTools::roomyMs)) {
            // Stuck: killed, so that the run ends in a bounded time and nothing outlives it.
            for (qint64 pid : std::as_const(pids)) {
                // Only processes still alive that carry this run's simulator folder are killed, so
                // a reused pid of another process is left alone.
                if (pid > 1 && !gone(pid) && ofRun(pid, simDir()))
                    ::kill(pid_t(pid), SIGKILL);
            }
            waitFor(allGone, 2000);
        }
        // seen starts at -1, so at least two rounds run. A round ends the loop only when no agent
        // is registered and no new invocation appeared since the previous round.
        if (registered.isEmpty() && runs.size() == seen)
            break;
        seen = invocations().size();
        QThread::msleep(150);
    }
}

QString LiveRun::log() const
{
    QFile f(m_dir.path() + QStringLiteral("/stderr.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QList<double> LiveRun::logTimes(const QString &needle) const
{
    QList<double> times;
    for (const QString &line : log().split(QLatin1Char('\n'))) {
        if (!line.contains(needle))
            continue;
        // A line holding the needle but with no parsable timestamp, such as a continuation of a
        // multi-line message, yields 0.0 and is still counted by logCount().
        QDateTime at = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        at.setTimeSpec(Qt::UTC);
        times.append(at.isValid() ? double(at.toMSecsSinceEpoch()) / 1000.0 : 0.0);
    }
    return times;
}

QList<QJsonObject> LiveRun::invocations(const QString &tool) const
{
    QList<QJsonObject> result;
    // Read afresh from the file on each call, so the order is the order the simulator appended.
    for (const QJsonObject &run : jsonLines(simDir() + QStringLiteral("/invocations.ndjson"))) {
        if (tool.isEmpty() || run.value(QStringLiteral("tool")).toString() == tool)
            result.append(run);
    }
    return result;
}

QList<QJsonObject> LiveRun::invocations(const QString &tool, const QStringList &prefix) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &run : invocations(tool)) {
        // An empty prefix matches every run, and arguments shorter than the prefix never match.
        if (argv(run).mid(0, prefix.size()) == prefix)
            result.append(run);
    }
    return result;
}

QStringList LiveRun::argv(const QJsonObject &invocation)
{
    QStringList list;
    for (const QJsonValue &v : invocation.value(QStringLiteral("argv")).toArray())
        list.append(v.toString());
    return list;
}

double LiveRun::time(const QJsonObject &invocation)
{
    const QDateTime at = QDateTime::fromString(invocation.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    // A missing or unparsable time gives 0.0.
    return at.isValid() ? double(at.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

QString LiveRun::notebookPath(const QString &call) const
{
    return mellowinHome() + QStringLiteral("/calls/") + call + QStringLiteral("/notebook.jsonl");
}

QList<QJsonObject> LiveRun::notebook(const QString &call) const
{
    return jsonLines(notebookPath(call));
}

QList<QJsonObject> LiveRun::records(const QString &call, const QString &type, const QString &note) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &r : notebook(call)) {
        // An empty `note` matches records about any note.
        if (r.value(QStringLiteral("type")).toString() == type
            && (note.isEmpty() || r.value(QStringLiteral("note")).toString() == note))
            result.append(r);
    }
    return result;
}

std::optional<QJsonObject> LiveRun::homeObject(const QString &relative) const
{
    QFile f(mellowinHome() + QLatin1Char('/') + relative);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file that is missing, half written or not a JSON object gives nullopt, so polling callers
    // simply try again.
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool LiveRun::liveCallIs(const QString &call) const
{
    const auto live = homeObject(QStringLiteral("call.json"));
    return live && live->value(QStringLiteral("call")).toString() == call;
}

bool LiveRun::statusIs(const QString &phase, const QString &call) const
{
    const auto status = homeObject(QStringLiteral("status.json"));
    return status && status->value(QStringLiteral("phase")).toString() == phase
        && (call.isEmpty() || status->value(QStringLiteral("call")).toString() == call);
}

bool LiveRun::homeHas(const QString &relative) const
{
    return QFileInfo::exists(mellowinHome() + QLatin1Char('/') + relative);
}

bool LiveRun::append(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Parent folders and the file are created as needed, with O_APPEND placing the bytes at the
    // current end. Because each call is one write, a test decides exactly where a line is split,
    // as BadInputTest does with a half-written note. A short write returns false.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    return n == bytes.size();
}

bool LiveRun::waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The check comes before the deadline, so a condition already true returns at once even
        // with ms 0. With a predicate that is never true, this is a plain sleep of about `ms`,
        // which keeps QProcess state fresh through processEvents().
        if (done())
            return true;
        if (timer.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}
