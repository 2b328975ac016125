/*
 * Splits Markdown into paragraph, heading, code, list and table blocks, and memoises both that
 * parse and inline styling. parseUncached walks the lines once. Each non-blank trimmed line is
 * tested in turn as a code fence, a table header over a separator line, a list item and a heading;
 * otherwise it joins the pending paragraph, which a blank line or any other block flushes. parse
 * and inlineStyled look the text up in shared memos sized by parsedLimit and styledLimit before
 * doing the work. looksNumeric judges whether text reads as a number once common decorations are
 * dropped.
 */
#include "text/MarkdownBlocks.h"

#include "text/InlineMarkdown.h"

#include <QChar>
#include <QStringView>

#include <charconv>
#include <optional>
#include <string>

namespace MarkdownBlocks {

Block Block::paragraph(const QString &text)
{
    Block b;
    b.kind = Kind::paragraph;
    b.text = text;
    return b;
}

Block Block::heading(const QString &text)
{
    Block b;
    b.kind = Kind::heading;
    b.text = text;
    return b;
}

Block Block::code(const QStringList &lines)
{
    Block b;
    b.kind = Kind::code;
    b.lines = lines;
    return b;
}

Block Block::list(const QStringList &items, bool ordered)
{
    Block b;
    b.kind = Kind::list;
    b.items = items;
    b.ordered = ordered;
    return b;
}

Block Block::table(const QStringList &header, const QList<QStringList> &rows)
{
    Block b;
    b.kind = Kind::table;
    b.header = header;
    b.rows = rows;
    return b;
}

namespace {

bool isBlank(QChar c)
{
    // Any Unicode space separator counts, so a no-break space is trimmed like a space.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isFence(const QString &trimmedLine)
{
    return trimmedLine.startsWith(QLatin1String("```"));
}

bool isSeparator(const QString &line)
{
    const QString t = trimmed(line);
    if (!t.startsWith(u'|'))
        return false;
    bool any = false;
    for (const QChar c : t) {
        // "| --- | :-: |" passes, while "|   |" has no dash and fails.
        if (c == u'|' || c == u':' || c == u' ')
            continue;
        if (c != u'-')
            return false;
        any = true;
    }
    return any;
}

QStringList cells(const QString &line)
{
    QString t = trimmed(line);
    if (t.startsWith(u'|'))
        t.remove(0, 1);
    if (t.endsWith(u'|'))
        t.chop(1);
    QStringList out;
    // Pipes are split without regard to escapes or code spans: "| a || b" gives "a", "" and "b".
    for (const QString &piece : t.split(u'|'))
        out.append(trimmed(piece));
    return out;
}

// A whole code point's numeric-ness, so digits outside the basic plane count too.
bool allNumbers(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!QChar::isNumber(cp))
            return false;
    }
    return true;
}

struct Item
{
    bool ordered = false;
    QString text;
};

// Rules for a bulleted ("- ", "* ") or numbered ("12. ") item on an already trimmed line.
std::optional<Item> item(const QString &t)
{
    if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")))
        return Item { false, t.mid(2) };
    const qsizetype dot = t.indexOf(u'.');
    // "3. x" is an ordered item; "3.x", "a. x" and "1.5 kg" are not items.
    if (dot > 0 && allNumbers(QStringView(t).left(dot)) && dot + 1 < t.size() && t[dot + 1] == u' ')
        return Item { true, t.mid(dot + 2) };
    return std::nullopt;
}

} // namespace

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    // When there is nothing to trim, the argument itself is returned.
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

