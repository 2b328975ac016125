/*
 * Builds the JSON card posted into a call, plus its post id and a readable failure reason. `json`
 * passes title, body, link titles and sources through `text`. That function strips embeds and
 * resolves wiki and Markdown links with `replaceAt` scans, then `plain` drops control and format
 * characters and cuts to a count of user-perceived characters. Action labels and copy text go
 * through `plain` alone, and URLs survive only if `isWebURL` accepts them. `encode` serialises the
 * card; `json` then sheds parts, in a fixed order, until the bytes fit `maxEncoded`.
 */
#include "text/SharedCard.h"

#include "text/MarkdownBlocks.h"

#include <QChar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <optional>

namespace SharedCard {

namespace {

// The three link forms are resolved by hand-written scans rather than regular expressions: a backtracking
// matcher takes quadratic time on unclosed links ("[[a|" repeated), and a card's text comes from the agent.
// Each scan matches exactly what these patterns would, leftmost first and without overlap:
//   embed     !\[\[[^\]]*\]\]
//   wiki link \[\[([^\]|]*)(?:\|([^\]]*))?\]\]
//   Markdown  \[([^\]]*)\]\(([^)\s]*)\)

bool isPatternSpace(QChar c)
{
    // ASCII 9 to 13, space and U+0085, then the Unicode separator categories: the characters the
    // Markdown scan treats as `\s`.
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0d) || u == 0x20 || u == 0x85)
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// The first position at or after `from` whose character stops the run (the text's size when none does).
// Queries come in non-decreasing order, so the text is walked once per scan however many openings fail.
class NextStop
{
public:
    NextStop(QStringView text, bool (*stops)(QChar))
        : m_text(text)
        , m_stops(stops)
    { }

