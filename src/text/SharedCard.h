#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The JSON card posted into a live call, its post id, and the reason shown when posting failed.
// The input is a plain value so this module needs no note model; the notebook fills it from a note.
namespace SharedCard {

inline constexpr int version = 1;
inline constexpr int maxTitle = 160;
inline constexpr int maxBody = 1000;
inline constexpr int maxLinks = 8;
inline constexpr int maxLinkTitle = 200;
inline constexpr int maxURL = 2048;
inline constexpr int maxSources = 8;
inline constexpr int maxSource = 200;
inline constexpr int maxActions = 4;
inline constexpr int maxLabel = 40;
inline constexpr int maxCopy = 4000;
inline constexpr int maxEncoded = 14336;
inline constexpr int maxPostID = 64;

struct Link
{
    QString title;
    QString url;

    bool operator==(const Link &) const = default;
};

struct Action
{
    enum class Kind { open, copy };

    Kind kind = Kind::open;
    QString label;
    QString url; // open
    QString text; // copy

    bool operator==(const Action &) const = default;

    static Action open(const QString &label, const QString &url) { return { Kind::open, label, url, {} }; }
    static Action copy(const QString &label, const QString &text) { return { Kind::copy, label, {}, text }; }
};

// What a card is made from: the note's title, body (or its options as Markdown), alert flag, links,
// sources and its open and copy actions, all in the note's order.
struct Card
{
    QString title;
    QString body;
    bool alert = false;
    QList<Link> links;
    QStringList sources;
    QList<Action> actions;

    bool operator==(const Card &) const = default;
};

// Compact UTF-8 JSON with sorted keys, fitted to `maxEncoded` bytes.
QString json(const Card &card);

QString postID(const QString &note);

QString failureReason(const QString &output, bool timedOut);

bool isWebURL(const QString &text);

// Link syntax resolved to readable text, trimmed, then `plain`.
QString text(const QString &text, int limit);

// Control and format characters removed (tab and newline kept), cut to `limit` characters.
QString plain(const QString &text, int limit);

// Number of user-perceived characters.
int characterCount(const QString &text);

} // namespace SharedCard
