// The probe: what this machine has of everything the call agent needs, as checklist rows.
#include "setup/SetupChecks.h"

#include "core/ClaudeTrust.h"
#include "core/Log.h"
#include "core/MellowinConfig.h"
#include "core/PrivateFiles.h"
#include "core/QuarnCLI.h"
#include "core/QuarnHost.h"
#include "core/Scripts.h"
#include "core/ShellPath.h"
#include "core/Spawn.h"
#include "core/WikiHome.h"
#include "platform/SoundServer.h"
#include "setup/ClaudeInstall.h"
#include "setup/ClaudeStatus.h"
#include "setup/HostProcess.h"
#include "setup/WikiSections.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

using State = SetupRow::State;
using Fix = SetupRow::Fix;

namespace {

// Help text shared by both rows that send the user to the CLI Server setting.
const QString integrationsHelp = QStringLiteral("Turn it back on in Quarn: Settings → Integrations → CLI Server.");

Fix openIntegrations()
{
    return Fix::open(QStringLiteral("Open Integrations"), QStringLiteral("quarn://preferences/integrations"));
}

// Overwrites all five shown fields, so nothing from the skeleton row survives; both fixes default
// to none.
void set(SetupRow &row, State state, const QString &detail, const QString &help, const Fix &fix = Fix::none(),
    const Fix &alt = Fix::none())
{
    row.state = state;
    row.detail = detail;
    row.help = help;
    row.fix = fix;
    row.alt = alt;
}

// The CLI's state query, run without a shell; cliRow counts it as working only when the reply is a
// JSON object.
SetupChecks::ShellResult hostState(const QString &cli, double timeout)
{
    return SetupChecks::execute(
        cli, { QStringLiteral("state"), QStringLiteral("--format"), QStringLiteral("json") }, timeout);
}

void recordAnswer(const QString &answer)
{
    // Writes only when the stored answer changes, so a pass with the same result writes nothing.
    if (QuarnCLI::answer() != answer)
        QuarnCLI::record(answer);
}

// A refusal read from the reply of a host that has quit meanwhile is the quitting, not the user's answer.
bool refusedByHost(const SetupChecks::ShellResult &result, const QuarnHost &host)
{
    return QuarnCLI::refused(result.out, result.err) && HostProcess::running(host.processName);
}

// Tries the live host first (permission asked, socket present, state query). When the host isn't
// running, or quits during the query, `named` and the stored answer decide instead. Without either
// path, it offers the install.
void cliRow(SetupRow &row, const QuarnHost &host, bool hostRunning)
{
    const std::optional<QString> named = QuarnHost::cliPath(host.cliName);
    const std::optional<QString> cli = host.cliPath();
    if (cli && hostRunning) {
        if (!QuarnCLI::asked()) {
            set(row, State::missing, QStringLiteral("Installed. Quarn still needs your permission."),
                QStringLiteral("Click Allow in Quarn's alert. It only asks once."),
                Fix::run(QStringLiteral("Allow"), QStringLiteral("auth")));
            return;
        }
        // A missing socket file is read as the CLI Server being switched off.
        if (!QFileInfo::exists(host.socket)) {
            set(row, State::missing, QStringLiteral("Quarn's CLI Server is off. Was Deny clicked?"), integrationsHelp,
                openIntegrations());
            return;
        }
        // On this 5 s query, a time-out is taken to mean the host's authorization alert is still
        // open (checked below).
        const SetupChecks::ShellResult result = hostState(*cli, 5);
        // Both exit 0 and a JSON object on standard output are needed; exit 0 with plain text
        // falls through to the checks below.
        if (result.status == 0 && QJsonDocument::fromJson(result.out.toUtf8()).isObject()) {
            set(row, State::ok, QStringLiteral("Connected to Quarn."), QString());
            recordAnswer(QStringLiteral("allowed"));
            return;
        }
        if (result.timedOut) {
            set(row, State::missing,
                QStringLiteral("Quarn is waiting for you to answer its “Authorize Quarn CLI” alert."),
                QStringLiteral("Click Allow in Quarn's alert."));
            return;
        }
        // A failure that isn't a refusal shows the first 120 characters of standard error, or a
        // generic text when that is empty.
        if (!QuarnCLI::refused(result.out, result.err)) {
            set(row, State::missing,
                result.err.isEmpty() ? QStringLiteral("The CLI could not reach Quarn.") : result.err.left(120),
                QStringLiteral("Check that Quarn is signed in and its CLI Server is on."));
            return;
        }
        // A refusal is recorded as denied only while the host is still running; otherwise control
        // falls through to the branches below.
        if (HostProcess::running(host.processName)) {
            recordAnswer(QStringLiteral("denied"));
            set(row, State::missing, QStringLiteral("Quarn refused the CLI. Was Deny clicked?"), integrationsHelp,
                openIntegrations());
            return;
        }
        // The host quit while it was asked: as when it is not running.
    }
    if (named) {
        // With the host away, only a stored "allowed" counts as ok; anything else asks the user to
        // open the host.
        if (QuarnCLI::answer() == QLatin1String("allowed"))
            set(row, State::ok,
                QStringLiteral("Installed and allowed. ") + host.processName
                    + QStringLiteral(" isn't running right now."),
                QString());
        else
            set(row, State::missing,
                QStringLiteral("Installed. Open ") + host.processName + QStringLiteral(" to give it permission."),
                QString(), Fix::open(QStringLiteral("Open ") + host.processName, host.scheme + QStringLiteral("://")));
        return;
    }
    set(row, State::missing, QStringLiteral("No `") + host.cliName + QStringLiteral("` command on this computer."),
        QStringLiteral("Install, then click Allow in Quarn's alert."),
        Fix::run(QStringLiteral("Install"), QStringLiteral("installCLI")));
}

// Any readable .bin file in the model folder makes the row ok. The Download fix is offered only
// when the CLI row is ok, since the download runs through the CLI.
void modelRow(SetupRow &row, const QuarnHost &host, bool cliOk)
{
    const QStringList models = SetupChecks::modelFiles(SetupChecks::modelFolder(host));
    if (!models.isEmpty()) {
        // The first file in name order: "ggml-base.bin" shows as "base". remove() drops every
        // occurrence of each piece, not just the prefix and suffix.
        QString name = models.first();
        name.remove(QStringLiteral("ggml-"));
        name.remove(QStringLiteral(".bin"));
        set(row, State::ok, name, QString());
    } else if (cliOk) {
        set(row, State::warn,
            QStringLiteral("No transcript model yet. Mellowin downloads ") + QStringLiteral("Parakeet")
                + QStringLiteral(" once the CLI is on."),
            QString(), Fix::run(QStringLiteral("Download"), QStringLiteral("model")));
    } else {
        set(row, State::warn,
            QStringLiteral("No local transcript model yet. Mellowin downloads one once the CLI is on."),
            QStringLiteral("Or ") + QStringLiteral("In Quarn: click your avatar → Settings (Ctrl+,)")
                + QStringLiteral(" → Capture → Transcription model → Choose…."));
    }
}

void claudeRow(SetupRow &row)
{
    std::optional<QString> claude = ShellPath::find(QStringLiteral("claude"));
    if (!claude) {
        // On a miss the PATH lookup is refreshed and tried once more, so a claude installed since
        // the last pass is found.
        ShellPath::refresh(true);
        claude = ShellPath::find(QStringLiteral("claude"));
    }
    if (claude) {
        const QString out = SetupChecks::execute(*claude, { QStringLiteral("--version") }, 15).out;
        // The version is the first space-separated word of the --version output, or empty when
        // nothing was printed.
        const QString version = out.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
        const bool signedIn = ClaudeStatus::signedIn(
            SetupChecks::execute(*claude, { QStringLiteral("auth"), QStringLiteral("status") }, 15));
        if (signedIn)
            set(row, State::ok, QStringLiteral("Version ") + version + QStringLiteral(", signed in."), QString());
        else
            set(row, State::missing,
                QStringLiteral("Claude Code ") + version + QStringLiteral(" is installed but not signed in."),
                QStringLiteral("Run `claude auth login` in a terminal."),
                Fix::copy(QStringLiteral("Copy"), QStringLiteral("claude auth login")));
        return;
    }
    const QString detail = QStringLiteral("No `claude` command on this computer.");
    // With npm on the PATH, the run fix installs and the secondary button copies the npm command;
    // otherwise the only fix opens the docs.
    if (ShellPath::find(QStringLiteral("npm")))
        set(row, State::missing, detail, QStringLiteral("Install it, then sign in when it first runs."),
            Fix::run(QStringLiteral("npm install"), QStringLiteral("brewClaude")),
            Fix::copy(QStringLiteral("Copy"), ClaudeInstall::npmCommand()));
    else
        set(row, State::missing, detail, QStringLiteral("Install it, then run `claude` in a terminal to sign in."),
            Fix::open(QStringLiteral("Install"), SetupChecks::claudeDocsUrl()));
}

// Only logs an incomplete bundle; it adds no row and changes none.
void bundleCheck()
{
    QStringList missing;
    for (const QString &skill : SetupChecks::skills()) {
        // Each required skill must have a SKILL.md in its own folder under the plugin's skills
        // folder.
        if (!QFileInfo::exists(Scripts::plugin() + QStringLiteral("/skills/") + skill + QStringLiteral("/SKILL.md")))
            missing << skill;
    }
    QString message;
    // Missing skills are reported ahead of a missing agent script; at most one message is logged.
    if (!missing.isEmpty())
        message = QStringLiteral("plugin is missing ") + missing.join(QStringLiteral(", "));
    else if (!Scripts::exists(QStringLiteral("mellowin-agent")))
        message = QStringLiteral("no Resources/bin");
    if (!message.isEmpty())
        Log::plain(QStringLiteral("Mellowin: incomplete bundle (rebuild with `make preview-bundle`): ") + message);
}

void projectRow(SetupRow &row)
{
    const QString folder = MellowinConfig::project();
    const QString shown = MellowinConfig::tilde(folder);
    const std::optional<bool> trusted = ClaudeTrust::trusted(folder);
    const Fix choose = Fix::chooseFolder(QStringLiteral("Choose…"));
    // Branches in order: not chosen, then the home folder, then known to be untrusted. An unknown
    // trust (no value) falls through to ok, like a trusted folder.
    if (!MellowinConfig::projectIsChosen()) {
        set(row, State::warn, QStringLiteral("Using Mellowin's own folder until you choose one."), QString(), choose);
    } else if (QDir::cleanPath(folder) == QDir::cleanPath(SetupChecks::home())) {
        set(row, State::missing,
            QStringLiteral("Claude Code can't trust your home folder, so the agent can't start there."),
            QStringLiteral("Choose the folder your code lives in, like ~/Code."), choose);
    } else if (trusted == false) {
        set(row, State::warn, shown + QStringLiteral(": Claude Code needs to trust this folder."),
            QStringLiteral("The agent reads and runs code here. Trust it only if it's yours."),
            Fix::run(QStringLiteral("Trust"), QStringLiteral("trust")), choose);
    } else {
        set(row, State::ok, shown, QString(), Fix::none(), choose);
    }
}

// Runs the wiki's init script when AGENTS.md is absent. When the file then exists it fills the
// profile and adds no row; otherwise it appends a missing "wiki" row.
void wikiStep(QList<SetupRow> &rows, bool hostRunning)
{
    const QString root = WikiHome::root();
    const QString agents = root + QStringLiteral("/AGENTS.md");
    QString message;
    if (!QFileInfo::exists(agents)) {
        Scripts::linkBin();
        // Through the login shell for the user's PATH; the wiki's path stays an argument.
        const Spawn::Command command = Spawn::script(Scripts::bin() + QStringLiteral("/init-wiki.sh"), { root });
        SetupChecks::ShellResult result;
        // The script makes its folders and files open to everyone; the wiki is as private as the rest.
        if (const auto failure = PrivateFiles::narrowWhatIsMade(
                root, [&] { result = SetupChecks::execute(command.executable, command.arguments, 30); }))
            Log::plain(QStringLiteral("couldn't make the new wiki private: ") + *failure);
        if (result.status != 0) {
            // Prefers standard error and falls back to standard output; the same text becomes the
            // wiki row's help.
            message = result.err.isEmpty() ? result.out : result.err;
            Log::plain(QStringLiteral("Mellowin: init-wiki.sh failed: ") + message);
        }
    }
    // Checked again, so a script that made AGENTS.md still counts when it exited non-zero.
    if (QFileInfo::exists(agents)) {
        Profile::fill(hostRunning);
        return;
    }
    SetupRow wiki;
    wiki.id = QStringLiteral("wiki");
    set(wiki, State::missing,
        QStringLiteral("Mellowin couldn't create its wiki in ") + MellowinConfig::tilde(root) + QLatin1Char('.'),
        message);
    rows.append(wiki);
}

} // namespace

