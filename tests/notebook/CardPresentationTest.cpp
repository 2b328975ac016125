#include "notebook/CardPresentation.h"

#include "FakeCardHost.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using H = CardLook::HeaderControl;
using K = CardControl::Kind;

PadNote note(const QString &id = u"n1"_s)
{
    PadNote n;
    n.id = id;
    n.title = u"Budget is 40k"_s;
    return n;
}

PadNote alertNote()
{
    PadNote n = note();
    n.alert = true;
    return n;
}

PadNote runningWithOptions()
{
    PadNote n = note();
    n.running = true;
    n.options = { PadOption { u"Ship"_s, { u"fast"_s }, {}, PadOption::State::Open } };
    return n;
}

const QColor accent(10, 132, 255);

CardFacts facts(bool pinned = false, double age = 0, bool hovering = false)
{
    CardFacts f;
    f.pinned = pinned;
    f.age = age;
    f.hovering = hovering;
    f.accent = accent;
    return f;
}

QList<K> kinds(const QList<CardControl> &controls)
{
    QList<K> out;
    for (const CardControl &c : controls)
        out.append(c.kind);
    return out;
}

TEST(CardPresentation, AlertLook)
{
    CardStyleValues style;
    style.surfaceTint = u"kind"_s;
    for (const double age : { 0.0, 29.5, 500.0 }) {
        const CardLook look = CardPresentation::look(alertNote(), facts(false, age), style);
        EXPECT_EQ(look.tintKind, CardLook::TintKind::Alert);
        EXPECT_EQ(look.tint, CardInk::red(true));
        EXPECT_FALSE(look.surfaceTint.has_value());
        EXPECT_EQ(look.fade, 1.0) << age;
        EXPECT_FALSE(look.countdown.has_value());
        EXPECT_EQ(look.borderColor, CardInk::red(true));
        EXPECT_EQ(look.borderWidth, 2);
        EXPECT_EQ(look.headerControls, QList<H> { H::Acknowledge });
        ASSERT_TRUE(look.symbol.has_value());
        EXPECT_EQ(look.symbol->name, u"exclamationmark.triangle.fill"_s);
        // An alert is never pinned, so it offers no pin in the footer either.
        EXPECT_FALSE(kinds(look.controls).contains(K::Pin));
    }
    style.icons = u"none"_s;
    EXPECT_FALSE(CardPresentation::look(alertNote(), facts(), style).symbol.has_value());
}

TEST(CardPresentation, KindColoursAndSymbols)
{
    CardStyleValues style;
    CardLook look = CardPresentation::look(runningWithOptions(), facts(true), style);
    EXPECT_EQ(look.tintKind, CardLook::TintKind::Kind);
    EXPECT_EQ(look.tint, CardInk::teal(true));
    EXPECT_EQ(look.symbol->name, u"arrow.triangle.branch"_s);
    EXPECT_EQ(look.surfaceTint, accent); // "accent" surface tint, whatever the kind

    style.kindColours = false;
    look = CardPresentation::look(runningWithOptions(), facts(true), style);
    EXPECT_EQ(look.tint, accent);
    EXPECT_EQ(look.symbol->name, u"arrow.triangle.branch"_s);

    style.surfaceTint = u"none"_s;
    EXPECT_FALSE(CardPresentation::look(note(), facts(), style).surfaceTint.has_value());

    PadNote running = note();
    running.running = true;
    const struct
    {
        const char *icons;
        PadNote note;
        QString symbol;
    } cases[] = {
        { "kinds", note(), {} },
        { "all", note(), u"sparkles"_s },
        { "none", running, {} },
        { "kinds", running, u"list.bullet.clipboard"_s },
        { "all", running, u"list.bullet.clipboard"_s },
    };
    for (const auto &c : cases) {
        CardStyleValues s;
        s.icons = QString::fromLatin1(c.icons);
        EXPECT_EQ(CardPresentation::symbolName(c.note, s), c.symbol) << c.icons;
    }
}

