#pragma once

#include "core/AppendedFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

class QTimer;

// The agent's boot phase as "status.json" reports it.
struct BootState
{
    QString phase;
    QString detail;
    double at = 0;
    double startedAt = 0;

    bool operator==(const BootState &) const = default;

    // The boot phases in the order the agent goes through them, with the label the strip shows.
    static const std::array<std::pair<QString, QString>, 5> &steps();
    static bool isStep(const QString &phase);

    struct Parsed
    {
        QString phase;
        QString detail;
        double at = 0;
    };
    static std::optional<Parsed> parse(const QByteArray &bytes);

    // The state that follows `current` when phase `phase` is reported at `at`: one boot sequence keeps its
    // start through the steps and on into the phase after them.
    static BootState next(
        const std::optional<BootState> &current, const QString &phase, const QString &detail, double at);
};

// The agent's identity from "agent.json".
struct AgentInfo
{
    QString id;
    QString sessionId;
    std::optional<std::int32_t> pid;
    QString cwd;
    QString transcript;

    bool operator==(const AgentInfo &) const = default;

    static std::optional<AgentInfo> parse(const QByteArray &bytes);
};

// The agent's latest activity in its session transcript.
struct AgentLine
{
    enum class Kind { user, text, tool };

    Kind kind = Kind::user;
    double at = 0;

    bool operator==(const AgentLine &) const = default;

    static std::optional<AgentLine> parse(QByteArrayView line, double now);
    // The newest line of `bytes` that parses, looking from the end.
    static std::optional<AgentLine> last(QByteArrayView bytes, double now);
    // A Bash tool call that runs the resource command `mellowin` (the agent posting a note).
    static bool posts(const QJsonObject &item);
};

// What identifies one version of a file: a rewrite within the same second, or a replacement, is still seen.
struct FileStamp
{
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    bool operator==(const FileStamp &) const = default;
};

// Follows the agent through "status.json", "agent.json" and its session transcript. Main thread only.
class AgentWatch : public QObject
{
    Q_OBJECT

public:
    // Largest first read of a transcript seen for the first time.
    static constexpr std::int64_t firstReadLimit = 524288;
    // An unfinished line longer than this is dropped up to its newline.
    static constexpr qsizetype partialLimit = 4 * 1024 * 1024;
    static constexpr int pollMs = 500;

    explicit AgentWatch(const QString &home, QObject *parent = nullptr);
    ~AgentWatch() override;

    const std::optional<BootState> &boot() const { return m_boot; }
    const std::optional<AgentInfo> &info() const { return m_info; }
    bool running() const { return m_running; }
    const std::optional<AgentLine> &lastLine() const { return m_lastLine; }

    std::uint64_t offset() const { return m_transcript.offset(); }
    const QByteArray &partial() const { return m_transcript.pendingBytes(); }

    // Polls once, then every half second for the rest of the run.
    void start();
    void pollStatus();
    void pollAgent(double now);
    void pollAgent();

    // As if "status.json" had just reported the phase; no phase clears the state.
    void stage(const std::optional<QString> &phase, const QString &detail, double now);
    void stage(const std::optional<QString> &phase, const QString &detail);
    void setBoot(const std::optional<BootState> &boot);

    static std::optional<FileStamp> modified(const QString &path);
    // Whether a process with this id exists (signal 0; any failure counts as no).
    static bool processExists(std::int64_t pid);

signals:
    void bootChanged();
    void infoChanged();
    void runningChanged();
    void lastLineChanged();

private:
    void tail(const QString &path, double now);
    void setLastLine(const std::optional<AgentLine> &line);
    void setRunning(bool running);

    std::optional<BootState> m_boot;
    std::optional<AgentInfo> m_info;
    bool m_running = false;
    std::optional<AgentLine> m_lastLine;
    QString m_statusPath;
    QString m_agentPath;
    std::optional<FileStamp> m_statusModified;
    std::optional<FileStamp> m_agentModified;
    AppendedFile m_transcript { AppendedFile::Options { partialLimit, firstReadLimit } };
    QTimer *m_timer = nullptr;
};
