#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

// Value types for what the agent posts into a call's notebook, and what the user's handling adds to it.
// Plain values compared field by field; built and read on the main thread.

struct PadLink
{
    QString title;
    QString url;

    bool operator==(const PadLink &) const = default;
};

// An action button of a note. Only the fields of its kind are meaningful; the others stay empty.
struct PadAction
{
    enum class Kind { copy, email, open, run };

    Kind kind = Kind::copy;
    QString label;
    QString text; // copy
    QString to; // email
    QString subject; // email
    QString body; // email
    QString url; // open
    QString prompt; // run

    bool operator==(const PadAction &) const = default;

    static PadAction copy(const QString &label, const QString &text);
    static PadAction email(const QString &label, const QString &to, const QString &subject, const QString &body);
    static PadAction open(const QString &label, const QString &url);
    static PadAction run(const QString &label, const QString &prompt);

    // One element of a note record's "actions"; none for an unknown "type" or a missing or empty "label".
    static std::optional<PadAction> from(const QJsonObject &object);
};

struct PadOption
{
    enum class State { open, chosen, dropped };

    QString name; // never empty
    QStringList pros;
    QStringList cons;
    State state = State::open;

    bool operator==(const PadOption &) const = default;

    // None unless "name" is a non-empty string.
    static std::optional<PadOption> from(const QJsonObject &object);
    // The value of an "options" key (undefined when absent): only an array made wholly of objects gives options.
    static QList<PadOption> list(const QJsonValue &value);
    // The options as a Markdown list, one block per option, no trailing line break.
    static QString markdown(const QList<PadOption> &options);

    static QString rawValue(State state);
    static std::optional<State> stateFrom(const QString &raw);
};

struct PadActionState
{
    enum class Phase { running, done, failed };

    Phase phase = Phase::running;
    QString text;

    bool operator==(const PadActionState &) const = default;

    static QString rawValue(Phase phase);
    static std::optional<Phase> phaseFrom(const QString &raw);
};

// The outcome of sharing a note into the call: posted, or failed with a short reason.
struct PadShare
{
    bool posted = true;
    QString reason; // only when failed

    bool operator==(const PadShare &) const = default;

    static PadShare makePosted() { return { true, {} }; }
    static PadShare makeFailed(const QString &reason) { return { false, reason }; }
};

struct PadNote
{
    QString id;
    double at = 0; // seconds since 1970
    QString title;
    QString body; // Markdown
    bool alert = false;
    QList<PadLink> links;
    QStringList sources;
    QList<PadAction> actions; // an action's index here identifies it everywhere
    QList<PadOption> options;
    bool running = false;
    std::optional<bool> vote; // true: up, false: down
    QString reason;
    QString voteSource; // "thumb", "share", "read_aloud", "link", "action"; empty when no vote
    QMap<int, PadActionState> actionStates;
    std::optional<PadShare> share;

    bool operator==(const PadNote &) const = default;

    // Whether the action with this index may be started now.
    bool canPerform(int index) const;
    // Sources that do not merely repeat one of the links, as written and in order.
    QStringList extraSources() const;

    // The comparison form of a link or source: lower case, trimmed, no scheme, no "www.", no trailing "/".
    static QString bare(const QString &text);
};

// The fields of a note that the user's handling fills in (its vote, the progress of its actions and of its
// sharing), in place wherever the note is kept.
struct PadHandling
{
    std::optional<bool> &vote;
    QString &reason;
    QString &voteSource;
    QMap<int, PadActionState> &actionStates;
    std::optional<PadShare> &share;
};

struct PadTopic
{
    int index = 0; // counts the notebook's topics from 0
    QString title;
    double at = 0;

    bool operator==(const PadTopic &) const = default;
};

// One element of a notebook's entry list: a topic marker or a note. A note is held through a copy-on-write
// pointer: a long notebook's list stays small, copying the list copies no note, and a note made on the thread
// that parsed it is handed over as it is.
class PadEntry
{
public:
    static PadEntry topic(int index, const QString &title, double at)
    {
        return PadEntry(QSharedDataPointer<TopicData>(new TopicData { {}, PadTopic { index, title, at } }));
    }
    static PadEntry note(PadNote note);
    // A note kept as the bytes of the record it was read from until it is first looked at, so that a long
    // notebook takes little more memory than its file; `expand` makes the note from the record again.
    using Expand = PadNote (*)(const QByteArray &record);
    static PadEntry storedNote(const QString &id, QByteArray record, Expand expand);

    bool isTopic() const { return std::holds_alternative<QSharedDataPointer<TopicData>>(m_value); }
    const PadTopic *asTopic() const
    {
        const auto *data = std::get_if<QSharedDataPointer<TopicData>>(&m_value);
        return data ? &(*data)->topic : nullptr;
    }
    const PadNote *asNote() const;
    // Makes the note this entry's own first when the entry was copied.
    PadNote *asNote();
    // The note's id without making a stored note; null for a topic.
    const QString *noteId() const;
    // The note's handling fields, also of a stored note without making it; none for a topic. Makes the note this
    // entry's own first when the entry was copied.
    std::optional<PadHandling> handling();

    // "topic:<index>" or "note:<note id>".
    QString id() const;

    bool operator==(const PadEntry &other) const;

private:
    struct TopicData : QSharedData
    {
        PadTopic topic;
    };
    struct NoteData : QSharedData
    {
        explicit NoteData(PadNote made);
        NoteData(const QString &id, QByteArray record, Expand expand);
        NoteData(const NoteData &other);
        NoteData &operator=(const NoteData &) = delete;
        ~NoteData();
        // Main thread only, as every look at a notebook's notes.
        PadNote &made() const;

        // A stored note's handling, until the note is made.
        struct Handled
        {
            std::optional<bool> vote;
            QString reason;
            QString voteSource;
            QMap<int, PadActionState> actionStates;
            std::optional<PadShare> share;
        };

        QString id;
        mutable QByteArray record; // until the note is made
        Expand expand = nullptr;
        mutable std::unique_ptr<Handled> handled;
        mutable std::unique_ptr<PadNote> note;
    };

    explicit PadEntry(QSharedDataPointer<TopicData> topic)
        : m_value(std::move(topic))
    { }
    explicit PadEntry(QSharedDataPointer<NoteData> note)
        : m_value(std::move(note))
    { }

    // Both kinds behind a pointer: a long notebook's list of entries stays small.
    std::variant<QSharedDataPointer<TopicData>, QSharedDataPointer<NoteData>> m_value;
};

// Only implicitly shared members, none pointing into the value itself: a long notebook's list grows by moving
// its bytes instead of copying every note.
Q_DECLARE_TYPEINFO(PadNote, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(PadTopic, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(PadEntry, Q_RELOCATABLE_TYPE);
