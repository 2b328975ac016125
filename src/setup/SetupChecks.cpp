/*
 * Runs the setup checks and fixes off the main thread and publishes the results as observed
 * properties. run hands a prober to the background pool, and landPass merges its rows back on the
 * main thread with waiting texts, stored fix errors and any model download failure. fix starts at
 * most one fix per id, and landFix records its error and asks for another pass. A pass requested
 * while one runs is deferred through m_runAgain, and every background result returns through
 * onMain, which drops it if the model is gone. The executor, prober and fix runner can each be
 * replaced.
 */
#include "setup/SetupChecks.h"

#include "core/ClaudeTrust.h"
#include "core/IsoTime.h"
#include "core/MellowinConfig.h"
#include "core/Property.h"
#include "core/Scripts.h"
#include "core/ShellPath.h"
#include "core/Spawn.h"
#include "setup/ClaudeStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSetup, "app.quarn.mellowin.setup")

namespace {

// Setup's own pool: the authorisation fix waits up to 180 s and a pass for many seconds, which must not
// starve the shared pool the PATH probe and the mute commands use. Never destroyed, so quitting does not
// wait for a fix still blocked on the host.
QThreadPool *setupPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("setup"));
        p->setMaxThreadCount(6);
        return p;
    }();
    return pool;
}

const QString waitingAuth = QStringLiteral("Waiting for you to click Allow in Quarn's alert…");
const QString waitingInstall = QStringLiteral("Installing, then waiting for you to click Allow in Quarn's alert…");

SetupChecks::ShellResult fromCaptured(const Spawn::Captured &captured)
{
    SetupChecks::ShellResult result;
    result.status = captured.status;
    // Unicode blanks too, beyond the ASCII ones the bytes were trimmed of.
    result.out = QString::fromUtf8(captured.out).trimmed();
    result.err = QString::fromUtf8(captured.err).trimmed();
    result.timedOut = captured.timedOut;
    return result;
}

} // namespace

// Hands `fn` to the main thread; it runs only while the model still exists.
template <typename F> static void onMain(QPointer<SetupChecks> self, F fn)
{
    // Queued to the application object, so fn runs in the main thread's event loop after the
    // current call returns.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, fn = std::move(fn)]() mutable {
            if (self)
                fn(self.data());
        },
        Qt::QueuedConnection);
}

SetupChecks::SetupChecks(QObject *parent)
    : QObject(parent)
{ }

QString SetupChecks::home()
{
    return QDir::homePath();
}

QStringList SetupChecks::skills()
{
    return { QStringLiteral("become-mellowin"), QStringLiteral("answer-ask"), QStringLiteral("wiki") };
}

QList<SetupRow> SetupChecks::skeleton()
{
    QList<SetupRow> rows;
    // These rows appear in this order, with only id and required set, until a pass replaces them.
    for (const auto &[id, required] : { std::pair { "cli", true }, std::pair { "voice", false },
             std::pair { "model", false }, std::pair { "claude", true }, std::pair { "project", false } }) {
        SetupRow row;
        row.id = QString::fromLatin1(id);
        row.required = required;
        rows.append(row);
    }
    return rows;
}

QString SetupChecks::claudeDocsUrl()
{
    return QStringLiteral("https://docs.anthropic.com/en/docs/claude-code/setup");
}

SetupChecks::ShellResult SetupChecks::shell(const QString &command, double timeout)
{
    ShellPath::ready();
    auto process = DisclaimedProcess::create();
    process->executable = Spawn::commandShell();
    // -lc runs the command through a login shell, so the PATH from the user's login profile
    // applies.
    process->arguments = QStringList { QStringLiteral("-lc"), command };
    // Its own group, so the time-out reaches every process the command started.
    process->grouping = DisclaimedProcess::Grouping::newSession;
    return fromCaptured(Spawn::runCaptured(process, timeout));
}

SetupChecks::ShellResult SetupChecks::execute(const QString &program, const QStringList &arguments, double timeout)
{
    ShellPath::ready();
    auto process = DisclaimedProcess::create();
    process->executable = program;
    process->arguments = arguments;
    process->grouping = DisclaimedProcess::Grouping::newSession;
    return fromCaptured(Spawn::runCaptured(process, timeout));
}

void SetupChecks::setExecutor(Executor executor)
{
    m_executor = std::move(executor);
}

void SetupChecks::setProber(Prober prober)
{
    m_prober = std::move(prober);
}

void SetupChecks::setFixRunner(FixRunner runner)
{
    m_fixRunner = std::move(runner);
}

void SetupChecks::background(std::function<void()> task)
{
    // An injected executor takes the task instead of the setup pool.
    if (m_executor)
        m_executor(std::move(task));
    else
        setupPool()->start(std::move(task));
}

// --- observed properties ---

void SetupChecks::setRows(const QList<SetupRow> &rows)
{
    Property::set(this, m_rows, rows, &SetupChecks::rowsChanged);
}