// Ok only with both a microphone and the model. The copy fix appears only when the model is
// missing, since installing the package adds the model; a missing microphone has no fix.
void SetupChecks::voiceRow(SetupRow &row, bool input, bool model)
{
    if (input && model) {
        set(row, State::ok, QStringLiteral("Microphone and speech model ready."), QString());
        return;
    }
    const QString package = SpeechModel::package();
    const QString install = QStringLiteral("install the ") + package + QStringLiteral(" package");
    const QString choose = QStringLiteral("plug in a microphone or choose one as the default input in your "
                                          "desktop's sound settings");
    QString detail;
    QString help;
    if (!model && !input) {
        detail = QStringLiteral("No speech model and no microphone.");
        help = QStringLiteral("Push to talk needs both: ") + install + QStringLiteral(", and ") + choose
            + QLatin1Char('.');
    } else if (!model) {
        detail = QStringLiteral("The speech model isn't installed.");
        help = QStringLiteral("Push to talk needs the on-device speech model: ") + install + QLatin1Char('.');
    } else {
        detail = QStringLiteral("No microphone is the default input.");
        help = QStringLiteral("Push to talk finds no microphone: ") + choose + QLatin1Char('.');
    }
    set(row, State::warn, detail, help,
        model ? Fix::none() : Fix::copy(QStringLiteral("Copy Command"), QStringLiteral("sudo apt install ") + package));
}

