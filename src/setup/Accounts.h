#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The signed-in account of every usable host variant, and writing them into the wiki's profile page.
namespace Accounts {

// One signed-in account of one host variant.
struct Who
{
    QString env; // "prod", "staging" or "dev"
    QString label; // "Production", "Staging" or "Dev"
    QString cli; // the variant's CLI name, not its path
    QString id; // the account's id as text
    QString email; // empty when absent
    QString name; // short name, else full name, else empty

    bool operator==(const Who &) const = default;
};

// One host variant as the lookups see it.
struct Variant
{
    QString env;
    QString cli;
    QString label;

    bool operator==(const Variant &) const = default;
};

// Every host variant, in order.
QList<Variant> envs();
// The variants whose CLI is found and may be run, in order.
QList<Variant> clis();
// The account of each of clis() (cached after a successful lookup), in order; failed lookups left out.
// Blocking (up to 6 s a variant): never on the main thread.
QList<Who> discover();
// The account in a `whoami --format json` answer: an object with "id"; none otherwise.
std::optional<Who> parseWhoami(const QByteArray &output, const Variant &variant);
// Forgets the cached lookups.
void clearCacheForTesting();

// The table lines ("|…") of the sections whose heading starts with "## Identity".
QStringList identityLines(const QString &text);
// Label → the user ids already in the identity table.
QMap<QString, QStringList> ids(const QString &text);
// The page with the accounts and the machine's name filled in; none when nothing changed.
std::optional<QString> fill(const QString &text, const QList<Who> &accounts, const QString &machine);

// The cells of a table line, each trimmed of spaces and tabs ("\|" stays inside its cell).
QStringList cells(const QString &line);
// A value made safe for one table cell: line breaks become spaces, "|" is escaped.
QString cellText(const QString &value);

}
