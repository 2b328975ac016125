/*
 * Tests for SharedCard. json encodes a Card as compact JSON with sorted keys, a version, a type
 * and a tier. Each text passes through text or plain on the way, and links and open actions that
 * fail isWebURL are dropped. When the encoding exceeds maxEncoded, parts are shed in steps until
 * it fits: sources first, then the body halved, with later actions dropped and the title cut to
 * whole characters. The remaining tests pin down the helpers one by one: URL checks, link
 * rewriting, control-character removal, post IDs and how CLI error output becomes a short reason.
 */
#include "text/SharedCard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <random>

#include <gtest/gtest.h>

using SharedCard::Action;
using SharedCard::Card;
using SharedCard::Link;

namespace {

// A parse error fails the test without stopping it and prints the input. Invalid JSON then comes
// back as an empty object.
QJsonObject parsed(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return doc.object();
}

QString repeated(const QString &piece, int times)
{
    return piece.repeated(times);
}

} // namespace

// With only a title and the alert flag, the output has no empty keys. The tier is "high", and the
// slash in the title is left unescaped.
TEST(SharedCard, AlertTitleOnlyGivesTheBaseKeys)
{
    Card card;
    card.title = QStringLiteral("Heads up: price/terms");
    card.alert = true;
    EXPECT_EQ(SharedCard::json(card),
        QStringLiteral(R"({"ntype":"info","tier":"high","title":"Heads up: price/terms","v":1})"));
}

TEST(SharedCard, GoldenCardWithEveryKey)
{
    Card card;
    // Leading spaces and the trailing newline are trimmed from the title, and the accented letters
    // stay literal in the JSON.
    card.title = QStringLiteral("  Plan \u00e9t\u00e9\n");
    // An aliased wiki link becomes its alias, "the plan". A path link becomes its last non-empty
    // segment, "Budget". The embed is removed and leaves two spaces behind. The web markdown link
    // survives whole, while the relative one shrinks to its label "rel".
    card.body = QStringLiteral("See [[notes/q3/Plan|the plan]] and [[wiki/Budget/]] ![[img.png]] "
                               "[docs](https://d.org/x) [rel](./a.md)");
    // The link title "Doc [x](/r)" is reduced to "Doc x". The mailto link fails isWebURL and is
    // dropped.
    card.links = { { QStringLiteral("Doc [x](/r)"), QStringLiteral("https://a.org/p?q=1") },
        { QStringLiteral("mail"), QStringLiteral("mailto:x@y.org") } };
    // The wiki source shrinks to "Call", and the blank source is dropped rather than emitted
    // empty.
    card.sources = { QStringLiteral("[[src/Call]]"), QStringLiteral("  \n") };
    // The open URL keeps its upper-case scheme. The copy label loses its carriage return and
    // zero-width joiner, while the copy text keeps its tab and newline.
    card.actions = { Action::open(QStringLiteral("Open"), QStringLiteral("HTTPS://A.ORG/Path")),
        Action::copy(QStringLiteral("Co\rpy\u200d"), QStringLiteral("a\tb\nc")) };
    // Without the alert flag the tier is "later".
    EXPECT_EQ(SharedCard::json(card),
        QStringLiteral(R"({"actions":[{"kind":"open","label":"Open","url":"HTTPS://A.ORG/Path"},)"
                       R"({"kind":"copy","label":"Copy","text":"a\tb\nc"}],)"
                       R"("body":"See the plan and Budget  [docs](https://d.org/x) rel",)"
                       R"("links":[{"title":"Doc x","url":"https://a.org/p?q=1"}],)"
                       R"("ntype":"info","sources":["Call"],"tier":"later","title":"Plan )"
                       "\u00e9t\u00e9"
                       R"(","v":1})"));
}

