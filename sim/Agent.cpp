// `claude`, `mellowin-agent` and the fake call agent it starts.
#include "Sim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace Sim {

namespace {

// Each agent's registry file lives here under the simulator's state folder, and `claude stop`
// finds it by agent id.
QString agentsDir()
{
    return statePath(QStringLiteral("agents"));
}

// The folder of the stand-in scripts, as the caller named it (links are not resolved: the program compares
// it with its own script folder).
QString binDir()
{
    // A slash means argv0 was given as a path, so its folder is used as typed and only cleaned. A
    // bare command name falls back to the folder of the running executable.
    if (argv0.contains(QLatin1Char('/')))
        return QDir::cleanPath(QFileInfo(argv0).absolutePath());
    return QFileInfo(selfExe).absolutePath();
}

// Words made only of letters, digits and _./:=+- stay unquoted. Anything else is wrapped in single
// quotes, with each inner quote written as '\'' (close, escaped quote, reopen). For example, it's
// becomes 'it'\''s', and an empty string fails the + match and becomes ''.
QString shellQuote(const QString &s)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+-]+$"));
    if (plain.match(s).hasMatch())
        return s;
    QString q = s;
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The SIGTERM handler writes this and pause() polls it; volatile sig_atomic_t is the type a
// handler may write and the main loop re-read.
volatile std::sig_atomic_t stopAgent = 0;
void onTerm(int)
{
    stopAgent = 1;
}

class FakeAgent
{
public:
    // The agent id takes 64 random bits written in hex, the transcript file is named after a fresh
    // session id, and the pace comes from QUARN_SIM_PACE_MS.
    FakeAgent()
        : m_home(mellowinHome())
        , m_bin(binDir())
        , m_id(QStringLiteral("agent_") + QString::number(QRandomGenerator::global()->generate64(), 16))
        , m_session(newUuid())
        , m_transcript(statePath(QStringLiteral("sessions/")) + m_session + QStringLiteral(".jsonl"))
        , m_startedAt(nowSeconds())
        , m_pace(paceMs())
    {
        // A missing or non-object config reads as an empty object, so the working folder falls
        // back to workspace under the home folder.
        const QJsonObject config = readObject(m_home + QStringLiteral("/config.json")).value_or(QJsonObject());
        m_cwd = config.value(QStringLiteral("project")).toString();
        if (m_cwd.isEmpty())
            m_cwd = m_home + QStringLiteral("/workspace");
        // MELLOWIN_HOST sets the environment recorded in agent.json; an unset or empty value means
        // prod.
        m_env = QString::fromLocal8Bit(qgetenv("MELLOWIN_HOST"));
        if (m_env.isEmpty())
            m_env = QStringLiteral("prod");
    }

