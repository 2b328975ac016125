// The host's command-line tool (`quarn`, `quarn-staging`, `quarn-dev`), answering from the simulator's state.
#include "Sim.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <unistd.h>

namespace Sim {

namespace {

// Answers the host tool's commands (quarn, quarn-staging, quarn-dev) from the simulator's shared
// state, so the program under test can run them against scripted calls. hostCli strips --format
// pairs, refuses everything with this not-running message while the state's up flag is false, then
// dispatches on the first words. Reads only see a call whose env matches this variant, and changes
// go through locked() and saveHost(). Scripted failures set by the driver's fail command are
// applied per group by scripted(), and capture follow tails events.ndjson or capture.ndjson until
// SIGTERM, host down or the followed call's end.
const QByteArray notRunning = "Error: connect: no such file or directory (is Quarn running?)\n";

// A call started under another variant is reported as no call at all.
QJsonObject currentCall(const QJsonObject &host, const QString &env)
{
    const QJsonObject call = host.value(QStringLiteral("call")).toObject();
    if (call.isEmpty() || call.value(QStringLiteral("env")).toString() != env)
        return QJsonObject();
    return call;
}

// Writes the message to stderr and returns code, 1 unless a code is given.
int fail(const QByteArray &message, int code = 1)
{
    err(message);
    return code;
}

// Waits until killed, like a host that never answers.
[[noreturn]] void hang()
{
    // pause() returns after each caught signal, so the loop keeps waiting; the default action of a
    // terminating signal ends the process.
    for (;;)
        ::pause();
}

// The scripted failure of a command group; returns the exit code, or -1 to go on normally.
int scripted(const QString &group, const QString &command)
{
    // An empty or "none" mode means no scripted failure, and -1 tells the caller to carry on. A
    // mode not listed below is printed as "Error: <mode>" with exit 1.
    const QString mode = failure(group);
    if (mode.isEmpty() || mode == QLatin1String("none"))
        return -1;
    if (mode == QLatin1String("hang"))
        hang();
    if (mode == QLatin1String("unknown-command"))
        return fail(
            "Error: unknown command \"" + command.toUtf8() + "\" for \"quarn\"\nRun 'quarn --help' for usage.\n");
    if (mode == QLatin1String("not-running"))
        return fail(notRunning);
    if (mode == QLatin1String("403"))
        return fail("Error: 403: Forbidden: this account may not do that\n");
    if (mode == QLatin1String("410"))
        return fail("Error: 410: not in a call\n");
    if (mode == QLatin1String("401") || mode == QLatin1String("unauthorized"))
        return fail("Error: 401: unauthorized: this app isn't allowed to use Quarn\n");
    if (mode == QLatin1String("signed-out"))
        return fail("Error: not signed in\n");
    if (mode == QLatin1String("error"))
        return fail("Error: 500: something went wrong\n");
    return fail("Error: " + mode.toUtf8() + "\n");
}

int show(const QString &env, const QStringList &rest)
{
    const QJsonObject call = currentCall(hostState(), env);
    if (call.isEmpty())
        return fail("Error: not in a call\n");
    // "--only id" must be the first two words after "call show" for the bare id to be printed.
    if (rest.size() >= 2 && rest.at(0) == QLatin1String("--only") && rest.at(1) == QLatin1String("id")) {
        out(call.value(QStringLiteral("id")).toString().toUtf8() + "\n");
        return 0;
    }
    // started_at is kept in milliseconds and shown as ISO time here. A ringing call shows the time
    // it started ringing until answer resets it.
    QJsonObject shown { { QStringLiteral("id"), call.value(QStringLiteral("id")) },
        { QStringLiteral("state"), call.value(QStringLiteral("state")) },
        { QStringLiteral("title"), call.value(QStringLiteral("title")) },
        { QStringLiteral("started_at"), isoMs(qint64(call.value(QStringLiteral("started_at")).toDouble())) },
        { QStringLiteral("participants"), call.value(QStringLiteral("participants")) } };
    // An empty title is left out rather than shown as an empty string.
    if (shown.value(QStringLiteral("title")).toString().isEmpty())
        shown.remove(QStringLiteral("title"));
    out(QJsonDocument(shown).toJson(QJsonDocument::Indented));
    return 0;
}

// `state --raw`: the host's internal state; `state --format json`: the public one the setup and mute read.
int state(const QString &env, bool raw)
{
    const QJsonObject host = hostState();
    const QJsonObject call = currentCall(host, env);
    // The raw form skips both the auth alert wait and the scripted auth failure.
    if (raw) {
        QJsonObject current;
        if (!call.isEmpty()) {
            current.insert(QStringLiteral("id"), call.value(QStringLiteral("id")));
            const bool active = call.value(QStringLiteral("state")).toString() == QLatin1String("active");
            // An active call reports started_at in seconds: 1700000000123 ms becomes
            // 1700000000.123. A ringing call has no started_at and its room is connecting.
            if (active) {
                current.insert(
                    QStringLiteral("started_at"), call.value(QStringLiteral("started_at")).toDouble() / 1000);
                current.insert(
                    QStringLiteral("room"), QJsonObject { { QStringLiteral("state"), QStringLiteral("connected") } });
            } else {
                current.insert(
                    QStringLiteral("room"), QJsonObject { { QStringLiteral("state"), QStringLiteral("connecting") } });
            }
        }
        // current_call is JSON null when this variant has no call.
        out(QJsonDocument(QJsonObject { { QStringLiteral("current_call"), call.isEmpty() ? QJsonValue() : current } })
                .toJson(QJsonDocument::Compact)
            + "\n");
        return 0;
    }
    // While the host shows its "allow this tool?" alert, the command waits for the user's answer: clearing the
    // mode is Allow, any other mode (unauthorized: Deny) is answered as that mode.
    while (failure(QStringLiteral("auth")) == QLatin1String("alert"))
        ::usleep(50 * 1000);
    // Runs after the alert loop, so a mode the alert was replaced with, such as unauthorized, is
    // answered here.
    if (const int code = scripted(QStringLiteral("auth"), QStringLiteral("state")); code >= 0)
        return code;
    QJsonObject shown { { QStringLiteral("signed_in"), true } };
    if (call.isEmpty()) {
        shown.insert(QStringLiteral("call"), QJsonValue());
    } else {
        shown.insert(QStringLiteral("call"),
            QJsonObject { { QStringLiteral("id"), call.value(QStringLiteral("id")) },
                { QStringLiteral("muted"), call.value(QStringLiteral("muted")).toBool() } });
    }
    out(QJsonDocument(shown).toJson(QJsonDocument::Compact) + "\n");
    return 0;
}

int mute(const QString &env, bool muted)
{
    // A scripted failure answers before the lock is taken, so it applies even when there is no
    // call.
    if (const int code = scripted(QStringLiteral("mute"), muted ? QStringLiteral("mute") : QStringLiteral("unmute"));
        code >= 0)
        return code;
    return locked([&] {
        QJsonObject host = hostState();
        QJsonObject call = currentCall(host, env);
        if (call.isEmpty())
            return fail("Error: 410: not in a call\n");
        call.insert(QStringLiteral("muted"), muted);
        host.insert(QStringLiteral("call"), call);
        saveHost(host);
        return 0;
    });
}

// Like the driver's option(), but an absent flag or a trailing flag gives an empty string.
QString option(const QStringList &list, const QString &name)
{
    const qsizetype i = list.indexOf(name);
    return i >= 0 && i + 1 < list.size() ? list.at(i + 1) : QString();
}

int shareCard(const QString &env, const QStringList &rest)
{
    // The card comes on standard input; read it all before anything can fail, as a real tool would.
    QFile in;
    // Reads all of stdin before any check, so the writer never blocks on a pipe the tool did not
    // read.
    in.open(stdin, QIODevice::ReadOnly);
    stdinRead = in.readAll();
    // An empty input is stored as an empty, non-null array.
    if (stdinRead.isNull())
        stdinRead = QByteArray("");
    // Logged here rather than in hostCli, so the record includes the card just read.
    logInvocation();
    if (const int code = scripted(QStringLiteral("share"), QStringLiteral("cards")); code >= 0)
        return code;
    const QString id = option(rest, QStringLiteral("--id"));
    const QString callId = option(rest, QStringLiteral("--call"));
    // The card must come from stdin ("--card -") and an --id is required, both checked before the
    // card is parsed.
    if (option(rest, QStringLiteral("--card")) != QLatin1String("-") || id.isEmpty())
        return fail("Error: usage: quarn call cards share --card - --id ID [--via NAME] [--call ID]\n");
    const QJsonDocument card = QJsonDocument::fromJson(stdinRead);
    if (!card.isObject())
        return fail("Error: 400: the card is not a JSON object\n");
    const QJsonObject call = currentCall(hostState(), env);
    // --call is optional; when given, it must name this variant's current call.
    if (call.isEmpty() || (!callId.isEmpty() && callId != call.value(QStringLiteral("id")).toString()))
        return fail("Error: 410: not in a call\n");
    appendLine(statePath(QStringLiteral("shares.ndjson")),
        compact(QJsonObject { { QStringLiteral("id"), id },
            { QStringLiteral("via"), option(rest, QStringLiteral("--via")) },
            { QStringLiteral("call"), call.value(QStringLiteral("id")) }, { QStringLiteral("env"), env },
            { QStringLiteral("time"), isoMs(nowMs()) }, { QStringLiteral("card"), card.object() } }));
    out("Posted card " + id.toUtf8() + "\n");
    return 0;
}

int captureStart(const QString &env, const QStringList &rest)
{
    const QString id = option(rest, QStringLiteral("--call"));
    return locked([&] {
        QJsonObject host = hostState();
        QJsonObject call = currentCall(host, env);
        // --call must equal the current call's id; a missing --call gives an empty id, which is
        // compared the same way.
        if (call.isEmpty() || call.value(QStringLiteral("id")).toString() != id)
            return fail("Error: 410: not in a call\n");
        call.insert(QStringLiteral("capturing"), true);
        host.insert(QStringLiteral("call"), call);
        saveHost(host);
        out("Capturing " + id.toUtf8() + "\n");
        return 0;
    });
}

// Any env other than staging and dev maps to the prod folder.
QString supportFolder(const QString &env)
{
    if (env == QLatin1String("staging"))
        return QStringLiteral("QuarnStaging");
    if (env == QLatin1String("dev"))
        return QStringLiteral("QuarnDev");
    return QStringLiteral("Quarn");
}

int modelDownload(const QString &env, const QStringList &rest)
{
    // Only hang, unknown-command and error change this command. Other download modes are ignored,
    // and other groups' modes do not apply to it.
    const QString mode = failure(QStringLiteral("download"));
    if (mode == QLatin1String("hang"))
        hang();
    if (mode == QLatin1String("unknown-command"))
        return fail("Error: unknown command \"model\" for \"quarn capture\"\n");
    const QString name = rest.value(0, QStringLiteral("parakeet"));
    const int steps = 4;
    // Prints progress 0.25, 0.5, 0.75 and 1.0. The error mode stops at step 3, after printing 0.25
    // and 0.5, with an error line on stdout and exit 1.
    for (int i = 1; i <= steps; ++i) {
        if (mode == QLatin1String("error") && i == 3) {
            out(compact(
                    QJsonObject { { QStringLiteral("error"), QStringLiteral("Not enough disk space for the model") } })
                + "\n");
            err("Error: download failed\n");
            return 1;
        }
        out(compact(
                QJsonObject { { QStringLiteral("id"), name }, { QStringLiteral("name"), QStringLiteral("Parakeet") },
                    { QStringLiteral("progress"), double(i) / steps } })
            + "\n");
        // Each step waits a tenth of paceMs(), so a pace of 1000 ms gives 100 ms per step.
        sleepMs(paceMs() / 10);
    }
    // The model lands where the host keeps its transcription models.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it is an absolute path; otherwise ~/.local/share is used.
    const QString folder
        = (dataHome.startsWith(QLatin1Char('/')) ? dataHome : userHome() + QStringLiteral("/.local/share"))
        + QLatin1Char('/') + supportFolder(env) + QStringLiteral("/Transcription Models");
    QDir().mkpath(folder);
    // The file name takes the model name given on the command line, "parakeet" by default.
    writeAtomic(folder + QStringLiteral("/ggml-") + name + QStringLiteral(".bin"), "simulated model\n");
    return 0;
}

// A different account per variant; nobody is signed in to the dev variant.
int whoami(const QString &env)
{
    if (const int code = scripted(QStringLiteral("auth"), QStringLiteral("whoami")); code >= 0)
        return code;
    // The dev check runs after the scripted auth failure, so a scripted mode answers first even
    // for dev.
    if (env == QLatin1String("dev"))
        return fail("Error: not signed in\n");
    const bool staging = env == QLatin1String("staging");
    out(QJsonDocument(QJsonObject { { QStringLiteral("id"), staging ? 5151 : 4242 },
                          { QStringLiteral("email"),
                              staging ? QStringLiteral("sam@staging.example.com") : QStringLiteral("sam@example.com") },
                          { QStringLiteral("short_name"), QStringLiteral("Sam") },
                          { QStringLiteral("full_name"), QStringLiteral("Sam Rivera") } })
            .toJson(QJsonDocument::Compact)
        + "\n");
    return 0;
}

// Set only from the SIGTERM handler, so tail() can leave its loop between polls instead of being
// killed mid-write.
volatile std::sig_atomic_t stopFollowing = 0;
void onTerm(int)
{
    stopFollowing = 1;
}

// Tails one of the host's line files from `offset`, printing each matching line, flushed, until SIGTERM, the
// host goes down, or `done` says the stream is over.
template <typename Match, typename Done> int tail(const QString &path, qint64 offset, Match match, Done done)
{
    std::signal(SIGTERM, onTerm);
    QByteArray partial;
    // The poll interval is a twentieth of paceMs(), clamped to 5–50 ms: a pace of 400 ms gives 20
    // ms.
    const int pause = qBound(5, paceMs() / 20, 50);
    while (!stopFollowing) {
        // The file is reopened every round, so a file created later or replaced is picked up.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            // A file shorter than the saved offset was truncated or replaced, and reading starts
            // again from its beginning.
            if (f.size() < offset)
                offset = 0;
            f.seek(offset);
            const QByteArray chunk = f.readAll();
            offset += chunk.size();
            // partial keeps any unfinished last line between rounds, so only lines ending in '\n'
            // are parsed. Lines that are not a JSON object are dropped.
            partial += chunk;
            qsizetype nl;
            while ((nl = partial.indexOf('\n')) >= 0) {
                const QByteArray line = partial.left(nl);
                partial.remove(0, nl + 1);
                const QJsonDocument doc = QJsonDocument::fromJson(line);
                if (doc.isObject() && match(doc.object()))
                    out(line + "\n");
            }
        }
        // A host set down ends the stream with exit 1; a missing up key counts as up.
        if (!hostState().value(QStringLiteral("up")).toBool(true))
            return 1;
        // done() is checked after reading, so lines already in the file when the call ends are
        // printed before exiting.
        if (done())
            return 0;
        sleepMs(pause);
    }
    return 0;
}

qint64 sizeOf(const QString &path)
{
    QFile f(path);
    // A missing file counts as size 0, so the event stream starts from its beginning once the file
    // appears.
    return f.exists() ? f.size() : 0;
}

int follow(const QString &env, const QStringList &rest)
{
    QString callId;
    QStringList exclude;
    // --exclude takes a comma list; any other word not starting with "--" is the call id, and the
    // last such word wins.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest.at(i) == QLatin1String("--exclude") && i + 1 < rest.size())
            exclude = rest.at(++i).split(QLatin1Char(','));
        else if (!rest.at(i).startsWith(QLatin1String("--")))
            callId = rest.at(i);
    }
    // With no call id, this is the event stream for this variant, starting at the file's current
    // end.
    if (callId.isEmpty()) {
        // The call event stream: only what happens from now on, opened with a greeting line.
        const QString path = statePath(QStringLiteral("events.ndjson"));
        const qint64 start = sizeOf(path);
        out(compact(QJsonObject { { QStringLiteral("type"), QStringLiteral("stream_opened") },
                { QStringLiteral("time"), isoMs(nowMs()) } })
            + "\n");
        return tail(
            path, start,
            [&](const QJsonObject &e) {
                if (e.value(QStringLiteral("env")).toString() != env)
                    return false;
                // "events" in the exclude list suppresses every event, leaving only the greeting
                // line.
                return !exclude.contains(QStringLiteral("events"));
            },
            [] { return false; });
    }
    // One call's capture: everything said and shared in it so far, then live until the call ends.
    return tail(
        statePath(QStringLiteral("capture.ndjson")), 0,
        [&](const QJsonObject &line) {
            if (line.value(QStringLiteral("call_id")).toString() != callId)
                return false;
            const bool transcript
                = line.value(QStringLiteral("type")).toString() == QLatin1String("transcription_finished");
            // Transcript lines are dropped by "transcript" and every other line type by "content".
            return !exclude.contains(transcript ? QStringLiteral("transcript") : QStringLiteral("content"));
        },
        [&] {
            // The stream ends once the current call is a different one or there is none, which
            // covers both call-end and a new call-start.
            return hostState().value(QStringLiteral("call")).toObject().value(QStringLiteral("id")).toString()
                != callId;
        });
}

} // namespace

