/*
 * Runs md4c over inline Markdown but rebuilds the output from the source, so spacing and line ends
 * survive. style() skips parsing when no markup character appears; otherwise it splits the text
 * into lines, passes blank lines through, and hands each run of non-blank lines to Builder::chunk.
 * chunk escapes block starts, joins the lines' cores with \n into one UTF-8 buffer and parses it.
 * md4c's text callbacks append pieces, while catchUpTo and nextLine put back each line's trail,
 * separator and next lead as the text crosses lines. Span callbacks keep nesting counters and a
 * link stack that style every appended piece.
 */
#include "text/InlineMarkdown.h"

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QList>
#include <QStringView>

#include <md4c.h>

#include <algorithm>
#include <array>

namespace InlineMarkdown {

namespace {

// \r and \n are left out because those end lines in splitLines.
bool isLineBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

// One source line split into what md4c would strip at its ends (kept aside and put back verbatim)
// and the part md4c sees.
struct Line
{
    QString lead;
    QString core;
    QString trail;
    QString separator; // "\n", "\r\n" or "\r" after the line; empty for the last one
};

// For " a \r\nb", line one has lead " ", core "a", trail " " and separator "\r\n", and line two
// has core "b" and no separator. Empty text gives one empty line, and a final line break gives a
// trailing empty line.
QList<Line> splitLines(const QString &text)
{
    QList<Line> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (true) {
        qsizetype end = start;
        while (end < n && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        Line line;
        qsizetype a = start;
        qsizetype b = end;
        while (a < b && isLineBlank(text[a]))
            ++a;
        while (b > a && isLineBlank(text[b - 1]))
            --b;
        line.lead = text.mid(start, a - start);
        line.core = text.mid(a, b - a);
        line.trail = text.mid(b, end - b);
        if (end == n) {
            lines.append(line);
            break;
        }
        // A \r followed by \n is one separator; a lone \r or \n is a separator on its own.
        const qsizetype sepLength = (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1;
        line.separator = text.mid(end, sepLength);
        lines.append(line);
        start = end + sepLength;
    }
    return lines;
}

bool isThematicBreak(const QString &core)
{
    // core is non-empty here, because only lines with a core reach escapeBlockStart. "* * *"
    // counts three markers and passes, while "**x" fails on the x.
    const QChar marker = core[0];
    int count = 0;
    for (const QChar c : core) {
        if (c == marker)
            ++count;
        else if (c != u' ' && c != u'\t')
            return false;
    }
    return count >= 3;
}

// md4c parses blocks too; the text handed to it must read as one paragraph, so whatever would open
// another block at the start of a line is backslash-escaped (the escape renders as the bare character).
QString escapeBlockStart(const QString &core)
{
    const QChar c = core[0];
    switch (c.unicode()) {
    case u'#':
    case u'>':
    case u'+':
    case u'-':
    case u'=':
        return u'\\' + core;
    case u'*':
    case u'_':
        // A lone marker, or one followed by a blank, would start a list item; "*emph*" is left as
        // written.
        if (core.size() == 1 || core[1] == u' ' || core[1] == u'\t' || isThematicBreak(core))
            return u'\\' + core;
        return core;
    case u'~':
        return core.startsWith(QLatin1String("~~~")) ? u'\\' + core : core;
    case u'`': {
        qsizetype run = 0;
        while (run < core.size() && core[run] == u'`')
            ++run;
        // Three or more backticks with none after them would open a fenced code block; "```a```"
        // is a code span and is left alone.
        if (run >= 3 && !QStringView(core).mid(run).contains(u'`'))
            return u'\\' + core;
        return core;
    }
    case u'[': {
        // A link reference definition would vanish from the text.
        const qsizetype close = core.indexOf(u']');
        if (close > 0 && close + 1 < core.size() && core[close + 1] == u':')
            return u'\\' + core;
        return core;
    }
    default:
        break;
    }
    qsizetype digits = 0;
    while (digits < core.size() && core[digits] >= u'0' && core[digits] <= u'9')
        ++digits;
    // This is an ordered-list marker of one to nine digits: "12. x" becomes "12\. x", with the
    // escape placed before the dot.
    if (digits >= 1 && digits <= 9 && digits < core.size() && (core[digits] == u'.' || core[digits] == u')'))
        return core.left(digits) + u'\\' + core.mid(digits);
    return core;
}

QString decodeEntity(QStringView entity)
{
    // entity is "&...;"
    const QStringView name = entity.mid(1, entity.size() - 2);
    if (name.startsWith(u'#')) {
        bool ok = false;
        uint cp = 0;
        if (name.size() > 1 && (name[1] == u'x' || name[1] == u'X'))
            cp = name.mid(2).toUInt(&ok, 16);
        else
            cp = name.mid(1).toUInt(&ok, 10);
        // Zero, surrogate values, out-of-range code points and unparsable numbers all become
        // U+FFFD; "&#x41;" gives "A".
        if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return QString(QChar::ReplacementCharacter);
        const char32_t c32 = cp;
        return QString::fromUcs4(&c32, 1);
    }
    static const QHash<QString, QString> named {
        { QStringLiteral("amp"), QStringLiteral("&") },
        { QStringLiteral("lt"), QStringLiteral("<") },
        { QStringLiteral("gt"), QStringLiteral(">") },
        { QStringLiteral("quot"), QStringLiteral("\"") },
        { QStringLiteral("apos"), QStringLiteral("'") },
        { QStringLiteral("nbsp"), QStringLiteral("\u00A0") },
        { QStringLiteral("copy"), QStringLiteral("\u00A9") },
        { QStringLiteral("reg"), QStringLiteral("\u00AE") },
        { QStringLiteral("trade"), QStringLiteral("\u2122") },
        { QStringLiteral("hellip"), QStringLiteral("\u2026") },
        { QStringLiteral("mdash"), QStringLiteral("\u2014") },
        { QStringLiteral("ndash"), QStringLiteral("\u2013") },
        { QStringLiteral("lsquo"), QStringLiteral("\u2018") },
        { QStringLiteral("rsquo"), QStringLiteral("\u2019") },
        { QStringLiteral("ldquo"), QStringLiteral("\u201C") },
        { QStringLiteral("rdquo"), QStringLiteral("\u201D") },
        { QStringLiteral("bull"), QStringLiteral("\u2022") },
        { QStringLiteral("middot"), QStringLiteral("\u00B7") },
        { QStringLiteral("times"), QStringLiteral("\u00D7") },
        { QStringLiteral("deg"), QStringLiteral("\u00B0") },
        { QStringLiteral("euro"), QStringLiteral("\u20AC") },
        { QStringLiteral("pound"), QStringLiteral("\u00A3") },
    };
    const auto it = named.constFind(name.toString());
    // An unlisted name comes back as written, for example "&foo;".
    return it == named.constEnd() ? entity.toString() : *it;
}

QString attributeText(const MD_ATTRIBUTE &attribute)
{
    QString out;
    // md4c ends the offsets with one equal to size, which stops the loop; each piece runs up to
    // the next offset.
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const MD_OFFSET end = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + begin, qsizetype(end - begin));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY:
            out += decodeEntity(piece);
            break;
        case MD_TEXT_NULLCHAR:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += piece;
            break;
        }
    }
    return out;
}

// Collects md4c's callbacks into text and runs, putting back the line ends and blanks md4c drops.
class Builder
{
public:
    StyledText result;

