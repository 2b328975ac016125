#pragma once

#include <QFlags>
#include <QList>
#include <QString>

// Inline Markdown turned into a value: the visible text plus the styled ranges in it. Views build their
// character formats from it; it is never HTML, so agent text cannot inject markup.
enum class InlineStyle : unsigned {
    emphasis = 0x1,
    strong = 0x2,
    code = 0x4,
    strikethrough = 0x8,
};
Q_DECLARE_FLAGS(InlineStyles, InlineStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(InlineStyles)

// One range of `StyledText::text` (UTF-16 offsets) with uniform styling. `link` is the link target as
// written (empty outside links); the view decides whether it may be opened.
struct StyleRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    InlineStyles styles;
    QString link;

    bool operator==(const StyleRun &) const = default;
};

struct StyledText
{
    QString text;
    // Sorted, non-overlapping; ranges without any style or link are left out.
    QList<StyleRun> runs;

    bool operator==(const StyledText &) const = default;

    static StyledText plain(const QString &text) { return { text, {} }; }
};
