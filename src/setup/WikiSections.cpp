/*
 * Reads and writes wiki pages under the wiki root, edits one "## " section of a page while keeping
 * that section's leading guidance, and commits the changed pages with git. Pages pass through a
 * decode and encode that keep any byte that is not well-formed UTF-8, so the bytes an edit does
 * not touch are written back unchanged. AboutDefaults fills empty sections with default lines and
 * guesses the employer from a work email domain. Profile::fill applies account discovery and then
 * those defaults to me.md, saving and committing after each step that changes the page.
 */
#include "setup/WikiSections.h"

#include "core/Log.h"
#include "core/QuarnCLI.h"
#include "core/SafeSave.h"
#include "core/Scripts.h"
#include "core/ShellPath.h"
#include "core/Spawn.h"
#include "core/WikiHome.h"
#include "setup/Accounts.h"
#include "setup/SetupChecks.h"

#include <QDate>
#include <QFile>
#include <QSet>

#include <unistd.h>

namespace {

// Pages above 4 MiB are read as empty text.
constexpr qint64 maxPage = 4 * 1024 * 1024;

QString pagePath(const QString &name)
{
    return WikiHome::root() + QLatin1Char('/') + name;
}

// Wiki pages are edited as text, but a page need not be UTF-8: each byte that is not part of well-formed UTF-8
// is carried as a lone low surrogate (U+DC80 to U+DCFF), which no decoded text holds, and turned back into
// that byte on the way out, so every byte the edit does not touch is written as it was read.
QString decodeKeeping(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        qsizetype length = 0;
        char32_t point = lead;
        // These ranges follow the UTF-8 rules: E0 and F0 narrow the second byte so that overlong
        // forms fail, ED so that surrogate code points fail, and F4 so that nothing goes above
        // U+10FFFF; leads 80 to C1 and F5 to FF keep length 0 and are never well-formed.
        unsigned char low = 0x80, high = 0xbf; // the range of the second byte
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            point = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            point = lead & 0x0f;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            point = lead & 0x07;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        }
        // A sequence cut short by the end of the data fails here and falls back to single bytes.
        bool wellFormed = length > 0 && i + length <= size;
        for (qsizetype k = 1; wellFormed && k < length; ++k) {
            const unsigned char c = data[i + k];
            wellFormed = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xbf;
            point = (point << 6) | (c & 0x3f);
        }
        // Only the lead byte is carried, and decoding restarts at the next byte. For example, E0
        // 80 80 (overlong) fails at its second byte and becomes U+DCE0, then U+DC80 twice. C3 A9
        // instead gives point (0x03 << 6) | 0x29 = 0xE9, which is é.
        if (!wellFormed) {
            text += QChar(char16_t(0xdc00 + lead));
            ++i;
        } else if (point >= 0x10000) {
            text += QChar(QChar::highSurrogate(point));
            text += QChar(QChar::lowSurrogate(point));
            i += length;
        } else {
            // A byte order mark too, which a UTF-8 decoder would drop.
            text += QChar(char16_t(point));
            i += length;
        }
    }
    return text;
}

// The inverse of decodeKeeping: runs of ordinary text go out as UTF-8, and each U+DC80 to U+DCFF
// becomes the byte it carries, so U+DCFF goes back to 0xFF.
QByteArray encodeKept(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A well-formed surrogate pair is skipped whole, so its low half is never taken for a
        // carried byte.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (c < 0xdc80 || c > 0xdcff)
            continue;
        // Flushes the text before the carried byte, then the byte itself, and the next run starts
        // after it.
        bytes += QStringView(text).mid(run, i - run).toUtf8();
        bytes += char(c - 0xdc00);
        run = i + 1;
    }
    bytes += QStringView(text).mid(run).toUtf8();
    return bytes;
}

// Takes the part after the last '@', lowercased; "@" alone gives an empty string.
QString lowerDomain(const QString &word)
{
    const QStringList pieces = word.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last().toLower();
}

} // namespace

// Only spaces and tabs count, so an empty line is blank and a line holding "\r" is not.
bool WikiSections::isBlank(const QString &line)
{
    for (const QChar c : line) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

QString WikiSections::read(const QString &name)
{
    QFile file(pagePath(name));
    // An unopenable file and an oversized one both give an empty string.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxPage)
        return QString();
    return decodeKeeping(file.readAll());
}

std::optional<QString> WikiSections::write(const QString &name, const QString &text)
{
    return SafeSave::write(pagePath(name), encodeKept(text));
}

// Finds the first line that starts with `heading` (a prefix match) and returns it with the
// exclusive end of its section: the next line starting with "## ", or the end of the lines.
std::optional<std::pair<qsizetype, qsizetype>> WikiSections::range(const QStringList &lines, const QString &heading)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(heading))
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !lines[end].startsWith(QLatin1String("## ")))
            ++end;
        return std::pair { i, end };
    }
    return std::nullopt;
}

