/*
 * Turns transcript lines into the plain strings the page shows: speaker runs, a roster ordered by
 * words spoken, a headline built from that roster, the kicker's start time and length, a status
 * for when there are no lines, and the items of a recap body. Words and names are split on the
 * space character only, so tabs and other whitespace stay inside a piece. The functions keep no
 * state. roster's result is what headline expects, and kickerParts formats through kickerMinutes
 * and shortTime.
 */
#include "call/TranscriptText.h"

#include "text/MarkdownBlocks.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace {
// Splits on the space character only and drops empty pieces, so leading, trailing or doubled
// spaces add no entries: "  Alpha  One " gives ["Alpha", "One"].
QStringList blankPieces(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The number of blankPieces, without making them: the byline counts every word of the call on each refresh.
int blankPieceCount(const QString &text)
{
    // A piece starts at each non-space character that follows a space or the start of the text:
    // for " a  bc" the count rises at 'a' and at 'b', giving 2, the same as blankPieces(" a
    // bc").size().
    int count = 0;
    bool inPiece = false;
    for (QChar c : text) {
        const bool blank = c == QLatin1Char(' ');
        if (!blank && !inPiece)
            ++count;
        inPiece = !blank;
    }
    return count;
}
}

// ---- Turn ----

QList<Turn> Turn::runs(const QList<CallTranscriptLine> &lines)
{
    // Only a change of speaker name starts a new turn. A following line of the same speaker just
    // appends its text, and its id, user id and time are dropped. Lines A, A, B, A give three
    // turns: A with two texts, then B, then A.
    QList<Turn> turns;
    for (const CallTranscriptLine &line : lines) {
        if (!turns.isEmpty() && turns.last().speaker == line.speaker) {
            turns.last().texts.append(line.text);
            continue;
        }
        turns.append(Turn { line.id, line.speaker, line.userId, line.time, { line.text } });
    }
    return turns;
}

// ---- TranscriptText ----

QList<TranscriptText::Speaker> TranscriptText::roster(const QList<CallTranscriptLine> &lines)
{
    // Speakers are matched by exact name with a linear search, and each keeps the user id of their
    // first line.
    QList<Speaker> speakers;
    for (const CallTranscriptLine &line : lines) {
        const int words = blankPieceCount(line.text);
        auto found = std::find_if(
            speakers.begin(), speakers.end(), [&](const Speaker &speaker) { return speaker.name == line.speaker; });
        if (found == speakers.end())
            speakers.append(Speaker { line.speaker, line.userId, words });
        else
            found->words += words;
    }
    // The stable sort keeps first-appearance order among equal counts: A with 5 words, B with 9
    // and C with 5 give B, A, C.
    std::stable_sort(
        speakers.begin(), speakers.end(), [](const Speaker &a, const Speaker &b) { return a.words > b.words; });
    return speakers;
}

// The leading speaker keeps the full name, and each other speaker is cut to their first piece. For
// roster Alpha One, Bravo Two, Charlie Three the others are [Bravo, Charlie] and the result is
// "Alpha One, with Bravo and Charlie". Four speakers give "X, with B, C and D", with no comma
// before "and".
QString TranscriptText::headline(const QList<Speaker> &roster)
{
    if (roster.isEmpty())
        return {};
    if (roster.size() == 1)
        return roster.first().name;
    QStringList others;
    for (qsizetype i = 1; i < roster.size(); ++i) {
        const QStringList pieces = blankPieces(roster[i].name);
        // A name made only of spaces has no pieces, so it is used as it stands.
        others.append(pieces.isEmpty() ? roster[i].name : pieces.first());
    }
    QString joined = others.last();
    if (others.size() > 1)
        joined = QStringList(others.mid(0, others.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + others.last();
    return roster.first().name + QStringLiteral(", with ") + joined;
}

int TranscriptText::kickerMinutes(double seconds)
{
    // Truncates toward zero, then anything under 2 minutes, including zero and negative spans,
    // shows as 1: 59 s → 1, 119 s → 1, 150 s → 2, 600 s → 10.
    const double minutes = std::trunc(seconds / 60.0);
    return minutes < 2 ? 1 : int(minutes);
}

QStringList TranscriptText::kickerParts(const QList<CallTranscriptLine> &lines, bool live)
{
    QStringList parts;
    // Without a time on the first line there are no parts at all, even when later lines carry
    // times.
    if (lines.isEmpty() || !lines.first().time)
        return parts;
    const double first = *lines.first().time;
    parts.append(QStringLiteral("started ") + shortTime(first));
    // The length appears only when the last line has a time, measured from the first line: first
    // 1000.0 and last 1750.0 give 750 s → "12 min", plus " so far" when live.
    if (const std::optional<double> last = lines.last().time) {
        QString length = QString::number(kickerMinutes(*last - first)) + QStringLiteral(" min");
        if (live)
            length += QStringLiteral(" so far");
        parts.append(length);
    }
    return parts;
}

std::optional<QString> TranscriptText::status(const CallTranscript &transcript)
{
    // Any lines hide the status. Otherwise a problem wins over both the loaded message and the
    // loading message.
    if (!transcript.lines().isEmpty())
        return std::nullopt;
    if (transcript.problem())
        return *transcript.problem();
    if (transcript.loaded())
        return QStringLiteral("Nothing has been said yet.");
    return QStringLiteral("Reading the transcript…");
}

QString TranscriptText::speakerLabel(const QString &speaker)
{
    const QStringList pieces = blankPieces(speaker);
    // An empty name, or one made only of spaces, gives an empty label.
    return pieces.isEmpty() ? QString() : pieces.first().toUpper();
}

QStringList TranscriptText::summaryItems(const QString &text)
{
    QStringList items;
    // Blocks other than paragraphs and lists are dropped, and a list adds each of its items as a
    // separate entry.
    for (const MarkdownBlocks::Block &block : MarkdownBlocks::parse(text)) {
        if (block.kind == MarkdownBlocks::Block::Kind::paragraph)
            items.append(block.text);
        else if (block.kind == MarkdownBlocks::Block::Kind::list)
            items.append(block.items);
    }
    return items;
}

QString TranscriptText::shortTime(double at)
{
    // at is seconds since the epoch. It is rounded to the nearest millisecond (12.3456 → 12346 ms)
    // and turned into local time, and only the time of day is formatted.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at * 1000.0))).toLocalTime();
    return QLocale().toString(local.time(), QLocale::ShortFormat);
}
