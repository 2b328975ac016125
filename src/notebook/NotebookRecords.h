#pragma once

#include "core/SharedApp.h"
#include "notebook/PadNote.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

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

// Folds one parsed record into the state. With news false a landing clears an older status line at once;
// with news true that is left to the caller, which clears it a moment later (clearStatus).
Outcome apply(NotebookState &state, const QJsonObject &record, bool news);

// Clears the status line when it was set at or before `at`; returns whether it did.
bool clearStatus(NotebookState &state, double at);

// The record's "at" in seconds; 0 when missing or not a number.
double recordTime(const QJsonObject &record);

} // namespace NotebookRecords