// Separates a section's guidance from its body. Guidance is a leading HTML comment, up to the line
// holding "-->", followed optionally by a paragraph whose first line starts with a single '*',
// with one empty line kept between the two. The body is the rest, with blank lines trimmed at both
// ends.
std::pair<QStringList, QStringList> WikiSections::split(const QStringList &lines)
{
    QStringList guidance;
    qsizetype i = 0;
    const auto skipBlank = [&] {
        while (i < lines.size() && isBlank(lines[i]))
            ++i;
    };
    skipBlank();
    if (i < lines.size() && lines[i].trimmed().startsWith(QLatin1String("<!--"))) {
        while (i < lines.size()) {
            guidance.append(lines[i]);
            if (lines[i++].contains(QLatin1String("-->")))
                break;
        }
        skipBlank();
    }
    // "**" opens bold text and does not count as guidance.
    if (i < lines.size() && lines[i].startsWith(QLatin1Char('*')) && !lines[i].startsWith(QLatin1String("**"))) {
        if (!guidance.isEmpty())
            guidance.append(QString());
        while (i < lines.size() && !isBlank(lines[i]))
            guidance.append(lines[i++]);
    }
    QStringList body = lines.mid(i);
    while (!body.isEmpty() && isBlank(body.first()))
        body.removeFirst();
    while (!body.isEmpty() && isBlank(body.last()))
        body.removeLast();
    return { guidance, body };
}

// The heading line is left out. A missing heading gives none; a section holding only guidance or
// blank lines gives an empty string.
std::optional<QString> WikiSections::body(const QString &text, const QString &heading)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto section = range(lines, heading);
    if (!section)
        return std::nullopt;
    return split(lines.mid(section->first + 1, section->second - section->first - 1)).second.join(QLatin1Char('\n'));
}

// Keeps the heading and its guidance and replaces the body, giving the layout: empty line,
// guidance, empty line, value, empty line, then the next heading. A blank value leaves no body. A
// missing heading gives none.
std::optional<QString> WikiSections::replacing(const QString &text, const QString &heading, const QString &value)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    const auto section = range(lines, heading);
    if (!section)
        return std::nullopt;
    const auto [start, end] = *section;
    const QStringList guidance = split(lines.mid(start + 1, end - start - 1)).first;
    QStringList fresh { QString() };
    fresh += guidance;
    if (!guidance.isEmpty())
        fresh.append(QString());
    if (!value.trimmed().isEmpty()) {
        fresh += value.split(QLatin1Char('\n'));
        fresh.append(QString());
    }
    // When the section ends the page, trailing empties are dropped first. For example, "## A\nold"
    // with value "x" becomes the lines "## A", "", "x", "", which join to "## A\n\nx\n".
    if (end == lines.size()) {
        while (!fresh.isEmpty() && fresh.last().isEmpty())
            fresh.removeLast();
        // Joined with line feeds, these two end the page with exactly one.
        fresh.append(QString());
    }
    QStringList result = lines.mid(0, start + 1);
    result += fresh;
    result += lines.mid(end);
    return result.join(QLatin1Char('\n'));
}

bool WikiSections::commit(const QStringList &files, const QString &message)
{
    return commit(WikiHome::root(), files, message, QDate::currentDate().toString(Qt::ISODate));
}

// `files` and `date` are used as given. The "--" stops git from reading any path as an option.
bool WikiSections::commit(const QString &root, const QStringList &files, const QString &message, const QString &date)
{
    const std::optional<QString> git = ShellPath::find(QStringLiteral("git"));
    if (!git)
        return false;
    const QStringList prefix { QStringLiteral("-C"), root };
    const SetupChecks::ShellResult status = SetupChecks::execute(*git,
        prefix + QStringList { QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--") } + files,
        10);
    // Empty porcelain output means the files have no changes, so nothing is committed and the
    // result is false, the same as when git fails.
    if (status.status != 0 || status.out.isEmpty())
        return false;
    // The message reads "[<date>] setup | <message>", with `date` in ISO form from the overload
    // above.
    const QString text = QLatin1Char('[') + date + QStringLiteral("] setup | ") + message;
    const SetupChecks::ShellResult added
        = SetupChecks::execute(*git, prefix + QStringList { QStringLiteral("add"), QStringLiteral("--") } + files, 15);
    if (added.status != 0)
        return false;
    const SetupChecks::ShellResult committed = SetupChecks::execute(*git,
        prefix
            + QStringList { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), text,
                QStringLiteral("--") }
            + files,
        15);
    return committed.status == 0;
}