    int run()
    {
        // The handler is installed before anything is written, so a SIGTERM from `claude stop` is
        // caught from the start and becomes an orderly finish() that removes the registry file.
        std::signal(SIGTERM, onTerm);
        QDir().mkpath(agentsDir());
        // The registry file marks the agent as running: pause() returns false once the file is
        // gone, and finish() deletes it.
        writeAtomic(registry(),
            compact(QJsonObject {
                { QStringLiteral("pid"), qint64(::getpid()) }, { QStringLiteral("session_id"), m_session } }));
        writeAgent();
        // The first transcript entry is the user command that starts the role. Its content is a
        // plain string, while assistant entries carry arrays of typed parts.
        say(QStringLiteral("user"), QJsonValue(QStringLiteral("<command-message>become-mellowin</command-message>")));
        phase(QStringLiteral("starting"));
        text(QStringLiteral("Starting up as the call agent."));
        // The start-up phases run in this order, one pace apart, and only finding_call and
        // loading_wiki also log a tool use. A stop during any of them goes straight to finish().
        for (const char *name : { "finding_call", "loading_wiki", "connecting", "catching_up" }) {
            if (!pause())
                return finish();
            phase(QString::fromLatin1(name));
            if (QLatin1String(name) == QLatin1String("finding_call"))
                tool(QStringLiteral("Bash"), QStringLiteral("quarn --format json call show"));
            else if (QLatin1String(name) == QLatin1String("loading_wiki"))
                tool(QStringLiteral("Read"), QStringLiteral("wiki/AGENTS.md"));
        }
        if (!pause())
            return finish();
        // The call seen when listening begins becomes the agent's own, and lastCallAt is set only
        // if there is one.
        m_call = liveCall();
        if (!m_call.isEmpty())
            m_lastCallAt = nowSeconds();
        listen();
        int tick = 0;
        // Each pass is one pace step. tick counts the steps since listening began on the current
        // call and selects the scripted posts.
        while (pause()) {
            ++tick;
            const QString call = liveCall();
            // The call id in call.json changed. An agent that already had a call ends its run. One
            // that had none adopts the new call and goes through connecting and catching_up again.
            if (call != m_call) {
                if (!m_call.isEmpty()) {
                    // The call this agent served is over: wrap up and make room for the next agent.
                    phase(QStringLiteral("wrapping_up"));
                    text(QStringLiteral("The call ended; writing up."));
                    // done is written only if no stop arrives during the wrapping-up step;
                    // finish() runs either way.
                    if (pause())
                        phase(QStringLiteral("done"));
                    return finish();
                }
                m_call = call;
                m_lastCallAt = nowSeconds();
                phase(QStringLiteral("connecting"));
                if (!pause())
                    return finish();
                phase(QStringLiteral("catching_up"));
                if (!pause())
                    return finish();
                listen();
                // Resetting tick restarts the post script for the newly joined call.
                tick = 0;
                continue;
            }
            if (!m_call.isEmpty()) {
                m_lastCallAt = nowSeconds();
                // Posts happen only while a call is known. tick still advances without one, but
                // joining a call later goes through the branch above, which resets it.
                postScripted(tick);
            }
            // listeningAt in agent.json is refreshed every 30 pace steps (every 30 s at the
            // default 1000 ms pace), with no new status or transcript entry. A pace of 0 refreshes
            // it on every pass.
            if (nowSeconds() - m_listeningAt >= 30.0 * m_pace / 1000.0)
                listen(false);
        }
        return finish();
    }

private:
    // Named by the random agent id, so each agent has its own file in the agents folder.
    QString registry() const { return agentsDir() + QLatin1Char('/') + m_id + QStringLiteral(".json"); }

    // Sleeps one step; false when the agent is asked to stop.
    bool pause()
    {
        // Waits in slices of at most 20 ms, so a stop flag, a removed registry file or a vanished
        // owner is noticed within about 20 ms rather than after a full step. With a pace of 0 the
        // deadline is already due, so it returns true at once unless a stop is pending.
        const qint64 until = nowMs() + m_pace;
        while (!stopAgent) {
            if (!QFileInfo::exists(registry()) || ownerGone())
                return false; // `claude stop` removed it, or the test that started it is gone
            const qint64 left = until - nowMs();
            if (left <= 0)
                return true;
            sleepMs(int(qMin<qint64>(left, 20)));
        }
        return false;
    }

    // Every return from run() passes through here. Removing the registry file is how other tools
    // see the agent is gone, and the exit status is always 0.
    int finish()
    {
        QFile::remove(registry());
        return 0;
    }

    // An unreadable or non-object call.json, or one without a string call, counts as no call and
    // gives an empty string.
    QString liveCall() const
    {
        const auto live = readObject(m_home + QStringLiteral("/call.json"));
        return live ? live->value(QStringLiteral("call")).toString() : QString();
    }

    // The file is rewritten whole each time through writeAtomic, so readers see either the old
    // file or the new one. The two timestamps are left out until they are set above zero.
    void writeAgent()
    {
        QJsonObject agent { { QStringLiteral("id"), m_id }, { QStringLiteral("session_id"), m_session },
            { QStringLiteral("pid"), qint64(::getpid()) }, { QStringLiteral("cwd"), m_cwd },
            { QStringLiteral("transcript"), m_transcript }, { QStringLiteral("env"), m_env },
            { QStringLiteral("startedAt"), m_startedAt }, { QStringLiteral("bin"), m_bin } };
        if (m_listeningAt > 0)
            agent.insert(QStringLiteral("listeningAt"), m_listeningAt);
        if (m_lastCallAt > 0)
            agent.insert(QStringLiteral("lastCallAt"), m_lastCallAt);
        writeAtomic(m_home + QStringLiteral("/agent.json"), QJsonDocument(agent).toJson(QJsonDocument::Indented));
    }

