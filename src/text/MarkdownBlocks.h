#pragma once

#include "text/StyledText.h"
#include "text/TextMemo.h"

#include <QList>
#include <QString>
#include <QStringList>

// A small line-based Markdown grammar of our own (paragraphs, headings, fenced code, flat lists, pipe
// tables; no nesting, quotes, setext headings or indented code), plus inline styling. Both results are
// memoised per distinct text because views ask for them on every render.
namespace MarkdownBlocks {

struct Block
{
    enum class Kind { paragraph, heading, code, list, table };

    Kind kind = Kind::paragraph;
    QString text; // paragraph, heading
    QStringList lines; // code: the raw lines between the fences
    QStringList items; // list: item texts without their markers
    bool ordered = false; // list: numbered items
    QStringList header; // table
    QList<QStringList> rows; // table: rows may have differing cell counts

    bool operator==(const Block &) const = default;

    static Block paragraph(const QString &text);
    static Block heading(const QString &text);
    static Block code(const QStringList &lines);
    static Block list(const QStringList &items, bool ordered);
    static Block table(const QStringList &header, const QList<QStringList> &rows);
};

inline constexpr qsizetype parsedLimit = 512;
inline constexpr qsizetype styledLimit = 4096;

QList<Block> parse(const QString &text);
QList<Block> parseUncached(const QString &text);

// Inline styling of one block's text ("inline" itself is a C++ keyword).
StyledText inlineStyled(const QString &text);
StyledText inlineStyledUncached(const QString &text);

// Whether a table cell reads as a number once ",", "%", "$" and "+" are removed (right-aligned columns).
bool looksNumeric(const QString &text);

// Trims spaces and tabs only (space separators and tab); line breaks and carriage returns stay.
QString trimmed(const QString &text);

// The two shared caches, for tests and benchmarks.
namespace detail {
TextMemo<QList<Block>> &parsed();
TextMemo<StyledText> &styled();
}

} // namespace MarkdownBlocks