    qsizetype from(qsizetype from)
    {
        // `m_found` starts at -1, so the first query always scans. A later `from` that is at or
        // before the previous stop still has that stop as its answer, because everything between
        // was already checked and found not to stop.
        if (m_found >= from)
            return m_found;
        m_found = from;
        // The walk resumes at `from` rather than at the old stop, which lies before it.
        while (m_found < m_text.size() && !m_stops(m_text[m_found]))
            ++m_found;
        return m_found;
    }

private:
    QStringView m_text;
    bool (*m_stops)(QChar);
    qsizetype m_found = -1;
};

bool isClose(QChar c)
{
    return c == u']';
}

bool isCloseOrBar(QChar c)
{
    return c == u']' || c == u'|';
}

bool isParenOrSpace(QChar c)
{
    return c == u')' || isPatternSpace(c);
}

// Copies the text between matches; `match(at)` gives the end of a match starting at `at` (filling `out`
// with its replacement) or -1.
template <typename Match> QString replaceAt(const QString &text, QStringView opening, Match &&match)
{
    QString out;
    qsizetype last = 0;
    const QChar *chars = text.constData();
    // `opensAt` reads `opening.size()` characters from `at`. The loop bound `at + opening.size()
    // <= text.size()` keeps those reads inside the text.
    const auto opensAt = [&](qsizetype at) {
        for (qsizetype i = 0; i < opening.size(); ++i) {
            if (chars[at + i] != opening[i])
                return false;
        }
        return true;
    };
    // After a match, scanning jumps to its end, so matches never overlap. A failed opening
    // advances one character, so a later opening can still match.
    for (qsizetype at = 0; at + opening.size() <= text.size();) {
        if (!opensAt(at)) {
            ++at;
            continue;
        }
        QString replacement;
        const qsizetype end = match(at, replacement);
        if (end < 0) {
            ++at;
            continue;
        }
        out += QStringView(text).mid(last, at - last);
        out += replacement;
        last = at = end;
    }
    // `last` stays 0 only when nothing matched, since every match ends past its opening; the input
    // is then returned as is.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString withoutEmbeds(const QString &text)
{
    NextStop close(text, isClose);
    return replaceAt(text, u"![[", [&](qsizetype at, QString &) -> qsizetype {
        // The first ']' after "![[" must be followed by another ']'. The replacement stays empty,
        // so the embed vanishes: "a![[x.png]]b" becomes "ab".
        const qsizetype end = close.from(at + 3);
        return end + 1 < text.size() && text[end + 1] == u']' ? end + 2 : -1;
    });
}

QString withWikiLinksResolved(const QString &text)
{
    NextStop close(text, isClose);
    NextStop targetEnd(text, isCloseOrBar);
    const auto closesAt = [&](qsizetype i) { return i + 1 < text.size() && text[i] == u']' && text[i + 1] == u']'; };
    return replaceAt(text, u"[[", [&](qsizetype at, QString &replacement) -> qsizetype {
        // The target runs to the first ']' or '|'. With '|', the alias runs to the next ']', which
        // must start "]]"; otherwise the target's stop itself must start "]]".
        const qsizetype bar = targetEnd.from(at + 2);
        const QStringView target = QStringView(text).mid(at + 2, bar - at - 2);
        qsizetype end = -1;
        QStringView alias;
        if (bar < text.size() && text[bar] == u'|') {
            const qsizetype aliasEnd = close.from(bar + 1);
            if (closesAt(aliasEnd)) {
                alias = QStringView(text).mid(bar + 1, aliasEnd - bar - 1);
                end = aliasEnd + 2;
            }
        } else if (closesAt(bar)) {
            end = bar + 2;
        }
        if (end < 0)
            return -1;
        if (!alias.isEmpty()) {
            replacement = alias.toString();
        } else {
            // Without an alias, the last non-empty path segment is shown: "[[notes/Plan]]" gives
            // "Plan" and "[[a|b]]" gives "b". An empty alias, as in "[[x|]]", falls back to "x",
            // and "[[]]" leaves nothing.
            const auto pieces = target.split(u'/', Qt::SkipEmptyParts);
            if (!pieces.isEmpty())
                replacement = pieces.last().toString();
        }
        return end;
    });
}

QString withMarkdownLinksResolved(const QString &text)
{
    NextStop close(text, isClose);
    NextStop urlEnd(text, isParenOrSpace);
    return replaceAt(text, u"[", [&](qsizetype at, QString &replacement) -> qsizetype {
        // The label ends at the first ']', which must be directly followed by '('. The URL then
        // runs to the first ')' or space and must end on ')'.
        const qsizetype textEnd = close.from(at + 1);
        if (textEnd + 1 >= text.size() || text[textEnd + 1] != u'(')
            return -1;
        const qsizetype end = urlEnd.from(textEnd + 2);
        if (end >= text.size() || text[end] != u')')
            return -1;
        const QString url = text.mid(textEnd + 2, end - textEnd - 2);
        // A web link is kept exactly as written, as "[label](url)"; any other link shrinks to its
        // label, so "[doc](file.md)" gives "doc". Either way scanning resumes after the ')'.
        replacement = isWebURL(url) ? text.mid(at, end + 1 - at) : text.mid(at + 1, textEnd - at - 1);
        return end + 1;
    });
}

template <typename Visit> void forEachCodePoint(const QString &text, Visit &&visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        qsizetype width = 1;
        // An unpaired surrogate is visited on its own with width 1.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        visit(cp, i, width);
        i += width - 1;
    }
}

bool isControl(char32_t cp)
{
    const QChar::Category category = QChar::category(cp);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// The end of the first `limit` user-perceived characters of `text`, when `text` is long enough to tell. A
// boundary depends only on the characters before it and the one after, so every boundary found before the
// end of a prefix is final; with `whole` the end of the text counts too.
std::optional<qsizetype> endOfCharacters(QStringView text, int limit, bool whole)
{
    // A limit of zero or less ends at offset 0.
    if (limit <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (int n = 0; n < limit; ++n) {
        const qsizetype next = finder.toNextBoundary();
        // When the text is only a prefix, a boundary at its very end may move once more text
        // follows, such as a combining mark after the cut. So it is not trusted, and nullopt asks
        // for a longer prefix. With `whole`, running out of boundaries means the text has fewer
        // than `limit` characters, and all of it is kept.
        if (next < 0 || (next == text.size() && !whole))
            return whole ? std::optional<qsizetype>(text.size()) : std::nullopt;
        if (n + 1 == limit)
            return next;
    }
    return std::nullopt;
}

// The first `limit` user-perceived characters. Only a prefix is examined (doubled until it holds enough
// characters), so a huge text costs no more than a short one.
QString firstCharacters(const QString &text, int limit)
{
    if (limit <= 0)
        return {};
    // A UTF-16 length no greater than `limit` cannot hold more than `limit` characters, so nothing
    // is cut.
    if (text.size() <= limit)
        return text;
    // Prefixes grow from 4 × limit + 16 code units, so limit 10 tries 56, then 112, 224 and so on,
    // until the characters are found or the whole text has been seen.
    for (qsizetype prefix = 4 * qsizetype(limit) + 16;; prefix *= 2) {
        const bool whole = prefix >= text.size();
        if (const auto end = endOfCharacters(QStringView(text).left(prefix), limit, whole))
            return text.left(*end);
        if (whole)
            return text;
    }
}

QByteArray encode(const QString &title, const QString &body, bool alert, const QJsonArray &links,
    const QJsonArray &sources, const QJsonArray &actions)
{
    QJsonObject object;
    // "tier" is "high" for an alert and "later" otherwise. The optional keys below are left out
    // when empty.
    object.insert(QStringLiteral("v"), version);
    object.insert(QStringLiteral("ntype"), QStringLiteral("info"));
    object.insert(QStringLiteral("tier"), alert ? QStringLiteral("high") : QStringLiteral("later"));
    object.insert(QStringLiteral("title"), title);
    if (!body.isEmpty())
        object.insert(QStringLiteral("body"), body);
    if (!links.isEmpty())
        object.insert(QStringLiteral("links"), links);
    if (!sources.isEmpty())
        object.insert(QStringLiteral("sources"), sources);
    if (!actions.isEmpty())
        object.insert(QStringLiteral("actions"), actions);
    // Compact output sorts keys and leaves "/" unescaped.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

int characterCount(const QString &text)
{
    // `toNextBoundary` stops once after each character and then gives -1, so "ab" counts 2.
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString plain(const QString &text, int limit)
{
    // Filtered a piece at a time, so that only what can be kept is looked at.
    QString kept;
    qsizetype from = 0;
    // A negative limit counts as 0. Each pass scans until `kept` plus the pending stretch reaches
    // `wanted`, so only about `wanted` code units are filtered before the cut is tried. `wanted`
    // then doubles if the cut cannot yet be decided.
    for (qsizetype wanted = 4 * qsizetype(qMax(limit, 0)) + 16;; wanted *= 2) {
        qsizetype at = from;
        while (at < text.size() && kept.size() + (at - from) < wanted) {
            qsizetype width = 1;
            char32_t cp = text[at].unicode();
            if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(text[at], text[at + 1]);
                width = 2;
            }
            // Tab and newline are control characters but are kept. Any other control or format
            // character, a carriage return for instance, is skipped: the clean stretch before it
            // is flushed and `from` moves past it.
            if (cp != u'\t' && cp != u'\n' && isControl(cp)) {
                kept += QStringView(text).mid(from, at - from);
                from = at + width;
            }
            at += width;
        }
        kept += QStringView(text).mid(from, at - from);
        from = at;
        const bool whole = at >= text.size();
        // The cut is taken from `kept`, the filtered text, and counts as `whole` once the input is
        // exhausted.
        if (const auto end = endOfCharacters(kept, limit, whole))
            return kept.left(*end);
        if (whole)
            return kept;
    }
}

QString text(const QString &input, int limit)
{
    QString s = input;
    // Without '[' there can be no link syntax, so the three scans are skipped.
    if (s.contains(u'[')) {
        // Embeds go first; otherwise the wiki scan would turn "![[x]]" into "!x".
        s = withoutEmbeds(s);
        s = withWikiLinksResolved(s);
        s = withMarkdownLinksResolved(s);
    }
    // `QString::trimmed` removes all leading and trailing whitespace, newlines included, before
    // the character cut.
    return plain(s.trimmed(), limit);
}

bool isWebURL(const QString &text)
{
    // The length cap is measured in UTF-8 bytes, not characters.
    if (text.toUtf8().size() > maxURL)
        return false;
    const QString lower = text.toLower();
    qsizetype prefix = 0;
    if (lower.startsWith(QLatin1String("https://")))
        prefix = 8;
    else if (lower.startsWith(QLatin1String("http://")))
        prefix = 7;
    else
        return false;
    if (lower.size() <= prefix)
        return false;
    bool clean = true;
    forEachCodePoint(text, [&](char32_t cp, qsizetype, qsizetype) {
        if (QChar::isSpace(cp) || isControl(cp))
            clean = false;
    });
    return clean;
}

QString json(const Card &card)
{
    const QString title = text(card.title, maxTitle);
    QString body = text(card.body, maxBody);

    QJsonArray links;
    for (const Link &link : card.links) {
        // Caps count entries kept, not entries read, so a skipped invalid link does not use a
        // slot.
        if (links.size() == maxLinks)
            break;
        if (isWebURL(link.url))
            links.append(QJsonObject {
                { QStringLiteral("title"), text(link.title, maxLinkTitle) }, { QStringLiteral("url"), link.url } });
    }

    QJsonArray sources;
    for (const QString &source : card.sources) {
        if (sources.size() == maxSources)
            break;
        // Sources that clean down to nothing are dropped and take no slot.
        const QString cleaned = text(source, maxSource);
        if (!cleaned.isEmpty())
            sources.append(cleaned);
    }

    QJsonArray actions;
    for (const Action &action : card.actions) {
        if (actions.size() == maxActions)
            break;
        // Copy actions need no URL, while open actions without a web URL are dropped. Labels and
        // copy text go through `plain` only, so any link syntax in them stays literal.
        if (action.kind == Action::Kind::copy) {
            actions.append(QJsonObject { { QStringLiteral("kind"), QStringLiteral("copy") },
                { QStringLiteral("label"), plain(action.label, maxLabel) },
                { QStringLiteral("text"), plain(action.text, maxCopy) } });
        } else if (isWebURL(action.url)) {
            actions.append(QJsonObject { { QStringLiteral("kind"), QStringLiteral("open") },
                { QStringLiteral("label"), plain(action.label, maxLabel) }, { QStringLiteral("url"), action.url } });
        }
    }

    QByteArray encoded = encode(title, body, card.alert, links, sources, actions);
    const auto over = [&] { return encoded.size() > maxEncoded; };
    const auto again = [&] { encoded = encode(title, body, card.alert, links, sources, actions); };

    // Shedding order: all sources at once, then the body halved by characters (1000, 500, 250 and
    // so on, until 1 / 2 = 0 empties it), then links and actions from the end, re-encoding after
    // each step.
    if (over()) {
        sources = {};
        again();
    }
    while (over() && !body.isEmpty()) {
        body = firstCharacters(body, characterCount(body) / 2);
        again();
    }
    while (over() && !links.isEmpty()) {
        links.removeLast();
        again();
    }
    while (over() && !actions.isEmpty()) {
        actions.removeLast();
        again();
    }
    if (over()) {
        // Only the base keys are left, yet a title of long grapheme clusters can still be too large:
        // keep the longest prefix of whole characters that fits, so an over-size card is never posted.
        int low = 0;
        int high = characterCount(title);
        while (low < high) {
            // Binary search for the largest character count of the title that still fits. `mid`
            // rounds up so that `low = mid` always moves, and `low` can end at 0, an empty title.
            const int mid = (low + high + 1) / 2;
            if (encode(firstCharacters(title, mid), body, card.alert, links, sources, actions).size() <= maxEncoded)
                low = mid;
            else
                high = mid - 1;
        }
        encoded = encode(firstCharacters(title, low), body, card.alert, links, sources, actions);
    }
    return QString::fromUtf8(encoded);
}

QString postID(const QString &note)
{
    // After the "mw-" prefix, only ASCII letters, digits, '_' and '-' are kept, capped at
    // `maxPostID` characters including the prefix. For example, "My Note!" gives "mw-MyNote".
    const QString id = QStringLiteral("mw-") + note;
    QString out;
    for (const QChar c : id) {
        if (out.size() == maxPostID)
            break;
        const char16_t u = c.unicode();
        if (u < 128 && (c.isLetterOrNumber() || u == u'_' || u == u'-'))
            out += c;
    }
    return out;
}

QString failureReason(const QString &output, bool timedOut)
{
    // A timeout wins. Then known phrases in the lower-cased output are checked in this order, so
    // output holding both "410" and "403" reads as not on a call.
    if (timedOut)
        return QStringLiteral("Quarn didn't answer");
    const QString lower = output.toLower();
    const auto has = [&](const char *needle) { return lower.contains(QLatin1String(needle)); };
    if (has("unknown command") || has("unknown flag"))
        return QStringLiteral("this Quarn can't share cards yet");
    if (has("not in a call") || has("410"))
        return QStringLiteral("not on a call");
    if (has("403"))
        return QStringLiteral("sharing cards is off for this account");
    if (has("connect") && (has("no such file") || has("connection refused")))
        return QStringLiteral("Quarn isn't running");

    // Otherwise the first line with text left after trimming spaces and tabs is used, minus an
    // "Error:" prefix and a leading three-digit "NNN: " code. So "Error: 500: busy" gives "busy",
    // which is then cut to 120 characters.
    QString line;
    for (const QString &candidate : output.split(u'\n')) {
        const QString t = MarkdownBlocks::trimmed(candidate);
        if (!t.isEmpty()) {
            line = t;
            break;
        }
    }
    if (line.startsWith(QLatin1String("Error:")))
        line = MarkdownBlocks::trimmed(line.mid(6));
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    if (colon == 3 && line[0].isNumber() && line[1].isNumber() && line[2].isNumber())
        line = line.mid(colon + 2);
    if (!line.isEmpty())
        line = plain(line, 120);
    // Also reached when `plain` removes every character of the line.
    if (line.isEmpty())
        return QStringLiteral("the Quarn CLI failed");
    return line;
}

} // namespace SharedCard
