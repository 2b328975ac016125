// The simulated setup: MELLOWIN_SETUP_SIMULATE names steps whose rows are replaced by canned ones that the
// user ticks off, without anything changing in the host or on this machine.
#include "setup/SetupChecks.h"

#include "core/ClaudeTrust.h"
#include "core/MellowinConfig.h"

#include <QPointer>
#include <QTimer>

#include <mutex>

namespace {

struct Switches
{
    QString setting;
    bool on = false;
    QSet<QString> ids;
};

std::mutex simLock; // guards everything below
std::optional<Switches> switches;
std::optional<QString> settingOverride;
QSet<QString> simDone;
std::optional<QString> simProject;

const QStringList pretendable = { QStringLiteral("cli"), QStringLiteral("voice"), QStringLiteral("model"),
    QStringLiteral("claude"), QStringLiteral("project") };

Switches current()
{
    std::lock_guard lock(simLock);
    if (!switches) {
        const QString setting = settingOverride.value_or(qEnvironmentVariable("MELLOWIN_SETUP_SIMULATE"));
        switches = Switches { setting, SetupChecks::simulatingFor(setting), SetupChecks::simulatedIDsFor(setting) };
    }
    return *switches;
}

SetupRow pretended(const SetupRow &probed, const QSet<QString> &done, const std::optional<QString> &project)
{
    SetupRow row;
    row.id = probed.id;
    row.required = probed.required;
    const QString &id = row.id;
    if (done.contains(id)) {
        row.state = SetupRow::State::ok;
        row.detail = id == QLatin1String("project")
            ? MellowinConfig::tilde(project.value_or(MellowinConfig::home())) + QStringLiteral(" (simulated)")
            : QStringLiteral("Done (simulated)");
        return row;
    }
    if (id == QLatin1String("cli")) {
        row.state = SetupRow::State::missing;
        row.detail = QStringLiteral("Installed. Quarn still needs your permission.");
        row.help = QStringLiteral("Click Allow in Quarn's alert. It only asks once.");
        row.fix = SetupRow::Fix::run(QStringLiteral("Allow"), QStringLiteral("auth"));
    } else if (id == QLatin1String("voice")) {
        // As a machine without the speech model shows it.
        SetupChecks::voiceRow(row, true, false);
    } else if (id == QLatin1String("model")) {
        row.state = SetupRow::State::warn;
        row.detail = QStringLiteral("No local Whisper model yet; Quarn downloads one when Capture first runs.");
        row.help = QStringLiteral("In Quarn: click your avatar → Settings (Ctrl+,)")
            + QStringLiteral(" → Capture → Local Whisper Model → Choose… (Turbo is recommended).");
    } else if (id == QLatin1String("claude")) {
        row.state = SetupRow::State::missing;
        row.detail = QStringLiteral("No `claude` command on this computer.");
        row.help = QStringLiteral("Install it, then sign in when it first runs.");
        row.fix = SetupRow::Fix::run(QStringLiteral("npm install"), QStringLiteral("brewClaude"));
        row.alt = SetupRow::Fix::open(QStringLiteral("Website"), SetupChecks::claudeDocsUrl());
    } else if (id == QLatin1String("project")) {
        row.state = SetupRow::State::warn;
        if (!project) {
            row.detail = QStringLiteral("Using Mellowin's own folder until you choose one.");
            row.fix = SetupRow::Fix::chooseFolder(QStringLiteral("Choose…"));
        } else {
            row.detail = MellowinConfig::tilde(*project) + QStringLiteral(": Claude Code needs to trust this folder.");
            row.help = QStringLiteral("The agent reads and runs code here. Trust it only if it's yours.");
            row.fix = SetupRow::Fix::run(QStringLiteral("Trust"), QStringLiteral("trust"));
            row.alt = SetupRow::Fix::chooseFolder(QStringLiteral("Choose…"));
        }
    }
    return row;
}

} // namespace

bool SetupChecks::simulatingFor(const QString &setting)
{
    return !setting.isEmpty() && setting != QLatin1String("0");
}

QSet<QString> SetupChecks::simulatedIDsFor(const QString &setting)
{
    if (!simulatingFor(setting))
        return {};
    if (setting == QLatin1String("1"))
        return QSet<QString>(pretendable.begin(), pretendable.end());
    QSet<QString> ids;
    for (const QString &piece : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Spaces and tabs only; other white space is part of the name (and makes it no step).
        qsizetype start = 0, end = piece.size();
        while (start < end && (piece[start] == QLatin1Char(' ') || piece[start] == QLatin1Char('\t')))
            ++start;
        while (end > start && (piece[end - 1] == QLatin1Char(' ') || piece[end - 1] == QLatin1Char('\t')))
            --end;
        const QString id = piece.mid(start, end - start);
        if (pretendable.contains(id))
            ids.insert(id);
    }
    return ids;
}

QString SetupChecks::simulateSetting()
{
    return current().setting;
}

bool SetupChecks::simulating()
{
    return current().on;
}

QSet<QString> SetupChecks::simulatedIDs()
{
    return current().ids;
}

void SetupChecks::setSimulationForTesting(const std::optional<QString> &setting)
{
    std::lock_guard lock(simLock);
    settingOverride = setting;
    switches.reset();
    simDone.clear();
    simProject.reset();
}

QList<SetupRow> SetupChecks::simulate(const QList<SetupRow> &rows)
{
    const QSet<QString> ids = simulatedIDs();
    QSet<QString> done;
    std::optional<QString> project;
    {
        std::lock_guard lock(simLock);
        done = simDone;
        project = simProject;
    }
    QList<SetupRow> result;
    for (const SetupRow &row : rows)
        result.append(ids.contains(row.id) ? pretended(row, done, project) : row);
    return result;
}

void SetupChecks::simulateDone(const QStringList &ids)
{
    {
        std::lock_guard lock(simLock);
        for (const QString &id : ids)
            simDone.insert(id);
    }
    runLater(400);
}

void SetupChecks::simulateProject(const QString &folder)
{
    {
        std::lock_guard lock(simLock);
        simProject = folder;
    }
    if (ClaudeTrust::trusted(folder) == true)
        simulateDone({ QStringLiteral("project") });
    else
        runLater(400);
}
