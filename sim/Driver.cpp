// `quarn-sim`: scripts the simulated host for tests and the demo.
#include "Sim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Sim {

namespace {

// Implements the quarn-sim driver, which tests and the demo use to script a simulated host. Each
// command checks its arguments, then reads the shared host state with hostState(), changes it and
// writes it back with saveHost(); every command here that changes the state does so inside
// locked(). Call changes also append JSON lines to events.ndjson or capture.ndjson, which the host
// command-line tool tails. init links this executable under each variant's name and writes the
// program's config, and host up/down flips the state's up flag and starts or stops a forked
// process that carries the host's name.
struct Variant
{
    // env is the --env value, cli the link name created under home/quarn/, process the name the
    // forked host process takes, and socket the default socket file that hostUp creates.
    const char *env, *cli, *process, *socket;
};
// These three entries are the only environments --env accepts, and init links all three CLI names
// whatever --env says.
const Variant variants[] = {
    { "prod", "quarn", "Quarn", "/tmp/quarn.sock" },
    { "staging", "quarn-staging", "QuarnStaging", "/tmp/quarn.staging.sock" },
    { "dev", "quarn-dev", "QuarnDev", "/tmp/quarn.dev.sock" },
};

// A linear match on env. It returns nullptr for an unknown name, which init and callStart turn
// into a usage error and hostUp and startHostProcess treat as nothing to do.
const Variant *variant(const QString &env)
{
    for (const Variant &v : variants) {
        if (env == QLatin1String(v.env))
            return &v;
    }
    return nullptr;
}

// Every misuse goes through here, so misuse exits with code 2, apart from init's write failure,
// which returns 1; an empty reason prints just the usage text.
int usage(const QByteArray &why = QByteArray())
{
    if (!why.isEmpty())
        err("quarn-sim: " + why + "\n");
    err("usage: quarn-sim init --home H [--env prod|staging|dev] [--no-claude] [--fresh]\n"
        "       quarn-sim call-start [--id UUID] [--people \"A,B\"] [--env prod] [--title T] [--ringing]\n"
        "       quarn-sim answer | join NAME [--user-id N] | call-end\n"
        "       quarn-sim say --speaker S --text T [--user-id N]\n"
        "       quarn-sim share-app --id ID --name N\n"
        "       quarn-sim fail share=…|mute=…|auth=…|download=…|ask=…|recap=…|agent=…  (value none clears)\n"
        "       quarn-sim host down|up\n"
        "       quarn-sim play SCENARIO [--speed X]\n");
    return 2;
}

// Returns the word after the first occurrence of name, or fallback when name is absent or is the
// last word. The value is taken as it stands, so "--title --ringing" gives the title "--ringing".
QString option(const QStringList &list, const QString &name, const QString &fallback = QString())
{
    const qsizetype i = list.indexOf(name);
    return i >= 0 && i + 1 < list.size() ? list.at(i + 1) : fallback;
}

// Each event is one compact JSON line stamped with the current time in ISO form. The host tool's
// capture follow filters these lines by env.
void event(const QString &type, const QString &env, const QJsonObject &data)
{
    appendLine(statePath(QStringLiteral("events.ndjson")),
        compact(QJsonObject { { QStringLiteral("type"), type }, { QStringLiteral("env"), env },
            { QStringLiteral("time"), isoMs(nowMs()) }, { QStringLiteral("data"), data } }));
}

// Counters live inside the host object, so a missing key starts at 0 and the first call returns 1.
// The caller must still saveHost() for the increment to persist.
int nextNumber(QJsonObject &host, const QString &key)
{
    const int n = host.value(key).toInt(0) + 1;
    host.insert(key, n);
    return n;
}

QJsonObject person(QJsonObject &host, const QString &name, int userId)
{
    // A non-positive id means none was given: the first automatic user gets 1000 + 1 = 1001, the
    // next 1002, sharing one counter across calls.
    if (userId <= 0)
        userId = 1000 + nextNumber(host, QStringLiteral("nextUser"));
    return QJsonObject { { QStringLiteral("full_name"), name }, { QStringLiteral("user_id"), userId } };
}

// A process named like the host application, which "is it running" checks find; it ends by itself once
// the host is set down or the simulator's folder or its host.json is gone.
void startHostProcess(const QString &env)
{
    // Unknown environments get no process.
    const Variant *v = variant(env);
    if (!v)
        return;
    // A missing or non-numeric pid reads as 0, and the > 1 test below skips that case.
    const qint64 running = hostState().value(QStringLiteral("hostPids")).toObject().value(env).toInteger();
    // Signal 0 only probes whether the recorded process still exists, so a live host for this env
    // is not started twice.
    if (running > 1 && ::kill(pid_t(running), 0) == 0)
        return;
    // Both paths are turned into bytes before the fork, so the child's loop works on fixed byte
    // strings.
    const QByteArray hostFile = QFile::encodeName(statePath(QStringLiteral("host.json")));
    const QByteArray dir = QFile::encodeName(stateDir());
    // fork() returns the child's pid in the parent, 0 in the child and a negative value on
    // failure.
    const pid_t pid = ::fork();
    if (pid != 0) {
        // Only a successful fork is recorded under hostPids[env]; on failure the parent returns
        // with nothing saved.
        if (pid > 0) {
            QJsonObject host = hostState();
            QJsonObject pids = host.value(QStringLiteral("hostPids")).toObject();
            pids.insert(env, qint64(pid));
            host.insert(QStringLiteral("hostPids"), pids);
            saveHost(host);
        }
        return;
    }
    // Only the child reaches here. PR_SET_NAME below renames it, and the kernel keeps at most 15
    // characters of that name.
    detachChild();
    // QUARN_SIM_PROCESS_NAME: a name of the test's own, so checks run side by side never see each other's host.
    const QByteArray name = qEnvironmentVariableIsEmpty("QUARN_SIM_PROCESS_NAME") ? QByteArray(v->process)
                                                                                  : qgetenv("QUARN_SIM_PROCESS_NAME");
    ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
    // Also gives up after a few hours, so a demo's leftover host does not linger for ever.
    for (int ticks = 0; ticks < 6 * 3600 * 10 / 3; ++ticks) {
        ::usleep(300 * 1000);
        // Polls every 300 ms. The limit 6 * 3600 * 10 / 3 is 72000 ticks, which at 300 ms each is
        // 21600 s, six hours.
        if (::access(dir.constData(), F_OK) != 0 || ownerGone())
            ::_exit(0);
        // A missing host.json also ends it: a straggling stand-in that logs itself may create the folder again
        // after a test removed it, but never the host's state.
        const auto host = readObject(QFile::decodeName(hostFile));
        // A missing up key counts as up, so only an explicit false, as hostDown writes, ends the
        // process this way.
        if (!host || !host->value(QStringLiteral("up")).toBool(true))
            ::_exit(0);
    }
    ::_exit(0);
}

void hostUp(const QString &env)
{
    QJsonObject host = hostState();
    host.insert(QStringLiteral("up"), true);
    saveHost(host);
    // The socket is an empty regular file created only if absent; an existing file is left
    // untouched.
    if (const Variant *v = variant(env)) {
        // QUARN_SIM_SOCKET: a socket file of the test's own instead of the host's fixed one.
        QFile socket(qEnvironmentVariable("QUARN_SIM_SOCKET", QString::fromLatin1(v->socket)));
        if (!socket.exists() && socket.open(QIODevice::WriteOnly))
            socket.close();
    }
    // Runs after the up flag is saved, because the child exits as soon as it reads up as false.
    startHostProcess(env);
}

int hostDown()
{
    QJsonObject host = hostState();
    host.insert(QStringLiteral("up"), false);
    const QJsonObject pids = host.value(QStringLiteral("hostPids")).toObject();
    // The socket file stays behind, as a quit host's does; the missing process is what tells.
    for (auto it = pids.begin(); it != pids.end(); ++it) {
        // Each env's recorded process gets SIGTERM. Even if the signal is missed, the child sees
        // up == false within one 300 ms tick and exits.
        const pid_t pid = pid_t(it.value().toInteger());
        // Values of 0 or 1 are skipped: kill(0, …) would signal the caller's own process group,
        // and pid 1 is init.
        if (pid > 1)
            ::kill(pid, SIGTERM);
    }
    // Dropping hostPids lets the next hostUp start a fresh process without probing a dead pid.
    host.remove(QStringLiteral("hostPids"));
    saveHost(host);
    return 0;
}

// Makes the parent folder, then replaces whatever is at path with a symlink to target. QFile::link
// does not overwrite an existing file, which is why the remove comes first.
bool link(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return QFile::link(target, path);
}

int init(const QStringList &rest)
{
    const QString home = option(rest, QStringLiteral("--home"));
    // An empty or relative --home is rejected before anything is written.
    if (!home.startsWith(QLatin1Char('/')))
        return usage("init needs --home with an absolute path");
    const QString env = option(rest, QStringLiteral("--env"), QStringLiteral("prod"));
    if (!variant(env))
        return usage("unknown --env");
    return locked([&] {
        QJsonObject host = hostState();
        host.insert(QStringLiteral("home"), home);
        saveHost(host);

        // The step results are gathered as "step && ok", so every step still runs after an earlier
        // one fails, and any failure makes the result 1.
        bool ok = true;
        for (const Variant &v : variants)
            ok = link(selfExe, home + QStringLiteral("/quarn/") + QLatin1String(v.cli)) && ok;

        // The program's own settings: the host tool allowed for every variant and setup done, kept pretty and
        // sorted; whatever else is there stays.
        // With --fresh: neither, as on a first start.
        QJsonObject config = readObject(home + QStringLiteral("/config.json")).value_or(QJsonObject());
        // Only these four keys are set; other keys read from an existing config.json are kept as
        // they were.
        if (!rest.contains(QStringLiteral("--fresh"))) {
            config.insert(QStringLiteral("quarnCLI"), QStringLiteral("allowed"));
            config.insert(QStringLiteral("quarnCLI.staging"), QStringLiteral("allowed"));
            config.insert(QStringLiteral("quarnCLI.dev"), QStringLiteral("allowed"));
            config.insert(QStringLiteral("setupCompleted"), true);
        }
        ok = writeAtomic(home + QStringLiteral("/config.json"), QJsonDocument(config).toJson(QJsonDocument::Indented))
            && ok;

        // Links this executable as ~/.local/bin/claude unless --no-claude is given; an existing
        // file there is replaced.
        if (!rest.contains(QStringLiteral("--no-claude")))
            ok = link(selfExe, userHome() + QStringLiteral("/.local/bin/claude")) && ok;
        // The host is brought up for the chosen env even when a write failed, so the state is
        // usable either way.
        hostUp(env);
        if (!ok) {
            err("quarn-sim: init could not write everything below " + home.toUtf8() + "\n");
            return 1;
        }
        out(home.toUtf8() + "\n");
        return 0;
    });
}

// Returns 1 without touching host when there is no call. Otherwise it moves the call into past,
// keyed by its id and stamped with ended_at in ms, and emits call_ended. Saving is left to the
// caller.
int endCall(QJsonObject &host)
{
    const QJsonObject call = host.value(QStringLiteral("call")).toObject();
    if (call.isEmpty())
        return 1;
    QJsonObject past = host.value(QStringLiteral("past")).toObject();
    QJsonObject kept = call;
    kept.insert(QStringLiteral("ended_at"), nowMs());
    past.insert(call.value(QStringLiteral("id")).toString(), kept);
    host.insert(QStringLiteral("past"), past);
    host.remove(QStringLiteral("call"));
    event(QStringLiteral("call_ended"), call.value(QStringLiteral("env")).toString(),
        QJsonObject { { QStringLiteral("call_id"), call.value(QStringLiteral("id")) } });
    return 0;
}

int callStart(const QStringList &rest)
{
    // newUuid() runs even when --id is given, because the fallback is built before option() looks.
    const QString id = option(rest, QStringLiteral("--id"), newUuid());
    if (!uuidLike(id))
        return usage("--id must be a UUID");
    const QString env = option(rest, QStringLiteral("--env"), QStringLiteral("prod"));
    if (!variant(env))
        return usage("unknown --env");
    return locked([&] {
        QJsonObject host = hostState();
        // Any call still open is ended first, so its call_ended event precedes the new call's
        // call_started. The return value is ignored because having no call is fine here.
        endCall(host);
        QJsonArray people;
        // Names are split on commas, trimmed, and blanks skipped: "A, ,B" gives two people, user
        // ids 1001 and 1002 on a fresh state.
        for (const QString &name : option(rest, QStringLiteral("--people")).split(QLatin1Char(','))) {
            if (!name.trimmed().isEmpty())
                people.append(person(host, name.trimmed(), 0));
        }
        // The call_started event below is emitted whether or not the call rings.
        const bool ringing = rest.contains(QStringLiteral("--ringing"));
        host.insert(QStringLiteral("call"),
            QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("env"), env },
                { QStringLiteral("state"), ringing ? QStringLiteral("ringing") : QStringLiteral("active") },
                { QStringLiteral("title"), option(rest, QStringLiteral("--title")) },
                { QStringLiteral("started_at"), nowMs() }, { QStringLiteral("muted"), false },
                { QStringLiteral("participants"), people } });
        saveHost(host);
        event(QStringLiteral("call_started"), env, QJsonObject { { QStringLiteral("call_id"), id } });
        out(id.toUtf8() + "\n");
        return 0;
    });
}

