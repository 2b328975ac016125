/*
 * Works out everything a card shows as plain values that widgets only paint, and holds the card's
 * own click state. look() is the entry point: it picks the tint first, then passes it to the
 * symbol, countdown and footer helpers, so every part of a card agrees on one colour. action() and
 * options() build the action buttons and option rows the same way. CardInteraction keeps the
 * reasons panel, the typed reason and the time of the last copy, and turns clicks into host calls.
 * setAsking keeps the host's engaged flag in step with the panel, which is what holds a fading
 * card's clock.
 */
#include "notebook/CardPresentation.h"

#include "core/IsoTime.h"

#include <algorithm>
#include <cmath>

namespace CardInk {

// Multiplies the colour's own alpha rather than replacing it, so secondary (alpha 153, about 0.6)
// at 0.5 ends near 0.3; the clamp keeps factors above 1 or below 0 within range.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QColor primary(bool dark)
{
    return dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 217);
}

QColor secondary(bool dark)
{
    return dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
}

// Used both for the alert tint and for the alert card's 2-pixel border.
QColor red(bool dark)
{
    return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor teal(bool dark)
{
    return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
}

QColor orange(bool dark)
{
    return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

} // namespace CardInk

namespace Feedback {

const QList<Reason> &reasons()
{
    // Built once on the first call; every later call returns the same list by reference.
    static const QList<Reason> table {
        { QStringLiteral("Wrong"), QStringLiteral("wrong") },
        { QStringLiteral("Already known"), QStringLiteral("already_known") },
        { QStringLiteral("Too late"), QStringLiteral("too_late") },
        { QStringLiteral("Not relevant"), QStringLiteral("not_relevant") },
        { QStringLiteral("Not my thread"), QStringLiteral("not_my_thread") },
        { QStringLiteral("Too many"), QStringLiteral("too_many") },
    };
    return table;
}

} // namespace Feedback

// InertCardHost

double InertCardHost::now() const
{
    // The only member that returns something other than a fixed value, so a preview still sees
    // real time.
    return IsoTime::now();
}

namespace CardPresentation {

namespace {

// Any value other than "tinted" or "filled", including an empty or unknown one, falls back to
// plain.
bool isPlainIconStyle(const QString &style)
{
    return style != QLatin1String("tinted") && style != QLatin1String("filled");
}

// Gives no symbol when symbolName is empty. The square's side is twice the sanitized icon size and
// its radius 0.55 of it, e.g. size 13 gives side 26 and radius 7.15. Filled puts a white symbol on
// solid tint, plain has no square, and tinted puts a tint symbol on tint at 22% opacity.
std::optional<CardSymbol> symbolLook(const PadNote &note, const CardStyleValues &style, const QColor &tint)
{
    const QString name = symbolName(note, style);
    if (name.isEmpty())
        return std::nullopt;
    const double s = style.sanitized().iconSize;
    CardSymbol symbol;
    symbol.name = name;
    symbol.size = s;
    symbol.side = 2 * s;
    symbol.radius = 0.55 * s;
    if (style.iconStyle == QLatin1String("filled")) {
        symbol.look = CardSymbol::Look::filled;
        symbol.color = Qt::white;
        symbol.background = tint;
    } else if (isPlainIconStyle(style.iconStyle)) {
        symbol.look = CardSymbol::Look::plain;
        symbol.color = tint;
    } else {
        symbol.look = CardSymbol::Look::tinted;
        symbol.color = tint;
        symbol.background = CardInk::withOpacity(tint, 0.22);
    }
    return symbol;
}

// Three states: the note's share was posted, a share exists but was not posted, or there is no
// share.
QString shareHelp(const PadNote &note)
{
    if (note.share && note.share->posted)
        return QStringLiteral("Shared with everyone on the call");
    if (note.share)
        return QStringLiteral("Couldn't share. Click to try again");
    return QStringLiteral("Share with everyone on the call");
}

// A share in flight outranks the note's stored share state and shows disabled working dots. A
// posted share is disabled, while a failed one stays enabled in orange so a click retries.
CardControl shareControl(const PadNote &note, const CardFacts &facts, const CardStyleValues &style, const QColor &tint)
{
    CardControl control;
    control.kind = CardControl::Kind::share;
    control.help = shareHelp(note);
    control.accessibleName = control.help;
    if (facts.sharing) {
        control.working = true;
        control.enabled = false;
        control.color = CardInk::secondary(facts.dark);
    } else if (note.share && note.share->posted) {
        control.symbol = QStringLiteral("checkmark.circle.fill");
        control.color = tint;
        control.enabled = false;
    } else if (note.share) {
        control.symbol = QStringLiteral("exclamationmark.triangle");
        control.color = CardInk::orange(facts.dark);
    } else {
        control.symbol = QStringLiteral("square.and.arrow.up");
        control.color = CardInk::withOpacity(CardInk::primary(facts.dark), style.controlOpacity);
    }
    return control;
}

// The thumb is active when the note's vote equals `up`. An active thumb uses the ".fill" symbol in
// the tint; an inactive one uses the plain control colour.
CardControl thumbControl(
    const PadNote &note, bool up, const CardFacts &facts, const CardStyleValues &style, const QColor &tint)
{
    CardControl control;
    control.kind = up ? CardControl::Kind::thumbUp : CardControl::Kind::thumbDown;
    const QString base = up ? QStringLiteral("hand.thumbsup") : QStringLiteral("hand.thumbsdown");
    const bool active = note.vote == up;
    control.symbol = active ? base + QLatin1String(".fill") : base;
    control.color = active ? tint : CardInk::withOpacity(CardInk::primary(facts.dark), style.controlOpacity);
    control.help = thumbHelp(note, up);
    control.accessibleName = up ? QStringLiteral("Useful") : QStringLiteral("Not useful");
    return control;
}

// Builds the footer left to right: copy (pinned only), share, pin or unpin, then both thumbs,
// which always appear. For example, a pinned, shareable, non-alert card with pinPlace "footer"
// gets copy, share, unpin, up, down.
QList<CardControl> controls(
    const PadNote &note, const CardFacts &facts, const CardStyleValues &style, const QColor &tint)
{
    const QColor plain = CardInk::withOpacity(CardInk::primary(facts.dark), style.controlOpacity);
    QList<CardControl> list;
    if (facts.pinned) {
        CardControl copy;
        copy.kind = CardControl::Kind::copy;
        copy.symbol = facts.copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
        copy.color = facts.copied ? tint : plain;
        copy.help = facts.copied ? QStringLiteral("Copied") : QStringLiteral("Copy the card as Markdown");
        copy.accessibleName = QStringLiteral("Copy");
        list.append(copy);
    }
    // An earlier share keeps its control even when sharing is no longer possible, so its outcome
    // stays visible.
    if (note.share || facts.canShare)
        list.append(shareControl(note, facts, style, tint));
    if (!note.alert && !facts.pinned)
        list.append(
            CardControl { CardControl::Kind::pin, QStringLiteral("pin"), plain, pinHelp, pinHelp, true, false });
    if (facts.pinned && !note.alert && style.pinPlace == QLatin1String("footer"))
        list.append(CardControl {
            CardControl::Kind::unpin, QStringLiteral("pin.fill"), plain, unpinHelp, unpinHelp, true, false });
    list.append(thumbControl(note, true, facts, style, tint));
    list.append(thumbControl(note, false, facts, style, tint));
    return list;
}

// Writes one "- [title](url)" line per link; no links gives an empty string, which copyText drops.
QString markdownLinks(const QList<PadLink> &links)
{
    QStringList lines;
    for (const PadLink &link : links)
        lines.append(QLatin1String("- [") + link.title + QLatin1String("](") + link.url + QLatin1String(")"));
    return lines.join(u'\n');
}

} // namespace

// Alert red outranks kind colours. Teal applies only with kind colours on and a running note or
// one with options; anything else takes the accent.
QColor tint(const PadNote &note, const CardStyleValues &style, const QColor &accent, bool dark)
{
    if (note.alert)
        return CardInk::red(dark);
    if (style.kindColours && (note.running || !note.options.isEmpty()))
        return CardInk::teal(dark);
    return accent;
}

// Alerts and pinned cards never fade. Other cards fade over the last second of their lifetime:
// with a limit of 20 and an age of 19.4 this gives 0.6, any age up to 19 gives 1, and past 20
// gives 0. A NaN difference gives 0.
double fade(const PadNote &note, bool pinned, double age, const CardStyleValues &style)
{
    if (note.alert || pinned)
        return 1;
    const double left = style.lifetimeLimit() - age;
    return std::isnan(left) ? 0 : std::clamp(left, 0.0, 1.0);
}

// The checks run in order, so icons "none" hides even the alert symbol. A plain note gets
// style.plainSymbol only when icons is "all".
QString symbolName(const PadNote &note, const CardStyleValues &style)
{
    if (style.icons == QLatin1String("none"))
        return {};
    if (note.alert)
        return QStringLiteral("exclamationmark.triangle.fill");
    if (!note.options.isEmpty())
        return QStringLiteral("arrow.triangle.branch");
    if (note.running)
        return QStringLiteral("list.bullet.clipboard");
    if (style.icons == QLatin1String("all"))
        return style.plainSymbol;
    return {};
}

// The fraction is 1 − age/lifetime, so a lifetime of 20 and an age of 5 give 0.75. A lifetime of
// zero or less, or a NaN fraction, gives an empty bar.
std::optional<CardCountdown> countdown(
    const PadNote &note, bool pinned, double age, const CardStyleValues &style, const QColor &tint)
{
    if (note.alert || pinned || style.countdown == QLatin1String("none"))
        return std::nullopt;
    const double lifetime = style.lifetimeLimit();
    const double fraction = lifetime > 0 ? 1 - age / lifetime : 0;
    CardCountdown bar;
    bar.fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    bar.color = tint;
    // "edge" draws a 3-pixel bar flush with the bottom edge. Any other value draws a 2-pixel bar
    // inset by the corner radius and 1 pixel up.
    if (style.countdown == QLatin1String("edge")) {
        bar.opacity = 0.8;
        bar.height = 3;
        bar.inset = 0;
        bar.bottom = 0;
    } else {
        bar.opacity = 0.55;
        bar.height = 2;
        bar.inset = style.sanitized().cornerRadius;
        bar.bottom = 1;
    }
    return bar;
}

CardLook look(const PadNote &note, const CardFacts &facts, const CardStyleValues &style)
{
    CardLook look;
    // Mirrors the branches of tint() so the recorded kind always matches the colour chosen.
    look.tintKind = note.alert                                             ? CardLook::TintKind::alert
        : (style.kindColours && (note.running || !note.options.isEmpty())) ? CardLook::TintKind::kind
                                                                           : CardLook::TintKind::accent;
    look.tint = tint(note, style, facts.accent, facts.dark);
    // Alerts never get a surface tint. A surfaceTint value other than "accent" or "kind" leaves
    // none.
    if (!note.alert) {
        if (style.surfaceTint == QLatin1String("accent"))
            look.surfaceTint = facts.accent;
        else if (style.surfaceTint == QLatin1String("kind"))
            look.surfaceTint = look.tint;
    }
    look.fade = fade(note, facts.pinned, facts.age, style);
    look.symbol = symbolLook(note, style, look.tint);

    using H = CardLook::HeaderControl;
    // An alert shows only Acknowledge. With "beside", a pinned card shows pin then close. With
    // "corner", a pinned card shows pin in the close slot until hovered, then close: unhovered
    // gives [pin] and hovered gives [close].
    if (note.alert) {
        look.headerControls = { H::acknowledge };
    } else {
        if (facts.pinned && style.pinPlace == QLatin1String("beside"))
            look.headerControls.append(H::pin);
        if (!facts.pinned || style.pinPlace != QLatin1String("corner") || facts.hovering)
            look.headerControls.append(H::close);
        else
            look.headerControls.append(H::pin);
    }
    look.closeActive = facts.hovering;
    look.titlePin = facts.pinned && !note.alert && style.pinPlace == QLatin1String("title");

    look.countdown = countdown(note, facts.pinned, facts.age, style, look.tint);
    // Non-alert borders are white at the style's border opacity, so a border of 0 is invisible.
    if (note.alert) {
        look.borderColor = CardInk::red(facts.dark);
        look.borderWidth = 2;
    } else {
        look.borderColor = CardInk::withOpacity(Qt::white, style.border);
        look.borderWidth = 1;
    }
    // The offset is a third of the radius, so a shadow of 9 drops 3 pixels.
    if (style.shadow > 0) {
        look.shadowColor = QColor::fromRgbF(0, 0, 0, 0.35f);
        look.shadowRadius = style.shadow;
        look.shadowOffsetY = style.shadow / 3;
    } else {
        look.shadowColor = Qt::transparent;
    }
    look.scale = (style.hoverLift && facts.hovering) ? 1.015 : 1;

    look.dismissHint = facts.keyTarget && style.keyHints;
    look.controls = controls(note, facts, style, look.tint);
    // Controls go fully opaque once the card is hovered, voted on or shared, so a recorded choice
    // is never dimmed.
    look.controlsOpacity = (facts.hovering || note.vote || note.share) ? 1 : style.controlsAtRest;

    for (const PadLink &link : note.links)
        look.links.append(CardLinkLook { link.title, link.url });
    look.extraSources = note.extraSources();
    // A retry line appears only for an unposted share that is not being retried at that moment. It
    // carries the failure reason when one exists.
    if (note.share && !note.share->posted && !facts.sharing) {
        look.shareRetry = note.share->reason.isEmpty()
            ? QStringLiteral("Couldn't share. Try again")
            : QLatin1String("Couldn't share: ") + note.share->reason + QLatin1String(". Try again");
    }

    look.copyText = copyText(note);
    // Copy is always in the menu. Share appears only while sharing is possible and the note is not
    // already posted.
    look.menu.append(CardMenuEntry { CardMenuEntry::Kind::copy, QStringLiteral("Copy") });
    if (facts.canShare && !(note.share && note.share->posted))
        look.menu.append(CardMenuEntry { CardMenuEntry::Kind::share, QStringLiteral("Share with the Call") });
    return look;
}

// An active up vote names what inferred it; any other source gets the generic "click to clear"
// text.
QString thumbHelp(const PadNote &note, bool up)
{
    if (up) {
        if (note.vote != true)
            return QStringLiteral("Useful");
        if (note.voteSource == QLatin1String("read_aloud"))
            return QStringLiteral("Useful: you read it out");
        if (note.voteSource == QLatin1String("action"))
            return QStringLiteral("Useful: you used its action");
        if (note.voteSource == QLatin1String("share"))
            return QStringLiteral("Useful: you shared it with the call");
        return QStringLiteral("Useful (click to clear)");
    }
    if (note.vote != false)
        return QStringLiteral("Not useful");
    if (note.reason.isEmpty())
        return QStringLiteral("Not useful (click to clear)");
    // The reason is copied before replace so the note stays unchanged; "not_relevant" gives "Not
    // useful: not relevant".
    return QLatin1String("Not useful: ") + QString(note.reason).replace(u'_', u' ');
}

// Options replace the body when present. Empty parts are removed so no extra blank lines remain
// between title, text and links.
QString copyText(const PadNote &note)
{
    QStringList parts { note.title, note.options.isEmpty() ? note.body : PadOption::markdown(note.options),
        markdownLinks(note.links) };
    parts.removeIf([](const QString &part) { return part.isEmpty(); });
    return parts.join(QLatin1String("\n\n"));
}

QString revisionKey(const PadNote &note)
{
    // QChar(1) separates the fields so "ab"+"c" and "a"+"bc" give different keys. Links and
    // actions are left out, so changing them alone does not relight the glow.
    return note.title + QChar(1) + note.body + QChar(1) + PadOption::markdown(note.options);
}

double glowOpacity(double sinceLit)
{
    constexpr double delay = 0.15;
    constexpr double duration = 1.2;
    // The negated test also turns NaN into 0, since every comparison with NaN is false.
    if (!(sinceLit >= 0))
        return 0;
    if (sinceLit <= delay)
        return 0.9;
    // At 0.75 s, t = 0.5, eased = 0.875 and the opacity is 0.9 × 0.125 ≈ 0.11; from 1.35 s on it
    // is 0.
    const double t = std::min((sinceLit - delay) / duration, 1.0);
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t); // ease-out
    return 0.9 * (1 - eased);
}

// A failed action always ends in ". Try again", with the state's text if any, else "Couldn't: "
// plus the label.
QString actionLabel(const PadAction &action, const std::optional<PadActionState> &state)
{
    if (!state)
        return action.label;
    switch (state->phase) {
    case PadActionState::Phase::running:
        return action.label + u'…';
    case PadActionState::Phase::done:
        return state->text.isEmpty() ? action.label : state->text;
    case PadActionState::Phase::failed:
        return (state->text.isEmpty() ? QLatin1String("Couldn't: ") + action.label : state->text)
            + QLatin1String(". Try again");
    }
    // Reached only for a phase outside the three handled.
    return action.label;
}

QString actionHelp(const PadAction &action)
{
    switch (action.kind) {
    case PadAction::Kind::copy:
        return QStringLiteral("Copies it to the clipboard");
    case PadAction::Kind::email:
        return QStringLiteral("Opens a draft in your mail app. Nothing is sent.");
    case PadAction::Kind::open:
        return action.url;
    case PadAction::Kind::run:
        return QLatin1String("Mellowin does this now: ") + action.prompt;
    }
    return {};
}

// An out-of-range index returns a default look. The icon follows the kind until the action first
// runs. While it runs the icon stays empty and the working dots show; after that it is a checkmark
// or a warning triangle.
CardActionLook action(const PadNote &note, int index, bool keyTarget, const CardStyleValues &style)
{
    CardActionLook look;
    if (index < 0 || index >= note.actions.size())
        return look;
    const PadAction &action = note.actions[index];
    const std::optional<PadActionState> state
        = note.actionStates.contains(index) ? std::optional(note.actionStates.value(index)) : std::nullopt;
    const bool can = note.canPerform(index);

    if (!state) {
        switch (action.kind) {
        case PadAction::Kind::copy:
            look.icon = QStringLiteral("doc.on.doc");
            break;
        case PadAction::Kind::email:
            look.icon = QStringLiteral("envelope");
            break;
        case PadAction::Kind::open:
            look.icon = QStringLiteral("arrow.up.right");
            break;
        case PadAction::Kind::run:
            look.icon = QStringLiteral("bolt.fill");
            break;
        }
    } else if (state->phase == PadActionState::Phase::running) {
        look.working = true;
    } else if (state->phase == PadActionState::Phase::done) {
        look.icon = QStringLiteral("checkmark");
    } else {
        look.icon = QStringLiteral("exclamationmark.triangle");
    }
    look.text = actionLabel(action, state);
    const bool prominent = index == 0;
    // Only the first action can be prominent, and only before it ever ran or after it failed;
    // running or done turns it quiet.
    look.look = (!prominent || (state && state->phase != PadActionState::Phase::failed))
        ? CardActionLook::Look::quiet
        : CardActionLook::Look::prominent;
    // No glass effect on this desktop: "glass" looks as "bordered" does.
    look.style
        = style.actionStyle == QLatin1String("plain") ? CardActionLook::Style::plain : CardActionLook::Style::bordered;
    look.enabled = can;
    // The key hint goes only on the first action, and only when that action can be performed.
    look.hint = prominent && keyTarget && style.keyHints && can;
    look.help = actionHelp(action);
    if (!state && action.kind == PadAction::Kind::run)
        look.prompt = action.prompt;
    return look;
}

// Dropped options keep their name but lose pros and cons. Empty lists leave none rather than an
// empty line, and points are joined with "; ".
QList<CardOptionLook> options(const QList<PadOption> &options)
{
    QList<CardOptionLook> list;
    for (const PadOption &option : options) {
        CardOptionLook look;
        look.chosen = option.state == PadOption::State::chosen;
        look.dropped = option.state == PadOption::State::dropped;
        look.symbol = look.chosen ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        look.name = option.name;
        if (!look.dropped) {
            if (!option.pros.isEmpty())
                look.pros = option.pros.join(QLatin1String("; "));
            if (!option.cons.isEmpty())
                look.cons = option.cons.join(QLatin1String("; "));
        }
        list.append(look);
    }
    return list;
}

} // namespace CardPresentation

