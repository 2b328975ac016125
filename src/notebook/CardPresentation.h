#pragma once

#include "notebook/CardStyle.h"
#include "notebook/PadNote.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class CardDeck;
class NotebookLog;

// What a card shows, worked out from the note, what the deck and the model say about it, the style and the
// time. Widgets only paint the result, so every rule of the card's look is tested here.

// The standard colours as cards draw them in a dark or a light colour scheme.
namespace CardInk {
QColor primary(bool dark);
QColor secondary(bool dark);
QColor red(bool dark);
QColor teal(bool dark);
QColor orange(bool dark);
QColor withOpacity(QColor color, double opacity);
}

// The two switches the card tuner and the screenshot mode set for every card under them.
struct CardPreviewFlags
{
    bool hover = false;
    bool operator==(const CardPreviewFlags &) const = default;
};

// The reasons of a thumbs-down: label on the chip, value stored in the notebook.
namespace Feedback {
struct Reason
{
    QString label;
    QString value;
    bool operator==(const Reason &) const = default;
};
const QList<Reason> &reasons();
}

// What a card needs of the deck, the notebook log, the central model and the desktop. The central model
// implements it; it outlives every card it serves.
class CardHost
{
public:
    virtual ~CardHost() = default;

    // Central model.
    virtual void perform(const PadNote &note, int index) = 0;
    virtual void inferVote(const PadNote &note, const QString &source) = 0;
    virtual void share(const PadNote &note) = 0;
    virtual bool canShare() const = 0;
    virtual bool isSharing(const QString &id) const = 0;
    // Notebook log.
    virtual void vote(const PadNote &note, std::optional<bool> up, const QString &reason, const QString &source) = 0;
    virtual bool append(const QJsonObject &record, double at) = 0;
    // Card deck.
    virtual bool isPinned(const PadNote &note) const = 0;
    virtual double age(const QString &id, double now) const = 0;
    virtual std::optional<QString> hovered() const = 0;
    virtual void close(const QString &id) = 0;
    virtual void togglePin(const QString &id, double now) = 0;
    virtual void setEngaged(const QString &id, bool engaged) = 0;
    // Desktop. openWebLink opens http and https links only (UrlOpener::openWebLink).
    virtual void copyText(const QString &text) = 0;
    virtual bool openWebLink(const QUrl &url) = 0;
    virtual double now() const = 0;
    // Watched so that a card follows a hover, a pin or a new vote at once; none when there is nothing to watch.
    virtual CardDeck *deck() const = 0;
    virtual NotebookLog *log() const = 0;
};

// A host with nothing behind it: cards drawn as a preview, whose buttons do nothing.
class InertCardHost : public CardHost
{
public:
    void perform(const PadNote &, int) override { }
    void inferVote(const PadNote &, const QString &) override { }
    void share(const PadNote &) override { }
    bool canShare() const override { return false; }
    bool isSharing(const QString &) const override { return false; }
    void vote(const PadNote &, std::optional<bool>, const QString &, const QString &) override { }
    bool append(const QJsonObject &, double) override { return false; }
    bool isPinned(const PadNote &) const override { return false; }
    double age(const QString &, double) const override { return 0; }
    std::optional<QString> hovered() const override { return std::nullopt; }
    void close(const QString &) override { }
    void togglePin(const QString &, double) override { }
    void setEngaged(const QString &, bool) override { }
    void copyText(const QString &) override { }
    bool openWebLink(const QUrl &) override { return false; }
    double now() const override;
    CardDeck *deck() const override { return nullptr; }
    NotebookLog *log() const override { return nullptr; }
};

// What the deck, the model and the card's own state say about one card at one moment.
struct CardFacts
{
    bool pinned = false;
    double age = 0;
    bool hovering = false;
    bool keyTarget = false;
    bool canShare = false;
    bool sharing = false; // a share of this note is in flight
    bool copied = false;
    bool dark = true;
    QColor accent { 10, 132, 255 }; // the style's accent colour, resolved
};

struct CardSymbol
{
    enum class Look { tinted, filled, plain };

    QString name;
    Look look = Look::tinted;
    double size = 13;
    QColor color;
    std::optional<QColor> background; // the rounded square behind it
    double side = 26; // the square's side (Tinted, Filled)
    double radius = 7;
    bool operator==(const CardSymbol &) const = default;
};

struct CardCountdown
{
    double fraction = 1; // of the width available to the bar
    double opacity = 0.55;
    double height = 2;
    double inset = 0; // from the left and right edges
    double bottom = 1; // above the bottom edge
    QColor color;
    bool operator==(const CardCountdown &) const = default;
};

// One footer control.
struct CardControl
{
    enum class Kind { copy, share, pin, unpin, thumbUp, thumbDown };

    Kind kind = Kind::copy;
    QString symbol;
    QColor color; // with its opacity
    QString help;
    QString accessibleName;
    bool enabled = true;
    bool working = false; // working dots in place of the symbol
    bool operator==(const CardControl &) const = default;
};

struct CardMenuEntry
{
    enum class Kind { copy, share };
    Kind kind = Kind::copy;
    QString label;
    bool operator==(const CardMenuEntry &) const = default;
};