const QStringList &AboutDefaults::personal()
{
    static const QStringList domains { QStringLiteral("gmail.com"), QStringLiteral("googlemail.com"),
        QStringLiteral("yahoo.com"), QStringLiteral("hotmail.com"), QStringLiteral("outlook.com"),
        QStringLiteral("live.com"), QStringLiteral("msn.com"), QStringLiteral("icloud.com"), QStringLiteral("me.com"),
        QStringLiteral("mac.com"), QStringLiteral("aol.com"), QStringLiteral("proton.me"),
        QStringLiteral("protonmail.com") };
    return domains;
}

std::optional<QString> AboutDefaults::company(const QString &text)
{
    const QString identity = WikiSections::body(text, QStringLiteral("## Identity & accounts")).value_or(QString());
    QString normalized = identity;
    normalized.replace(QLatin1Char('|'), QLatin1Char(' '));
    normalized.replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (const QString &word : normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!word.contains(QLatin1Char('@')))
            continue;
        const QString domain = lowerDomain(word);
        if (domain.isEmpty() || personal().contains(domain))
            continue;
        const QStringList labels = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (labels.isEmpty())
            continue;
        QString name = labels.first();
        // The label is never empty because the split skips empty parts; "a@." has no labels and is
        // skipped above.
        name[0] = name[0].toUpper();
        return name + QStringLiteral(" (") + domain + QLatin1Char(')');
    }
    return std::nullopt;
}

// Gives none when nothing changed, so callers write only when needed.
std::optional<QString> AboutDefaults::fill(const QString &text)
{
    QString result = text;
    const QString role = QStringLiteral("## Role & working style");
    // A missing section compares unequal to QString() and is left alone; only a section whose body
    // is empty gets the defaults.
    if (WikiSections::body(result, role) == QString()) {
        QStringList value;
        if (const std::optional<QString> company = AboutDefaults::company(result))
            value << QStringLiteral("- Works at ") + *company + QLatin1Char('.');
        value << QStringLiteral("- Not yet known: the agent fills this in from your tools and calls.");
        result = WikiSections::replacing(result, role, value.join(QLatin1Char('\n'))).value_or(result);
    }
    const QString constraints = QStringLiteral("## Standing constraints");
    if (WikiSections::body(result, constraints) == QString()) {
        result = WikiSections::replacing(result, constraints,
            QStringLiteral("- Never post, comment, send or edit anything outside the wiki (Slack, Linear, GitHub, "
                           "email) without asking first."))
                     .value_or(result);
    }
    if (result == text)
        return std::nullopt;
    return result;
}

QString Profile::machineName()
{
    char name[256] = {};
    // The zeroed buffer and the length one short of its size keep the name NUL-terminated even
    // when it is truncated. A failure gives an empty name.
    if (::gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name).trimmed();
}

// An unreadable or oversized me.md reads as empty, which has no sections, so no defaults are
// written to it.
void Profile::fill(bool hostRunning)
{
    const QString page = QStringLiteral("me.md");
    QString text = WikiSections::read(page);
    // Accounts are only filled while the host runs and its command-line permission has been asked.
    if (hostRunning && QuarnCLI::asked()) {
        const QList<Accounts::Who> accounts = Accounts::discover();
        if (const std::optional<QString> filled = Accounts::fill(text, accounts, machineName())) {
            if (const std::optional<QString> failure = WikiSections::write(page, *filled)) {
                qCWarning(lcApp) << "me.md could not be saved:" << *failure;
            } else {
                WikiSections::commit({ page }, QStringLiteral("me.md accounts"));
                // The defaults build on the saved accounts; if the save failed, they apply to the
                // page as it was read.
                text = *filled;
            }
        }
    }
    if (const std::optional<QString> defaults = AboutDefaults::fill(text)) {
        if (const std::optional<QString> failure = WikiSections::write(page, *defaults))
            qCWarning(lcApp) << "me.md could not be saved:" << *failure;
        else
            WikiSections::commit({ page }, QStringLiteral("me.md defaults"));
    }
}

void Profile::learn()
{
    Scripts::linkBin();
    // Through the login shell, for the user's PATH; the path stays an argument.
    const Spawn::Command command = Spawn::script(Scripts::bin() + QStringLiteral("/mellowin-learn"));
    // The result is not checked. SetupWindow::done runs this on a thread-pool thread.
    SetupChecks::execute(command.executable, command.arguments, 20);
}
