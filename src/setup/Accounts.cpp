/*
 * Finds the signed-in account of each usable host variant by running its CLI's whoami with JSON
 * output, caching successes per env under a mutex. It also writes those accounts into the markdown
 * identity table of a wiki page. Reading the table (identityLines, ids, cells) and writing it
 * (fill, cellText) use the same escaped cell form, so a label or id already on the page compares
 * equal to a new one.
 */
#include "setup/Accounts.h"

#include "core/QuarnCLI.h"
#include "core/QuarnHost.h"
#include "setup/SetupChecks.h"
#include "setup/WikiSections.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <mutex>

namespace {

std::mutex lock; // guards cache only, never held while a command runs
QMap<QString, Accounts::Who> cache;

const QLatin1String identityHeading("## Identity");

// Only spaces and tabs are trimmed; other whitespace stays in the cell.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t')))
        ++start;
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    return text.mid(start, end - start);
}

QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    // A whole number prints without a fraction (42.0 gives 42). Any other number keeps 17
    // significant digits, so it reads back as the same double.
    case QJsonValue::Double: {
        const double number = value.toDouble();
        const qint64 whole = value.toInteger();
        if (double(whole) == number)
            return QString::number(whole);
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    // Undefined, which is what a missing key gives, becomes an empty string.
    return QString();
}

std::optional<Accounts::Who> lookUp(const Accounts::Variant &variant)
{
    {
        std::lock_guard guard(lock);
        const auto hit = cache.constFind(variant.env);
        if (hit != cache.constEnd())
            return *hit;
    }
    // The lock is released before the command runs, so two threads missing the same variant may
    // both run it; the later insert replaces the earlier one.
    const std::optional<QString> path = QuarnHost::cliPath(variant.cli);
    if (!path)
        return std::nullopt;
    const SetupChecks::ShellResult result = SetupChecks::execute(
        *path, { QStringLiteral("whoami"), QStringLiteral("--format"), QStringLiteral("json") }, 6);
    // A non-zero status gives no account and caches nothing, so the next call tries again.
    if (result.status != 0)
        return std::nullopt;
    std::optional<Accounts::Who> who = Accounts::parseWhoami(result.out.toUtf8(), variant);
    if (who) {
        std::lock_guard guard(lock);
        cache.insert(variant.env, *who);
    }
    return who;
}

// The lines of the identity section: [first, end).
std::optional<std::pair<qsizetype, qsizetype>> identitySection(const QStringList &lines)
{
    return WikiSections::range(lines, identityHeading);
}

} // namespace

QList<Accounts::Variant> Accounts::envs()
{
    // Built once, on the first call, from the host list; later changes to that list are not seen.
    static const QList<Variant> table = [] {
        QList<Variant> list;
        for (const QuarnHost &host : QuarnHost::all())
            list.append({ host.env, host.cliName, host.label });
        return list;
    }();
    return table;
}

QList<Accounts::Variant> Accounts::clis()
{
    QList<Variant> usable;
    for (const Variant &variant : envs()) {
        // Unlike envs(), this is checked anew on every call.
        if (QuarnHost::cliPath(variant.cli) && QuarnCLI::mayRun(variant.env))
            usable.append(variant);
    }
    return usable;
}

QList<Accounts::Who> Accounts::discover()
{
    QList<Who> found;
    for (const Variant &variant : clis()) {
        if (const std::optional<Who> who = lookUp(variant))
            found.append(*who);
    }
    return found;
}

std::optional<Accounts::Who> Accounts::parseWhoami(const QByteArray &output, const Variant &variant)
{
    const QJsonDocument document = QJsonDocument::fromJson(output);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // The id may be of any JSON type and is turned into text by jsonText. An object without it is
    // not an account, whatever else it holds.
    if (!object.contains(QStringLiteral("id")))
        return std::nullopt;
    Who who { variant.env, variant.label, variant.cli, jsonText(object.value(QStringLiteral("id"))), {}, {} };
    const QJsonValue email = object.value(QStringLiteral("email"));
    if (email.isString())
        who.email = email.toString();
    const QJsonValue shortName = object.value(QStringLiteral("short_name"));
    const QJsonValue fullName = object.value(QStringLiteral("full_name"));
    if (shortName.isString())
        who.name = shortName.toString();
    else if (fullName.isString())
        who.name = fullName.toString();
    return who;
}

void Accounts::clearCacheForTesting()
{
    std::lock_guard guard(lock);
    cache.clear();
}

