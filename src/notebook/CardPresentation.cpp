#include "notebook/CardPresentation.h"

#include "core/IsoTime.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace CardInk {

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
    static const QList<Reason> table {
        { u"Wrong"_s, u"wrong"_s },
        { u"Already known"_s, u"already_known"_s },
        { u"Too late"_s, u"too_late"_s },
        { u"Not relevant"_s, u"not_relevant"_s },
        { u"Not my thread"_s, u"not_my_thread"_s },
        { u"Too many"_s, u"too_many"_s },
    };
    return table;
}

} // namespace Feedback

// InertCardHost

double InertCardHost::now() const
{
    return IsoTime::now();
}

namespace CardPresentation {

namespace {

bool isPlainIconStyle(const QString &style)
{
    return style != "tinted"_L1 && style != "filled"_L1;
}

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
    if (style.iconStyle == "filled"_L1) {
        symbol.look = CardSymbol::Look::Filled;
        symbol.color = Qt::white;
        symbol.background = tint;
    } else if (isPlainIconStyle(style.iconStyle)) {
        symbol.look = CardSymbol::Look::Plain;
        symbol.color = tint;
    } else {
        symbol.look = CardSymbol::Look::Tinted;
        symbol.color = tint;
        symbol.background = CardInk::withOpacity(tint, 0.22);
    }
    return symbol;
}

QString shareHelp(const PadNote &note)
{
    if (note.share && note.share->posted)
        return u"Shared with everyone on the call"_s;
    if (note.share)
        return u"Couldn't share. Click to try again"_s;
    return u"Share with everyone on the call"_s;
}

CardControl shareControl(const PadNote &note, const CardFacts &facts, const CardStyleValues &style, const QColor &tint)
{
    CardControl control;
    control.kind = CardControl::Kind::Share;
    control.help = shareHelp(note);
    control.accessibleName = control.help;
    if (facts.sharing) {
        control.working = true;
        control.enabled = false;
        control.color = CardInk::secondary(facts.dark);
    } else if (note.share && note.share->posted) {
        control.symbol = u"checkmark.circle.fill"_s;
        control.color = tint;
        control.enabled = false;
    } else if (note.share) {
        control.symbol = u"exclamationmark.triangle"_s;
        control.color = CardInk::orange(facts.dark);
    } else {
        control.symbol = u"square.and.arrow.up"_s;
        control.color = CardInk::withOpacity(CardInk::primary(facts.dark), style.controlOpacity);
    }
    return control;
}

CardControl thumbControl(
    const PadNote &note, bool up, const CardFacts &facts, const CardStyleValues &style, const QColor &tint)
{
    CardControl control;
    control.kind = up ? CardControl::Kind::ThumbUp : CardControl::Kind::ThumbDown;
    const QString base = up ? u"hand.thumbsup"_s : u"hand.thumbsdown"_s;
    const bool active = note.vote == up;
    control.symbol = active ? base + ".fill"_L1 : base;
    control.color = active ? tint : CardInk::withOpacity(CardInk::primary(facts.dark), style.controlOpacity);
    control.help = thumbHelp(note, up);
    control.accessibleName = up ? u"Useful"_s : u"Not useful"_s;
    return control;
}

QList<CardControl> controls(
    const PadNote &note, const CardFacts &facts, const CardStyleValues &style, const QColor &tint)
{
    const QColor plain = CardInk::withOpacity(CardInk::primary(facts.dark), style.controlOpacity);
    QList<CardControl> list;
    if (facts.pinned) {
        CardControl copy;
        copy.kind = CardControl::Kind::Copy;
        copy.symbol = facts.copied ? u"checkmark"_s : u"doc.on.doc"_s;
        copy.color = facts.copied ? tint : plain;
        copy.help = facts.copied ? u"Copied"_s : u"Copy the card as Markdown"_s;
        copy.accessibleName = u"Copy"_s;
        list.append(copy);
    }
    if (note.share || facts.canShare)
        list.append(shareControl(note, facts, style, tint));
    if (!note.alert && !facts.pinned)
        list.append(CardControl { CardControl::Kind::Pin, u"pin"_s, plain, pinHelp, pinHelp, true, false });
    if (facts.pinned && !note.alert && style.pinPlace == "footer"_L1)
        list.append(CardControl { CardControl::Kind::Unpin, u"pin.fill"_s, plain, unpinHelp, unpinHelp, true, false });
    list.append(thumbControl(note, true, facts, style, tint));
    list.append(thumbControl(note, false, facts, style, tint));
    return list;
}

QString markdownLinks(const QList<PadLink> &links)
{
    QStringList lines;
    for (const PadLink &link : links)
        lines.append("- ["_L1 + link.title + "]("_L1 + link.url + ")"_L1);
    return lines.join(u'\n');
}

} // namespace

QColor tint(const PadNote &note, const CardStyleValues &style, const QColor &accent, bool dark)
{
    if (note.alert)
        return CardInk::red(dark);
    if (style.kindColours && (note.running || !note.options.isEmpty()))
        return CardInk::teal(dark);
    return accent;
}