TEST(CardPresentation, IconStyles)
{
    CardStyleValues style;
    style.icons = u"all"_s;
    style.iconSize = 10;
    CardLook look = CardPresentation::look(note(), facts(), style);
    EXPECT_EQ(look.symbol->look, CardSymbol::Look::Tinted);
    EXPECT_EQ(look.symbol->color, accent);
    EXPECT_EQ(look.symbol->background, CardInk::withOpacity(accent, 0.22));
    EXPECT_EQ(look.symbol->side, 20);
    EXPECT_DOUBLE_EQ(look.symbol->radius, 5.5);
    style.iconStyle = u"filled"_s;
    look = CardPresentation::look(note(), facts(), style);
    EXPECT_EQ(look.symbol->color, QColor(Qt::white));
    EXPECT_EQ(look.symbol->background, accent);
    style.iconStyle = u"plain"_s;
    look = CardPresentation::look(note(), facts(), style);
    EXPECT_EQ(look.symbol->look, CardSymbol::Look::Plain);
    EXPECT_FALSE(look.symbol->background.has_value());
}

TEST(CardPresentation, FadeAndCountdown)
{
    CardStyleValues style; // lifetime 30
    CardLook look = CardPresentation::look(note(), facts(false, 29.5), style);
    EXPECT_DOUBLE_EQ(look.fade, 0.5);
    ASSERT_TRUE(look.countdown.has_value());
    EXPECT_NEAR(look.countdown->fraction, 1.0 / 60, 1e-12);
    EXPECT_DOUBLE_EQ(CardPresentation::look(note(), facts(false, 30), style).fade, 0);
    EXPECT_DOUBLE_EQ(CardPresentation::look(note(), facts(false, 10), style).fade, 1);

    look = CardPresentation::look(note(), facts(true, 500), style);
    EXPECT_DOUBLE_EQ(look.fade, 1);
    EXPECT_FALSE(look.countdown.has_value());

    const struct
    {
        const char *mode;
        std::optional<CardCountdown> bar;
    } cases[] = {
        { "hairline", CardCountdown { 0.5, 0.55, 2, 24, 1, accent } },
        { "edge", CardCountdown { 0.5, 0.8, 3, 0, 0, accent } },
        { "anything", CardCountdown { 0.5, 0.55, 2, 24, 1, accent } },
        { "none", std::nullopt },
    };
    for (const auto &c : cases) {
        style.countdown = QString::fromLatin1(c.mode);
        EXPECT_EQ(CardPresentation::look(note(), facts(false, 15), style).countdown, c.bar) << c.mode;
    }
    style.countdown = u"hairline"_s;
    style.lifetime = 0;
    EXPECT_EQ(CardPresentation::look(note(), facts(false, 0), style).countdown->fraction, 0);
}

TEST(CardPresentation, HeaderControlsByPinPlace)
{
    const struct
    {
        const char *place;
        bool pinned;
        bool hovering;
        QList<H> controls;
        bool titlePin;
    } cases[] = {
        { "corner", false, false, { H::Close }, false },
        { "corner", true, false, { H::Pin }, false },
        { "corner", true, true, { H::Close }, false },
        { "beside", true, false, { H::Pin, H::Close }, false },
        { "beside", false, true, { H::Close }, false },
        { "title", true, false, { H::Close }, true },
        { "footer", true, false, { H::Close }, false },
        { "elsewhere", true, false, { H::Close }, false },
    };
    for (const auto &c : cases) {
        CardStyleValues style;
        style.pinPlace = QString::fromLatin1(c.place);
        const CardLook look = CardPresentation::look(note(), facts(c.pinned, 0, c.hovering), style);
        EXPECT_EQ(look.headerControls, c.controls) << c.place << c.pinned << c.hovering;
        EXPECT_EQ(look.closeActive, c.hovering) << c.place;
        EXPECT_EQ(look.titlePin, c.titlePin) << c.place;
        EXPECT_EQ(kinds(look.controls).contains(K::Unpin), c.pinned && QLatin1String(c.place) == "footer"_L1);
    }
}

