#pragma once

#include "call/CallTranscript.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Consecutive lines of one speaker.
struct Turn
{
    int id = 0; // the first line's id
    QString speaker;
    std::optional<qint64> userId; // of the first line
    std::optional<double> time; // of the first line
    QStringList texts;

    bool operator==(const Turn &) const = default;

    // One turn per run of lines with the same speaker name; user ids and gaps in time do not split a run.
    static QList<Turn> runs(const QList<CallTranscriptLine> &lines);
};

// The words of the page that do not depend on widgets.
namespace TranscriptText {
struct Speaker
{
    QString name;
    std::optional<qint64> userId; // of the speaker's first line
    int words = 0;

    bool operator==(const Speaker &) const = default;
};

// Speakers by words spoken, most first; ties keep their order of first appearance.
QList<Speaker> roster(const QList<CallTranscriptLine> &lines);
// "Alpha One, with Bravo and Charlie".
QString headline(const QList<Speaker> &roster);
// "started 10:42 AM", "12 min so far"; nothing without a first time.
QStringList kickerParts(const QList<CallTranscriptLine> &lines, bool live);
// The whole minutes shown for a stretch of seconds: truncated, and at least 1.
int kickerMinutes(double seconds);
// The status shown in place of the turns; none when there are turns.
std::optional<QString> status(const CallTranscript &transcript);
// The first blank-separated piece of a name, uppercased.
QString speakerLabel(const QString &speaker);
// The paragraphs and list items of a recap body, in order.
QStringList summaryItems(const QString &text);
// A time of day, short style, in the user's locale and time zone.
QString shortTime(double at);
}