TEST(SharedCard, CutsTitleAfterTrimming)
{
    Card card;
    // The input has 200 "e" plus combining accent pairs, 400 code units in all. After trimming
    // they are cut to 160 characters (320 code units), so the limit counts whole characters and is
    // applied after the trim.
    card.title = QStringLiteral(" \n") + repeated(QStringLiteral("e\u0301"), 200) + QStringLiteral("\n ");
    const QJsonObject object = parsed(SharedCard::json(card));
    EXPECT_EQ(object.value(QStringLiteral("title")).toString(), repeated(QStringLiteral("e\u0301"), 160));
}

TEST(SharedCard, FiltersAndCapsLists)
{
    Card card;
    // The first five links are rejected: a space, a newline, a bare scheme, mailto, and a URL of
    // 14 + 2040 = 2054 bytes, which exceeds 2048. Of the ten good links only the first eight
    // survive.
    card.links = { { QStringLiteral("space"), QStringLiteral("https://a.org/x y") },
        { QStringLiteral("break"), QStringLiteral("https://a.org/\n") },
        { QStringLiteral("bare"), QStringLiteral("https://") },
        { QStringLiteral("mail"), QStringLiteral("mailto:a@b.org") },
        { QStringLiteral("long"), QStringLiteral("https://a.org/") + repeated(QStringLiteral("x"), 2040) } };
    for (int i = 0; i < 10; ++i)
        card.links.append({ QStringLiteral("L%1").arg(i), QStringLiteral("https://a.org/%1").arg(i) });
    // The blank sources at 2 and 5 are dropped without taking a place, which leaves seven.
    for (int i = 0; i < 9; ++i)
        card.sources.append(i == 2 || i == 5 ? QStringLiteral(" \t") : QStringLiteral("S%1").arg(i));
    // The ftp open action is dropped, and the four remaining actions are all kept in order.
    card.actions = { Action::copy(QStringLiteral("c1"), QStringLiteral("t")),
        Action::open(QStringLiteral("bad"), QStringLiteral("ftp://a.org")),
        Action::open(QStringLiteral("o2"), QStringLiteral("http://a.org")),
        Action::copy(QStringLiteral("c3"), QStringLiteral("t")),
        Action::copy(QStringLiteral("c4"), QStringLiteral("t")) };
    const QJsonObject object = parsed(SharedCard::json(card));

    const QJsonArray links = object.value(QStringLiteral("links")).toArray();
    ASSERT_EQ(links.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(links[i].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("L%1").arg(i));

    const QJsonArray sources = object.value(QStringLiteral("sources")).toArray();
    EXPECT_EQ(sources.toVariantList(), QVariantList({ "S0", "S1", "S3", "S4", "S6", "S7", "S8" }));

    QStringList labels;
    for (const auto &action : object.value(QStringLiteral("actions")).toArray())
        labels << action.toObject().value(QStringLiteral("label")).toString();
    EXPECT_EQ(labels, QStringList({ "c1", "o2", "c3", "c4" }));
    // A card without a body gets no "body" key at all.
    EXPECT_FALSE(object.contains(QStringLiteral("body")));
}

TEST(SharedCard, FitsAnOverSizeCardStepByStep)
{
    Card card;
    card.title = QStringLiteral("Big");
    card.body = repeated(QStringLiteral("b"), 1000);
    card.links = { { QStringLiteral("a"), QStringLiteral("https://a.org") },
        { QStringLiteral("b"), QStringLiteral("https://b.org") },
        { QStringLiteral("c"), QStringLiteral("https://c.org") } };
    card.sources = { QStringLiteral("one"), QStringLiteral("two") };
    // Four 4000-character copy texts put the card far over the limit. It ends up with no body,
    // links or sources and only three actions.
    for (int i = 0; i < 4; ++i)
        card.actions.append(Action::copy(QStringLiteral("copy %1").arg(i), repeated(QStringLiteral("x"), 4000)));
    const QString json = SharedCard::json(card);
    EXPECT_LE(json.toUtf8().size(), SharedCard::maxEncoded);
    const QJsonObject object = parsed(json);
    EXPECT_EQ(object.keys(), QStringList({ "actions", "ntype", "tier", "title", "v" }));
    const QJsonArray actions = object.value(QStringLiteral("actions")).toArray();
    ASSERT_EQ(actions.size(), 3);
    // The kept actions end with "copy 2", so actions are shed from the end.
    EXPECT_EQ(actions[2].toObject().value(QStringLiteral("label")).toString(), QStringLiteral("copy 2"));
}

TEST(SharedCard, FittingStopsAsSoonAsTheCardFits)
{
    Card card;
    card.body = repeated(QStringLiteral("\u00e9"), 1000); // 2 bytes each
    for (int i = 0; i < 3; ++i)
        card.actions.append(Action::copy(QStringLiteral("c%1").arg(i), repeated(QStringLiteral("x"), 4000)));
    // One link's URL carries pad extra letters, so the encoded size grows byte for byte with pad.
    const auto withPadding = [&](int pad) {
        Card padded = card;
        padded.links
            = { { QStringLiteral("pad"), QStringLiteral("https://a.org/") + repeated(QStringLiteral("p"), pad) } };
        return padded;
    };
    const qsizetype unpadded = SharedCard::json(withPadding(0)).toUtf8().size();
    // With no sources, the card padded by this amount sits 3 bytes under maxEncoded.
    const int pad = int(SharedCard::maxEncoded - 3 - unpadded);
    ASSERT_GT(pad, 0);

    // Under the limit with its sources: nothing is dropped or cut.
    Card fits = withPadding(pad - 40);
    fits.sources = { QStringLiteral("kept") };
    QJsonObject object = parsed(SharedCard::json(fits));
    EXPECT_EQ(object.value(QStringLiteral("sources")).toArray().size(), 1);
    EXPECT_EQ(object.value(QStringLiteral("body")).toString().size(), 1000);

    // Over only because of the sources: they go, the body stays whole.
    Card sourced = withPadding(pad);
    sourced.sources = { QStringLiteral("dropped first") };
    object = parsed(SharedCard::json(sourced));
    EXPECT_FALSE(object.contains(QStringLiteral("sources")));
    EXPECT_EQ(object.value(QStringLiteral("body")).toString().size(), 1000);
    EXPECT_EQ(object.value(QStringLiteral("links")).toArray().size(), 1);

    // About 1.1 kB over: halving 1000 → 500 is not enough, 500 → 250 is, and the link stays.
    const QString json = SharedCard::json(withPadding(pad + 1100));
    EXPECT_LE(json.toUtf8().size(), SharedCard::maxEncoded);
    object = parsed(json);
    EXPECT_EQ(object.value(QStringLiteral("body")).toString().size(), 250);
    EXPECT_EQ(object.value(QStringLiteral("links")).toArray().size(), 1);
    // All three actions survive, so halving the body comes before dropping actions.
    EXPECT_EQ(object.value(QStringLiteral("actions")).toArray().size(), 3);
}

TEST(SharedCard, CutsATitleOfHeavyCharactersUntilTheCardFits)
{
    // 160 characters of a letter with 60 combining accents: about 19 kB with nothing else to drop.
    const QString heavy = QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 60);
    Card card;
    // Each heavy character is 61 code units and 121 UTF-8 bytes. Its 200 copies are first cut to
    // 160 characters and then further until the card fits.
    card.title = repeated(heavy, 200);
    const QString json = SharedCard::json(card);
    const qsizetype size = json.toUtf8().size();
    EXPECT_LE(size, SharedCard::maxEncoded);
    const QString title = parsed(json).value(QStringLiteral("title")).toString();
    // kept counts whole heavy characters. The next check shows the title ends on a character
    // boundary, never between a letter and its accents.
    const int kept = int(title.size() / heavy.size());
    EXPECT_EQ(title, repeated(heavy, kept)); // whole characters only
    EXPECT_GT(size + heavy.toUtf8().size(), SharedCard::maxEncoded); // and as many as fit
    // More than 100 kept shows the title is cut finer than one halving of 160 to 80.
    EXPECT_GT(kept, 100);
}

