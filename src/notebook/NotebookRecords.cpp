/*
 * Decodes notebook lines into typed records and folds those records into a NotebookState. Decoding
 * can run on any thread: decode(line) parses one JSON object, or, when a cut-off write left half a
 * line in front of it, the last whole object; decodeRecord then picks the record kind from "type".
 * A note that comes from a line is kept as that line's bytes and is only built by expandNote when
 * it is looked at. The batch decode splits many lines across threads, but apply must then be
 * called in file order on one thread; it changes the state and returns Change bits and, for a
 * topic or a new note, a Landing. NotebookState keeps two mutable caches, an id-to-position index
 * and a set of capture numbers, and checks each against the current list sizes before trusting it.
 */
#include "notebook/NotebookRecords.h"

#include "core/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <limits>

// The pinned id is kept. Setting topics to zero means the next topic is prepended again as the
// opening one.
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

// Builds the index from scratch. When ids repeat, the first position wins, which matches applyNote
// turning away an id already present.
void NotebookState::reindex() const
{
    m_positions.clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString *id = entries.at(i).noteId();
        if (id && !m_positions.contains(*id))
            m_positions.insert(*id, i);
    }
    m_indexed = entries.size();
    m_stale = false;
}

void NotebookState::indexAppended()
{
    // The index is extended only when it covered every entry but the new last one. Otherwise it is
    // marked stale, and the next indexOf rebuilds it. For example, with 5 entries and m_indexed 4,
    // position 4 is inserted and m_indexed becomes 5.
    if (m_stale || m_indexed != entries.size() - 1) {
        m_stale = true;
        return;
    }
    if (const QString *id = entries.last().noteId())
        m_positions.insert(*id, entries.size() - 1);
    m_indexed = entries.size();
}

void NotebookState::removeEntry(qsizetype i)
{
    // "fresh" means the index matched the entries exactly before the removal, so it can be patched
    // in place rather than rebuilt.
    const bool fresh = !m_stale && m_indexed == entries.size();
    if (fresh) {
        if (const QString *id = entries.at(i).noteId())
            m_positions.remove(*id);
    }
    entries.removeAt(i);
    if (!fresh) {
        m_stale = true;
        return;
    }
    // Each entry after the removed one has moved down one place, so its id is inserted again with
    // its new position. For example, removing position 2 of 6 moves the entries at 3..5 to 2..4.
    for (qsizetype j = i; j < entries.size(); ++j) {
        if (const QString *id = entries.at(j).noteId())
            m_positions.insert(*id, j);
    }
    m_indexed = entries.size();
}