struct CardLinkLook
{
    QString title;
    QString help; // the URL as written
    bool operator==(const CardLinkLook &) const = default;
};

struct CardLook
{
    enum class TintKind { alert, kind, accent };
    enum class HeaderControl { acknowledge, pin, close };

    TintKind tintKind = TintKind::accent;
    QColor tint;
    std::optional<QColor> surfaceTint;
    double fade = 1;
    std::optional<CardSymbol> symbol;

    // Header: trailing controls left to right; the close button shows and takes clicks only when hovered.
    QList<HeaderControl> headerControls;
    bool closeActive = false;
    bool titlePin = false;

    std::optional<CardCountdown> countdown;
    QColor borderColor;
    double borderWidth = 1;
    QColor shadowColor; // transparent: no shadow of the card's own
    double shadowRadius = 0;
    double shadowOffsetY = 0;
    double scale = 1;

    // Footer.
    bool dismissHint = false;
    QList<CardControl> controls;
    double controlsOpacity = 1;

    // Detail.
    QList<CardLinkLook> links;
    QStringList extraSources;
    std::optional<QString> shareRetry;

    QString copyText;
    QList<CardMenuEntry> menu;
    bool operator==(const CardLook &) const = default;
};

// One action button of a card.
struct CardActionLook
{
    enum class Look { quiet, prominent };
    enum class Style { bordered, plain };

    QString text;
    QString icon; // empty while running: working dots instead
    bool working = false;
    Look look = Look::quiet;
    Style style = Style::bordered;
    bool enabled = true;
    bool hint = false; // the ⌘↩ glyphs
    QString help;
    std::optional<QString> prompt; // shown under a run action that never ran
    bool operator==(const CardActionLook &) const = default;
};

struct CardOptionLook
{
    QString symbol;
    bool chosen = false;
    bool dropped = false;
    QString name;
    std::optional<QString> pros; // the points joined into one line
    std::optional<QString> cons;
    bool operator==(const CardOptionLook &) const = default;
};

namespace CardPresentation {

inline const QString acknowledgeText = QStringLiteral("Acknowledge");
inline const QString closeHelp = QStringLiteral("Close");
inline const QString unpinHelp = QStringLiteral("Pinned: stays until closed. Click to unpin");
inline const QString pinHelp = QStringLiteral("Keep on screen until closed");
inline const QString dismissText = QStringLiteral("Dismiss");
inline const QString reasonsHeading = QStringLiteral("What was wrong with it?");
inline const QString otherChip = QStringLiteral("Other…");
inline const QString skipText = QStringLiteral("Skip");
inline const QString whyPlaceholder = QStringLiteral("Say why, then Return");

CardLook look(const PadNote &note, const CardFacts &facts, const CardStyleValues &style);

QColor tint(const PadNote &note, const CardStyleValues &style, const QColor &accent, bool dark);
double fade(const PadNote &note, bool pinned, double age, const CardStyleValues &style);
// The symbol name, or empty for none.
QString symbolName(const PadNote &note, const CardStyleValues &style);
std::optional<CardCountdown> countdown(
    const PadNote &note, bool pinned, double age, const CardStyleValues &style, const QColor &tint);

QString thumbHelp(const PadNote &note, bool up);
QString copyText(const PadNote &note);
// The text whose change makes the card glow: title, body and options.
QString revisionKey(const PadNote &note);
// The glow's opacity this many seconds after it was lit: 0.9, then after 0.15 s an ease-out to 0 over 1.2 s.
double glowOpacity(double sinceLit);

CardActionLook action(const PadNote &note, int index, bool keyTarget, const CardStyleValues &style);
QString actionLabel(const PadAction &action, const std::optional<PadActionState> &state);
QString actionHelp(const PadAction &action);

QList<CardOptionLook> options(const QList<PadOption> &options);

} // namespace CardPresentation

// The card's own state (reasons panel, typed reason, copy feedback) and what the user's clicks do with it.
// Every write goes through the host. Time comes in as `now` (seconds since 1970).
class CardInteraction
{
public:
    static constexpr double copiedFor = 1.5;

    bool asking() const { return m_asking; }
    bool typing() const { return m_typing; }
    const QString &why() const { return m_why; }
    void setWhy(const QString &why) { m_why = why; }
    bool copied(double now) const;

    // First display: the reasons panel opens for a voted-down note when reasons are asked for.
    void appear(CardHost &host, const PadNote &note, bool showsReasons);
    void thumb(CardHost &host, const PadNote &note, bool up, double now);
    void other() { m_typing = true; }
    // Return in the reason field: true when a reason was given.
    bool submit(CardHost &host, const PadNote &note);
    void give(CardHost &host, const PadNote &note, const QString &reason);
    void copy(CardHost &host, const PadNote &note, double now);
    void openLink(CardHost &host, const PadNote &note, const PadLink &link);
    // Links inside the text: opened when they are web links, no vote.
    static bool openTextLink(CardHost &host, const QString &target);

private:
    void setAsking(CardHost &host, const PadNote &note, bool asking);

    bool m_asking = false;
    bool m_typing = false;
    QString m_why;
    std::optional<double> m_copiedAt;
};