int hostCli(const QString &env)
{
    QStringList rest;
    // Each "--format X" pair is dropped wherever it appears; a trailing "--format" with no value
    // is kept as an ordinary word.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--format") && i + 1 < args.size()) {
            ++i; // every answer is JSON already
            continue;
        }
        rest.append(args.at(i));
    }
    const QString a = rest.value(0), b = rest.value(1), c = rest.value(2);
    const bool isShare = a == QLatin1String("call") && b == QLatin1String("cards") && c == QLatin1String("share");
    // A share is logged later, once its stdin has been read.
    if (!isShare)
        logInvocation();
    if (!hostState().value(QStringLiteral("up")).toBool(true)) {
        // Even with the host down, a share reads its stdin first, so the log records the card
        // sent.
        if (isShare) {
            QFile in;
            in.open(stdin, QIODevice::ReadOnly);
            stdinRead = in.readAll();
            logInvocation();
        }
        return fail(notRunning);
    }
    if (a == QLatin1String("call") && b == QLatin1String("show"))
        return show(env, rest.mid(2));
    if (a == QLatin1String("call") && b == QLatin1String("mute"))
        return mute(env, true);
    if (a == QLatin1String("call") && b == QLatin1String("unmute"))
        return mute(env, false);
    if (isShare)
        return shareCard(env, rest.mid(3));
    if (a == QLatin1String("state"))
        return state(env, rest.contains(QStringLiteral("--raw")));
    if (a == QLatin1String("whoami"))
        return whoami(env);
    if (a == QLatin1String("capture") && b == QLatin1String("follow"))
        return follow(env, rest.mid(2));
    if (a == QLatin1String("capture") && b == QLatin1String("start"))
        return captureStart(env, rest.mid(2));
    if (a == QLatin1String("capture") && b == QLatin1String("model") && c == QLatin1String("download"))
        return modelDownload(env, rest.mid(3));
    if (a == QLatin1String("--version") || a == QLatin1String("version")) {
        out("quarn 1.0.0 (simulated)\n");
        return 0;
    }
    // The error quotes every remaining word, after the --format pairs are stripped.
    return fail("Error: unknown command \"" + rest.join(QLatin1Char(' ')).toUtf8() + "\" for \"quarn\"\n");
}

} // namespace Sim
