/*
 * Reads the agent's JSON files and follows them by polling. start() runs pollStatus and pollAgent
 * at once and then on a timer every pollMs; each compares the file's stamp from stat with the one
 * last seen and rereads only when it differs. "status.json" becomes a BootState through
 * BootState::next, and "agent.json" an AgentInfo. A new AgentInfo resets the transcript reader and
 * clears the last line; after that, each poll checks the pid with signal 0 and tails the
 * transcript for its newest usable line. Every setter hands its value and change signal to
 * Property::set.
 */
#include "core/AgentWatch.h"

#include "core/IsoTime.h"
#include "core/JsonFields.h"
#include "core/Property.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<QJsonObject> jsonObject(QByteArrayView bytes)
{
    // Any syntax error, and a top level that is an array or scalar, both give nullopt, so callers
    // check one optional.
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Text inserted for the agent (a command tag or a skill's text), not the user speaking.
bool insertedText(const QString &trimmed)
{
    // Callers pass trimmed text, so leading whitespace cannot hide a tag.
    return trimmed.startsWith(QLatin1Char('<')) || trimmed.startsWith(QLatin1String("Base directory for this skill"));
}

} // namespace

// ---- BootState

const std::array<std::pair<QString, QString>, 5> &BootState::steps()
{
    static const std::array<std::pair<QString, QString>, 5> table { {
        { QStringLiteral("starting"), QStringLiteral("Starting the agent") },
        { QStringLiteral("finding_call"), QStringLiteral("Finding your call") },
        { QStringLiteral("loading_wiki"), QStringLiteral("Reading your wiki") },
        { QStringLiteral("connecting"), QStringLiteral("Joining the call") },
        { QStringLiteral("catching_up"), QStringLiteral("Catching up on the call so far") },
    } };
    return table;
}

bool BootState::isStep(const QString &phase)
{
    for (const auto &step : steps()) {
        if (step.first == phase)
            return true;
    }
    return false;
}

std::optional<BootState::Parsed> BootState::parse(const QByteArray &bytes)
{
    const auto object = jsonObject(bytes);
    if (!object)
        return std::nullopt;
    const QJsonValue phase = object->value(QLatin1String("phase"));
    const QJsonValue at = object->value(QLatin1String("at"));
    if (!phase.isString() || !at.isDouble())
        return std::nullopt;
    return Parsed { phase.toString(), JsonFields::stringAt(*object, QLatin1String("detail")), at.toDouble() };
}

BootState BootState::next(
    const std::optional<BootState> &current, const QString &phase, const QString &detail, double at)
{
    // A sequence keeps its start through the steps and through repeats of the phase after them.
    // Example: current "connecting" started at 100, then "ready" at 130 keeps 100 because
    // "connecting" is a step. Another "ready" at 140 keeps 100 because the phase is the same. Then
    // "error" at 150 starts a new sequence at 150. "starting" always restarts it.
    const bool newSequence
        = phase == QLatin1String("starting") || !current || (!isStep(current->phase) && current->phase != phase);
    return BootState { phase, detail, at, newSequence ? at : current->startedAt };
}

// ---- AgentInfo

std::optional<AgentInfo> AgentInfo::parse(const QByteArray &bytes)
{
    const auto object = jsonObject(bytes);
    if (!object)
        return std::nullopt;
    const QJsonValue id = object->value(QLatin1String("id"));
    if (!id.isString())
        return std::nullopt;

    AgentInfo info;
    info.id = id.toString();
    // With no usable session key the session id falls back to the agent id.
    info.sessionId = info.id;
    // When "session_id" is present, even as a non-string, "sessionId" is not consulted.
    if (object->contains(QLatin1String("session_id"))) {
        const QJsonValue session = object->value(QLatin1String("session_id"));
        if (session.isString())
            info.sessionId = session.toString();
    } else {
        const QJsonValue session = object->value(QLatin1String("sessionId"));
        if (session.isString())
            info.sessionId = session.toString();
    }
    const QJsonValue pid = object->value(QLatin1String("pid"));
    if (pid.isDouble()) {
        const double value = pid.toDouble();
        // Only a whole number within the 32-bit range is taken: 12.5 or 1e10 leaves pid unset.
        if (std::floor(value) == value && value >= double(INT32_MIN) && value <= double(INT32_MAX))
            info.pid = std::int32_t(value);
    }
    const QJsonValue cwd = object->value(QLatin1String("cwd"));
    if (cwd.isString())
        info.cwd = cwd.toString();
    const QJsonValue transcript = object->value(QLatin1String("transcript"));
    if (transcript.isString())
        info.transcript = transcript.toString();
    return info;
}

// ---- AgentLine

bool AgentLine::posts(const QJsonObject &item)
{
    // Matches the path "bin/mellowin", optionally followed by a quote, then whitespace. It is
    // static, so it is compiled once.
    static const QRegularExpression command(
        QStringLiteral("bin/mellowin['\"]?\\s"), QRegularExpression::UseUnicodePropertiesOption);
    if (item.value(QLatin1String("name")) != QJsonValue(QStringLiteral("Bash")))
        return false;
    const QJsonValue input = item.value(QLatin1String("input"));
    if (!input.isObject())
        return false;
    const QJsonValue line = input.toObject().value(QLatin1String("command"));
    return line.isString() && command.match(line.toString()).hasMatch();
}

std::optional<AgentLine> AgentLine::parse(QByteArrayView line, double now)
{
    if (line.isEmpty())
        return std::nullopt;
    const auto object = jsonObject(line);
    if (!object)
        return std::nullopt;
    const QJsonValue type = object->value(QLatin1String("type"));
    const bool user = type == QJsonValue(QStringLiteral("user"));
    // Other record types give nullopt, so last() keeps looking further back.
    if (!user && type != QJsonValue(QStringLiteral("assistant")))
        return std::nullopt;
    const QJsonValue message = object->value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;

    // A missing or unparsable timestamp falls back to the caller's now.
    double at = now;
    const QJsonValue timestamp = object->value(QLatin1String("timestamp"));
    if (timestamp.isString()) {
        if (const auto parsed = IsoTime::parse(timestamp.toString()))
            at = *parsed;
    }

    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    std::optional<Kind> kind;
    if (content.isString()) {
        const QString text = content.toString().trimmed();
        // Plain string content counts only for a user message, and only when it is not inserted
        // text.
        if (user && !text.isEmpty() && !insertedText(text))
            kind = Kind::user;
    } else if (content.isArray()) {
        const QJsonArray items = content.toArray();
        // One non-object element rejects the whole line before any item is weighed.
        for (const QJsonValue &value : items) {
            if (!value.isObject())
                return std::nullopt;
        }
        // The last qualifying item decides the kind. Assistant text followed by a tool_use gives
        // tool; the reverse order gives text. Empty text and items without a string type leave the
        // kind as it was.
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const QJsonValue itemType = item.value(QLatin1String("type"));
            if (!itemType.isString())
                continue;
            if (itemType.toString() == QLatin1String("text")) {
                const QString text = item.value(QLatin1String("text")).toString().trimmed();
                if (text.isEmpty())
                    continue;
                // Assistant text counts whatever it starts with; user text must not be inserted
                // text.
                if (!user)
                    kind = Kind::text;
                else if (!insertedText(text))
                    kind = Kind::user;
            } else if (itemType.toString() == QLatin1String("tool_use")) {
                // A tool call that posts a note counts as text, in either kind of message.
                kind = posts(item) ? Kind::text : Kind::tool;
            }
        }
    }
    if (!kind)
        return std::nullopt;
    return AgentLine { *kind, at };
}