QString SetupChecks::modelFolder(const QuarnHost &host)
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is absolute; empty or relative falls back to
    // ~/.local/share, giving for example ~/.local/share/<supportFolder>/Transcription Models.
    const QString base = dataHome.startsWith(QLatin1Char('/')) ? dataHome : home() + QStringLiteral("/.local/share");
    return base + QLatin1Char('/') + host.supportFolder + QStringLiteral("/Transcription Models");
}

QStringList SetupChecks::modelFiles(const QString &folder)
{
    // Only readable regular files, sorted by name, so modelRow's first entry is the alphabetically
    // first file.
    return QDir(folder).entryList({ QStringLiteral("*.bin") }, QDir::Files | QDir::Readable, QDir::Name);
}

QList<SetupRow> SetupChecks::check()
{
    const QuarnHost &host = QuarnHost::current();
    // Rows are filled in place through findRow, so the skeleton must contain rows with each id
    // used below.
    QList<SetupRow> rows = skeleton();
    const bool hostRunning = HostProcess::running(host.processName);
    cliRow(*findRow(rows, QStringLiteral("cli")), host, hostRunning);
    // Reads the state cliRow has just set, so cliRow must run first.
    modelRow(*findRow(rows, QStringLiteral("model")), host, findRow(rows, QStringLiteral("cli"))->state == State::ok);
    const VoiceInput::Readiness voice = VoiceInput::check();
    voiceRow(*findRow(rows, QStringLiteral("voice")), voice.input, voice.model);
    claudeRow(*findRow(rows, QStringLiteral("claude")));
    bundleCheck();
    projectRow(*findRow(rows, QStringLiteral("project")));
    // Runs last and may append a row after the skeleton's.
    wikiStep(rows, hostRunning);
    return rows;
}

