// The agent-side stand-in scripts: mellowin, mellowin-ask, mellowin-recap, mellowin-transcript,
// mellowin-after-call, mellowin-learn and init-wiki.sh.
#include "Sim.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>

#include <unistd.h>

namespace Sim {

namespace {

// The kinds mellowin accepts, a superset of the kinds a scenario may write.
const QStringList recordKinds
    = { QStringLiteral("call"), QStringLiteral("topic"), QStringLiteral("note"), QStringLiteral("revise"),
          QStringLiteral("vote"), QStringLiteral("action"), QStringLiteral("share"), QStringLiteral("pin"),
          QStringLiteral("clear"), QStringLiteral("delete"), QStringLiteral("app"), QStringLiteral("status") };
// These options take no value and are stored as true.
const QStringList flagKeys = { QStringLiteral("alert"), QStringLiteral("running"), QStringLiteral("pinned") };
// The values of these options must parse as whole numbers and are stored as numbers.
const QStringList intKeys = { QStringLiteral("index"), QStringLiteral("capture") };

QString randomHex(int digits)
{
    // Hex of a random 64-bit value cut to at most digits characters. It has no leading zeros, so
    // it can be shorter when the high bits are zero.
    return QString::number(QRandomGenerator::global()->generate64(), 16).left(digits);
}

QString option(const QStringList &list, const QString &name)
{
    // The word after the first occurrence of name. It is empty when name is absent or is the last
    // word.
    const qsizetype i = list.indexOf(name);
    return i >= 0 && i + 1 < list.size() ? list.at(i + 1) : QString();
}

// Returns only the title. It comes from the live call when its id matches, otherwise from the
// "past" map keyed by call id, and is empty when neither has it.
QString liveOrPastCall(const QString &call)
{
    // The host's record of a call, live or ended: participants and title.
    const QJsonObject host = hostState();
    const QJsonObject live = host.value(QStringLiteral("call")).toObject();
    if (live.value(QStringLiteral("id")).toString() == call)
        return live.value(QStringLiteral("title")).toString();
    return host.value(QStringLiteral("past"))
        .toObject()
        .value(call)
        .toObject()
        .value(QStringLiteral("title"))
        .toString();
}

} // namespace

// mellowin [--call ID] KIND [JSON] [--key value]… [--alert] [--running] [--pinned]
int mellowin()
{
    logInvocation();
    QString call;
    QString kind;
    QJsonObject record;
    // One pass over the arguments. Later options or JSON fields with the same key overwrite
    // earlier ones.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (a == QLatin1String("--call") && i + 1 < args.size()) {
            call = args.at(++i);
        } else if (a.startsWith(QLatin1String("--"))) {
            const QString key = a.mid(2);
            if (flagKeys.contains(key)) {
                record.insert(key, true);
            } else if (i + 1 < args.size()) {
                const QString value = args.at(++i);
                if (intKeys.contains(key)) {
                    bool ok = false;
                    const int n = value.toInt(&ok);
                    if (!ok) {
                        err("mellowin: --" + key.toUtf8() + " needs a whole number\n");
                        return 2;
                    }
                    record.insert(key, n);
                } else {
                    record.insert(key, value);
                }
            } else {
                err("mellowin: " + a.toUtf8() + " needs a value\n");
                return 2;
            }
        } else if (kind.isEmpty()) {
            kind = a;
        } else {
            // Each extra bare word must be a JSON object, and several are merged in the order
            // given.
            const QJsonDocument doc = QJsonDocument::fromJson(a.toUtf8());
            if (!doc.isObject()) {
                err("mellowin: fields must be one JSON object\n");
                return 2;
            }
            const QJsonObject fields = doc.object();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                record.insert(it.key(), it.value());
        }
    }
    if (!recordKinds.contains(kind)) {
        err("mellowin: usage: mellowin [--call ID] KIND [JSON] [--key value]…; KIND is one of "
            + recordKinds.join(QLatin1Char(' ')).toUtf8() + "\n");
        return 2;
    }
    // Inserted after every field, so "type" always equals the kind.
    record.insert(QStringLiteral("type"), kind);
    if (kind == QLatin1String("note")) {
        if (record.value(QStringLiteral("title")).toString().isEmpty()) {
            err("mellowin: a note needs a title\n");
            return 2;
        }
        // A note without an id gets "n-" plus eight hex digits, and the id is printed at the end
        // so the caller can refer to it later.
        if (record.value(QStringLiteral("id")).toString().isEmpty())
            record.insert(QStringLiteral("id"), QStringLiteral("n-") + randomHex(8));
    }
    call = resolveCall(call);
    if (!safeId(call)) {
        err("mellowin: no call to write to\n");
        // Usage errors exit with 2, and failures to find or write the call exit with 1.
        return 1;
    }
    if (!appendRecord(call, record)) {
        err("mellowin: couldn't write the notebook of " + call.toUtf8() + "\n");
        return 1;
    }
    if (kind == QLatin1String("note"))
        out(record.value(QStringLiteral("id")).toString().toUtf8() + "\n");
    return 0;
}