TEST(CardPresentation, BorderShadowLiftAndHints)
{
    CardStyleValues style;
    style.hoverLift = true;
    CardLook look = CardPresentation::look(note(), facts(false, 0, true), style);
    EXPECT_EQ(look.borderColor, CardInk::withOpacity(Qt::white, 0.13));
    EXPECT_EQ(look.borderWidth, 1);
    EXPECT_DOUBLE_EQ(look.scale, 1.015);
    EXPECT_DOUBLE_EQ(look.shadowRadius, 4);
    EXPECT_DOUBLE_EQ(look.shadowOffsetY, 4.0 / 3);
    EXPECT_EQ(look.shadowColor, QColor::fromRgbF(0, 0, 0, 0.35f));
    EXPECT_DOUBLE_EQ(CardPresentation::look(note(), facts(), style).scale, 1);
    style.shadow = 0;
    EXPECT_EQ(CardPresentation::look(note(), facts(), style).shadowColor.alpha(), 0);

    CardFacts key = facts();
    key.keyTarget = true;
    EXPECT_TRUE(CardPresentation::look(note(), key, style).dismissHint);
    EXPECT_FALSE(CardPresentation::look(note(), facts(), style).dismissHint);
    style.keyHints = false;
    EXPECT_FALSE(CardPresentation::look(note(), key, style).dismissHint);
}

TEST(CardPresentation, FooterControls)
{
    CardStyleValues style;
    // No vote, no share: controls rest at controlsAtRest until hovered.
    CardLook look = CardPresentation::look(note(), facts(), style);
    EXPECT_EQ(kinds(look.controls), (QList<K> { K::Pin, K::ThumbUp, K::ThumbDown }));
    EXPECT_DOUBLE_EQ(look.controlsOpacity, 0.7);
    EXPECT_DOUBLE_EQ(CardPresentation::look(note(), facts(false, 0, true), style).controlsOpacity, 1);
    PadNote voted = note();
    voted.vote = false;
    EXPECT_DOUBLE_EQ(CardPresentation::look(voted, facts(), style).controlsOpacity, 1);

    // Pinned: copy first, no pin button.
    CardFacts pinned = facts(true);
    pinned.canShare = true;
    look = CardPresentation::look(note(), pinned, style);
    EXPECT_EQ(kinds(look.controls), (QList<K> { K::Copy, K::Share, K::ThumbUp, K::ThumbDown }));
    EXPECT_EQ(look.controls[0].symbol, u"doc.on.doc"_s);
    EXPECT_EQ(look.controls[0].help, u"Copy the card as Markdown"_s);
    pinned.copied = true;
    look = CardPresentation::look(note(), pinned, style);
    EXPECT_EQ(look.controls[0].symbol, u"checkmark"_s);
    EXPECT_EQ(look.controls[0].help, u"Copied"_s);
    EXPECT_EQ(look.controls[0].color, look.tint);

    // Share button by state; a posted note keeps its check mark with no live call.
    PadNote posted = note();
    posted.share = PadShare::makePosted();
    PadNote failed = note();
    failed.share = PadShare::makeFailed(u"not on a call"_s);
    const struct
    {
        const char *name;
        PadNote note;
        bool canShare;
        bool sharing;
        std::optional<CardControl> share;
    } cases[] = {
        { "no live call", note(), false, false, std::nullopt },
        { "offered", note(), true, false,
            CardControl { K::Share, u"square.and.arrow.up"_s, CardInk::withOpacity(CardInk::primary(true), 0.8),
                u"Share with everyone on the call"_s, u"Share with everyone on the call"_s, true, false } },
        { "posted", posted, false, false,
            CardControl { K::Share, u"checkmark.circle.fill"_s, accent, u"Shared with everyone on the call"_s,
                u"Shared with everyone on the call"_s, false, false } },
        { "failed", failed, false, false,
            CardControl { K::Share, u"exclamationmark.triangle"_s, CardInk::orange(true),
                u"Couldn't share. Click to try again"_s, u"Couldn't share. Click to try again"_s, true, false } },
        { "in flight", failed, true, true,
            CardControl { K::Share, {}, CardInk::secondary(true), u"Couldn't share. Click to try again"_s,
                u"Couldn't share. Click to try again"_s, false, true } },
    };
    for (const auto &c : cases) {
        CardFacts f = facts();
        f.canShare = c.canShare;
        f.sharing = c.sharing;
        const CardLook l = CardPresentation::look(c.note, f, style);
        std::optional<CardControl> share;
        for (const CardControl &control : l.controls) {
            if (control.kind == K::Share)
                share = control;
        }
        EXPECT_EQ(share, c.share) << c.name;
    }
}