double fade(const PadNote &note, bool pinned, double age, const CardStyleValues &style)
{
    if (note.alert || pinned)
        return 1;
    const double left = style.lifetimeLimit() - age;
    return std::isnan(left) ? 0 : std::clamp(left, 0.0, 1.0);
}

QString symbolName(const PadNote &note, const CardStyleValues &style)
{
    if (style.icons == "none"_L1)
        return {};
    if (note.alert)
        return u"exclamationmark.triangle.fill"_s;
    if (!note.options.isEmpty())
        return u"arrow.triangle.branch"_s;
    if (note.running)
        return u"list.bullet.clipboard"_s;
    if (style.icons == "all"_L1)
        return style.plainSymbol;
    return {};
}

std::optional<CardCountdown> countdown(
    const PadNote &note, bool pinned, double age, const CardStyleValues &style, const QColor &tint)
{
    if (note.alert || pinned || style.countdown == "none"_L1)
        return std::nullopt;
    const double lifetime = style.lifetimeLimit();
    const double fraction = lifetime > 0 ? 1 - age / lifetime : 0;
    CardCountdown bar;
    bar.fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    bar.color = tint;
    if (style.countdown == "edge"_L1) {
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
    look.tintKind = note.alert                                             ? CardLook::TintKind::Alert
        : (style.kindColours && (note.running || !note.options.isEmpty())) ? CardLook::TintKind::Kind
                                                                           : CardLook::TintKind::Accent;
    look.tint = tint(note, style, facts.accent, facts.dark);
    if (!note.alert) {
        if (style.surfaceTint == "accent"_L1)
            look.surfaceTint = facts.accent;
        else if (style.surfaceTint == "kind"_L1)
            look.surfaceTint = look.tint;
    }
    look.fade = fade(note, facts.pinned, facts.age, style);
    look.symbol = symbolLook(note, style, look.tint);

    using H = CardLook::HeaderControl;
    if (note.alert) {
        look.headerControls = { H::Acknowledge };
    } else {
        if (facts.pinned && style.pinPlace == "beside"_L1)
            look.headerControls.append(H::Pin);
        if (!facts.pinned || style.pinPlace != "corner"_L1 || facts.hovering)
            look.headerControls.append(H::Close);
        else
            look.headerControls.append(H::Pin);
    }
    look.closeActive = facts.hovering;
    look.titlePin = facts.pinned && !note.alert && style.pinPlace == "title"_L1;

    look.countdown = countdown(note, facts.pinned, facts.age, style, look.tint);
    if (note.alert) {
        look.borderColor = CardInk::red(facts.dark);
        look.borderWidth = 2;
    } else {
        look.borderColor = CardInk::withOpacity(Qt::white, style.border);
        look.borderWidth = 1;
    }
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
    look.controlsOpacity = (facts.hovering || note.vote || note.share) ? 1 : style.controlsAtRest;

    for (const PadLink &link : note.links)
        look.links.append(CardLinkLook { link.title, link.url });
    look.extraSources = note.extraSources();
    if (note.share && !note.share->posted && !facts.sharing) {
        look.shareRetry = note.share->reason.isEmpty() ? u"Couldn't share. Try again"_s
                                                       : "Couldn't share: "_L1 + note.share->reason + ". Try again"_L1;
    }

    look.copyText = copyText(note);
    look.menu.append(CardMenuEntry { CardMenuEntry::Kind::Copy, u"Copy"_s });
    if (facts.canShare && !(note.share && note.share->posted))
        look.menu.append(CardMenuEntry { CardMenuEntry::Kind::Share, u"Share with the Call"_s });
    return look;
}

QString thumbHelp(const PadNote &note, bool up)
{
    if (up) {
        if (note.vote != true)
            return u"Useful"_s;
        if (note.voteSource == "read_aloud"_L1)
            return u"Useful: you read it out"_s;
        if (note.voteSource == "action"_L1)
            return u"Useful: you used its action"_s;
        if (note.voteSource == "share"_L1)
            return u"Useful: you shared it with the call"_s;
        return u"Useful (click to clear)"_s;
    }
    if (note.vote != false)
        return u"Not useful"_s;
    if (note.reason.isEmpty())
        return u"Not useful (click to clear)"_s;
    return "Not useful: "_L1 + QString(note.reason).replace(u'_', u' ');
}

QString copyText(const PadNote &note)
{
    QStringList parts { note.title, note.options.isEmpty() ? note.body : PadOption::markdown(note.options),
        markdownLinks(note.links) };
    parts.removeIf([](const QString &part) { return part.isEmpty(); });
    return parts.join("\n\n"_L1);
}

QString revisionKey(const PadNote &note)
{
    return note.title + QChar(1) + note.body + QChar(1) + PadOption::markdown(note.options);
}

double glowOpacity(double sinceLit)
{
    constexpr double delay = 0.15;
    constexpr double duration = 1.2;
    if (!(sinceLit >= 0))
        return 0;
    if (sinceLit <= delay)
        return 0.9;
    const double t = std::min((sinceLit - delay) / duration, 1.0);
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t); // ease-out
    return 0.9 * (1 - eased);
}

