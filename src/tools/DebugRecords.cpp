/*
 * Builds the JSON records that the debug window posts to the notebook log, and posts them.
 * samples() gives the sample notes as bare fields. note() adds a "type", prepared() fills in a
 * note's id and any lists it lacks, and post() points the log at the demo call when it follows
 * none before appending. revision(), choice() and readOut() derive a record or a spoken line from
 * the notes already in the log, searching from the newest. burst() and statusToggle() produce the
 * timed and toggled records.
 */
#include "tools/DebugRecords.h"

#include "core/PrivateFiles.h"
#include "core/SafeSave.h"
#include "notebook/NotebookLog.h"

#include <QDir>
#include <QJsonArray>
#include <QUuid>

namespace {
// A link object with "title" and "url" keys, the shape of each entry in the second sample's
// "links" array.
QJsonObject link(const QString &title, const QString &url)
{
    return { { QLatin1String("title"), title }, { QLatin1String("url"), url } };
}

// An option object whose pros and cons become JSON string arrays. choice() reuses it to rebuild a
// note's options before adding a "state".
QJsonObject option(const QString &name, const QStringList &pros, const QStringList &cons)
{
    return { { QLatin1String("name"), name }, { QLatin1String("pros"), QJsonArray::fromStringList(pros) },
        { QLatin1String("cons"), QJsonArray::fromStringList(cons) } };
}

const QString retryPage = QStringLiteral("https://docs.stripe.com/webhooks#retries");

// Writes the demo call's name, ending in a newline, to calls/current under the log's home. It then
// polls so the log can see that call before post() appends.
void pointAtDemoCall(NotebookLog &log)
{
    // Failures are left to the append, which writes nothing without a followed call.
    PrivateFiles::makeFolder(log.home() + QLatin1String("/calls"));
    SafeSave::write(log.home() + QLatin1String("/calls/current"), DebugRecords::demoCall().toUtf8() + '\n');
    log.poll();
}
}

QString DebugRecords::demoCall()
{
    return QStringLiteral("debug");
}

QString DebugRecords::problemText()
{
    return QStringLiteral("Couldn't reach Claude Code: the agent stopped. It restarts on the next call.");
}

QString DebugRecords::testAsk()
{
    return QStringLiteral("Test ask from the debug window: what did we decide about the billing deploy?");
}

// Seven field sets, in the order the debug window numbers its sample rows from 1 to 7. None
// carries a "type", so each goes through note() first. Between them they cover a title alone, a
// link with a source and a copy action, a "do" action with a prompt, a table and list body, an
// alert, a running pinned note and an options list.
QList<QJsonObject> DebugRecords::samples()
{
    return {
        { { QLatin1String("title"), QStringLiteral("Postgres 17 is already on staging") } },
        { { QLatin1String("title"), QStringLiteral("Stripe retries for 72 h, not 24 h") },
            { QLatin1String("body"),
                QStringLiteral(
                    "Maya said 24 h.\n\nStripe resends a failed webhook with exponential backoff for up to three "
                    "days in live mode.") },
            { QLatin1String("links"), QJsonArray { link(QStringLiteral("Stripe docs"), retryPage) } },
            { QLatin1String("sources"), QJsonArray { retryPage.mid(retryPage.indexOf(QLatin1String("://")) + 3) } },
            { QLatin1String("actions"),
                QJsonArray { QJsonObject { { QLatin1String("type"), QStringLiteral("copy") },
                    { QLatin1String("label"), QStringLiteral("Copy the retry schedule") },
                    { QLatin1String("text"),
                        QStringLiteral(
                            "Stripe retries failed webhooks for up to 72 h with exponential backoff.") } } } } },
        { { QLatin1String("title"), QStringLiteral("Refresh has no retry") },
            { QLatin1String("body"), QStringLiteral("One GitHub 502 signs the user out.") },
            { QLatin1String("sources"), QJsonArray { QStringLiteral("auth/refresh.ts:41") } },
            { QLatin1String("actions"),
                QJsonArray { QJsonObject { { QLatin1String("type"), QStringLiteral("do") },
                    { QLatin1String("label"), QStringLiteral("Create a Linear issue for a follow-up PR") },
                    { QLatin1String("prompt"),
                        QStringLiteral("Create a Linear issue titled \"Retry token refresh\": auth/refresh.ts "
                                       "signs the user out after a single failed refresh; it should retry twice "
                                       "with backoff first.") } } } } },
        { { QLatin1String("title"), QStringLiteral("Signups are up 18% on last month") },
            { QLatin1String("body"),
                QStringLiteral("| Month | Signups |\n|---|---|\n| September | 1,204 |\n| October | 1,421 |\n\n"
                               "- Most of the rise is the Windows beta\n- Mac signups are flat") },
            { QLatin1String("sources"), QJsonArray { QStringLiteral("PostHog: signups by month") } } },
        { { QLatin1String("alert"), true },
            { QLatin1String("title"), QStringLiteral("Refresh token is written to the logs") },
            { QLatin1String("body"),
                QStringLiteral(
                    "auth/refresh.ts:52 logs the whole GitHub response, token included. Anyone with log access "
                    "can sign in as the user.") } },
        { { QLatin1String("title"), QStringLiteral("This week's goals") },
            { QLatin1String("body"), QStringLiteral("- Maya: ship the cards\n- Tom: progressive disclosure") },
            { QLatin1String("running"), true }, { QLatin1String("pinned"), true } },
        { { QLatin1String("title"), QStringLiteral("Where to keep the call's cards") },
            { QLatin1String("options"),
                QJsonArray { option(QStringLiteral("A list on the dock"), { QStringLiteral("one click away") }, {}),
                    option(QStringLiteral("The notebook window"), { QStringLiteral("everything in order") },
                        { QStringLiteral("takes a fifth of the screen") }) } } },
    };
}