    // status.json records the phase and the time it was entered, and the call id is added once one
    // is known.
    void phase(const QString &name)
    {
        QJsonObject status { { QStringLiteral("phase"), name }, { QStringLiteral("at"), nowSeconds() } };
        if (!m_call.isEmpty())
            status.insert(QStringLiteral("call"), m_call);
        writeAtomic(m_home + QStringLiteral("/status.json"), QJsonDocument(status).toJson(QJsonDocument::Indented));
    }

    void listen(bool announce = true)
    {
        // agent.json first, so whoever sees "listening" also finds a fresh listeningAt.
        m_listeningAt = nowSeconds();
        writeAgent();
        if (announce) {
            phase(QStringLiteral("listening"));
            text(m_call.isEmpty() ? QStringLiteral("Listening; no call yet.")
                                  : QStringLiteral("Listening to the call."));
        }
    }

    // Appends one JSONL transcript entry. The same type string doubles as the message role, and
    // the timestamp is in ISO form with milliseconds, in UTC.
    void say(const QString &type, const QJsonValue &content)
    {
        appendLine(m_transcript,
            compact(QJsonObject { { QStringLiteral("type"), type }, { QStringLiteral("timestamp"), isoMs(nowMs()) },
                { QStringLiteral("sessionId"), m_session },
                { QStringLiteral("message"),
                    QJsonObject { { QStringLiteral("role"), type }, { QStringLiteral("content"), content } } } }));
    }

    void text(const QString &t)
    {
        say(QStringLiteral("assistant"),
            QJsonArray {
                QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), t } } });
    }

    // Tool-use ids are numbered per agent process, from toolu_1 upward.
    void tool(const QString &name, const QString &command)
    {
        say(QStringLiteral("assistant"),
            QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("tool_use") },
                { QStringLiteral("id"), QStringLiteral("toolu_") + QString::number(++m_tools) },
                { QStringLiteral("name"), name },
                { QStringLiteral("input"), QJsonObject { { QStringLiteral("command"), command } } } } });
    }

    // Runs the `mellowin` stand-in the way the agent's Bash tool would, and records the command in the transcript.
    void post(const QStringList &arguments)
    {
        // The transcript shows the mellowin script path in m_bin, quoted as a shell would need it,
        // even when that script is missing and this executable runs in its place.
        const QString script = m_bin + QStringLiteral("/mellowin");
        QStringList quoted { shellQuote(script) };
        for (const QString &a : arguments)
            quoted.append(shellQuote(a));
        tool(QStringLiteral("Bash"), quoted.join(QLatin1Char(' ')));
        QList<QByteArray> bytes { QFile::encodeName(QFileInfo::exists(script) ? script : selfExe) };
        for (const QString &a : arguments)
            bytes.append(a.toUtf8());
        // argv holds pointers into the buffers of bytes, so bytes must outlive it. The list ends
        // with the null pointer that execv needs.
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        // In the child, a missing script means this executable is run directly, so QUARN_SIM_AS
        // tells it to act as mellowin. If execv fails, _exit ends the child with 127 without
        // running the parent's atexit handlers.
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!QFileInfo::exists(script))
                ::setenv("QUARN_SIM_AS", "mellowin", 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The parent waits for the post to end, so posts run one at a time and the next pace step
        // starts only after it. A failed fork is ignored.
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }

    void postScripted(int tick)
    {
        // Nothing is posted when QUARN_SIM_AGENT_NOTES is "0" or when host state says playing.
        if (qgetenv("QUARN_SIM_AGENT_NOTES") == "0" || hostState().value(QStringLiteral("playing")).toBool())
            return;
        const QStringList base { QStringLiteral("--call"), m_call };
        // Step 1 sets a status, step 2 a topic, step 3 a welcome note and step 6 a recap note;
        // other steps post nothing. At the default pace the recap comes about six steps after
        // listening begins.
        switch (tick) {
        case 1:
            post(base
                + QStringList { QStringLiteral("status"), QStringLiteral("--text"), QStringLiteral("Listening in…") });
            break;
        case 2:
            post(base
                + QStringList {
                    QStringLiteral("topic"), QStringLiteral("--title"), QStringLiteral("Getting started") });
            break;
        case 3:
            post(base
                + QStringList { QStringLiteral("note"), QStringLiteral("--id"), QStringLiteral("agent-welcome"),
                    QStringLiteral("--title"), QStringLiteral("I'm on the call"), QStringLiteral("--body"),
                    QStringLiteral("I'll put what helps here as the call goes on.") });
            break;
        case 6:
            post(base
                + QStringList { QStringLiteral("note"), QStringLiteral("--id"), QStringLiteral("agent-recap"),
                    QStringLiteral("--title"), QStringLiteral("Catch-up so far"), QStringLiteral("--body"),
                    QStringLiteral("- Everyone has joined\n- No decisions yet") });
            break;
        default:
            break;
        }
    }

    // m_call is the call being served and stays empty until one appears. The two times stay 0
    // until first set, which writeAgent treats as absent.
    QString m_home, m_bin, m_id, m_session, m_transcript, m_cwd, m_env, m_call;
    double m_startedAt = 0, m_listeningAt = 0, m_lastCallAt = 0;
    // Replaced by paceMs() in the constructor; m_tools numbers the tool-use ids.
    int m_pace = 1000;
    int m_tools = 0;
};

} // namespace

