#include "notebook/NotebookRecords.h"

#include "core/JsonFields.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

void NotebookState::reset()
{
    title.reset();
    entries.clear();
    startedAt.reset();
    status.reset();
    apps.clear();
    m_captures.clear();
    m_capturesOf = 0;
    topics = 0;
    invalidateIndex();
}

void NotebookState::reindex() const
{
    m_positions.clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PadNote *n = entries.at(i).asNote();
        if (n && !m_positions.contains(n->id))
            m_positions.insert(n->id, i);
    }
    m_indexed = entries.size();
    m_stale = false;
}

void NotebookState::indexAppended()
{
    if (m_stale || m_indexed != entries.size() - 1) {
        m_stale = true;
        return;
    }
    if (const PadNote *n = entries.last().asNote())
        m_positions.insert(n->id, entries.size() - 1);
    m_indexed = entries.size();
}

void NotebookState::removeEntry(qsizetype i)
{
    const bool fresh = !m_stale && m_indexed == entries.size();
    if (fresh) {
        if (const PadNote *n = entries.at(i).asNote())
            m_positions.remove(n->id);
    }
    entries.removeAt(i);
    if (!fresh) {
        m_stale = true;
        return;
    }
    for (qsizetype j = i; j < entries.size(); ++j) {
        if (const PadNote *n = entries.at(j).asNote())
            m_positions.insert(n->id, j);
    }
    m_indexed = entries.size();
}

bool NotebookState::hasCapture(qint64 capture) const
{
    if (m_capturesOf != apps.size()) {
        m_captures.clear();
        for (const SharedApp &app : apps)
            m_captures.insert(app.capture);
        m_capturesOf = apps.size();
    }
    return m_captures.contains(capture);
}

void NotebookState::addApp(const SharedApp &app)
{
    hasCapture(app.capture); // brings the set up to date
    apps.append(app);
    m_captures.insert(app.capture);
    m_capturesOf = apps.size();
}

std::optional<qsizetype> NotebookState::indexOf(const QString &id) const
{
    // The entries are public: an edit made behind the index's back shows as a size mismatch or a wrong hit.
    if (m_stale || m_indexed != entries.size())
        reindex();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto it = m_positions.constFind(id);
        if (it == m_positions.constEnd())
            return std::nullopt;
        const PadNote *n = *it < entries.size() ? entries.at(*it).asNote() : nullptr;
        if (n && n->id == id)
            return *it;
        reindex();
    }
    return std::nullopt;
}

const PadNote *NotebookState::note(const QString &id) const
{
    const auto i = indexOf(id);
    return i ? entries.at(*i).asNote() : nullptr;
}

PadNote *NotebookState::note(const QString &id)
{
    const auto i = indexOf(id);
    return i ? entries[*i].asNote() : nullptr;
}