void SetupChecks::setRunning(bool running)
{
    Property::set(this, m_running, running, &SetupChecks::runningChanged);
}

void SetupChecks::setLastRun(double at)
{
    Property::set(this, m_lastRun, at, &SetupChecks::lastRunChanged);
}

void SetupChecks::setWaiting(const QString &id, const std::optional<QString> &text)
{
    if (text) {
        // Both checks are needed because value() returns an empty string for an absent id, so
        // setting empty text must still insert. The signal fires only on a real change.
        if (m_waiting.value(id) == *text && m_waiting.contains(id))
            return;
        m_waiting.insert(id, *text);
    } else if (!m_waiting.remove(id)) {
        return;
    }
    emit waitingChanged();
}

void SetupChecks::setModelDownload(const std::optional<ModelDownload> &download)
{
    Property::set(this, m_modelDownload, download, &SetupChecks::modelDownloadChanged);
}

void SetupChecks::setRowState(const QString &id, SetupRow::State state)
{
    QList<SetupRow> rows = m_rows;
    // An unknown id leaves the rows as they were.
    if (SetupRow *row = findRow(rows, id))
        row->state = state;
    setRows(rows);
}

int SetupChecks::missingRequired() const
{
    int count = 0;
    for (const SetupRow &row : m_rows) {
        // Warn rows and optional rows never count.
        if (row.required && row.state == SetupRow::State::missing)
            ++count;
    }
    return count;
}

// --- probe passes ---

void SetupChecks::run()
{
    // A call made during a pass is dropped; landFix sets m_runAgain instead, so another pass
    // follows.
    if (m_running)
        return;
    setRunning(true);
    // The first pass shows the skeleton rows at once rather than an empty list.
    if (m_rows.isEmpty())
        setRows(skeleton());
    const Prober prober = m_prober ? m_prober : Prober(&SetupChecks::check);
    background([self = QPointer(this), prober] {
        QList<SetupRow> rows = prober();
        // Simulation is applied in the background too, before the rows cross to the main thread.
        if (simulating())
            rows = simulate(rows);
        onMain(self, [rows](SetupChecks *checks) { checks->landPass(rows); });
    });
}

void SetupChecks::landPass(QList<SetupRow> rows)
{
    for (SetupRow &row : rows) {
        // Its fix is still under way.
        if (m_waiting.contains(row.id))
            row.state = SetupRow::State::checking;
    }
    // Stored errors last across passes. A row that turns ok drops its error, a checking row skips
    // it for now, and any other row shows it again.
    for (auto it = m_fixErrors.begin(); it != m_fixErrors.end();) {
        SetupRow *row = findRow(rows, it.key());
        if (row && row->state == SetupRow::State::ok) {
            it = m_fixErrors.erase(it);
            continue;
        }
        if (row && row->state != SetupRow::State::checking)
            row->error = it.value();
        ++it;
    }
    // A failed download explains the model row in its detail until that row is ok.
    if (m_modelDownload && m_modelDownload->failure) {
        SetupRow *row = findRow(rows, QStringLiteral("model"));
        if (row && row->state != SetupRow::State::ok)
            row->detail = *m_modelDownload->failure;
    }
    setRows(rows);
    setRunning(false);
    setLastRun(IsoTime::now());
    qCDebug(lcSetup, "pass landed: %d rows, %d required missing", int(m_rows.size()), missingRequired());
    // Each pass may start the model download, and a pass deferred during this one starts now.
    downloadModelIfNeeded();
    if (m_runAgain) {
        m_runAgain = false;
        run();
    }
}

// --- fixes ---

void SetupChecks::fix(const SetupRow &pressed, bool alt)
{
    // A copy: the caller may hand in one of our own rows, which the steps below replace.
    const SetupRow row = pressed;
    // Fixes of any other kind return here without effect.
    const SetupRow::Fix button = alt ? row.alt : row.fix;
    if (button.kind != SetupRow::Fix::Kind::run)
        return;
    const QString id = button.id;
    // Keyed by fix id, not row id, so two rows sharing a fix can't start it twice.
    if (m_fixing.contains(id))
        return;
    if (simulatedIDs().contains(row.id)) {
        simulateDone({ row.id });
        return;
    }
    // The model fix goes through startModelDownload rather than the fix runner.
    if (id == QLatin1String("model")) {
        startModelDownload();
        return;
    }
    m_fixing.insert(id);
    m_fixErrors.remove(row.id);
    // Only auth and installCLI wait on the user, so only they set a waiting text; landPass keeps
    // their rows checking while it stands.
    if (id == QLatin1String("auth"))
        setWaiting(row.id, waitingAuth);
    else if (id == QLatin1String("installCLI"))
        setWaiting(row.id, waitingInstall);
    setRowState(row.id, SetupRow::State::checking);
    const FixRunner runner = m_fixRunner ? m_fixRunner : FixRunner(&SetupChecks::runFix);
    background([self = QPointer(this), runner, rowId = row.id, id] {
        const std::optional<QString> error = runner(id);
        onMain(self, [rowId, id, error](SetupChecks *checks) { checks->landFix(rowId, id, error); });
    });
}