int answer()
{
    return locked([&] {
        QJsonObject host = hostState();
        QJsonObject call = host.value(QStringLiteral("call")).toObject();
        if (call.isEmpty())
            return usage("no call to answer");
        // Answering restarts started_at at the answer time and emits call_started again with the
        // same call id.
        call.insert(QStringLiteral("state"), QStringLiteral("active"));
        call.insert(QStringLiteral("started_at"), nowMs());
        host.insert(QStringLiteral("call"), call);
        saveHost(host);
        event(QStringLiteral("call_started"), call.value(QStringLiteral("env")).toString(),
            QJsonObject { { QStringLiteral("call_id"), call.value(QStringLiteral("id")) } });
        return 0;
    });
}

int join(const QStringList &rest)
{
    // The name is the first word after join; a leading "--" means the name was left out.
    const QString name = rest.value(0).trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1String("--")))
        return usage("join needs a name");
    return locked([&] {
        QJsonObject host = hostState();
        QJsonObject call = host.value(QStringLiteral("call")).toObject();
        if (call.isEmpty())
            return usage("no call to join");
        QJsonArray people = call.value(QStringLiteral("participants")).toArray();
        // A missing or non-numeric --user-id gives 0, which person() turns into an automatic id.
        // Joining the same name twice adds a second entry.
        const QJsonObject who = person(host, name, option(rest, QStringLiteral("--user-id")).toInt());
        people.append(who);
        call.insert(QStringLiteral("participants"), people);
        host.insert(QStringLiteral("call"), call);
        saveHost(host);
        event(QStringLiteral("user_joined"), call.value(QStringLiteral("env")).toString(),
            QJsonObject {
                { QStringLiteral("call_id"), call.value(QStringLiteral("id")) }, { QStringLiteral("user"), who } });
        return 0;
    });
}

