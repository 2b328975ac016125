#include "text/SharedCard.h"

#include "text/MarkdownBlocks.h"

#include <QChar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <functional>

namespace SharedCard {

namespace {

// A pattern that does not compile is a programming error, caught on first use.
QRegularExpression compile(const QString &pattern)
{
    QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!re.isValid())
        qFatal("shared card pattern does not compile: %s", qPrintable(re.errorString()));
    return re;
}

const QRegularExpression &embedRegex()
{
    static const QRegularExpression re = compile(QStringLiteral(R"(!\[\[[^\]]*\]\])"));
    return re;
}

const QRegularExpression &wikiLinkRegex()
{
    static const QRegularExpression re = compile(QStringLiteral(R"(\[\[([^\]|]*)(?:\|([^\]]*))?\]\])"));
    return re;
}

const QRegularExpression &mdLinkRegex()
{
    static const QRegularExpression re = compile(QStringLiteral(R"(\[([^\]]*)\]\(([^)\s]*)\))"));
    return re;
}

// Every match replaced by what `make` returns for its groups (whole match first; absent groups empty).
QString replace(
    const QRegularExpression &regex, const QString &text, const std::function<QString(const QStringList &)> &make)
{
    QString out;
    qsizetype last = 0;
    auto it = regex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        QStringList groups;
        for (int g = 0; g <= regex.captureCount(); ++g)
            groups.append(match.captured(g));
        out += make(groups);
        last = match.capturedEnd();
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

template <typename Visit> void forEachCodePoint(const QString &text, Visit &&visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        qsizetype width = 1;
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

// The first `limit` user-perceived characters.
QString firstCharacters(const QString &text, int limit)
{
    if (limit <= 0)
        return {};
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < limit; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QByteArray encode(const QString &title, const QString &body, bool alert, const QJsonArray &links,
    const QJsonArray &sources, const QJsonArray &actions)
{
    QJsonObject object;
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
    QString kept;
    kept.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp, qsizetype at, qsizetype width) {
        if (cp == u'\t' || cp == u'\n' || !isControl(cp))
            kept += QStringView(text).mid(at, width);
    });
    return firstCharacters(kept, limit);
}

QString text(const QString &input, int limit)
{
    QString s = input;
    if (s.contains(u'[')) {
        s = replace(embedRegex(), s, [](const QStringList &) { return QString(); });
        s = replace(wikiLinkRegex(), s, [](const QStringList &g) {
            if (!g[2].isEmpty())
                return g[2];
            const QStringList pieces = g[1].split(u'/', Qt::SkipEmptyParts);
            return pieces.isEmpty() ? QString() : pieces.last();
        });
        s = replace(mdLinkRegex(), s, [](const QStringList &g) { return isWebURL(g[2]) ? g[0] : g[1]; });
    }
    return plain(s.trimmed(), limit);
}

bool isWebURL(const QString &text)
{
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
        const QString cleaned = text(source, maxSource);
        if (!cleaned.isEmpty())
            sources.append(cleaned);
    }

    QJsonArray actions;
    for (const Action &action : card.actions) {
        if (actions.size() == maxActions)
            break;
        if (action.kind == Action::Kind::Copy) {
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
    if (line.isEmpty())
        return QStringLiteral("the Quarn CLI failed");
    return line;
}

} // namespace SharedCard