// A "type" already among the fields is kept, so a "revise" or "status" record passes through
// unchanged.
QJsonObject DebugRecords::note(QJsonObject fields)
{
    if (!fields.contains(QLatin1String("type")))
        fields.insert(QLatin1String("type"), QStringLiteral("note"));
    return fields;
}

QJsonObject DebugRecords::prepared(QJsonObject record, const QString &id)
{
    // Only note records get an id and defaults; revise, status and clear records come back
    // untouched.
    if (record.value(QLatin1String("type")) != QLatin1String("note"))
        return record;
    // insert replaces any "id" already present, so the given id always wins.
    record.insert(QLatin1String("id"), id);
    // Each missing list becomes an empty array, so a title-only sample ends up with empty links,
    // sources and actions; lists already present are kept.
    for (const auto key : { QLatin1String("links"), QLatin1String("sources"), QLatin1String("actions") }) {
        if (!record.contains(key))
            record.insert(key, QJsonArray());
    }
    // An absent alert becomes false, while the fifth sample's true alert is kept.
    if (!record.contains(QLatin1String("alert")))
        record.insert(QLatin1String("alert"), false);
    return record;
}

bool DebugRecords::post(NotebookLog &log, const QJsonObject &record, double now)
{
    // Only a log that follows no call is redirected; a call already followed is left alone.
    if (!log.call())
        pointAtDemoCall(log);
    // Each post gets a fresh random UUID, lowercase and without braces, which prepared() ignores
    // for non-note records. The return value is the append's own.
    return log.append(prepared(record, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()), now);
}

std::optional<QJsonObject> DebugRecords::revision(const QList<PadNote> &notes, int item)
{
    // The three goal lines. item is clamped to 0-2, so 5 picks the third line and -1 the first.
    static const QStringList items { QStringLiteral("fix CI"), QStringLiteral("billing deploy"),
        QStringLiteral("the Windows beta") };
    // Walking from the end finds the newest running note; older running notes are never revised.
    for (auto note = notes.crbegin(); note != notes.crend(); ++note) {
        if (!note->running)
            continue;
        const QString line = QLatin1String("- Priya: ") + items.at(qBound(0, item, int(items.size()) - 1));
        // The revise record names the note by id and carries its whole body plus the new line
        // after a newline. For example, body "- Maya: ship" with item 1 gives "- Maya: ship\n-
        // Priya: billing deploy".
        return QJsonObject { { QLatin1String("type"), QStringLiteral("revise") }, { QLatin1String("note"), note->id },
            { QLatin1String("body"), note->body + '\n' + line } };
    }
    // No running note, which includes an empty list, gives no record.
    return std::nullopt;
}

std::optional<QJsonObject> DebugRecords::choice(const QList<PadNote> &notes)
{
    // The newest note with a non-empty options list is the one chosen.
    for (auto note = notes.crbegin(); note != notes.crend(); ++note) {
        if (note->options.isEmpty())
            continue;
        QJsonArray options;
        for (qsizetype i = 0; i < note->options.size(); ++i) {
            const PadOption &o = note->options.at(i);
            QJsonObject chosen = option(o.name, o.pros, o.cons);
            // Index 0 is marked chosen and every later option dropped, so three options give
            // chosen, dropped, dropped.
            chosen.insert(QLatin1String("state"), i == 0 ? QStringLiteral("chosen") : QStringLiteral("dropped"));
            options.append(chosen);
        }
        // The revise record carries only the rebuilt options, not the note's title or body.
        return QJsonObject { { QLatin1String("type"), QStringLiteral("revise") }, { QLatin1String("note"), note->id },
            { QLatin1String("options"), options } };
    }
    return std::nullopt;
}

std::optional<QString> DebugRecords::readOut(const QList<PadNote> &notes)
{
    // An empty list gives no line.
    if (notes.isEmpty())
        return std::nullopt;
    // The last note's title is lowercased inside a fixed sentence, so "Deploys freeze" yields "so
    // it says deploys freeze which is good to know".
    return QLatin1String("so it says ") + notes.constLast().title.toLower() + QLatin1String(" which is good to know");
}

QJsonObject DebugRecords::burst(int i)
{
    static const QStringList titles { QStringLiteral("Deploys freeze Friday at noon"),
        QStringLiteral("The flaky test is auth_spec:88"), QStringLiteral("Tom owns the billing migration"),
        QStringLiteral("Linear has 14 open bugs tagged Windows"), QStringLiteral("The CDN bill doubled in October") };
    // An i outside 0-4 is clamped to the nearer end rather than failing.
    const QString title = titles.at(qBound(0, i, int(titles.size()) - 1));
    // The body repeats the title after "Detail for: " and ends with a full stop.
    return note(
        { { QLatin1String("title"), title }, { QLatin1String("body"), QLatin1String("Detail for: ") + title + '.' } });
}

QJsonObject DebugRecords::statusToggle(bool shown)
{
    // When a status is shown the text is empty, which ends the line; otherwise the research
    // sentence is sent.
    return { { QLatin1String("type"), QStringLiteral("status") },
        { QLatin1String("text"),
            shown ? QString() : QStringLiteral("Checking whether user count is up since last month") } };
}