    void append(const QString &piece)
    {
        if (piece.isEmpty())
            return;
        const qsizetype start = result.text.size();
        result.text += piece;
        const QString link = m_links.isEmpty() ? QString() : m_links.last();
        const InlineStyles styles = currentStyles();
        // Plain, unlinked text is added to result.text without a run.
        if (!styles && link.isEmpty())
            return;
        if (!result.runs.isEmpty()) {
            StyleRun &last = result.runs.last();
            // A piece that touches the previous run with the same styles and link extends that
            // run: two emphasised pieces "a" then "b" make one run of length 2.
            if (last.start + last.length == start && last.styles == styles && last.link == link) {
                last.length += piece.size();
                return;
            }
        }
        result.runs.append({ start, piece.size(), styles, link });
    }

    // Styles one run of non-blank lines, emitting lead of the first line through trail and separator of
    // the last one.
    void chunk(const QList<Line> &lines, qsizetype from, qsizetype to)
    {
        m_lines = &lines;
        m_first = from;
        m_last = to - 1;
        m_current = from;
        m_lineStarts.clear();
        m_buffer.clear();
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                m_buffer += '\n';
            // Records each line's byte offset in the buffer, so that catchUpTo can map md4c's
            // pointers back to a source line.
            m_lineStarts.append(m_buffer.size());
            m_buffer += escapeBlockStart(lines[i].core).toUtf8();
        }
        // The first line's lead goes in before parsing, unstyled.
        append(lines[from].lead);

        MD_PARSER parser {};
        parser.abi_version = 0;
        parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOINDENTEDCODEBLOCKS;
        parser.enter_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
        parser.leave_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
        parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
            static_cast<Builder *>(self)->enterSpan(type, detail);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
            static_cast<Builder *>(self)->leaveSpan(type);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
            static_cast<Builder *>(self)->text(type, text, size);
            return 0;
        };