// CardInteraction

bool CardInteraction::copied(double now) const
{
    // True for 1.5 s after a copy: copied at 100, it holds at 101.4 but not at 101.5. A `now`
    // before the copy time also gives false.
    return m_copiedAt && now - *m_copiedAt < copiedFor && now >= *m_copiedAt;
}

void CardInteraction::setAsking(CardHost &host, const PadNote &note, bool asking)
{
    // Returning early keeps setEngaged to real changes, so each engage is matched by one release.
    if (m_asking == asking)
        return;
    m_asking = asking;
    // An open panel holds the card's clock so a fading card waits for the answer.
    host.setEngaged(note.id, asking);
}

void CardInteraction::appear(CardHost &host, const PadNote &note, bool showsReasons)
{
    if (showsReasons && note.vote == false)
        setAsking(host, note, true);
}

// Up closes the panel and toggles: it votes up when inactive and clears the vote when active. Down
// on an inactive thumb votes down and opens the reasons panel. Down on an active thumb closes the
// panel and clears the vote.
void CardInteraction::thumb(CardHost &host, const PadNote &note, bool up, double now)
{
    const bool active = note.vote == up;
    if (up) {
        setAsking(host, note, false);
        host.vote(note, active ? std::nullopt : std::optional(true), QString(), QStringLiteral("thumb"));
        return;
    }
    if (!active) {
        host.vote(note, false, QString(), QStringLiteral("thumb"));
        setAsking(host, note, true);
        return;
    }
    setAsking(host, note, false);
    // Clearing a down vote goes around vote(): that call would carry the reason along.
    host.append(
        QJsonObject { { QLatin1String("type"), QLatin1String("vote") }, { QLatin1String("note"), note.id },
            { QLatin1String("vote"), QLatin1String("none") }, { QLatin1String("source"), QLatin1String("thumb") } },
        now);
}