TEST(CardPresentation, ShareRetryLine)
{
    PadNote failed = note();
    failed.share = PadShare::makeFailed(u"the Quarn CLI didn't start"_s);
    CardFacts f = facts();
    EXPECT_EQ(
        CardPresentation::look(failed, f, {}).shareRetry, u"Couldn't share: the Quarn CLI didn't start. Try again"_s);
    f.sharing = true;
    EXPECT_FALSE(CardPresentation::look(failed, f, {}).shareRetry.has_value());
    PadNote posted = note();
    posted.share = PadShare::makePosted();
    EXPECT_FALSE(CardPresentation::look(posted, facts(), {}).shareRetry.has_value());
}

TEST(CardPresentation, CopyTextAndMenu)
{
    EXPECT_EQ(CardPresentation::copyText(note()), u"Budget is 40k"_s);
    PadNote full = note();
    full.body = u"Confirmed by *Dana*."_s;
    full.links = { { u"Plan"_s, u"https://example.com/plan"_s }, { u"Doc"_s, u"https://example.com/d"_s } };
    EXPECT_EQ(CardPresentation::copyText(full),
        u"Budget is 40k\n\nConfirmed by *Dana*.\n\n- [Plan](https://example.com/plan)\n- [Doc](https://example.com/d)"_s);
    full.options = { PadOption { u"Ship"_s, { u"fast"_s }, {}, PadOption::State::Chosen } };
    EXPECT_EQ(CardPresentation::copyText(full),
        u"Budget is 40k\n\n- **Ship** ✓\n  - + fast\n\n- [Plan](https://example.com/plan)\n- [Doc](https://example.com/d)"_s);

    using M = CardMenuEntry::Kind;
    auto menuKinds = [](const CardLook &look) {
        QList<M> out;
        for (const CardMenuEntry &e : look.menu)
            out.append(e.kind);
        return out;
    };
    CardFacts f = facts();
    EXPECT_EQ(menuKinds(CardPresentation::look(note(), f, {})), QList<M> { M::Copy });
    f.canShare = true;
    const CardLook look = CardPresentation::look(note(), f, {});
    EXPECT_EQ(menuKinds(look), (QList<M> { M::Copy, M::Share }));
    EXPECT_EQ(look.menu[0].label, u"Copy"_s);
    EXPECT_EQ(look.menu[1].label, u"Share with the Call"_s);
    PadNote posted = note();
    posted.share = PadShare::makePosted();
    EXPECT_EQ(menuKinds(CardPresentation::look(posted, f, {})), QList<M> { M::Copy });
    PadNote failed = note();
    failed.share = PadShare::makeFailed(u"x"_s);
    EXPECT_EQ(menuKinds(CardPresentation::look(failed, f, {})), (QList<M> { M::Copy, M::Share }));
}

TEST(CardPresentation, ThumbHelpBySource)
{
    const struct
    {
        std::optional<bool> vote;
        const char *source;
        const char *reason;
        const char *up;
        const char *down;
    } cases[] = {
        { std::nullopt, "", "", "Useful", "Not useful" },
        { true, "read_aloud", "", "Useful: you read it out", "Not useful" },
        { true, "action", "", "Useful: you used its action", "Not useful" },
        { true, "share", "", "Useful: you shared it with the call", "Not useful" },
        { true, "thumb", "", "Useful (click to clear)", "Not useful" },
        { true, "link", "", "Useful (click to clear)", "Not useful" },
        { false, "thumb", "", "Useful", "Not useful (click to clear)" },
        { false, "thumb", "too_late", "Useful", "Not useful: too late" },
        { false, "thumb", "not_my_thread", "Useful", "Not useful: not my thread" },
    };
    for (const auto &c : cases) {
        PadNote n = note();
        n.vote = c.vote;
        n.voteSource = QString::fromLatin1(c.source);
        n.reason = QString::fromLatin1(c.reason);
        EXPECT_EQ(CardPresentation::thumbHelp(n, true), QString::fromUtf8(c.up)) << c.source;
        EXPECT_EQ(CardPresentation::thumbHelp(n, false), QString::fromUtf8(c.down)) << c.reason;
    }
    PadNote up = note();
    up.vote = true;
    const CardLook look = CardPresentation::look(up, facts(), {});
    EXPECT_EQ(look.controls[1].symbol, u"hand.thumbsup.fill"_s);
    EXPECT_EQ(look.controls[1].color, look.tint);
    EXPECT_EQ(look.controls[2].symbol, u"hand.thumbsdown"_s);
}