QStringList Accounts::cells(const QString &line)
{
    QStringList result;
    QString cell;
    // Example: "| Production | 42 |" gives "", "Production", "42", "". The text before the first
    // bar and the text after the last bar are cells of their own.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('\\') && i + 1 < line.size() && line[i + 1] == QLatin1Char('|')) {
            // The escaped bar is kept as its two characters, matching what cellText writes, so a
            // cell compares equal to the cellText of the same value.
            cell += QLatin1String("\\|");
            ++i;
        } else if (line[i] == QLatin1Char('|')) {
            result.append(trimBlanks(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    result.append(trimBlanks(cell));
    return result;
}

QString Accounts::cellText(const QString &value)
{
    QString text = value;
    // "\r\n" is replaced first, so a Windows line end becomes one space, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar breaker : { QChar('\n'), QChar('\r'), QChar(0x2028), QChar(0x2029), QChar(0x85) })
        text.replace(breaker, QLatin1Char(' '));
    // Backslashes first, so an escaped bar cannot be unescaped by the value's own backslash.
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text.replace(QLatin1String("|"), QLatin1String("\\|"));
    return text;
}

QStringList Accounts::identityLines(const QString &text)
{
    QStringList result;
    bool inIdentity = false;
    // Every "## " heading ends the current section, and any heading that starts with "## Identity"
    // opens one. Lines before the first heading, and lines with anything before their bar, are
    // left out.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("## ")))
            inIdentity = line.startsWith(identityHeading);
        else if (inIdentity && line.startsWith(QLatin1Char('|')))
            result.append(line);
    }
    return result;
}

QMap<QString, QStringList> Accounts::ids(const QString &text)
{
    QMap<QString, QStringList> known;
    for (const QString &line : identityLines(text)) {
        // Cell 0 lies before the first "|"; cell 1 is the first column.
        const QStringList columns = cells(line);
        if (columns.size() <= 2)
            continue;
        const QString &id = columns.at(2);
        // Skips the header row (user_id), separator rows (---) and rows that have no id yet.
        if (id.isEmpty() || id == QLatin1String("user_id") || id.startsWith(QLatin1Char('-')))
            continue;
        // Keyed by the label cell as written, so lookups must use the escaped form; one label may
        // carry several ids.
        known[columns.at(1)].append(id);
    }
    return known;
}

std::optional<QString> Accounts::fill(const QString &text, const QList<Who> &accounts, const QString &machine)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Known ids come from the page as given, not from rows added in this call.
    const QMap<QString, QStringList> known = ids(text);
    bool changed = false;
    for (const Who &who : accounts) {
        const QString id = cellText(who.id);
        if (known.value(cellText(who.label)).contains(id))
            continue;
        // The section is found again for each account because an inserted row moves the lines
        // after it.
        const auto section = identitySection(lines);
        // Without an identity section the whole call gives none, and the machine name is not
        // filled in either.
        if (!section)
            return std::nullopt;
        QList<qsizetype> table;
        for (qsizetype i = section->first + 1; i < section->second; ++i) {
            if (lines[i].startsWith(QLatin1Char('|')))
                table.append(i);
        }
        // A section without table lines gets no row for this account.
        if (table.isEmpty())
            continue;
        const QString row = QStringLiteral("| ") + cellText(who.label) + QStringLiteral(" | ") + id
            + QStringLiteral(" | ") + cellText(who.email) + QStringLiteral(" | CLI `") + cellText(who.cli)
            + QStringLiteral("` |");
        bool placed = false;
        // A row with this label and an empty id cell is filled in place. Otherwise the new row
        // goes after the section's last table line.
        for (const qsizetype i : table) {
            const QStringList columns = cells(lines[i]);
            if (columns.size() > 2 && columns.at(1) == cellText(who.label) && columns.at(2).isEmpty()) {
                lines[i] = row;
                placed = true;
                break;
            }
        }
        if (!placed)
            lines.insert(table.last() + 1, row);
        changed = true;
    }
    // Only the first line holding the bold placeholder is changed, and the page is returned at
    // once, even when no account was added.
    if (!machine.isEmpty()) {
        for (QString &line : lines) {
            if (line.contains(QLatin1String("**<this machine>**"))) {
                line.replace(QLatin1String("<this machine>"), machine);
                return lines.join(QLatin1Char('\n'));
            }
        }
    }
    if (!changed)
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}