bool CardInteraction::submit(CardHost &host, const PadNote &note)
{
    // A reason of only whitespace counts as none: nothing is sent and the panel stays open.
    const QString reason = m_why.trimmed();
    if (reason.isEmpty())
        return false;
    give(host, note, reason);
    return true;
}

// An empty reason sends no further vote, but the panel, typed text and card are closed all the
// same.
void CardInteraction::give(CardHost &host, const PadNote &note, const QString &reason)
{
    if (!reason.isEmpty())
        host.vote(note, false, reason, QStringLiteral("thumb"));
    setAsking(host, note, false);
    m_typing = false;
    m_why.clear();
    host.close(note.id);
}

void CardInteraction::copy(CardHost &host, const PadNote &note, double now)
{
    host.copyText(CardPresentation::copyText(note));
    // Stamps the time that copied() measures from.
    m_copiedAt = now;
}

void CardInteraction::openLink(CardHost &host, const PadNote &note, const PadLink &link)
{
    // Strict parsing plus the absolute check means only well-formed, absolute URLs reach the host.
    // The vote is inferred even when nothing opened.
    const QUrl url(link.url, QUrl::StrictMode);
    if (url.isValid() && !url.isRelative())
        host.openWebLink(url);
    host.inferVote(note, QStringLiteral("link"));
}

// False when the target is invalid, relative or refused by the host; it never votes.
bool CardInteraction::openTextLink(CardHost &host, const QString &target)
{
    const QUrl url(target, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && host.openWebLink(url);
}