TEST(CardPresentation, RevisionKeyAndGlow)
{
    PadNote a = runningWithOptions();
    PadNote b = a;
    b.options[0].state = PadOption::State::Chosen;
    EXPECT_NE(CardPresentation::revisionKey(a), CardPresentation::revisionKey(b));
    PadNote voted = a;
    voted.vote = true;
    EXPECT_EQ(CardPresentation::revisionKey(a), CardPresentation::revisionKey(voted));

    EXPECT_DOUBLE_EQ(CardPresentation::glowOpacity(0), 0.9);
    EXPECT_DOUBLE_EQ(CardPresentation::glowOpacity(0.15), 0.9);
    EXPECT_LT(CardPresentation::glowOpacity(0.5), 0.9);
    EXPECT_GT(CardPresentation::glowOpacity(0.5), 0);
    EXPECT_DOUBLE_EQ(CardPresentation::glowOpacity(1.35), 0);
    EXPECT_DOUBLE_EQ(CardPresentation::glowOpacity(-1), 0);
}

// Actions

PadNote withActions()
{
    PadNote n = note();
    n.actions = { PadAction::run(u"Draft the reply"_s, u"Write a reply to Dana"_s),
        PadAction::copy(u"Copy the figure"_s, u"40k"_s), PadAction::email(u"Mail"_s, u"a@b.c"_s, {}, {}),
        PadAction::open(u"Open plan"_s, u"https://example.com/plan"_s) };
    return n;
}

TEST(CardActionLook, Table)
{
    using L = CardActionLook::Look;
    using P = PadActionState::Phase;
    const struct
    {
        const char *name;
        int index;
        std::optional<PadActionState> state;
        QString text;
        QString icon;
        bool working;
        L look;
        bool enabled;
        bool prompt;
    } cases[] = {
        { "first, never ran", 0, std::nullopt, u"Draft the reply"_s, u"bolt.fill"_s, false, L::Prominent, true, true },
        { "first, running", 0, PadActionState { P::Running, {} }, u"Draft the reply…"_s, {}, true, L::Quiet, false,
            false },
        { "first run, done", 0, PadActionState { P::Done, {} }, u"Draft the reply"_s, u"checkmark"_s, false, L::Quiet,
            false, false },
        { "first, failed", 0, PadActionState { P::Failed, {} }, u"Couldn't: Draft the reply. Try again"_s,
            u"exclamationmark.triangle"_s, false, L::Prominent, true, false },
        { "failed with text", 0, PadActionState { P::Failed, u"No agent"_s }, u"No agent. Try again"_s,
            u"exclamationmark.triangle"_s, false, L::Prominent, true, false },
        { "second, never ran", 1, std::nullopt, u"Copy the figure"_s, u"doc.on.doc"_s, false, L::Quiet, true, false },
        { "copy done with text", 1, PadActionState { P::Done, u"Copied"_s }, u"Copied"_s, u"checkmark"_s, false,
            L::Quiet, true, false },
        { "email", 2, std::nullopt, u"Mail"_s, u"envelope"_s, false, L::Quiet, true, false },
        { "open", 3, std::nullopt, u"Open plan"_s, u"arrow.up.right"_s, false, L::Quiet, true, false },
    };
    for (const auto &c : cases) {
        PadNote n = withActions();
        if (c.state)
            n.actionStates.insert(c.index, *c.state);
        const CardActionLook look = CardPresentation::action(n, c.index, false, CardStyleValues {});
        EXPECT_EQ(look.text, c.text) << c.name;
        EXPECT_EQ(look.icon, c.icon) << c.name;
        EXPECT_EQ(look.working, c.working) << c.name;
        EXPECT_EQ(look.look, c.look) << c.name;
        EXPECT_EQ(look.enabled, c.enabled) << c.name;
        EXPECT_EQ(look.prompt.has_value(), c.prompt) << c.name;
    }
    EXPECT_EQ(CardPresentation::action(withActions(), 0, false, {}).prompt, u"Write a reply to Dana"_s);
}