namespace NotebookRecords {
namespace {

using JsonFields::stringAt;

bool flagOf(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue v = record.value(key);
    return v.isBool() && v.toBool();
}

std::optional<qint64> integerOf(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue v = record.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Beyond 2^53 a double no longer tells integers apart.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

QList<PadLink> linksOf(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    QList<PadLink> out;
    for (const QJsonValue &item : array) {
        if (!item.isObject())
            return {};
        const QJsonObject o = item.toObject();
        const QJsonValue title = o.value(QLatin1String("title"));
        const QJsonValue url = o.value(QLatin1String("url"));
        if (title.isString() && url.isString() && url.toString().startsWith(QLatin1String("http")))
            out.append(PadLink { title.toString(), url.toString() });
    }
    return out;
}

QList<PadAction> actionsOf(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    QList<PadAction> out;
    for (const QJsonValue &item : array) {
        if (!item.isObject())
            return {};
        if (auto action = PadAction::from(item.toObject()))
            out.append(std::move(*action));
    }
    return out;
}

// Handing on: a silent load clears an older status line now; live news leaves that to the caller.
void land(NotebookState &state, Outcome &out, Landing landing, bool news)
{
    if (!news && clearStatus(state, landing.at))
        out.changed |= statusChanged;
    out.landed = std::move(landing);
}

void applyTopic(NotebookState &state, const QJsonObject &record, double at, bool news, Outcome &out)
{
    const QString title = stringAt(record, QLatin1String("title"));
    if (title.isEmpty())
        return;
    Landing landing;
    landing.isTopic = true;
    if (state.topics == 0) {
        // The first topic opens the notebook, in front of any notes read before it.
        const double when = state.startedAt.value_or(at);
        state.entries.prepend(PadEntry::topic(0, title, when));
        landing.at = at;
        state.invalidateIndex();
    } else {
        state.entries.append(PadEntry::topic(state.topics, title, at));
        state.indexAppended();
        landing.at = at;
    }
    state.topics += 1;
    out.changed |= entriesChanged;
    land(state, out, std::move(landing), news);
}

void applyNote(NotebookState &state, const QJsonObject &record, double at, bool news, Outcome &out)
{
    const QString id = stringAt(record, QLatin1String("id"));
    const QString title = stringAt(record, QLatin1String("title"));
    if (id.isEmpty() || title.isEmpty() || state.indexOf(id))
        return;
    PadNote note;
    note.id = id;
    note.at = at;
    note.title = title;
    note.body = stringAt(record, QLatin1String("body"));
    note.alert = flagOf(record, QLatin1String("alert"));
    note.links = linksOf(record.value(QLatin1String("links")));
    note.sources = JsonFields::strings(record.value(QLatin1String("sources")));
    note.actions = actionsOf(record.value(QLatin1String("actions")));
    note.options = PadOption::list(record.value(QLatin1String("options")));
    note.running = flagOf(record, QLatin1String("running"));

    Landing landing;
    landing.at = at;
    if (news)
        landing.note = note;

    state.entries.append(PadEntry::note(std::move(note)));
    state.indexAppended();
    out.changed |= entriesChanged;
    if (flagOf(record, QLatin1String("pinned")) && state.pinnedID != id) {
        state.pinnedID = id;
        out.changed |= pinnedChanged;
    }
    land(state, out, std::move(landing), news);
}

void applyRevise(NotebookState &state, const QJsonObject &record, Outcome &out)
{
    const bool hasOptions = record.contains(QLatin1String("options"));
    const QList<PadOption> options = PadOption::list(record.value(QLatin1String("options")));
    if (hasOptions && options.isEmpty())
        return;
    PadNote *note = state.note(stringAt(record, QLatin1String("note")));
    if (!note)
        return;
    const PadNote before = *note;
    const QString title = stringAt(record, QLatin1String("title"));
    if (!title.isEmpty())
        note->title = title;
    const QJsonValue body = record.value(QLatin1String("body"));
    if (body.isString())
        note->body = body.toString();
    if (hasOptions)
        note->options = options;
    if (!(before == *note))
        out.changed |= entriesChanged;
}

void applyVote(NotebookState &state, const QJsonObject &record, Outcome &out)
{
    PadNote *note = state.note(stringAt(record, QLatin1String("note")));
    if (!note)
        return;
    const QString vote = stringAt(record, QLatin1String("vote"));
    std::optional<bool> newVote;
    QString reason;
    QString source;
    if (vote != QLatin1String("none")) {
        source = stringAt(record, QLatin1String("source"));
        const bool userSource = source == QLatin1String("thumb") || source == QLatin1String("share");
        const bool userVote = note->voteSource == QLatin1String("thumb") || note->voteSource == QLatin1String("share");
        // A guessed vote never replaces one the user gave.
        if (!userSource && userVote)
            return;
        newVote = vote == QLatin1String("up");
        reason = stringAt(record, QLatin1String("reason"));
    }
    if (note->vote == newVote && note->reason == reason && note->voteSource == source)
        return;
    note->vote = newVote;
    note->reason = reason;
    note->voteSource = source;
    out.changed |= entriesChanged;
}

void applyAction(NotebookState &state, const QJsonObject &record, Outcome &out)
{
    const auto index = integerOf(record, QLatin1String("index"));
    if (!index || *index < std::numeric_limits<int>::min() || *index > std::numeric_limits<int>::max())
        return;
    const auto phase = PadActionState::phaseFrom(stringAt(record, QLatin1String("state")));
    if (!phase)
        return;
    PadNote *note = state.note(stringAt(record, QLatin1String("note")));
    if (!note)
        return;
    const PadActionState value { *phase, stringAt(record, QLatin1String("text")) };
    const int key = static_cast<int>(*index);
    const auto it = note->actionStates.constFind(key);
    if (it != note->actionStates.constEnd() && *it == value)
        return;
    note->actionStates.insert(key, value);
    out.changed |= entriesChanged;
}

void applyShare(NotebookState &state, const QJsonObject &record, Outcome &out)
{
    PadNote *note = state.note(stringAt(record, QLatin1String("note")));
    if (!note)
        return;
    const PadShare share = stringAt(record, QLatin1String("state")) == QLatin1String("posted")
        ? PadShare::makePosted()
        : PadShare::makeFailed(stringAt(record, QLatin1String("text")));
    if (note->share == share)
        return;
    note->share = share;
    out.changed |= entriesChanged;
}

void applyApp(NotebookState &state, const QJsonObject &record, double at, Outcome &out)
{
    const QString id = stringAt(record, QLatin1String("app"));
    if (id.isEmpty())
        return;
    const auto capture = integerOf(record, QLatin1String("capture"));
    if (state.hasCapture(capture.value_or(-1)))
        return;
    SharedApp app;
    app.id = id;
    app.name = stringAt(record, QLatin1String("name"));
    app.capture = capture.value_or(0);
    app.at = at;
    state.addApp(app);
    out.changed |= appsChanged;
}

} // namespace

double recordTime(const QJsonObject &record)
{
    const QJsonValue v = record.value(QLatin1String("at"));
    return v.isDouble() ? v.toDouble() / 1000.0 : 0.0;
}

bool clearStatus(NotebookState &state, double at)
{
    if (state.status && state.status->at <= at) {
        state.status.reset();
        return true;
    }
    return false;
}

Outcome apply(NotebookState &state, const QJsonObject &record, bool news)
{
    Outcome out;
    const double at = recordTime(record);
    if (!state.startedAt) {
        state.startedAt = at;
        out.changed |= startedAtChanged;
    }
    const QJsonValue typeValue = record.value(QLatin1String("type"));
    if (!typeValue.isString())
        return out;
    const QString type = typeValue.toString();

    if (type == QLatin1String("note")) {
        applyNote(state, record, at, news, out);
    } else if (type == QLatin1String("vote")) {
        applyVote(state, record, out);
    } else if (type == QLatin1String("action")) {
        applyAction(state, record, out);
    } else if (type == QLatin1String("topic")) {
        applyTopic(state, record, at, news, out);
    } else if (type == QLatin1String("status")) {
        const QString text = stringAt(record, QLatin1String("text"));
        std::optional<NotebookStatus> status;
        if (!text.isEmpty())
            status = NotebookStatus { text, at };
        if (state.status != status) {
            state.status = status;
            out.changed |= statusChanged;
        }
    } else if (type == QLatin1String("revise")) {
        applyRevise(state, record, out);
    } else if (type == QLatin1String("share")) {
        applyShare(state, record, out);
    } else if (type == QLatin1String("call")) {
        const QString title = stringAt(record, QLatin1String("title"));
        const std::optional<QString> value = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
        if (state.title != value) {
            state.title = value;
            out.changed |= titleChanged;
        }
    } else if (type == QLatin1String("pin")) {
        const QString id = stringAt(record, QLatin1String("note"));
        if (state.indexOf(id) && state.pinnedID != id) {
            state.pinnedID = id;
            out.changed |= pinnedChanged;
        }
    } else if (type == QLatin1String("clear")) {
        if (!state.entries.isEmpty()) {
            state.entries.clear();
            state.invalidateIndex();
            out.changed |= entriesChanged;
        }
    } else if (type == QLatin1String("delete")) {
        if (const auto i = state.indexOf(stringAt(record, QLatin1String("note")))) {
            state.removeEntry(*i);
            out.changed |= entriesChanged;
        }
    } else if (type == QLatin1String("app")) {
        applyApp(state, record, at, out);
    }
    return out;
}

} // namespace NotebookRecords
