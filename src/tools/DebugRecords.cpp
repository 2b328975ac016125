#include "tools/DebugRecords.h"

#include "notebook/NotebookLog.h"

#include <QDir>
#include <QJsonArray>
#include <QSaveFile>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {
QJsonObject link(const QString &title, const QString &url)
{
    return { { "title"_L1, title }, { "url"_L1, url } };
}

QJsonObject option(const QString &name, const QStringList &pros, const QStringList &cons)
{
    return { { "name"_L1, name }, { "pros"_L1, QJsonArray::fromStringList(pros) },
        { "cons"_L1, QJsonArray::fromStringList(cons) } };
}

const QString retryPage = u"https://docs.stripe.com/webhooks#retries"_s;

void pointAtDemoCall(NotebookLog &log)
{
    // Failures are left to the append, which writes nothing without a followed call.
    QDir(log.home()).mkpath(u"calls"_s);
    QSaveFile file(log.home() + "/calls/current"_L1);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(DebugRecords::demoCall().toUtf8() + '\n');
        file.commit();
    }
    log.poll();
}
}

QString DebugRecords::demoCall()
{
    return u"debug"_s;
}

QString DebugRecords::problemText()
{
    return u"Couldn't reach Claude Code: the agent stopped. It restarts on the next call."_s;
}

QString DebugRecords::testAsk()
{
    return u"Test ask from the debug window: what did we decide about the billing deploy?"_s;
}

QList<QJsonObject> DebugRecords::samples()
{
    return {
        { { "title"_L1, u"Postgres 17 is already on staging"_s } },
        { { "title"_L1, u"Stripe retries for 72 h, not 24 h"_s },
            { "body"_L1,
                u"Maya said 24 h.\n\nStripe resends a failed webhook with exponential backoff for up to three "
                "days in live mode."_s },
            { "links"_L1, QJsonArray { link(u"Stripe docs"_s, retryPage) } },
            { "sources"_L1, QJsonArray { retryPage.mid(retryPage.indexOf("://"_L1) + 3) } },
            { "actions"_L1,
                QJsonArray { QJsonObject { { "type"_L1, u"copy"_s }, { "label"_L1, u"Copy the retry schedule"_s },
                    { "text"_L1, u"Stripe retries failed webhooks for up to 72 h with exponential backoff."_s } } } } },
        { { "title"_L1, u"Refresh has no retry"_s }, { "body"_L1, u"One GitHub 502 signs the user out."_s },
            { "sources"_L1, QJsonArray { u"auth/refresh.ts:41"_s } },
            { "actions"_L1,
                QJsonArray {
                    QJsonObject { { "type"_L1, u"do"_s }, { "label"_L1, u"Create a Linear issue for a follow-up PR"_s },
                        { "prompt"_L1,
                            u"Create a Linear issue titled \"Retry token refresh\": auth/refresh.ts "
                            "signs the user out after a single failed refresh; it should retry twice "
                            "with backoff first."_s } } } } },
        { { "title"_L1, u"Signups are up 18% on last month"_s },
            { "body"_L1,
                u"| Month | Signups |\n|---|---|\n| September | 1,204 |\n| October | 1,421 |\n\n"
                "- Most of the rise is the Windows beta\n- Mac signups are flat"_s },
            { "sources"_L1, QJsonArray { u"PostHog: signups by month"_s } } },
        { { "alert"_L1, true }, { "title"_L1, u"Refresh token is written to the logs"_s },
            { "body"_L1,
                u"auth/refresh.ts:52 logs the whole GitHub response, token included. Anyone with log access "
                "can sign in as the user."_s } },
        { { "title"_L1, u"This week's goals"_s },
            { "body"_L1, u"- Maya: ship the cards\n- Tom: progressive disclosure"_s }, { "running"_L1, true },
            { "pinned"_L1, true } },
        { { "title"_L1, u"Where to keep the call's cards"_s },
            { "options"_L1,
                QJsonArray { option(u"A list on the dock"_s, { u"one click away"_s }, {}),
                    option(u"The notebook window"_s, { u"everything in order"_s },
                        { u"takes a fifth of the screen"_s }) } } },
    };
}

QJsonObject DebugRecords::note(QJsonObject fields)
{
    if (!fields.contains("type"_L1))
        fields.insert("type"_L1, u"note"_s);
    return fields;
}

QJsonObject DebugRecords::prepared(QJsonObject record, const QString &id)
{
    if (record.value("type"_L1) != "note"_L1)
        return record;
    record.insert("id"_L1, id);
    for (const auto key : { "links"_L1, "sources"_L1, "actions"_L1 }) {
        if (!record.contains(key))
            record.insert(key, QJsonArray());
    }
    if (!record.contains("alert"_L1))
        record.insert("alert"_L1, false);
    return record;
}

bool DebugRecords::post(NotebookLog &log, const QJsonObject &record, double now)
{
    if (!log.call())
        pointAtDemoCall(log);
    return log.append(prepared(record, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()), now);
}

std::optional<QJsonObject> DebugRecords::revision(const QList<PadNote> &notes, int item)
{
    static const QStringList items { u"fix CI"_s, u"billing deploy"_s, u"the Windows beta"_s };
    for (auto note = notes.crbegin(); note != notes.crend(); ++note) {
        if (!note->running)
            continue;
        const QString line = "- Priya: "_L1 + items.at(qBound(0, item, int(items.size()) - 1));
        return QJsonObject { { "type"_L1, u"revise"_s }, { "note"_L1, note->id },
            { "body"_L1, note->body + '\n' + line } };
    }
    return std::nullopt;
}

std::optional<QJsonObject> DebugRecords::choice(const QList<PadNote> &notes)
{
    for (auto note = notes.crbegin(); note != notes.crend(); ++note) {
        if (note->options.isEmpty())
            continue;
        QJsonArray options;
        for (qsizetype i = 0; i < note->options.size(); ++i) {
            const PadOption &o = note->options.at(i);
            QJsonObject chosen = option(o.name, o.pros, o.cons);
            chosen.insert("state"_L1, i == 0 ? u"chosen"_s : u"dropped"_s);
            options.append(chosen);
        }
        return QJsonObject { { "type"_L1, u"revise"_s }, { "note"_L1, note->id }, { "options"_L1, options } };
    }
    return std::nullopt;
}

std::optional<QString> DebugRecords::readOut(const QList<PadNote> &notes)
{
    if (notes.isEmpty())
        return std::nullopt;
    return "so it says "_L1 + notes.constLast().title.toLower() + " which is good to know"_L1;
}

QJsonObject DebugRecords::burst(int i)
{
    static const QStringList titles { u"Deploys freeze Friday at noon"_s, u"The flaky test is auth_spec:88"_s,
        u"Tom owns the billing migration"_s, u"Linear has 14 open bugs tagged Windows"_s,
        u"The CDN bill doubled in October"_s };
    const QString title = titles.at(qBound(0, i, int(titles.size()) - 1));
    return note({ { "title"_L1, title }, { "body"_L1, "Detail for: "_L1 + title + '.' } });
}

QJsonObject DebugRecords::statusToggle(bool shown)
{
    return { { "type"_L1, u"status"_s },
        { "text"_L1, shown ? QString() : u"Checking whether user count is up since last month"_s } };
}