TEST(SharedCard, IsWebURL)
{
    struct Case
    {
        QString url;
        bool web;
    };
    // The scheme may be upper case, but it must be http or https and a host must follow. Leading
    // or inner spaces, no-break and zero-width spaces, and control characters are all rejected,
    // while a non-ASCII letter is accepted. The cap is 2048 UTF-8 bytes: 14 + 2034 ASCII passes
    // and 14 + 2035 fails. With é, 14 + 2 × 1017 = 2048 passes, and 14 + 2 × 1018 = 2050 fails at
    // only 1032 characters.
    const Case cases[] = {
        { QStringLiteral("https://a.org"), true }, { QStringLiteral("http://a.org/p?q=1#f"), true },
        { QStringLiteral("HTTPS://A.ORG"), true }, { QStringLiteral("https://"), false },
        { QStringLiteral("http://"), false }, { QStringLiteral("ftp://a.org"), false },
        { QStringLiteral("mailto:a@b.org"), false }, { QStringLiteral("javascript:alert(1)"), false },
        { QStringLiteral(" https://a.org"), false }, { QStringLiteral("https://a.org/x y"), false },
        { QStringLiteral("https://a.org/\n"), false }, { QStringLiteral("https://a.org/\u00a0"), false },
        { QStringLiteral("https://a.org/\u200b"), false }, { QStringLiteral("https://a.org/\u0007"), false },
        { QStringLiteral("https://a.org/\u00e9"), true },
        { QStringLiteral("https://a.org/") + repeated(QStringLiteral("x"), 2048 - 14), true },
        { QStringLiteral("https://a.org/") + repeated(QStringLiteral("x"), 2048 - 13), false },
        { QStringLiteral("https://a.org/") + repeated(QStringLiteral("\u00e9"), 1017), true }, // 2048 bytes
        { QStringLiteral("https://a.org/") + repeated(QStringLiteral("\u00e9"), 1018), false }, // 1032 characters
    };
    // The failure message shows only the first 40 characters of each URL.
    for (const Case &c : cases)
        EXPECT_EQ(SharedCard::isWebURL(c.url), c.web) << c.url.left(40).toStdString();
}