// Returns the user_id of the first participant whose full_name matches exactly, or 0 when none
// does.
int userIdOf(const QJsonObject &call, const QString &speaker)
{
    for (const QJsonValue &p : call.value(QStringLiteral("participants")).toArray()) {
        if (p.toObject().value(QStringLiteral("full_name")).toString() == speaker)
            return p.toObject().value(QStringLiteral("user_id")).toInt();
    }
    return 0;
}

int say(const QStringList &rest)
{
    const QString speaker = option(rest, QStringLiteral("--speaker"));
    const QString text = option(rest, QStringLiteral("--text"));
    if (text.isEmpty())
        return usage("say needs --text");
    return locked([&] {
        QJsonObject host = hostState();
        const QJsonObject call = host.value(QStringLiteral("call")).toObject();
        if (call.isEmpty())
            return usage("no call to speak in");
        // An explicit positive --user-id wins; otherwise the speaker's id is looked up in the
        // call, and it stays 0 for a name not in the call.
        int userId = option(rest, QStringLiteral("--user-id")).toInt();
        if (userId <= 0)
            userId = userIdOf(call, speaker);
        // The line counter is saved before the append, so each spoken line keeps a distinct id
        // even if the append fails.
        const int id = nextNumber(host, QStringLiteral("nextLine"));
        saveHost(host);
        const qint64 end = nowMs();
        // Each space-separated word counts as 400 ms of speech, with at least one word: "see you
        // soon" ends now and starts 1200 ms earlier. A double space counts an extra empty word.
        const qint64 start = end - 400 * qMax<qsizetype>(1, text.split(QLatin1Char(' ')).size());
        QJsonObject data { { QStringLiteral("text"), text }, { QStringLiteral("speaker"), speaker },
            { QStringLiteral("start"), isoMs(start) }, { QStringLiteral("end"), isoMs(end) } };
        // user_id is left out of the line entirely when no id was found.
        if (userId > 0)
            data.insert(QStringLiteral("user_id"), userId);
        // Transcript lines go to capture.ndjson tagged with call_id, which the host tool's follow
        // filters on.
        appendLine(statePath(QStringLiteral("capture.ndjson")),
            compact(QJsonObject { { QStringLiteral("type"), QStringLiteral("transcription_finished") },
                { QStringLiteral("id"), id }, { QStringLiteral("time"), isoMs(end) },
                { QStringLiteral("call_id"), call.value(QStringLiteral("id")) }, { QStringLiteral("data"), data } }));
        out(QByteArray::number(id) + "\n");
        return 0;
    });
}