// Logs the launch, then either fails on request or forks. The parent returns 0 at once, and the
// child detaches and runs the agent.
int mellowinAgent()
{
    logInvocation();
    const QString home = mellowinHome();
    QDir().mkpath(home);
    const QString log = home + QStringLiteral("/agent-launch.log");
    appendLine(log, (isoMs(nowMs()) + QStringLiteral(" mellowin-agent: starting an agent")).toUtf8());
    // A non-empty agent entry under fail in host state makes the launch fail with exit status 1
    // and writes the failure mode to the launch log.
    const QString mode = failure(QStringLiteral("agent"));
    if (!mode.isEmpty()) {
        appendLine(log, QByteArray("mellowin-agent: failed (") + mode.toUtf8() + ")");
        err("mellowin-agent: couldn't start the agent\n");
        return 1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        appendLine(log, "mellowin-agent: fork failed");
        return 1;
    }
    if (pid > 0)
        return 0;
    // The child ends through _exit with the agent's status and never returns into its caller.
    detachChild(log);
    ::_exit(FakeAgent().run());
}

// Imitates the command-line tool: --version or -v, auth status, stop <id>, attach and --resume.
// Anything else prints a fixed line and exits with 0.
int claude()
{
    logInvocation();
    const QString a = args.value(0), b = args.value(1);
    if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
        out("2.1.0 (Claude Code)\n");
        return 0;
    }
    if (a == QLatin1String("auth") && b == QLatin1String("status")) {
        const QString mode = failure(QStringLiteral("claude-auth"));
        // The hang mode blocks auth status until the owning process is gone. Any non-empty mode
        // then reports loggedIn false and exits with 1.
        while (mode == QLatin1String("hang") && !ownerGone())
            sleepMs(300);
        const bool signedIn = mode.isEmpty();
        out(QJsonDocument(QJsonObject { { QStringLiteral("loggedIn"), signedIn },
                              { QStringLiteral("authMethod"), QStringLiteral("claude.ai") } })
                .toJson(QJsonDocument::Indented));
        return signedIn ? 0 : 1;
    }
    if (a == QLatin1String("stop")) {
        // The id becomes a file name, so it must pass safeId and must not look like an option.
        // This case returns 2, unlike the 1 returned for an unknown agent.
        if (!safeId(b) || b.startsWith(QLatin1Char('-'))) {
            err("claude: stop needs an agent id\n");
            return 2;
        }
        const QString path = agentsDir() + QLatin1Char('/') + b + QStringLiteral(".json");
        const auto agent = readObject(path);
        if (!agent) {
            err("claude: no agent " + b.toUtf8() + "\n");
            return 1;
        }
        QFile::remove(path); // the agent notices within a step even if the signal is lost
        const pid_t pid = pid_t(agent->value(QStringLiteral("pid")).toInteger());
        // A missing pid reads as 0, and pids of 1 or less are never signalled, since kill with 0
        // or a negative pid would reach whole process groups.
        if (pid > 1)
            ::kill(pid, SIGTERM);
        out("Stopped " + b.toUtf8() + "\n");
        return 0;
    }
    if (a == QLatin1String("attach") || a == QLatin1String("--resume")) {
        out("claude: " + a.toUtf8() + " " + b.toUtf8() + " (simulated)\n");
        return 0;
    }
    out("claude (simulated)\n");
    return 0;
}

} // namespace Sim