TEST(SharedCard, CleansText)
{
    struct Case
    {
        QString in;
        int limit;
        QString out;
    };
    // text trims Unicode spaces too, such as the no-break and em spaces. A wiki link shows its
    // alias, or else its last non-empty path segment, and an all-slash target vanishes. An empty
    // alias falls back to the target. A markdown link whose URL has a space, or text with no
    // opening bracket, is not a link and stays as written.
    const Case cases[] = {
        { QStringLiteral("  \n title \t\n"), 160, QStringLiteral("title") },
        { QStringLiteral("[[Alias target|shown]]"), 100, QStringLiteral("shown") },
        { QStringLiteral("[[a/b/c]]"), 100, QStringLiteral("c") },
        { QStringLiteral("[[a/b/]]"), 100, QStringLiteral("b") },
        { QStringLiteral("x [[///]] y"), 100, QStringLiteral("x  y") },
        { QStringLiteral("x [[t|]] y"), 100, QStringLiteral("x t y") },
        { QStringLiteral("a ![[pic.png]] b ![[x|y]]"), 100, QStringLiteral("a  b") },
        { QStringLiteral("[web](https://a.org)"), 100, QStringLiteral("[web](https://a.org)") },
        { QStringLiteral("[rel](docs/a.md) [mail](mailto:a@b.org)"), 100, QStringLiteral("rel mail") },
        { QStringLiteral("[sp](https://a.org/x y)"), 100, QStringLiteral("[sp](https://a.org/x y)") },
        { QStringLiteral("no brackets](x)"), 100, QStringLiteral("no brackets](x)") },
        { QStringLiteral("abcdef"), 3, QStringLiteral("abc") },
        { QStringLiteral("\u00a0 pad \u2003"), 10, QStringLiteral("pad") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SharedCard::text(c.in, c.limit), c.out) << c.in.toStdString();
}

namespace {

// The link rules written as the regular expressions they were first stated in, as an oracle for the scans.
QString viaPatterns(const QString &input)
{
    // Text between matches is copied through, and each match is replaced by make(m). The three
    // passes run in turn, each over the previous one's result.
    const auto replace = [](const QRegularExpression &re, const QString &text, auto make) {
        QString out;
        qsizetype last = 0;
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += text.mid(last, m.capturedStart() - last) + make(m);
            last = m.capturedEnd();
        }
        return out + text.mid(last);
    };
    const auto options = QRegularExpression::UseUnicodePropertiesOption;
    // An embed runs from "![[" to the first "]]". A wiki target has no "]" or "|", with an
    // optional alias after "|". A markdown URL holds no ")" or whitespace.
    static const QRegularExpression embed(QStringLiteral(R"(!\[\[[^\]]*\]\])"), options);
    static const QRegularExpression wiki(QStringLiteral(R"(\[\[([^\]|]*)(?:\|([^\]]*))?\]\])"), options);
    static const QRegularExpression markdown(QStringLiteral(R"(\[([^\]]*)\]\(([^)\s]*)\))"), options);
    QString s = replace(embed, input, [](const auto &) { return QString(); });
    s = replace(wiki, s, [](const auto &m) {
        // A non-empty alias wins, and an empty one falls back to the target's last segment, as in
        // "[[t|]]" giving "t".
        if (!m.captured(2).isEmpty())
            return m.captured(2);
        const QStringList pieces = m.captured(1).split(u'/', Qt::SkipEmptyParts);
        return pieces.isEmpty() ? QString() : pieces.last();
    });
    s = replace(
        markdown, s, [](const auto &m) { return SharedCard::isWebURL(m.captured(2)) ? m.captured(0) : m.captured(1); });
    return s;
}

} // namespace