std::optional<AgentLine> AgentLine::last(QByteArrayView bytes, double now)
{
    qsizetype end = bytes.size();
    for (;;) {
        // Scans from the end. For "a\nb": the first pass finds newline 1 and tries "b"; the next
        // has end 1, newline -1 and tries "a", then gives up.
        const qsizetype newline = bytes.first(end).lastIndexOf('\n');
        if (auto line = parse(bytes.sliced(newline + 1, end - newline - 1), now))
            return line;
        if (newline < 0)
            return std::nullopt;
        end = newline;
    }
}

// ---- AgentWatch

AgentWatch::AgentWatch(const QString &home, QObject *parent)
    : QObject(parent)
    , m_statusPath(QDir(home).filePath(QStringLiteral("status.json")))
    , m_agentPath(QDir(home).filePath(QStringLiteral("agent.json")))
{ }

AgentWatch::~AgentWatch() = default;

void AgentWatch::start()
{
    // A second start() polls again but keeps the single timer.
    pollStatus();
    pollAgent();
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(pollMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        pollStatus();
        pollAgent();
    });
    m_timer->start();
}

void AgentWatch::pollStatus()
{
    const auto stamp = modified(m_statusPath);
    // The whole stamp is compared, so a same-second rewrite or a replacement with an equal mtime
    // is still seen.
    if (stamp == m_statusModified)
        return;
    // The stamp is recorded before reading, so a failed read or parse is not retried until the
    // file changes again.
    m_statusModified = stamp;
    const auto bytes = SmallFile::read(m_statusPath);
    if (!bytes)
        return;
    const auto parsed = BootState::parse(*bytes);
    if (!parsed)
        return;
    setBoot(BootState::next(m_boot, parsed->phase, parsed->detail, parsed->at));
}