std::optional<QString> SetupChecks::runFix(const QString &id)
{
    // Links the bin folder before every fix id; an unknown id does nothing else and returns none.
    Scripts::linkBin();
    if (id == QLatin1String("installCLI")) {
        if (const std::optional<QString> error = QuarnCLI::install())
            return error;
        // After a successful install, it goes straight into the auth step so the host asks the
        // user right away.
        return runFix(QStringLiteral("auth"));
    }
    if (id == QLatin1String("auth")) {
        const std::optional<QString> cli = QuarnHost::current().cliPath();
        // Without a CLI path, nothing is recorded and no error is returned; the next pass shows
        // the row's state.
        if (!cli)
            return std::nullopt;
        // The host asks the user to allow the tool while the command waits.
        const ShellResult result = hostState(*cli, 180);
        if (result.status == 0)
            QuarnCLI::record(QStringLiteral("allowed"));
        else if (!result.timedOut && refusedByHost(result, QuarnHost::current()))
            QuarnCLI::record(QStringLiteral("denied"));
        return std::nullopt;
    }
    if (id == QLatin1String("trust"))
        ClaudeTrust::trust(MellowinConfig::project());
    else if (id == QLatin1String("brewClaude"))
        return ClaudeInstall::inTerminal();
    return std::nullopt;
}