TEST(SharedCard, LinkScansMatchThePatterns)
{
    // Short texts over the characters the patterns care about, spaces of several kinds included.
    const QStringList alphabet
        = QStringLiteral("[ ] | ! ( ) / a https:// \u00a0 \u2028 \u0085 \u001c \U0001F600").split(u' ')
        + QStringList { QStringLiteral(" "), QStringLiteral("\t") };
    // A fixed seed makes every run test the same 20000 inputs.
    std::mt19937 random(20);
    for (int round = 0; round < 20000; ++round) {
        QString input;
        // An input is at most 23 pieces of at most 8 characters, far under the limit of 1000, so
        // no cut hides a difference.
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i)
            input += alphabet[int(random() % alphabet.size())];
        const QString expected = viaPatterns(input);
        // text must equal plain of the pattern result after a QString trim.
        ASSERT_EQ(SharedCard::text(input, 1000), SharedCard::plain(expected.trimmed(), 1000)) << input.toStdString();
    }
}

TEST(SharedCard, UnclosedLinksTakeLinearTime)
{
    // Backtracking over these took seconds for a quarter of a megabyte; a linear scan takes milliseconds.
    const QString pieces[] = { QStringLiteral("[[a|"), QStringLiteral("![["), QStringLiteral("[a]("),
        QStringLiteral("[["), QStringLiteral("[") };
    for (const QString &piece : pieces) {
        // Each piece is repeated to about four million code units of markup that never closes.
        const QString input = piece.repeated(4 * 1024 * 1024 / piece.size());
        const auto start = std::chrono::steady_clock::now();
        const QString out = SharedCard::text(input, SharedCard::maxBody);
        const auto took = std::chrono::steady_clock::now() - start;
        // Since no link ever closes, the markup stays as text and the output fills the body limit
        // exactly.
        EXPECT_EQ(SharedCard::characterCount(out), SharedCard::maxBody);
        // Only a guard against the fault, which took minutes: a loaded machine may be slow.
        EXPECT_LT(took, std::chrono::seconds(10)) << piece.toStdString();
    }
}