void SetupChecks::landFix(const QString &rowId, const QString &fixId, const std::optional<QString> &error)
{
    m_fixing.remove(fixId);
    setWaiting(rowId, std::nullopt);
    // An empty error counts as success.
    if (error && !error->isEmpty()) {
        m_fixErrors.insert(rowId, *error);
        QList<SetupRow> rows = m_rows;
        if (SetupRow *row = findRow(rows, rowId))
            row->error = *error;
        setRows(rows);
    }
    if (m_running)
        m_runAgain = true;
    else
        run();
    // Both of these fixes end with the user answering an alert in the host, so the setup window
    // asks to come back to the front.
    if (fixId == QLatin1String("auth") || fixId == QLatin1String("installCLI"))
        emit bringToFront();
}

void SetupChecks::setProject(const QString &folder)
{
    if (simulatedIDs().contains(QStringLiteral("project"))) {
        simulateProject(folder);
        return;
    }
    // The folder is stored in cleaned form; for example, "/a/b/../c/" becomes "/a/c".
    MellowinConfig::set(QStringLiteral("project"), QJsonValue(QDir::cleanPath(folder)));
    setRowState(QStringLiteral("project"), SetupRow::State::checking);
    background([self = QPointer(this)] {
        // Linking and restarting run off the main thread, then a pass confirms the project.
        Scripts::linkBin();
        WarmAgentRestart::restartParkedLater();
        onMain(self, [](SetupChecks *checks) { checks->run(); });
    });
}

void SetupChecks::watchClaude()
{
    // A light probe that runs only while the claude row is missing, no pass or probe is running,
    // and nothing is simulated.
    if (m_running || m_probing || simulating())
        return;
    const SetupRow *row = findRow(m_rows, QStringLiteral("claude"));
    if (!row || row->state != SetupRow::State::missing)
        return;
    m_probing = true;
    background([self = QPointer(this)] {
        // When claude isn't found, the PATH is refreshed once and searched again.
        if (!ShellPath::find(QStringLiteral("claude")))
            ShellPath::refresh(true);
        bool signedIn = false;
        if (const std::optional<QString> claude = ShellPath::find(QStringLiteral("claude")))
            signedIn
                = ClaudeStatus::signedIn(execute(*claude, { QStringLiteral("auth"), QStringLiteral("status") }, 15));
        onMain(self, [signedIn](SetupChecks *checks) {
            checks->m_probing = false;
            // A full pass follows only once the status says signed in; otherwise the row stays
            // missing until the next call.
            if (signedIn)
                checks->run();
        });
    });
}

void SetupChecks::runLater(int ms)
{
    // The timer is tied to this object, so it is dropped if the model is destroyed first.
    QTimer::singleShot(ms, this, [this] { run(); });
}

// --- the screenshot's canned rows ---

void SetupChecks::sample(const QString &state)
{
    SetupRow cli;
    cli.id = QStringLiteral("cli");
    cli.required = true;
    cli.help = QStringLiteral("Install, then click Allow in Quarn's alert.");
    SetupRow claude;
    claude.id = QStringLiteral("claude");
    claude.required = true;
    claude.state = SetupRow::State::ok;
    claude.detail = QStringLiteral("Version 2.1.4, signed in.");
    const SetupRow::Fix install = SetupRow::Fix::run(QStringLiteral("Install"), QStringLiteral("installCLI"));
    if (state == QLatin1String("done")) {
        cli.state = SetupRow::State::ok;
        cli.detail = QStringLiteral("Connected to Quarn.");
    } else if (state == QLatin1String("waiting")) {
        cli.state = SetupRow::State::checking;
        cli.fix = install;
        setWaiting(QStringLiteral("cli"), waitingAuth);
    } else {
        cli.state = SetupRow::State::missing;
        cli.fix = install;
        if (state == QLatin1String("todo")) {
            claude.state = SetupRow::State::missing;
            claude.detail.clear();
            claude.help = QStringLiteral("Install it, then sign in when it first runs.");
            claude.fix = SetupRow::Fix::run(QStringLiteral("npm install"), QStringLiteral("brewClaude"));
            claude.alt = SetupRow::Fix::open(QStringLiteral("Website"), claudeDocsUrl());
        }
    }
    QList<SetupRow> rows { cli, claude };
    if (state == QLatin1String("todo")) {
        // Push to talk without its speech model.
        SetupRow voice;
        voice.id = QStringLiteral("voice");
        voiceRow(voice, true, false);
        // Index 1 puts voice between cli and claude, as in the skeleton.
        rows.insert(1, voice);
    }
    setRows(rows);
    setLastRun(IsoTime::now());
}