int shareApp(const QStringList &rest)
{
    const QString id = option(rest, QStringLiteral("--id"));
    if (id.isEmpty())
        return usage("share-app needs --id");
    return locked([&] {
        QJsonObject host = hostState();
        const QJsonObject call = host.value(QStringLiteral("call")).toObject();
        if (call.isEmpty())
            return usage("no call to share in");
        // Shares use their own counter, so a shared_content_changed id can equal a
        // transcription_finished id in the same file.
        const int capture = nextNumber(host, QStringLiteral("nextCapture"));
        saveHost(host);
        appendLine(statePath(QStringLiteral("capture.ndjson")),
            compact(QJsonObject { { QStringLiteral("type"), QStringLiteral("shared_content_changed") },
                { QStringLiteral("id"), capture }, { QStringLiteral("time"), isoMs(nowMs()) },
                { QStringLiteral("call_id"), call.value(QStringLiteral("id")) },
                { QStringLiteral("data"),
                    QJsonObject { { QStringLiteral("app"),
                        QJsonObject { { QStringLiteral("id"), id },
                            { QStringLiteral("name"), option(rest, QStringLiteral("--name"), id) } } } } } }));
        out(QByteArray::number(capture) + "\n");
        return 0;
    });
}

int callEnd()
{
    return locked([&] {
        QJsonObject host = hostState();
        if (endCall(host) != 0)
            return usage("no call to end");
        saveHost(host);
        return 0;
    });
}

