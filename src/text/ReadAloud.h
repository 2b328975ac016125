#pragma once

#include <QString>
#include <QStringList>

// Whether something said on the call repeats a card closely enough to count as reading it out.
namespace ReadAloud {

// Share of the card line's words that must appear, in order, among the spoken words.
inline constexpr double threshold = 0.75;
// Fewest words the spoken text, and the card line compared, must have.
inline constexpr int minWords = 4;

bool matches(const QString &spoken, const QString &title, const QString &body);

// Lower-cased words: runs of letters and numbers; everything else separates.
QStringList words(const QString &text);

// Length of the longest common subsequence of two word lists.
int common(const QStringList &a, const QStringList &b);

} // namespace ReadAloud
