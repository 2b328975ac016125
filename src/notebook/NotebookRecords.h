#pragma once

#include "core/SharedApp.h"
#include "notebook/PadNote.h"

#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

// The agent's transient status line and when it was set.
struct NotebookStatus
{
    QString text;
    double at = 0;

    bool operator==(const NotebookStatus &) const = default;
};

// What the records of one notebook fold into.
struct NotebookState
{
    std::optional<QString> title;
    QList<PadEntry> entries;
    std::optional<QString> pinnedID; // survives resets
    std::optional<double> startedAt;
    std::optional<NotebookStatus> status;
    QList<SharedApp> apps;
    int topics = 0; // topic records applied since the last reset

    // Everything but the pinned note, as when a notebook is read again from its start.
    void reset();

    // Position in `entries` of the note with this id.
    std::optional<qsizetype> indexOf(const QString &id) const;
    const PadNote *note(const QString &id) const;
    PadNote *note(const QString &id);
    // The handling fields of the note with this id, without making a stored note.
    std::optional<PadHandling> handling(const QString &id);

    // Keeping the lookup in step: after appending an entry, and after positions shift or entries go.
    void indexAppended();
    void invalidateIndex() { m_stale = true; }
    // Removes one entry and moves only the positions after it, so that deleting stays cheap.
    void removeEntry(qsizetype i);

    // Whether an app with this capture number is listed, and listing one.
    bool hasCapture(qint64 capture) const;
    void addApp(const SharedApp &app);

private:
    void reindex() const;

    // Note id → position, so that a long notebook loads in linear time.
    mutable QHash<QString, qsizetype> m_positions;
    mutable qsizetype m_indexed = 0; // entries covered by m_positions
    mutable bool m_stale = false;
    // Capture numbers of `apps`, rebuilt when the list changed behind its back.
    mutable QSet<qint64> m_captures;
    mutable qsizetype m_capturesOf = 0;
};

namespace NotebookRecords {

enum Change : unsigned {
    titleChanged = 1u << 0,
    entriesChanged = 1u << 1,
    pinnedChanged = 1u << 2,
    startedAtChanged = 1u << 3,
    statusChanged = 1u << 4,
    appsChanged = 1u << 5,
};

// A topic (no note) or a new note that was just added: what is handed on to the card deck.
struct Landing
{
    std::optional<PadNote> note; // filled only for news; a silent load has no use for the copy
    bool isTopic = false;
    double at = 0;
};

struct Outcome
{
    unsigned changed = 0; // Change bits
    std::optional<Landing> landed;
};

// One record as read from its line, its fields checked and converted but nothing looked up in a notebook yet:
// records can be read on several threads and then folded in file order on one. A record whose kind is unknown or
// whose fields rule it out holds no value; it still counts for the notebook's start time.
struct NoteRecord
{
    PadEntry entry; // the note, dated
    bool pinned = false;
};
struct VoteRecord
{
    QString note;
    std::optional<bool> vote; // none: the vote is taken back
    QString reason;
    QString source;
};
struct ActionRecord
{
    QString note;
    int index = 0;
    PadActionState state;
};
struct TopicRecord
{
    QString title;
};
struct StatusRecord
{
    QString text;
};
struct ReviseRecord
{
    QString note;
    QString title; // empty: unchanged
    std::optional<QString> body;
    std::optional<QList<PadOption>> options;
};
struct ShareRecord
{
    QString note;
    PadShare share;
};
struct CallRecord
{
    QString title;
};
struct PinRecord
{
    QString note;
};
struct ClearRecord
{
};
struct DeleteRecord
{
    QString note;
};
struct AppRecord
{
    SharedApp app;
    std::optional<qint64> capture;
};

struct Record
{
    double at = 0;
    using Value = std::variant<std::monostate, NoteRecord, VoteRecord, ActionRecord, TopicRecord, StatusRecord,
        ReviseRecord, ShareRecord, CallRecord, PinRecord, ClearRecord, DeleteRecord, AppRecord>;
    Value value;
};

// Safe to call on any thread.
Record decode(const QJsonObject &record);
// The same for the record read from `line`: a note is kept as the line's bytes until it is looked at.
Record decodeRecord(const QJsonObject &record, QByteArrayView line);
// One line of a notebook; none unless it is a JSON object.
std::optional<Record> decode(QByteArrayView line);
// Every line, on several threads when there are many; in the order of the lines.
QList<std::optional<Record>> decode(const QList<QByteArray> &lines);

// Folds one record into the state. With news false a landing clears an older status line at once; with news true
// that is left to the caller, which clears it a moment later (clearStatus).
Outcome apply(NotebookState &state, Record record, bool news);
Outcome apply(NotebookState &state, const QJsonObject &record, bool news);

// Clears the status line when it was set at or before `at`; returns whether it did.
bool clearStatus(NotebookState &state, double at);

// The record's "at" in seconds; 0 when missing or not a number.
double recordTime(const QJsonObject &record);

} // namespace NotebookRecords