// mellowin-ask '<request JSON>': a run action ends with an "action" record; a private question walks its
// status folder through started, queued and running to answered (or failed).
int mellowinAsk()
{
    logInvocation();
    const QJsonDocument doc = QJsonDocument::fromJson(args.value(0).toUtf8());
    // With no argument, args.value(0) is empty, the parse fails, and the same message is shown.
    if (args.size() != 1 || !doc.isObject()) {
        err("mellowin-ask: needs one JSON request\n");
        return 2;
    }
    const QJsonObject request = doc.object();
    // `fail ask=started-at` is no failure: the status then carries "started_at" in place of "acked_at".
    const QString mode = failure(QStringLiteral("ask"));
    const bool startedAtOnly = mode == QLatin1String("started-at");
    const bool failing = !mode.isEmpty() && !startedAtOnly;
    // A question's own pace may be set apart, so that a watcher sees it in flight without slowing the call.
    bool paced = false;
    // qEnvironmentVariableIntValue sets paced to false when the variable is unset or not a number.
    // A negative value also falls back to paceMs.
    const int askPace = qEnvironmentVariableIntValue("QUARN_SIM_ASK_PACE_MS", &paced);
    const int pace = paced && askPace >= 0 ? askPace : paceMs();
    if (request.value(QStringLiteral("source")).toString() == QLatin1String("action")) {
        const QString call = resolveCall(request.value(QStringLiteral("call")).toString());
        const QJsonValue index = request.value(QStringLiteral("index"));
        // isDouble accepts any JSON number; toInt below truncates it.
        if (!safeId(call) || !index.isDouble()) {
            err("mellowin-ask: an action needs a call and an index\n");
            return 2;
        }
        // The action record appears after twice the pace, and a scripted failure turns it into a
        // "failed" record.
        sleepMs(2 * pace);
        const QString label = request.value(QStringLiteral("label")).toString();
        return appendRecord(call,
                   QJsonObject { { QStringLiteral("type"), QStringLiteral("action") },
                       { QStringLiteral("note"), request.value(QStringLiteral("note")) },
                       { QStringLiteral("index"), index.toInt() },
                       { QStringLiteral("state"), failing ? QStringLiteral("failed") : QStringLiteral("done") },
                       { QStringLiteral("text"),
                           failing ? QStringLiteral("Couldn't finish it") : QStringLiteral("Done: ") + label } })
            ? 0
            : 1;
    }
    const QString text = request.value(QStringLiteral("text")).toString();
    // A fresh folder name per question, for example ask-<ms>-<4 hex digits>.
    const QString id = QStringLiteral("ask-") + QString::number(nowMs()) + QLatin1Char('-') + randomHex(4);
    const QString dir = mellowinHome() + QStringLiteral("/asks/") + id;
    const double started = nowSeconds();
    // Every status carries the same start time. Only the final ones add ended_at.
    auto status = [&](const QString &state, bool ended) {
        QJsonObject s { { QStringLiteral("state"), state },
            { startedAtOnly ? QStringLiteral("started_at") : QStringLiteral("acked_at"), started },
            { QStringLiteral("text"), text } };
        if (ended)
            s.insert(QStringLiteral("ended_at"), nowSeconds());
        writeAtomic(dir + QStringLiteral("/status.json"), QJsonDocument(s).toJson(QJsonDocument::Indented));
    };
    // Each state is written in full, with a pace between them, so the outcome comes about three
    // paces after the start.
    status(QStringLiteral("started"), false);
    sleepMs(pace);
    status(QStringLiteral("queued"), false);
    sleepMs(pace);
    status(QStringLiteral("running"), false);
    sleepMs(pace);
    // A failed question still exits with 0; the failure shows only in its status file.
    if (failing) {
        status(QStringLiteral("failed"), true);
        return 0;
    }
    const QString title = QStringLiteral("Answer: ") + text.left(60);
    const QString call = resolveCall(request.value(QStringLiteral("call")).toString());
    // The answer is added as a note only when a call resolves. A failed append is ignored, and the
    // question still ends as answered.
    if (safeId(call))
        appendRecord(call,
            QJsonObject { { QStringLiteral("type"), QStringLiteral("note") },
                { QStringLiteral("id"), QStringLiteral("ask-") + randomHex(8) }, { QStringLiteral("title"), title },
                { QStringLiteral("body"), QStringLiteral("A simulated answer to: ") + text } });
    // Written before the final status, so a watcher that sees "answered" already finds the title.
    writeAtomic(dir + QStringLiteral("/answer.title"), title.toUtf8() + "\n");
    status(QStringLiteral("answered"), true);
    return 0;
}

