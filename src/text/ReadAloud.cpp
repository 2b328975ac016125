/*
 * Decides whether spoken text repeats a card. `matches` splits the speech, the title and the
 * body's first non-empty line into lower-cased grapheme words with `words`. `covers` then checks
 * whether the longest in-order overlap found by `common` reaches `threshold` of the card line's
 * words. The title is tried first, and the body line only when the title falls short.
 */
#include "text/ReadAloud.h"

#include <QChar>
#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ReadAloud {

namespace {

// The letter test needs a whole code point, so a surrogate pair is combined and letters outside
// the basic plane still count. The grapheme is never empty because the caller only passes spans
// with end > start.
char32_t firstCodePoint(QStringView grapheme)
{
    if (grapheme.size() >= 2 && grapheme[0].isHighSurrogate() && grapheme[1].isLowSurrogate())
        return QChar::surrogateToUcs4(grapheme[0], grapheme[1]);
    return grapheme[0].unicode();
}

// Share of the card line's words found in order among the spoken words.
bool covers(const QStringList &line, const QStringList &spoken)
{
    // Short card lines never count, so a three-word title fails however faithfully it is spoken.
    if (line.size() < minWords)
        return false;
    // Example: a four-word line with three of its words found in order among the spoken ones gives
    // 3/4 = 0.75, which reaches `threshold`.
    return double(common(line, spoken)) / double(line.size()) >= threshold;
}

} // namespace

QStringList words(const QString &text)
{
    const QString lower = text.toLower();
    QStringList out;
    QString current;
    // Whole user-perceived characters, so a letter with a combining accent stays one letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    while (start < lower.size()) {
        qsizetype end = finder.toNextBoundary();
        // `toNextBoundary` gives -1 past the last boundary; taking the rest of the text then
        // guarantees the loop ends.
        if (end <= start)
            end = lower.size();
        const QStringView grapheme = QStringView(lower).mid(start, end - start);
        // Each grapheme is classified by its first code point, so "e" plus a combining accent
        // joins the word, while a space or punctuation closes it.
        if (QChar::isLetterOrNumber(firstCodePoint(grapheme))) {
            current += grapheme;
        } else if (!current.isEmpty()) {
            out.append(current);
            current.clear();
        }
        start = end;
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

int common(const QStringList &a, const QStringList &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    // Single-row dynamic programming: after each word of `a`, `row[j + 1]` holds the common length
    // with the first j + 1 words of `b`. `diagonal` carries the previous row's value at j.
    // Example: a = [x, y], b = [y, x] ends with row = [0, 1, 1], so the result is 1.
    QList<int> row(b.size() + 1, 0);
    for (const QString &x : a) {
        int diagonal = 0;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const int above = row[j + 1];
            row[j + 1] = x == b[j] ? diagonal + 1 : std::max(above, row[j]);
            diagonal = above;
        }
    }
    return row.last();
}

bool matches(const QString &spoken, const QString &title, const QString &body)
{
    const QStringList s = words(spoken);
    // Speech under `minWords` fails before any card text is split.
    if (s.size() < minWords)
        return false;
    if (covers(words(title), s))
        return true;
    QString first;
    for (const QString &line : body.split(u'\n')) {
        if (!line.isEmpty()) {
            first = line;
            break;
        }
    }
    return covers(words(first), s);
}

} // namespace ReadAloud