void AgentWatch::pollAgent()
{
    pollAgent(IsoTime::now());
}

void AgentWatch::pollAgent(double now)
{
    const auto stamp = modified(m_agentPath);
    if (stamp != m_agentModified) {
        m_agentModified = stamp;
        if (const auto bytes = SmallFile::read(m_agentPath)) {
            const auto parsed = AgentInfo::parse(*bytes);
            // Rewriting identical contents leaves the transcript position and the last line alone.
            if (parsed && parsed != m_info) {
                m_info = parsed;
                // A new identity starts the transcript over from scratch, within firstReadLimit.
                m_transcript.reset();
                emit infoChanged();
                setLastLine(std::nullopt);
            }
        }
    }
    // Old info stays when "agent.json" vanishes or stops parsing, so the pid and transcript are
    // still followed.
    if (!m_info)
        return;
    setRunning(m_info->pid && *m_info->pid >= 1 && processExists(*m_info->pid));
    tail(m_info->transcript, now);
}

void AgentWatch::stage(const std::optional<QString> &phase, const QString &detail, double now)
{
    if (!phase)
        setBoot(std::nullopt);
    else
        setBoot(BootState::next(m_boot, *phase, detail, now));
}

void AgentWatch::stage(const std::optional<QString> &phase, const QString &detail)
{
    stage(phase, detail, IsoTime::now());
}

void AgentWatch::setBoot(const std::optional<BootState> &boot)
{
    Property::set(this, m_boot, boot, &AgentWatch::bootChanged);
}

void AgentWatch::setLastLine(const std::optional<AgentLine> &line)
{
    Property::set(this, m_lastLine, line, &AgentWatch::lastLineChanged);
}

void AgentWatch::setRunning(bool running)
{
    Property::set(this, m_running, running, &AgentWatch::runningChanged);
}

std::optional<FileStamp> AgentWatch::modified(const QString &path)
{
    struct stat st
    {
    };
    // An empty path costs no system call. stat follows symlinks, so the stamp describes the
    // target.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp { std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec), std::int64_t(st.st_size),
        std::uint64_t(st.st_ino), std::uint64_t(st.st_dev) };
}

bool AgentWatch::processExists(std::int64_t pid)
{
    // kill with 0 or a negative pid addresses process groups rather than one process, so those
    // pids are refused.
    if (pid < 1 || pid > INT32_MAX)
        return false;
    return ::kill(pid_t(pid), 0) == 0;
}

void AgentWatch::tail(const QString &path, double now)
{
    const std::optional<AppendedFile::Read> read = m_transcript.read(path);
    if (!read)
        return;
    // After a truncation or replacement, the old last line is void even if no new line parses.
    if (read->restarted)
        setLastLine(std::nullopt);
    if (read->lines.isEmpty())
        return;
    // Joined again so last() picks the newest parsable line of this read; if none parses, the
    // previous last line stays.
    if (const auto line = AgentLine::last(read->lines.join('\n'), now))
        setLastLine(line);
}