TEST(CardActionLook, HintStyleAndHelp)
{
    CardStyleValues style;
    PadNote n = withActions();
    EXPECT_TRUE(CardPresentation::action(n, 0, true, style).hint);
    EXPECT_FALSE(CardPresentation::action(n, 1, true, style).hint);
    EXPECT_FALSE(CardPresentation::action(n, 0, false, style).hint);
    n.actionStates.insert(0, PadActionState { PadActionState::Phase::Running, {} });
    EXPECT_FALSE(CardPresentation::action(n, 0, true, style).hint); // may not run now
    style.keyHints = false;
    EXPECT_FALSE(CardPresentation::action(withActions(), 0, true, style).hint);

    for (const char *s : { "bordered", "glass", "other" }) {
        style.actionStyle = QString::fromLatin1(s);
        EXPECT_EQ(CardPresentation::action(n, 0, true, style).style, CardActionLook::Style::Bordered) << s;
    }
    style.actionStyle = u"plain"_s;
    EXPECT_EQ(CardPresentation::action(n, 0, true, style).style, CardActionLook::Style::Plain);

    const PadNote a = withActions();
    EXPECT_EQ(CardPresentation::actionHelp(a.actions[0]), u"Mellowin does this now: Write a reply to Dana"_s);
    EXPECT_EQ(CardPresentation::actionHelp(a.actions[1]), u"Copies it to the clipboard"_s);
    EXPECT_EQ(CardPresentation::actionHelp(a.actions[2]), u"Opens a draft in your mail app. Nothing is sent."_s);
    EXPECT_EQ(CardPresentation::actionHelp(a.actions[3]), u"https://example.com/plan"_s);
}

TEST(CardOptionLook, ProsConsAndDropped)
{
    const QList<PadOption> options {
        { u"Ship now"_s, { u"fast"_s, u"cheap"_s }, {}, PadOption::State::Chosen },
        { u"Wait"_s, { u"safe"_s }, { u"slow"_s }, PadOption::State::Dropped },
        { u"Wait"_s, {}, { u"slow"_s }, PadOption::State::Open },
    };
    const QList<CardOptionLook> looks = CardPresentation::options(options);
    ASSERT_EQ(looks.size(), 3);
    EXPECT_EQ(looks[0],
        (CardOptionLook { u"checkmark.circle.fill"_s, true, false, u"Ship now"_s, u"fast; cheap"_s, std::nullopt }));
    EXPECT_EQ(looks[1], (CardOptionLook { u"circle"_s, false, true, u"Wait"_s, std::nullopt, std::nullopt }));
    EXPECT_EQ(looks[2], (CardOptionLook { u"circle"_s, false, false, u"Wait"_s, std::nullopt, u"slow"_s }));
}

// The thumbs and the reasons panel

TEST(CardInteraction, DownOpensPanelAndTooLateCloses)
{
    FakeCardHost fake;
    CardHost &host = fake;
    CardInteraction card;
    PadNote n = note();
    card.thumb(host, n, false, 100);
    EXPECT_EQ(fake.votes, (QList<FakeCardHost::Vote> { { false, {}, u"thumb"_s } }));
    EXPECT_TRUE(card.asking());
    EXPECT_EQ(fake.engaged, QList<bool> { true }); // the card's clock stands still
    n.vote = false;
    n.voteSource = u"thumb"_s;

    card.give(host, n, Feedback::reasons()[2].value);
    EXPECT_EQ(Feedback::reasons()[2].label, u"Too late"_s);
    EXPECT_EQ(fake.votes.last(), (FakeCardHost::Vote { false, u"too_late"_s, u"thumb"_s }));
    EXPECT_FALSE(card.asking());
    EXPECT_EQ(fake.engaged, (QList<bool> { true, false }));
    EXPECT_EQ(fake.closed, QStringList { u"n1"_s });
}