        // Marks the current output, so partial output can be undone if md4c fails.
        const qsizetype mark = result.text.size();
        const qsizetype runMark = result.runs.size();
        if (md_parse(m_buffer.constData(), MD_SIZE(m_buffer.size()), &parser, this) != 0) {
            // md4c only fails when out of memory; fall back to the lines as written.
            result.text.truncate(mark);
            result.runs.resize(runMark);
            for (qsizetype i = from; i <= m_last; ++i) {
                result.text += lines[i].core;
                if (i < m_last)
                    result.text += lines[i].trail + lines[i].separator + lines[i + 1].lead;
            }
            m_current = m_last;
        }
        // Spans left open when md4c stopped must not style the remaining blanks and separators.
        m_styles.fill(0);
        m_links.clear();
        // Lines whose ends md4c's text never crossed still get their trail, separator and next
        // lead here.
        while (m_current < m_last)
            nextLine();
        // The last line's trail and separator come after all the parsed text.
        append(lines[m_last].trail + lines[m_last].separator);
    }

private:
    InlineStyles currentStyles() const
    {
        InlineStyles styles;
        if (m_styles[0] > 0)
            styles |= InlineStyle::emphasis;
        if (m_styles[1] > 0)
            styles |= InlineStyle::strong;
        if (m_styles[2] > 0)
            styles |= InlineStyle::code;
        if (m_styles[3] > 0)
            styles |= InlineStyle::strikethrough;
        return styles;
    }

    int *counter(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_EM:
            return &m_styles[0];
        case MD_SPAN_STRONG:
            return &m_styles[1];
        case MD_SPAN_CODE:
            return &m_styles[2];
        case MD_SPAN_DEL:
            return &m_styles[3];
        default:
            return nullptr;
        }
    }

    void enterSpan(MD_SPANTYPE type, void *detail)
    {
        if (type == MD_SPAN_A) {
            m_links.append(attributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href));
            return;
        }
        if (int *c = counter(type))
            ++*c;
    }

    void leaveSpan(MD_SPANTYPE type)
    {
        if (type == MD_SPAN_A) {
            if (!m_links.isEmpty())
                m_links.removeLast();
            return;
        }
        if (int *c = counter(type))
            *c = std::max(0, *c - 1);
    }

    // The separator and blanks md4c dropped between this line and the next, in the current style.
    void nextLine()
    {
        const Line &line = (*m_lines)[m_current];
        append(line.trail + line.separator + (*m_lines)[m_current + 1].lead);
        ++m_current;
    }

    void catchUpTo(const MD_CHAR *text)
    {
        const char *begin = m_buffer.constData();
        if (text < begin || text > begin + m_buffer.size())
            return; // md4c's own replacement text, not a piece of the source
        const qsizetype offset = text - begin;
        // With line starts [0, 6], offsets 6 and 7 both give upper_bound index 2, which is line
        // m_first + 1.
        const auto it = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), offset);
        const qsizetype line = m_first + (it - m_lineStarts.cbegin()) - 1;
        // Only moves forward, and never past the last line.
        while (m_current < line && m_current < m_last)
            nextLine();
    }

    void text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        switch (type) {
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // md4c's break is dropped; nextLine puts back the source's own separator and blanks
            // instead.
            if (m_current < m_last)
                nextLine();
            return;
        case MD_TEXT_NULLCHAR:
            append(QString(QChar(QChar::ReplacementCharacter)));
            return;
        case MD_TEXT_ENTITY:
            catchUpTo(text);
            // Entities are decoded here because the output is plain text, not HTML.
            append(decodeEntity(QString::fromUtf8(text, size)));
            return;
        default:
            break;
        }
        const char *begin = m_buffer.constData();
        if (type == MD_TEXT_CODE && (text < begin || text > begin + m_buffer.size()))
            return; // a line break inside a code span, which md4c turns into a space; the source's break is kept
        catchUpTo(text);
        append(QString::fromUtf8(text, size));
    }

    const QList<Line> *m_lines = nullptr;
    qsizetype m_first = 0;
    qsizetype m_last = 0;
    qsizetype m_current = 0;
    QByteArray m_buffer;
    QList<qsizetype> m_lineStarts;
    std::array<int, 4> m_styles {};
    QStringList m_links;
};

// style() returns text that has none of these characters as plain, without splitting or parsing
// it.
bool mayHoldMarkup(const QString &text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'*':
        case u'_':
        case u'`':
        case u'~':
        case u'[':
        case u'<':
        case u'&':
        case u'\\':
        case u'\0':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

StyledText style(const QString &text)
{
    if (!mayHoldMarkup(text))
        return StyledText::plain(text);
    const QList<Line> lines = splitLines(text);
    Builder builder;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (lines[i].core.isEmpty()) {
            // Blank lines end md4c's paragraph, so each run of text lines is styled on its own.
            builder.append(lines[i].lead + lines[i].trail + lines[i].separator);
            ++i;
            continue;
        }
        // end stops at the next blank line or at the end of the text.
        qsizetype end = i;
        while (end < lines.size() && !lines[end].core.isEmpty())
            ++end;
        builder.chunk(lines, i, end);
        i = end;
    }
    return builder.result;
}

} // namespace InlineMarkdown