TEST(SharedCard, PlainDropsControlCharacters)
{
    struct Case
    {
        QString in;
        int limit;
        QString out;
    };
    // plain drops the carriage return, zero-width joiner, NUL, bell and tag characters, but keeps
    // tab and newline. Unlike text it does not trim.
    const Case cases[] = {
        { QStringLiteral("a\rb\u200dc\u0000d\u0007e"), 40, QStringLiteral("abcde") },
        { QStringLiteral("tab\there\nnext"), 40, QStringLiteral("tab\there\nnext") },
        { QStringLiteral("\U000E0001tag"), 40, QStringLiteral("tag") },
        { QStringLiteral("  keeps spaces  "), 40, QStringLiteral("  keeps spaces  ") },
        // Characters, not code units: a flag and an accented letter count one each.
        { QStringLiteral("\U0001F1EB\U0001F1F7e\u0301xyz"), 3, QStringLiteral("\U0001F1EB\U0001F1F7e\u0301x") },
        { QStringLiteral("abc"), 0, QString() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SharedCard::plain(c.in, c.limit), c.out) << c.in.toStdString();
}

TEST(SharedCard, PostID)
{
    // postID prefixes "mw-" and keeps only ASCII letters, digits, "-" and "_". Space, dot, slash,
    // é and the Arabic-Indic digit are dropped. The result is capped at 64 characters, so the
    // 3-character prefix leaves room for 61.
    EXPECT_EQ(SharedCard::postID(QStringLiteral("n-12_ab")), QStringLiteral("mw-n-12_ab"));
    EXPECT_EQ(SharedCard::postID(QStringLiteral("a b.c/d\u00e9f\u0661")), QStringLiteral("mw-abcdf"));
    EXPECT_EQ(SharedCard::postID(QString()), QStringLiteral("mw-"));
    const QString id = SharedCard::postID(QStringLiteral("x").repeated(100));
    EXPECT_EQ(id.size(), 64);
    EXPECT_EQ(id, QStringLiteral("mw-") + QStringLiteral("x").repeated(61));
}

TEST(SharedCard, FailureReasonInRuleOrder)
{
    struct Case
    {
        const char *output;
        bool timedOut;
        const char *reason;
    };
    // A timeout outranks any output. An unknown flag outranks "not in a call", and a forbidden 403
    // outranks a refused connection, while 410 alone means no call. "no such file" without the
    // connection context is passed through as it stands. Otherwise the first non-blank line is
    // used with "Error:" and blanks removed, and a three-digit status is stripped only when a
    // colon and space follow it. Anything left empty after control characters go gives the
    // fallback text.
    const Case cases[] = {
        { "Error: unknown command", true, "Quarn didn't answer" },
        { "Error: Unknown Flag --card\nnot in a call", false, "this Quarn can't share cards yet" },
        { "Error: 403: not in a call", false, "not on a call" },
        { "status 410 gone", false, "not on a call" },
        { "Error: 403: forbidden\nconnect: connection refused", false, "sharing cards is off for this account" },
        { "dial unix: connect: no such file or directory", false, "Quarn isn't running" },
        { "connect failed: Connection refused", false, "Quarn isn't running" },
        { "connection refused", false, "Quarn isn't running" },
        { "no such file", false, "no such file" },
        { "\n  \t\n  Error: 404: card not found  \nmore", false, "card not found" },
        { "Error:   bad input", false, "bad input" },
        { "unauthorized", false, "unauthorized" },
        { "Error: 40: x", false, "40: x" },
        { "Error: 4a4: x", false, "4a4: x" },
        { "Error: 500:x", false, "500:x" },
        { "Error: bad\r", false, "bad" },
        { "", false, "the Quarn CLI failed" },
        { "  \n\t", false, "the Quarn CLI failed" },
        { "Error:", false, "the Quarn CLI failed" },
        { "Error: 500: ", false, "500:" },
        { "Error: 500: \x01", false, "the Quarn CLI failed" },
        { "\x01\x02", false, "the Quarn CLI failed" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SharedCard::failureReason(QString::fromUtf8(c.output), c.timedOut), QString::fromUtf8(c.reason))
            << c.output;
    }
    // Long messages are cut to 120 characters.
    EXPECT_EQ(SharedCard::failureReason(QStringLiteral("x").repeated(300), false).size(), 120);
}