// mellowin-recap --seconds N --env E --call C
int mellowinRecap()
{
    logInvocation();
    // Returns 0, so every outcome, errors included, is reported as one line of JSON with exit code
    // 0.
    auto print = [](const QJsonObject &o) {
        out(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
        return 0;
    };
    if (!failure(QStringLiteral("recap")).isEmpty())
        return print({ { QStringLiteral("error"), QStringLiteral("The recap agent is busy.") } });
    bool ok = false;
    int seconds = option(args, QStringLiteral("--seconds")).toInt(&ok);
    // A missing, non-numeric or non-positive --seconds falls back to 60.
    if (!ok || seconds <= 0)
        seconds = 60;
    const QString call = option(args, QStringLiteral("--call"));
    if (call.isEmpty())
        return print({ { QStringLiteral("error"), QStringLiteral("No call to recap.") } });
    const QList<QJsonObject> lines = spokenLines(call);
    if (lines.isEmpty())
        return print({ { QStringLiteral("error"), QStringLiteral("Nothing has been said on this call yet.") } });
    const qint64 from = nowMs() - qint64(seconds) * 1000;
    QStringList bullets;
    for (const QJsonObject &line : lines) {
        const QJsonObject data = line.value(QStringLiteral("data")).toObject();
        const QDateTime end = QDateTime::fromString(data.value(QStringLiteral("end")).toString(), Qt::ISODateWithMs);
        // Lines without a valid end time are always kept. With seconds = 60, a line that ended 61
        // seconds ago is skipped.
        if (end.isValid() && end.toMSecsSinceEpoch() < from)
            continue;
        bullets.append(QStringLiteral("- **%1:** %2")
                           .arg(data.value(QStringLiteral("speaker")).toString(QStringLiteral("Someone")),
                               data.value(QStringLiteral("text")).toString()));
    }
    if (bullets.isEmpty())
        return print(
            { { QStringLiteral("body"), QStringLiteral("Nothing was said in the last %1 seconds.").arg(seconds) } });
    return print({ { QStringLiteral("body"), bullets.join(QLatin1Char('\n')) } });
}

// mellowin-transcript [--title]: the current call's lines, or its title.
int mellowinTranscript()
{
    logInvocation();
    QString call;
    // The call named in call.json comes first; the host's live call is used only when it gives
    // none.
    if (const auto live = readObject(mellowinHome() + QStringLiteral("/call.json")))
        call = live->value(QStringLiteral("call")).toString();
    if (call.isEmpty())
        call = hostState().value(QStringLiteral("call")).toObject().value(QStringLiteral("id")).toString();
    auto print = [](const QJsonObject &o) {
        out(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n");
        return 0;
    };
    if (call.isEmpty())
        return print({ { QStringLiteral("error"), QStringLiteral("Not on a call.") } });
    if (args.contains(QStringLiteral("--title"))) {
        QString title = liveOrPastCall(call);
        if (title.isEmpty())
            title = QStringLiteral("Call ") + call.left(8);
        return print({ { QStringLiteral("title"), title } });
    }
    QJsonArray lines;
    for (const QJsonObject &line : spokenLines(call)) {
        const QJsonObject data = line.value(QStringLiteral("data")).toObject();
        QJsonObject entry {
            { QStringLiteral("time"),
                data.value(QStringLiteral("end")).toString(line.value(QStringLiteral("time")).toString()) },
            { QStringLiteral("speaker"), data.value(QStringLiteral("speaker")).toString(QStringLiteral("?")) },
            { QStringLiteral("text"), data.value(QStringLiteral("text")) }
        };
        // user_id is copied only when the line has one, so entries without it carry no such key.
        if (data.contains(QStringLiteral("user_id")))
            entry.insert(QStringLiteral("user_id"), data.value(QStringLiteral("user_id")));
        lines.append(entry);
    }
    return print({ { QStringLiteral("call"), call }, { QStringLiteral("lines"), lines } });
}

int mellowinAfterCall()
{
    logInvocation();
    const QString call = option(args, QStringLiteral("--call"));
    // Only checks that an id was given; either id form passes, and nothing else is done.
    if (!uuidLike(call) && !safeId(call)) {
        err("mellowin-after-call: needs --call\n");
        return 2;
    }
    return 0;
}

int mellowinLearn()
{
    logInvocation();
    // Logs its invocation and succeeds without doing anything else.
    return 0;
}

// init-wiki.sh ROOT: a fresh wiki with the files the setup looks for.
int initWiki()
{
    logInvocation();
    const QString root = args.value(0);
    // A relative or empty path is refused.
    if (!root.startsWith(QLatin1Char('/'))) {
        err("init-wiki.sh: needs the wiki folder as an absolute path\n");
        return 2;
    }
    const QString mode = failure(QStringLiteral("wiki"));
    // The "quiet" mode writes its message to standard output, not standard error, yet still exits
    // with 1. Any other mode except "none" is printed as the error.
    if (mode == QLatin1String("quiet")) {
        out("init-wiki.sh: nothing to write with\n");
        return 1;
    }
    if (!mode.isEmpty() && mode != QLatin1String("none")) {
        err("init-wiki.sh: " + mode.toUtf8() + "\n");
        return 1;
    }
    // Creates the root and its people folder in one call.
    if (!QDir().mkpath(root + QStringLiteral("/people"))) {
        err("init-wiki.sh: couldn't create " + root.toUtf8() + "\n");
        return 1;
    }
    auto create = [&](const QString &name, const QByteArray &text) {
        const QString path = root + QLatin1Char('/') + name;
        // An existing file is kept as it is, so running this again overwrites nothing. The &&
        // stops at the first write that fails.
        return QFile::exists(path) || writeAtomic(path, text);
    };
    const bool ok = create(QStringLiteral("AGENTS.md"),
                        "# Wiki for the call agent\n\nRead me.md first, then the folders that match the call.\n")
        && create(QStringLiteral("me.md"),
            "# Me\n\n"
            "## Identity & accounts\n\n"
            "| label | user_id | email | CLI |\n"
            "|---|---|---|---|\n"
            "| Production | | | |\n\n"
            "Machines: **<this machine>**\n\n"
            "## Role & working style\n\n"
            "## Standing constraints\n");
    if (!ok) {
        err("init-wiki.sh: couldn't write the wiki files\n");
        return 1;
    }
    // A git repository with the files committed, as the real script leaves it (when git is there).
    const auto git = [&](const QStringList &arguments) {
        QProcess p;
        p.start(QStringLiteral("git"),
            QStringList { QStringLiteral("-C"), root, QStringLiteral("-c"), QStringLiteral("user.name=Mellowin"),
                QStringLiteral("-c"), QStringLiteral("user.email=mellowin@localhost") }
                + arguments);
        // Waits at most ten seconds. A missing git or a non-zero exit counts as failure.
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Only a folder without .git gets a new repository. The results of add and commit are ignored,
    // and the wiki is reported ready either way.
    if (!QDir(root + QStringLiteral("/.git")).exists() && git({ QStringLiteral("init"), QStringLiteral("-q") })) {
        git({ QStringLiteral("add"), QStringLiteral("-A") });
        git({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("init") });
    }
    out("Wiki ready at " + root.toUtf8() + "\n");
    return 0;
}

} // namespace Sim