bool NotebookState::hasCapture(qint64 capture) const
{
    // The set is rebuilt only when the number of apps differs from the count it was built for. A
    // change to apps that keeps the count is not noticed here.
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
    // Syncing first means that after the insert below, the set covers every app and m_capturesOf
    // equals the new size.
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
    // A position that is out of range or holds another id causes one full rebuild and a second
    // lookup. If that lookup is wrong too, the id counts as absent.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto it = m_positions.constFind(id);
        if (it == m_positions.constEnd())
            return std::nullopt;
        const QString *found = *it < entries.size() ? entries.at(*it).noteId() : nullptr;
        if (found && *found == id)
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

// The apply functions below write vote, action and share fields through the handle this returns.
std::optional<PadHandling> NotebookState::handling(const QString &id)
{
    const auto i = indexOf(id);
    return i ? entries[*i].handling() : std::nullopt;
}

namespace NotebookRecords {
namespace {

using JsonFields::stringAt;

// From this many lines on, a batch is parsed on several threads.
constexpr qsizetype parallelLines = 256;
// Lines given to each thread task in a parallel batch.
constexpr qsizetype parallelChunk = 64;

bool flagOf(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue v = record.value(key);
    // Only a JSON true counts. A string "true" or the number 1 reads as false.
    return v.isBool() && v.toBool();
}

std::optional<qint64> integerOf(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue v = record.value(key);
    // Rejects non-numbers, NaN or infinity, fractions and values past ±2^53. For example, 12 gives
    // 12, while 3.5 gives none.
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
        // A single item that is not an object throws away the whole list. Objects without a string
        // title and url, or whose url does not start with "http", are only skipped.
        if (!item.isObject())
            return {};
        const QJsonObject o = item.toObject();
        const QJsonValue title = o.value(QLatin1String("title"));
        const QJsonValue url = o.value(QLatin1String("url"));
        if (title.isString() && url.isString() && url.toString().startsWith(QLatin1String("http")))
            out.append(PadLink { title.toString(), url.toString() });
    }
    out.squeeze();
    return out;
}

QList<PadAction> actionsOf(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    QList<PadAction> out;
    for (const QJsonValue &item : array) {
        // Same pattern as linksOf: any non-object drops every action, and PadAction::from decides,
        // item by item, which objects are kept.
        if (!item.isObject())
            return {};
        if (auto action = PadAction::from(item.toObject()))
            out.append(std::move(*action));
    }
    out.squeeze();
    return out;
}

std::optional<PadNote> noteOf(const QJsonObject &record, double at)
{
    PadNote note;
    note.id = stringAt(record, QLatin1String("id"));
    note.title = stringAt(record, QLatin1String("title"));
    // A note needs both a non-empty id and a non-empty title. Every other field is optional.
    if (note.id.isEmpty() || note.title.isEmpty())
        return std::nullopt;
    note.at = at;
    note.body = stringAt(record, QLatin1String("body"));
    note.alert = flagOf(record, QLatin1String("alert"));
    note.links = linksOf(record.value(QLatin1String("links")));
    note.sources = JsonFields::strings(record.value(QLatin1String("sources")));
    note.actions = actionsOf(record.value(QLatin1String("actions")));
    note.options = PadOption::list(record.value(QLatin1String("options")));
    note.running = flagOf(record, QLatin1String("running"));
    return note;
}

Record::Value decodeNote(const QJsonObject &record, double at)
{
    // Used when there is no source line (decode of a bare object), so the note is built at once.
    std::optional<PadNote> note = noteOf(record, at);
    if (!note)
        return {};
    return NoteRecord { PadEntry::note(std::move(*note)), flagOf(record, QLatin1String("pinned")) };
}

// A stored note's record, checked when it was first read.
PadNote expandNote(const QByteArray &line)
{
    // Parses the whole stored line again and takes its time from its own "at". A line that no
    // longer yields a note gives a default PadNote.
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    return noteOf(record, recordTime(record)).value_or(PadNote {});
}

// A note read from a line is kept as that line until it is looked at: checked now, made later.
Record::Value storeNote(const QJsonObject &record, QByteArrayView line)
{
    const QString id = stringAt(record, QLatin1String("id"));
    // Applies the same id and title check that noteOf makes, so a stored note is turned away here
    // exactly when decodeNote would turn it away. The line's bytes are copied into the entry.
    if (id.isEmpty() || stringAt(record, QLatin1String("title")).isEmpty())
        return {};
    return NoteRecord { PadEntry::storedNote(id, line.toByteArray(), &expandNote),
        flagOf(record, QLatin1String("pinned")) };
}

Record::Value decodeVote(const QJsonObject &record)
{
    VoteRecord out;
    out.note = stringAt(record, QLatin1String("note"));
    const QString vote = stringAt(record, QLatin1String("vote"));
    // "none" takes the vote back: vote stays empty and source and reason stay blank. Any other
    // value that is not "up" counts as a down vote.
    if (vote != QLatin1String("none")) {
        out.vote = vote == QLatin1String("up");
        out.source = stringAt(record, QLatin1String("source"));
        out.reason = stringAt(record, QLatin1String("reason"));
    }
    return out;
}

Record::Value decodeAction(const QJsonObject &record)
{
    const auto index = integerOf(record, QLatin1String("index"));
    // The index must be a whole number that fits in an int, and the state must name a known phase.
    // Otherwise the record holds no value.
    if (!index || *index < std::numeric_limits<int>::min() || *index > std::numeric_limits<int>::max())
        return {};
    const auto phase = PadActionState::phaseFrom(stringAt(record, QLatin1String("state")));
    if (!phase)
        return {};
    return ActionRecord { stringAt(record, QLatin1String("note")), static_cast<int>(*index),
        PadActionState { *phase, stringAt(record, QLatin1String("text")) } };
}

Record::Value decodeRevise(const QJsonObject &record)
{
    ReviseRecord out;
    // An "options" key that yields an empty list drops the whole revision. A missing key leaves
    // options empty, which means unchanged.
    if (record.contains(QLatin1String("options"))) {
        out.options = PadOption::list(record.value(QLatin1String("options")));
        if (out.options->isEmpty())
            return {};
    }
    out.note = stringAt(record, QLatin1String("note"));
    out.title = stringAt(record, QLatin1String("title"));
    const QJsonValue body = record.value(QLatin1String("body"));
    // The body is revised only when it is a string, so an empty string does clear it.
    if (body.isString())
        out.body = body.toString();
    return out;
}

Record::Value decodeApp(const QJsonObject &record, double at)
{
    AppRecord out;
    out.app.id = stringAt(record, QLatin1String("app"));
    if (out.app.id.isEmpty())
        return {};
    // The record keeps whether a capture was given. The app itself stores 0 when none was given.
    out.capture = integerOf(record, QLatin1String("capture"));
    out.app.name = stringAt(record, QLatin1String("name"));
    out.app.capture = out.capture.value_or(0);
    out.app.at = at;
    return out;
}

// Handing on: a silent load clears an older status line now; live news leaves that to the caller.
void land(NotebookState &state, Outcome &out, Landing landing, bool news)
{
    // Only a silent load clears the status here. With news, the caller clears it later, using
    // landing.at.
    if (!news && clearStatus(state, landing.at))
        out.changed |= statusChanged;
    out.landed = std::move(landing);
}

void applyTopic(NotebookState &state, const TopicRecord &record, double at, bool news, Outcome &out)
{
    Landing landing;
    landing.isTopic = true;
    landing.at = at;
    // The first topic since a reset is put in front of the notes already read, dated with the
    // notebook's start. Prepending shifts every position, so the index is invalidated instead of
    // patched.
    if (state.topics == 0) {
        // The first topic opens the notebook, in front of any notes read before it.
        const double when = state.startedAt.value_or(at);
        state.entries.prepend(PadEntry::topic(0, record.title, when));
        state.invalidateIndex();
    } else {
        state.entries.append(PadEntry::topic(state.topics, record.title, at));
        state.indexAppended();
    }
    state.topics += 1;
    out.changed |= entriesChanged;
    land(state, out, std::move(landing), news);
}

void applyNote(NotebookState &state, NoteRecord &record, double at, bool news, Outcome &out)
{
    // A NoteRecord always holds a note entry, so noteId is present. An id that is already listed
    // is ignored entirely: no landing and no pin.
    const QString id = *record.entry.noteId();
    if (state.indexOf(id))
        return;

    Landing landing;
    landing.at = at;
    // The copy for the card deck is made only for live news.
    if (news)
        landing.note = *std::as_const(record.entry).asNote();

    state.entries.append(std::move(record.entry));
    state.indexAppended();
    out.changed |= entriesChanged;
    // A pinned note takes the pin only when the pinned id differs, so a repeat sets no change bit.
    if (record.pinned && state.pinnedID != id) {
        state.pinnedID = id;
        out.changed |= pinnedChanged;
    }
    land(state, out, std::move(landing), news);
}

void applyRevise(NotebookState &state, const ReviseRecord &record, Outcome &out)
{
    // Looking the note up in place can build a stored note. A change bit is set only when a field
    // really differs afterwards.
    PadNote *note = state.note(record.note);
    if (!note)
        return;
    const PadNote before = *note;
    if (!record.title.isEmpty())
        note->title = record.title;
    if (record.body)
        note->body = *record.body;
    if (record.options)
        note->options = *record.options;
    if (!(before == *note))
        out.changed |= entriesChanged;
}

bool isUserSource(const QString &source)
{
    return source == QLatin1String("thumb") || source == QLatin1String("share");
}

void applyVote(NotebookState &state, const VoteRecord &record, Outcome &out)
{
    const std::optional<PadHandling> note = state.handling(record.note);
    if (!note)
        return;
    // A guessed vote never replaces one the user gave.
    if (record.vote && !isUserSource(record.source) && isUserSource(note->voteSource))
        return;
    if (note->vote == record.vote && note->reason == record.reason && note->voteSource == record.source)
        return;
    note->vote = record.vote;
    note->reason = record.reason;
    note->voteSource = record.source;
    out.changed |= entriesChanged;
}

void applyAction(NotebookState &state, const ActionRecord &record, Outcome &out)
{
    const std::optional<PadHandling> note = state.handling(record.note);
    if (!note)
        return;
    // Each action index has its own state. Setting the same state again sets no change bit.
    const auto it = note->actionStates.constFind(record.index);
    if (it != note->actionStates.constEnd() && *it == record.state)
        return;
    note->actionStates.insert(record.index, record.state);
    out.changed |= entriesChanged;
}

void applyShare(NotebookState &state, const ShareRecord &record, Outcome &out)
{
    const std::optional<PadHandling> note = state.handling(record.note);
    if (!note || note->share == record.share)
        return;
    note->share = record.share;
    out.changed |= entriesChanged;
}

void applyApp(NotebookState &state, const AppRecord &record, Outcome &out)
{
    // A record without a capture is checked against -1, so such apps are added each time unless an
    // app with capture -1 is listed.
    if (state.hasCapture(record.capture.value_or(-1)))
        return;
    state.addApp(record.app);
    out.changed |= appsChanged;
}

// Where the object that ends the line begins, found by walking back from its closing brace. Inside a JSON string
// every quote is escaped, so an unescaped quote always opens or closes one, read forwards or backwards.
std::optional<qsizetype> lastObjectStart(QByteArrayView line)
{
    if (line.isEmpty() || line.back() != '}')
        return std::nullopt;
    qsizetype depth = 0;
    bool inString = false;
    for (qsizetype i = line.size() - 1; i >= 0; --i) {
        const char c = line[i];
        // Counts the backslashes just before the quote. An even count, such as two in \\", leaves
        // the quote unescaped. The bound slashes < i keeps the walk inside the line.
        if (c == '"') {
            qsizetype slashes = 0;
            while (slashes < i && line[i - 1 - slashes] == '\\')
                ++slashes;
            if (slashes % 2 == 0)
                inString = !inString;
        } else if (inString) {
            continue;
        } else if (c == '}' || c == ']') {
            ++depth;
        } else if (c == '{' || c == '[') {
            // Depth returns to zero at the opener that matches the final brace. For
            // {"type":"no{"type":"vote"}, that is the second {, so the walk never reaches the
            // broken string. A matching [ means the line is malformed.
            if (--depth == 0)
                return c == '{' ? std::optional<qsizetype>(i) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

double recordTime(const QJsonObject &record)
{
    const QJsonValue v = record.value(QLatin1String("at"));
    // Converts milliseconds to seconds. For example, 1500 becomes 1.5.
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

Record decode(const QJsonObject &record)
{
    return decodeRecord(record, QByteArrayView());
}

// A null line, as given by decode(QJsonObject), builds notes at once. A non-null line stores them.
// An unknown or missing type still returns a record with its time.
Record decodeRecord(const QJsonObject &record, QByteArrayView line)
{
    Record out;
    out.at = recordTime(record);
    const QJsonValue typeValue = record.value(QLatin1String("type"));
    if (!typeValue.isString())
        return out;
    const QString type = typeValue.toString();
    if (type == QLatin1String("note")) {
        out.value = line.isNull() ? decodeNote(record, out.at) : storeNote(record, line);
    } else if (type == QLatin1String("vote")) {
        out.value = decodeVote(record);
    } else if (type == QLatin1String("action")) {
        out.value = decodeAction(record);
    } else if (type == QLatin1String("topic")) {
        // A topic without a title holds no value.
        const QString title = stringAt(record, QLatin1String("title"));
        if (!title.isEmpty())
            out.value = TopicRecord { title };
    } else if (type == QLatin1String("status")) {
        // An empty text is kept, so that apply can clear the status line with it.
        out.value = StatusRecord { stringAt(record, QLatin1String("text")) };
    } else if (type == QLatin1String("revise")) {
        out.value = decodeRevise(record);
    } else if (type == QLatin1String("share")) {
        // Any state other than "posted" is read as a failure, carrying the record's text.
        out.value = ShareRecord { stringAt(record, QLatin1String("note")),
            stringAt(record, QLatin1String("state")) == QLatin1String("posted")
                ? PadShare::makePosted()
                : PadShare::makeFailed(stringAt(record, QLatin1String("text"))) };
    } else if (type == QLatin1String("call")) {
        out.value = CallRecord { stringAt(record, QLatin1String("title")) };
    } else if (type == QLatin1String("pin")) {
        out.value = PinRecord { stringAt(record, QLatin1String("note")) };
    } else if (type == QLatin1String("clear")) {
        out.value = ClearRecord {};
    } else if (type == QLatin1String("delete")) {
        out.value = DeleteRecord { stringAt(record, QLatin1String("note")) };
    } else if (type == QLatin1String("app")) {
        out.value = decodeApp(record, out.at);
    }
    return out;
}

std::optional<Record> decode(QByteArrayView line)
{
    if (line.isEmpty())
        return std::nullopt;
    // fromRawData wraps the line's bytes without copying them.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    if (doc.isObject())
        return decodeRecord(doc.object(), line);
    // A writer cut short leaves half a line, and the next record is then written on after it: that record is the
    // line's last whole object.
    const std::optional<qsizetype> start = lastObjectStart(line);
    // A start of 0 means the last object is the whole line, which has already failed to parse.
    if (!start || *start == 0)
        return std::nullopt;
    const QByteArrayView tail = line.sliced(*start);
    const QJsonDocument glued = QJsonDocument::fromJson(QByteArray::fromRawData(tail.data(), tail.size()));
    // The recovered tail counts only when it is an object with a string type.
    if (!glued.isObject() || !glued.object().value(QLatin1String("type")).isString())
        return std::nullopt;
    return decodeRecord(glued.object(), tail);
}

QList<std::optional<Record>> decode(const QList<QByteArray> &lines)
{
    // The output is sized up front, so each task writes only its own slots through the raw
    // pointers, and the order of the lines is kept.
    QList<std::optional<Record>> out(lines.size());
    std::optional<Record> *records = out.data();
    const QByteArray *input = lines.constData();
    const qsizetype count = lines.size();
    const auto decodeRange = [records, input](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            records[i] = decode(QByteArrayView(input[i]));
    };
    // Parsing is most of a long notebook's load; a few lines are not worth waking other threads for.
    if (count < parallelLines) {
        decodeRange(0, count);
        return out;
    }
    const auto work
        = [&decodeRange, count](qsizetype from) { decodeRange(from, std::min(from + parallelChunk, count)); };
    std::vector<qsizetype> chunks;
    for (qsizetype from = 0; from < count; from += parallelChunk)
        chunks.push_back(from);
    QtConcurrent::blockingMap(chunks, work);
    return out;
}

Outcome apply(NotebookState &state, Record record, bool news)
{
    Outcome out;
    const double at = record.at;
    // The first record applied sets the start time even when it holds no value. A record without
    // "at" sets it to 0.
    if (!state.startedAt) {
        state.startedAt = at;
        out.changed |= startedAtChanged;
    }
    if (auto *r = std::get_if<NoteRecord>(&record.value)) {
        applyNote(state, *r, at, news, out);
    } else if (const auto *r = std::get_if<VoteRecord>(&record.value)) {
        applyVote(state, *r, out);
    } else if (const auto *r = std::get_if<ActionRecord>(&record.value)) {
        applyAction(state, *r, out);
    } else if (const auto *r = std::get_if<TopicRecord>(&record.value)) {
        applyTopic(state, *r, at, news, out);
    } else if (const auto *r = std::get_if<StatusRecord>(&record.value)) {
        std::optional<NotebookStatus> status;
        // A status with empty text clears the line.
        if (!r->text.isEmpty())
            status = NotebookStatus { r->text, at };
        if (state.status != status) {
            state.status = status;
            out.changed |= statusChanged;
        }
    } else if (const auto *r = std::get_if<ReviseRecord>(&record.value)) {
        applyRevise(state, *r, out);
    } else if (const auto *r = std::get_if<ShareRecord>(&record.value)) {
        applyShare(state, *r, out);
    } else if (const auto *r = std::get_if<CallRecord>(&record.value)) {
        // An empty call title clears the title.
        const std::optional<QString> value = r->title.isEmpty() ? std::nullopt : std::optional<QString>(r->title);
        if (state.title != value) {
            state.title = value;
            out.changed |= titleChanged;
        }
    } else if (const auto *r = std::get_if<PinRecord>(&record.value)) {
        // A pin names a note only when that note is listed. Otherwise it is ignored.
        if (state.indexOf(r->note) && state.pinnedID != r->note) {
            state.pinnedID = r->note;
            out.changed |= pinnedChanged;
        }
    } else if (std::holds_alternative<ClearRecord>(record.value)) {
        // Only the entries go. The title, apps, pin and topic count stay, so the next topic is
        // appended rather than put in front.
        if (!state.entries.isEmpty()) {
            state.entries.clear();
            state.invalidateIndex();
            out.changed |= entriesChanged;
        }
    } else if (const auto *r = std::get_if<DeleteRecord>(&record.value)) {
        // indexOf finds entries by note id, so a delete never removes a topic.
        if (const auto i = state.indexOf(r->note)) {
            state.removeEntry(*i);
            out.changed |= entriesChanged;
        }
    } else if (const auto *r = std::get_if<AppRecord>(&record.value)) {
        applyApp(state, *r, out);
    }
    return out;
}

Outcome apply(NotebookState &state, const QJsonObject &record, bool news)
{
    // Decodes without a source line, so a note is built at once rather than stored.
    return apply(state, decode(record), news);
}

} // namespace NotebookRecords
