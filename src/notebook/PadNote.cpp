/*
 * Reads a note's JSON record into actions and options, renders options as Markdown, decides
 * whether an action may start, filters sources that only repeat links, and implements how PadEntry
 * stores notes. A note entry holds a copy-on-write NoteData that has either a made PadNote or, for
 * a stored note, the record bytes and an expand function. made() builds the note on first access
 * and moves into it any handling that handling() collected in the Handled block beforehand.
 * Mutating accessors detach first, so edits reach only this entry's copy.
 */
#include "notebook/PadNote.h"

#include "core/JsonFields.h"

#include <QJsonArray>

namespace {

using JsonFields::stringAt;
using JsonFields::strings;

// Tab or any Unicode space separator. Line breaks are not in this category, so bare() trims spaces
// within a line but keeps a leading or trailing newline.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

PadAction PadAction::copy(const QString &label, const QString &text)
{
    PadAction a;
    a.kind = Kind::copy;
    a.label = label;
    a.text = text;
    return a;
}

PadAction PadAction::email(const QString &label, const QString &to, const QString &subject, const QString &body)
{
    PadAction a;
    a.kind = Kind::email;
    a.label = label;
    a.to = to;
    a.subject = subject;
    a.body = body;
    return a;
}

PadAction PadAction::open(const QString &label, const QString &url)
{
    PadAction a;
    a.kind = Kind::open;
    a.label = label;
    a.url = url;
    return a;
}

PadAction PadAction::run(const QString &label, const QString &prompt)
{
    PadAction a;
    a.kind = Kind::run;
    a.label = label;
    a.prompt = prompt;
    return a;
}

// Needs a string "type" and a non-empty "label". The record's kind "do" becomes Kind::run, and any
// other unknown type gives none. The remaining fields are read with stringAt whether or not the
// record has them.
std::optional<PadAction> PadAction::from(const QJsonObject &object)
{
    const QJsonValue type = object.value(QLatin1StringView("type"));
    if (!type.isString())
        return std::nullopt;
    const QString label = stringAt(object, QLatin1StringView("label"));
    if (label.isEmpty())
        return std::nullopt;
    const QString kind = type.toString();
    if (kind == u"copy")
        return copy(label, stringAt(object, QLatin1StringView("text")));
    if (kind == u"email")
        return email(label, stringAt(object, QLatin1StringView("to")), stringAt(object, QLatin1StringView("subject")),
            stringAt(object, QLatin1StringView("body")));
    if (kind == u"open")
        return open(label, stringAt(object, QLatin1StringView("url")));
    if (kind == u"do")
        return run(label, stringAt(object, QLatin1StringView("prompt")));
    return std::nullopt;
}

// Inverse of stateFrom for all three states; the value after the switch is reached only for a
// value outside the enum.
QString PadOption::rawValue(State state)
{
    switch (state) {
    case State::open:
        return QStringLiteral("open");
    case State::chosen:
        return QStringLiteral("chosen");
    case State::dropped:
        return QStringLiteral("dropped");
    }
    return QStringLiteral("open");
}

std::optional<PadOption::State> PadOption::stateFrom(const QString &raw)
{
    if (raw == u"open")
        return State::open;
    if (raw == u"chosen")
        return State::chosen;
    if (raw == u"dropped")
        return State::dropped;
    return std::nullopt;
}

std::optional<PadOption> PadOption::from(const QJsonObject &object)
{
    const QString name = stringAt(object, QLatin1StringView("name"));
    if (name.isEmpty())
        return std::nullopt;
    PadOption option;
    option.name = name;
    option.pros = strings(object.value(QLatin1StringView("pros")));
    option.cons = strings(object.value(QLatin1StringView("cons")));
    // An absent or unknown "state" falls back to open instead of rejecting the option.
    option.state = stateFrom(stringAt(object, QLatin1StringView("state"))).value_or(State::open);
    return option;
}

// One non-object element discards the whole list, while an object without a name is only skipped.
// For example, [{"name":"A"},{}] gives one option, but [{"name":"A"},3] gives none.
QList<PadOption> PadOption::list(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    QList<PadOption> out;
    for (const QJsonValue &item : array) {
        if (!item.isObject())
            return {};
        if (auto option = from(item.toObject()))
            out.append(std::move(*option));
    }
    return out;
}

// Example: "Fast", chosen, with pro "cheap" and con "risky", gives "- **Fast** ✓", then "  - +
// cheap", then "  - − risky" (a U+2212 minus) on separate lines. Names, pros and cons are inserted
// without escaping.
QString PadOption::markdown(const QList<PadOption> &options)
{
    QStringList blocks;
    blocks.reserve(options.size());
    for (const PadOption &option : options) {
        QString block = QStringLiteral("- **") + option.name + QStringLiteral("**");
        if (option.state == State::chosen)
            block += QStringLiteral(" \u2713");
        else if (option.state == State::dropped)
            block += QStringLiteral(" (dropped)");
        for (const QString &pro : option.pros)
            block += QStringLiteral("\n  - + ") + pro;
        for (const QString &con : option.cons)
            block += QStringLiteral("\n  - \u2212 ") + con;
        blocks.append(block);
    }
    return blocks.join(u'\n');
}

// Out-of-range values map to "failed", unlike PadOption::rawValue, which falls back to "open".
QString PadActionState::rawValue(Phase phase)
{
    switch (phase) {
    case Phase::running:
        return QStringLiteral("running");
    case Phase::done:
        return QStringLiteral("done");
    case Phase::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

std::optional<PadActionState::Phase> PadActionState::phaseFrom(const QString &raw)
{
    if (raw == u"running")
        return Phase::running;
    if (raw == u"done")
        return Phase::done;
    if (raw == u"failed")
        return Phase::failed;
    return std::nullopt;
}

// An index with no entry in actionStates was never started and may run. A failed action may be
// retried. An index outside actions is refused.
bool PadNote::canPerform(int index) const
{
    if (index < 0 || index >= actions.size())
        return false;
    const auto state = actionStates.constFind(index);
    if (state == actionStates.constEnd())
        return true;
    switch (state->phase) {
    case PadActionState::Phase::running:
        return false;
    case PadActionState::Phase::done:
        // A follow-up prompt is handed to the agent once; the others may be repeated.
        return actions.at(index).kind != PadAction::Kind::run;
    case PadActionState::Phase::failed:
        return true;
    }
    return false;
}

QString PadNote::bare(const QString &text)
{
    QString s = text.toLower();
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isHorizontalSpace(s.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(s.at(end - 1)))
        --end;
    s = s.mid(start, end - start);
    for (const QLatin1StringView prefix :
        { QLatin1StringView("https://"), QLatin1StringView("http://"), QLatin1StringView("www.") }) {
        if (s.startsWith(prefix))
            s.remove(0, prefix.size());
    }
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

QStringList PadNote::extraSources() const
{
    QStringList linkForms;
    linkForms.reserve(links.size());
    for (const PadLink &link : links)
        linkForms.append(bare(link.url));

    QStringList out;
    for (const QString &source : sources) {
        const QString b = bare(source);
        if (b.isEmpty())
            continue;
        bool hidden = false;
        // std::as_const keeps the range-for from detaching the shared list.
        for (const QString &l : std::as_const(linkForms)) {
            if (l == b || b.startsWith(l)) {
                hidden = true;
                break;
            }
            if (l.size() > b.size() && l.startsWith(b)) {
                const QChar next = l.at(b.size());
                if (next == u'/' || next == u'#' || next == u'?') {
                    hidden = true;
                    break;
                }
            }
        }
        if (!hidden)
            out.append(source);
    }
    return out;
}

// id is declared before note, so it is copied from made before made is moved into the new PadNote.
PadEntry::NoteData::NoteData(PadNote made)
    : id(made.id)
    , note(std::make_unique<PadNote>(std::move(made)))
{ }

PadEntry::NoteData::NoteData(const QString &id, QByteArray record, Expand expand)
    : id(id)
    , record(std::move(record))
    , expand(expand)
{ }

// Copying is what detaching does. The made note and the Handled block are deep-copied so each copy
// owns its own, and the record stays an implicitly shared QByteArray.
PadEntry::NoteData::NoteData(const NoteData &other)
    : QSharedData(other)
    , id(other.id)
    , record(other.record)
    , expand(other.expand)
    , handled(other.handled ? std::make_unique<Handled>(*other.handled) : nullptr)
    , note(other.note ? std::make_unique<PadNote>(*other.note) : nullptr)
{ }

PadEntry::NoteData::~NoteData() = default;

// Const but fills the mutable members. On first call it expands the record, frees its bytes, and
// lets earlier handling override whatever the record held for those fields. expand must be set
// whenever no note exists, as storedNote arranges.
PadNote &PadEntry::NoteData::made() const
{
    if (!note) {
        note = std::make_unique<PadNote>(expand(record));
        record = QByteArray();
        // Destroying the Handled block here ends any references that handling() returned into it.
        if (handled) {
            note->vote = handled->vote;
            note->reason = std::move(handled->reason);
            note->voteSource = std::move(handled->voteSource);
            note->actionStates = std::move(handled->actionStates);
            note->share = std::move(handled->share);
            handled.reset();
        }
    }
    return *note;
}

PadEntry PadEntry::note(PadNote note)
{
    return PadEntry(QSharedDataPointer<NoteData>(new NoteData(std::move(note))));
}

PadEntry PadEntry::storedNote(const QString &id, QByteArray record, Expand expand)
{
    return PadEntry(QSharedDataPointer<NoteData>(new NoteData(id, std::move(record), expand)));
}

const PadNote *PadEntry::asNote() const
{
    // Even the const accessor makes a stored note, because made() is const.
    const auto *data = std::get_if<QSharedDataPointer<NoteData>>(&m_value);
    return data ? &(*data)->made() : nullptr;
}

// operator-> on the non-const QSharedDataPointer detaches before the note is made, so a shared
// entry gets its own copy.
PadNote *PadEntry::asNote()
{
    auto *data = std::get_if<QSharedDataPointer<NoteData>>(&m_value);
    return data ? &(*data)->made() : nullptr;
}

// Returns references into the made note if it exists. Otherwise it returns references into a
// Handled block created on demand, which avoids expanding the record. Those references last only
// until the note is made.
std::optional<PadHandling> PadEntry::handling()
{
    auto *pointer = std::get_if<QSharedDataPointer<NoteData>>(&m_value);
    if (!pointer)
        return std::nullopt;
    NoteData *data = pointer->data(); // detaches
    if (PadNote *n = data->note.get())
        return PadHandling { n->vote, n->reason, n->voteSource, n->actionStates, n->share };
    if (!data->handled)
        data->handled = std::make_unique<NoteData::Handled>();
    NoteData::Handled &h = *data->handled;
    return PadHandling { h.vote, h.reason, h.voteSource, h.actionStates, h.share };
}

// Reads the id kept beside the record, so this neither detaches nor expands.
const QString *PadEntry::noteId() const
{
    const auto *data = std::get_if<QSharedDataPointer<NoteData>>(&m_value);
    return data ? &(*data)->id : nullptr;
}

// A note never equals a topic. Comparing two notes makes both stored notes.
bool PadEntry::operator==(const PadEntry &other) const
{
    if (const PadTopic *topic = asTopic())
        return other.asTopic() && *topic == *other.asTopic();
    return other.asNote() && *asNote() == *other.asNote();
}

// Uses noteId so a stored note is not expanded; for example, "topic:3" or "note:abc".
QString PadEntry::id() const
{
    if (const PadTopic *t = asTopic())
        return QStringLiteral("topic:") + QString::number(t->index);
    return QStringLiteral("note:") + *noteId();
}
