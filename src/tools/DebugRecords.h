#pragma once

#include "notebook/PadNote.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class NotebookLog;

// The demo records the debug window writes, and how they reach the notebook.
namespace DebugRecords {
// The call the notebook is pointed at when it follows none.
QString demoCall();
QString problemText();
QString testAsk();

// The seven sample notes, fields only: "type" is added on posting.
QList<QJsonObject> samples();
// Fields made a note record; a "type" already among the fields wins.
QJsonObject note(QJsonObject fields);
// A note record gets `id` in place of any given one, and empty lists and no alert where it lacks them.
QJsonObject prepared(QJsonObject record, const QString &id);

// Points the log at the demo call when it follows none, then appends the prepared record stamped `now`.
// False when nothing was written.
bool post(NotebookLog &log, const QJsonObject &record, double now);

// The revision of the last running note: its body with one more goal line, `item` (0-2) choosing which.
std::optional<QJsonObject> revision(const QList<PadNote> &notes, int item);
// The last note with options: its first option chosen, every other dropped.
std::optional<QJsonObject> choice(const QList<PadNote> &notes);
// A spoken line that reads the last note's title out.
std::optional<QString> readOut(const QList<PadNote> &notes);
// The i-th note (0-4) of the burst.
QJsonObject burst(int i);
inline constexpr int burstSize = 5;
inline constexpr int burstStepMs = 600;
// Starts the research line when none is shown, else clears it.
QJsonObject statusToggle(bool shown);
}