// Items apply left to right: "clear" empties the map, "what=" or "what=none" removes one entry,
// and anything else sets it. So "share=hang clear mute=403" leaves only mute=403.
int setFailures(const QStringList &rest)
{
    if (rest.isEmpty())
        return usage("fail needs what=how");
    return locked([&] {
        QJsonObject host = hostState();
        QJsonObject fail = host.value(QStringLiteral("fail")).toObject();
        for (const QString &item : rest) {
            if (item == QLatin1String("clear")) {
                fail = QJsonObject();
                continue;
            }
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            // An item with no '=' or one starting with '=' stops everything, and the map is not
            // saved, so earlier items in the same command do not persist either.
            if (eq <= 0)
                return usage("fail takes what=how");
            const QString what = item.left(eq), how = item.mid(eq + 1);
            if (how.isEmpty() || how == QLatin1String("none"))
                fail.remove(what);
            else
                fail.insert(what, how);
        }
        host.insert(QStringLiteral("fail"), fail);
        saveHost(host);
        return 0;
    });
}

} // namespace

int playScenario(const QStringList &rest); // Scenario.cpp

// Maps the command word to its handler. "host" with anything other than down or up falls through
// to the unknown-command usage.
int driverCommand(const QString &command, const QStringList &rest)
{
    if (command == QLatin1String("init"))
        return init(rest);
    if (command == QLatin1String("call-start"))
        return callStart(rest);
    if (command == QLatin1String("answer"))
        return answer();
    if (command == QLatin1String("join"))
        return join(rest);
    if (command == QLatin1String("say"))
        return say(rest);
    if (command == QLatin1String("share-app"))
        return shareApp(rest);
    if (command == QLatin1String("call-end"))
        return callEnd();
    if (command == QLatin1String("fail"))
        return setFailures(rest);
    if (command == QLatin1String("host") && rest.value(0) == QLatin1String("down"))
        return locked([] { return hostDown(); });
    if (command == QLatin1String("host") && rest.value(0) == QLatin1String("up")) {
        return locked([&] {
            // The env for host up defaults to prod, and an unknown env only sets the up flag.
            hostUp(option(rest, QStringLiteral("--env"), QStringLiteral("prod")));
            return 0;
        });
    }
    if (command == QLatin1String("play"))
        return playScenario(rest);
    // An empty command prints the usage alone, without a reason line.
    return usage(command.isEmpty() ? QByteArray() : "unknown command " + command.toUtf8());
}

int driver()
{
    logInvocation();
    // The first argument is the command word and the remaining words are passed on as its
    // arguments.
    return driverCommand(args.value(0), args.mid(1));
}

} // namespace Sim