QList<Block> parseUncached(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    QList<Block> blocks;
    QStringList pending;
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            blocks.append(Block::paragraph(pending.join(u'\n')));
            pending.clear();
        }
    };

    qsizetype i = 0;
    while (i < lines.size()) {
        const QString t = trimmed(lines[i]);
        if (t.isEmpty()) {
            flush();
            ++i;
            continue;
        }
        if (isFence(t)) {
            flush();
            QStringList code;
            ++i;
            // An unclosed fence takes every remaining line as code.
            while (i < lines.size() && !isFence(trimmed(lines[i])))
                code.append(lines[i++]);
            blocks.append(Block::code(code));
            ++i; // the closing fence, when there is one
            continue;
        }
        // A pipe line is a table only when the next line is a separator; rows then continue while
        // lines start with a pipe.
        if (t.startsWith(u'|') && i + 1 < lines.size() && isSeparator(lines[i + 1])) {
            flush();
            const QStringList header = cells(t);
            QList<QStringList> rows;
            i += 2;
            while (i < lines.size() && trimmed(lines[i]).startsWith(u'|'))
                rows.append(cells(lines[i++]));
            blocks.append(Block::table(header, rows));
            continue;
        }
        if (const auto first = item(t)) {
            flush();
            QStringList items { first->text };
            ++i;
            while (i < lines.size()) {
                const auto next = item(trimmed(lines[i]));
                // A switch between bulleted and numbered items ends this list, and the next pass
                // of the loop starts a new one.
                if (!next || next->ordered != first->ordered)
                    break;
                items.append(next->text);
                ++i;
            }
            blocks.append(Block::list(items, first->ordered));
            continue;
        }
        if (t.startsWith(u'#')) {
            flush();
            qsizetype hashes = 0;
            while (hashes < t.size() && t[hashes] == u'#')
                ++hashes;
            // No space is needed after the hashes: "###Title" gives "Title", and "#" alone gives
            // an empty heading.
            blocks.append(Block::heading(trimmed(t.mid(hashes))));
            ++i;
            continue;
        }
        // Paragraph lines are kept trimmed and joined by \n at flush.
        pending.append(t);
        ++i;
    }
    flush();
    return blocks;
}

namespace detail {

TextMemo<QList<Block>> &parsed()
{
    // Built on first use and shared by every caller in the process.
    static TextMemo<QList<Block>> memo(parsedLimit);
    return memo;
}

TextMemo<StyledText> &styled()
{
    static TextMemo<StyledText> memo(styledLimit);
    return memo;
}

} // namespace detail

QList<Block> parse(const QString &text)
{
    return detail::parsed().value(text, [&] { return parseUncached(text); });
}

StyledText inlineStyledUncached(const QString &text)
{
    return InlineMarkdown::style(text);
}

StyledText inlineStyled(const QString &text)
{
    return detail::styled().value(text, [&] { return inlineStyledUncached(text); });
}

bool looksNumeric(const QString &text)
{
    QString s = text;
    // Decorations are dropped wherever they appear, so "$1,200" and "+5%" both read as numbers.
    s.remove(u',');
    s.remove(u'%');
    s.remove(u'$');
    s.remove(u'+');
    s = trimmed(s);
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        // Non-ASCII text is rejected before the byte-wise parse.
        if (c.unicode() >= 128)
            return false;
    }
    const std::string bytes = s.toStdString();
    const char *begin = bytes.data();
    const char *end = begin + bytes.size();
    // from_chars is locale-independent; it only lacks the "0x" form that the usual conversions accept.
    const char *digits = begin;
    if (digits < end && *digits == '-')
        ++digits;
    double value = 0;
    // At least one character must follow "0x". "-0x1F" is accepted, but "0x-1" is rejected,
    // because from_chars would otherwise take the sign after the prefix.
    if (end - digits > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        if (digits[2] == '-' || digits[2] == '+')
            return false;
        const auto result = std::from_chars(digits + 2, end, value, std::chars_format::hex);
        return result.ec == std::errc() && result.ptr == end;
    }
    // "12abc" fails because the parse stops before the end of the text.
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // Out of range still reads as a number: the text has the form of one.
    return (result.ec == std::errc() || result.ec == std::errc::result_out_of_range) && result.ptr == end;
}

} // namespace MarkdownBlocks