QString actionLabel(const PadAction &action, const std::optional<PadActionState> &state)
{
    if (!state)
        return action.label;
    switch (state->phase) {
    case PadActionState::Phase::Running:
        return action.label + u'…';
    case PadActionState::Phase::Done:
        return state->text.isEmpty() ? action.label : state->text;
    case PadActionState::Phase::Failed:
        return (state->text.isEmpty() ? "Couldn't: "_L1 + action.label : state->text) + ". Try again"_L1;
    }
    return action.label;
}

QString actionHelp(const PadAction &action)
{
    switch (action.kind) {
    case PadAction::Kind::Copy:
        return u"Copies it to the clipboard"_s;
    case PadAction::Kind::Email:
        return u"Opens a draft in your mail app. Nothing is sent."_s;
    case PadAction::Kind::Open:
        return action.url;
    case PadAction::Kind::Run:
        return "Mellowin does this now: "_L1 + action.prompt;
    }
    return {};
}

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
        case PadAction::Kind::Copy:
            look.icon = u"doc.on.doc"_s;
            break;
        case PadAction::Kind::Email:
            look.icon = u"envelope"_s;
            break;
        case PadAction::Kind::Open:
            look.icon = u"arrow.up.right"_s;
            break;
        case PadAction::Kind::Run:
            look.icon = u"bolt.fill"_s;
            break;
        }
    } else if (state->phase == PadActionState::Phase::Running) {
        look.working = true;
    } else if (state->phase == PadActionState::Phase::Done) {
        look.icon = u"checkmark"_s;
    } else {
        look.icon = u"exclamationmark.triangle"_s;
    }
    look.text = actionLabel(action, state);
    const bool prominent = index == 0;
    look.look = (!prominent || (state && state->phase != PadActionState::Phase::Failed))
        ? CardActionLook::Look::Quiet
        : CardActionLook::Look::Prominent;
    // No glass effect on this desktop: "glass" looks as "bordered" does.
    look.style = style.actionStyle == "plain"_L1 ? CardActionLook::Style::Plain : CardActionLook::Style::Bordered;
    look.enabled = can;
    look.hint = prominent && keyTarget && style.keyHints && can;
    look.help = actionHelp(action);
    if (!state && action.kind == PadAction::Kind::Run)
        look.prompt = action.prompt;
    return look;
}

QList<CardOptionLook> options(const QList<PadOption> &options)
{
    QList<CardOptionLook> list;
    for (const PadOption &option : options) {
        CardOptionLook look;
        look.chosen = option.state == PadOption::State::Chosen;
        look.dropped = option.state == PadOption::State::Dropped;
        look.symbol = look.chosen ? u"checkmark.circle.fill"_s : u"circle"_s;
        look.name = option.name;
        if (!look.dropped) {
            if (!option.pros.isEmpty())
                look.pros = option.pros.join("; "_L1);
            if (!option.cons.isEmpty())
                look.cons = option.cons.join("; "_L1);
        }
        list.append(look);
    }
    return list;
}

} // namespace CardPresentation

// CardInteraction

bool CardInteraction::copied(double now) const
{
    return m_copiedAt && now - *m_copiedAt < copiedFor && now >= *m_copiedAt;
}

void CardInteraction::setAsking(CardHost &host, const PadNote &note, bool asking)
{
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

void CardInteraction::thumb(CardHost &host, const PadNote &note, bool up, double now)
{
    const bool active = note.vote == up;
    if (up) {
        setAsking(host, note, false);
        host.vote(note, active ? std::nullopt : std::optional(true), QString(), u"thumb"_s);
        return;
    }
    if (!active) {
        host.vote(note, false, QString(), u"thumb"_s);
        setAsking(host, note, true);
        return;
    }
    setAsking(host, note, false);
    // Clearing a down vote goes around vote(): that call would carry the reason along.
    host.append(QJsonObject { { "type"_L1, "vote"_L1 }, { "note"_L1, note.id }, { "vote"_L1, "none"_L1 },
                    { "source"_L1, "thumb"_L1 } },
        now);
}

bool CardInteraction::submit(CardHost &host, const PadNote &note)
{
    const QString reason = m_why.trimmed();
    if (reason.isEmpty())
        return false;
    give(host, note, reason);
    return true;
}

void CardInteraction::give(CardHost &host, const PadNote &note, const QString &reason)
{
    if (!reason.isEmpty())
        host.vote(note, false, reason, u"thumb"_s);
    setAsking(host, note, false);
    m_typing = false;
    m_why.clear();
    host.close(note.id);
}

void CardInteraction::copy(CardHost &host, const PadNote &note, double now)
{
    host.copyText(CardPresentation::copyText(note));
    m_copiedAt = now;
}

void CardInteraction::openLink(CardHost &host, const PadNote &note, const PadLink &link)
{
    const QUrl url(link.url, QUrl::StrictMode);
    if (url.isValid() && !url.isRelative())
        host.openWebLink(url);
    host.inferVote(note, u"link"_s);
}

bool CardInteraction::openTextLink(CardHost &host, const QString &target)
{
    const QUrl url(target, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && host.openWebLink(url);
}