TEST(CardInteraction, SkipWritesNothingMore)
{
    FakeCardHost fake;
    CardHost &host = fake;
    CardInteraction card;
    card.thumb(host, note(), false, 100);
    card.give(host, note(), QString());
    EXPECT_EQ(fake.votes.size(), 1);
    EXPECT_EQ(fake.closed, QStringList { u"n1"_s });
}

TEST(CardInteraction, TypedReason)
{
    FakeCardHost fake;
    CardHost &host = fake;
    CardInteraction card;
    card.thumb(host, note(), false, 100);
    card.other();
    EXPECT_TRUE(card.typing());
    card.setWhy(u"   \n "_s);
    EXPECT_FALSE(card.submit(host, note()));
    EXPECT_TRUE(card.asking());
    EXPECT_EQ(fake.votes.size(), 1);
    EXPECT_TRUE(fake.closed.isEmpty());

    card.setWhy(u"  wrong person  \n"_s);
    EXPECT_TRUE(card.submit(host, note()));
    EXPECT_EQ(fake.votes.last(), (FakeCardHost::Vote { false, u"wrong person"_s, u"thumb"_s }));
    EXPECT_FALSE(card.typing());
    EXPECT_TRUE(card.why().isEmpty());
    EXPECT_EQ(fake.closed.size(), 1);
}

TEST(CardInteraction, ClearingAndReplacingVotes)
{
    FakeCardHost fake;
    CardHost &host = fake;
    CardInteraction card;
    PadNote down = note();
    card.thumb(host, down, false, 100);
    card.other();
    card.setWhy(u"half typed"_s);
    down.vote = false;
    down.reason = u"wrong"_s;

    // Down on a down vote: a "none" vote without the reason, written directly; the panel closes, the card stays.
    card.thumb(host, down, false, 101.5);
    EXPECT_EQ(fake.appended, QList<QByteArray> { R"({"note":"n1","source":"thumb","type":"vote","vote":"none"})" });
    EXPECT_FALSE(card.asking());
    EXPECT_TRUE(fake.closed.isEmpty());
    // The typed text stays for a panel opened again.
    EXPECT_TRUE(card.typing());
    EXPECT_EQ(card.why(), u"half typed"_s);

    // Up on a down vote replaces it and closes the panel.
    card.thumb(host, note(), false, 102);
    EXPECT_TRUE(card.asking());
    card.thumb(host, down, true, 103);
    EXPECT_EQ(fake.votes.last(), (FakeCardHost::Vote { true, {}, u"thumb"_s }));
    EXPECT_FALSE(card.asking());

    // Up on an up vote clears it.
    PadNote up = note();
    up.vote = true;
    card.thumb(host, up, true, 104);
    EXPECT_EQ(fake.votes.last(), (FakeCardHost::Vote { std::nullopt, {}, u"thumb"_s }));
    EXPECT_TRUE(fake.closed.isEmpty());
}

TEST(CardInteraction, AppearCopyAndLinks)
{
    FakeCardHost fake;
    CardHost &host = fake;
    PadNote down = note();
    down.vote = false;
    CardInteraction shown;
    shown.appear(host, down, true);
    EXPECT_TRUE(shown.asking());
    CardInteraction notAsked;
    notAsked.appear(host, down, false);
    notAsked.appear(host, note(), true);
    EXPECT_FALSE(notAsked.asking());

    CardInteraction card;
    card.copy(host, note(), 50);
    EXPECT_EQ(fake.copied, QStringList { u"Budget is 40k"_s });
    EXPECT_TRUE(card.copied(50));
    EXPECT_TRUE(card.copied(51.4));
    EXPECT_FALSE(card.copied(51.5));

    // A link that is no URL opens nothing but still counts as used.
    card.openLink(host, note(), PadLink { u"Bad"_s, u"http://exa mple.com"_s });
    card.openLink(host, note(), PadLink { u"Plan"_s, u"https://example.com/plan"_s });
    EXPECT_EQ(fake.opened, QList<QUrl> { QUrl(u"https://example.com/plan"_s) });
    EXPECT_EQ(fake.inferred, (QStringList { u"link"_s, u"link"_s }));
    EXPECT_FALSE(CardInteraction::openTextLink(host, u"relative/path"_s));
}

} // namespace
