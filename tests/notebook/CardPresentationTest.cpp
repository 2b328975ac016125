/*
 * Checks CardPresentation, which turns a PadNote, CardFacts (pin, age, hover, accent, share, copy
 * and key state) and CardStyleValues into plain look values: colours, fade, countdown, header and
 * footer controls, the menu, action and option looks, copy text, help strings, a revision key and
 * a glow curve. CardInteraction is checked last. It turns thumbs, reasons, copying and links into
 * calls on a CardHost, and FakeCardHost records every call so the tests can compare what was
 * written, engaged, closed, copied or opened.
 */
#include "notebook/CardPresentation.h"

#include "FakeCardHost.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using H = CardLook::HeaderControl;
using K = CardControl::Kind;

// Base note; its title is the copy text expected when nothing else is set.
PadNote note(const QString &id = QStringLiteral("n1"))
{
    PadNote n;
    n.id = id;
    n.title = QStringLiteral("Budget is 40k");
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
    n.options = { PadOption { QStringLiteral("Ship"), { QStringLiteral("fast") }, {}, PadOption::State::open } };
    return n;
}

// A fixed accent, so looks built from the accent compare exactly.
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

// An alert looks the same at any age, even past the lifetime. It is fully opaque, has no
// countdown, uses red for its tint and its 2-wide border, and shows only the acknowledge control
// and the filled warning symbol. A "kind" surface tint gives it none.
TEST(CardPresentation, AlertLook)
{
    CardStyleValues style;
    style.surfaceTint = QStringLiteral("kind");
    for (const double age : { 0.0, 29.5, 500.0 }) {
        const CardLook look = CardPresentation::look(alertNote(), facts(false, age), style);
        EXPECT_EQ(look.tintKind, CardLook::TintKind::alert);
        EXPECT_EQ(look.tint, CardInk::red(true));
        EXPECT_FALSE(look.surfaceTint.has_value());
        EXPECT_EQ(look.fade, 1.0) << age;
        EXPECT_FALSE(look.countdown.has_value());
        EXPECT_EQ(look.borderColor, CardInk::red(true));
        EXPECT_EQ(look.borderWidth, 2);
        EXPECT_EQ(look.headerControls, QList<H> { H::acknowledge });
        ASSERT_TRUE(look.symbol.has_value());
        EXPECT_EQ(look.symbol->name, QStringLiteral("exclamationmark.triangle.fill"));
        // An alert is never pinned, so it offers no pin in the footer either.
        EXPECT_FALSE(kinds(look.controls).contains(K::pin));
    }
    // Icons "none" removes the symbol even from an alert.
    style.icons = QStringLiteral("none");
    EXPECT_FALSE(CardPresentation::look(alertNote(), facts(), style).symbol.has_value());
}

TEST(CardPresentation, KindColoursAndSymbols)
{
    CardStyleValues style;
    // A running note with options takes the options symbol, arrow.triangle.branch, and the kind's
    // teal. The default surface tint is the accent.
    CardLook look = CardPresentation::look(runningWithOptions(), facts(true), style);
    EXPECT_EQ(look.tintKind, CardLook::TintKind::kind);
    EXPECT_EQ(look.tint, CardInk::teal(true));
    EXPECT_EQ(look.symbol->name, QStringLiteral("arrow.triangle.branch"));
    EXPECT_EQ(look.surfaceTint, accent); // "accent" surface tint, whatever the kind

    // Without kind colours the tint falls back to the accent, while the symbol stays.
    style.kindColours = false;
    look = CardPresentation::look(runningWithOptions(), facts(true), style);
    EXPECT_EQ(look.tint, accent);
    EXPECT_EQ(look.symbol->name, QStringLiteral("arrow.triangle.branch"));

    style.surfaceTint = QStringLiteral("none");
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
        { "all", note(), QStringLiteral("sparkles") },
        { "none", running, {} },
        { "kinds", running, QStringLiteral("list.bullet.clipboard") },
        { "all", running, QStringLiteral("list.bullet.clipboard") },
    };
    for (const auto &c : cases) {
        CardStyleValues s;
        s.icons = QString::fromLatin1(c.icons);
        EXPECT_EQ(CardPresentation::symbolName(c.note, s), c.symbol) << c.icons;
    }
}

// The default look is accent on accent at 0.22 opacity. With iconSize 10, the symbol side is 20
// and the radius 5.5. "filled" puts white on the accent, and "plain" drops the background.
TEST(CardPresentation, IconStyles)
{
    CardStyleValues style;
    style.icons = QStringLiteral("all");
    style.iconSize = 10;
    CardLook look = CardPresentation::look(note(), facts(), style);
    EXPECT_EQ(look.symbol->look, CardSymbol::Look::tinted);
    EXPECT_EQ(look.symbol->color, accent);
    EXPECT_EQ(look.symbol->background, CardInk::withOpacity(accent, 0.22));
    EXPECT_EQ(look.symbol->side, 20);
    EXPECT_DOUBLE_EQ(look.symbol->radius, 5.5);
    style.iconStyle = QStringLiteral("filled");
    look = CardPresentation::look(note(), facts(), style);
    EXPECT_EQ(look.symbol->color, QColor(Qt::white));
    EXPECT_EQ(look.symbol->background, accent);
    style.iconStyle = QStringLiteral("plain");
    look = CardPresentation::look(note(), facts(), style);
    EXPECT_EQ(look.symbol->look, CardSymbol::Look::plain);
    EXPECT_FALSE(look.symbol->background.has_value());
}

// With lifetime 30, ages 10, 29.5 and 30 give fades of 1, 0.5 and 0. The countdown fraction is the
// remaining share: 0.5 / 30 = 1/60 at 29.5, and 0.5 at 15.
TEST(CardPresentation, FadeAndCountdown)
{
    CardStyleValues style; // lifetime 30
    CardLook look = CardPresentation::look(note(), facts(false, 29.5), style);
    EXPECT_DOUBLE_EQ(look.fade, 0.5);
    ASSERT_TRUE(look.countdown.has_value());
    EXPECT_NEAR(look.countdown->fraction, 1.0 / 60, 1e-12);
    EXPECT_DOUBLE_EQ(CardPresentation::look(note(), facts(false, 30), style).fade, 0);
    EXPECT_DOUBLE_EQ(CardPresentation::look(note(), facts(false, 10), style).fade, 1);

    // A pinned card never fades and has no countdown, even at 500.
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
    style.countdown = QStringLiteral("hairline");
    // A zero lifetime gives a fraction of 0.
    style.lifetime = 0;
    EXPECT_EQ(CardPresentation::look(note(), facts(false, 0), style).countdown->fraction, 0);
}

// The table maps pinPlace, pin and hover to header controls. "corner" swaps pin for close on
// hover. "beside" shows both when pinned. "title" moves the pin beside the title. Any other place
// keeps only close in the header. closeActive follows the hover, and only "footer" adds unpin to
// the footer when pinned.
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
        { "corner", false, false, { H::close }, false },
        { "corner", true, false, { H::pin }, false },
        { "corner", true, true, { H::close }, false },
        { "beside", true, false, { H::pin, H::close }, false },
        { "beside", false, true, { H::close }, false },
        { "title", true, false, { H::close }, true },
        { "footer", true, false, { H::close }, false },
        { "elsewhere", true, false, { H::close }, false },
    };
    for (const auto &c : cases) {
        CardStyleValues style;
        style.pinPlace = QString::fromLatin1(c.place);
        const CardLook look = CardPresentation::look(note(), facts(c.pinned, 0, c.hovering), style);
        EXPECT_EQ(look.headerControls, c.controls) << c.place << c.pinned << c.hovering;
        EXPECT_EQ(look.closeActive, c.hovering) << c.place;
        EXPECT_EQ(look.titlePin, c.titlePin) << c.place;
        EXPECT_EQ(
            kinds(look.controls).contains(K::unpin), c.pinned && QLatin1String(c.place) == QLatin1String("footer"));
    }
}

// With hoverLift on, a hovered card scales by 1.015 and keeps a 1-wide faint white border. An
// unhovered card stays at scale 1. shadow 0 makes the shadow colour fully transparent.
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

    // The dismiss hint needs both keyTarget and keyHints.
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
    // An unpinned, unvoted card offers pin and both thumbs at opacity 0.7; hovering raises it to
    // 1.
    EXPECT_EQ(kinds(look.controls), (QList<K> { K::pin, K::thumbUp, K::thumbDown }));
    EXPECT_DOUBLE_EQ(look.controlsOpacity, 0.7);
    EXPECT_DOUBLE_EQ(CardPresentation::look(note(), facts(false, 0, true), style).controlsOpacity, 1);
    PadNote voted = note();
    // vote = false is still a vote (the optional is set), so it also raises the opacity to 1.
    voted.vote = false;
    EXPECT_DOUBLE_EQ(CardPresentation::look(voted, facts(), style).controlsOpacity, 1);

    // Pinned: copy first, no pin button.
    CardFacts pinned = facts(true);
    pinned.canShare = true;
    look = CardPresentation::look(note(), pinned, style);
    EXPECT_EQ(kinds(look.controls), (QList<K> { K::copy, K::share, K::thumbUp, K::thumbDown }));
    EXPECT_EQ(look.controls[0].symbol, QStringLiteral("doc.on.doc"));
    EXPECT_EQ(look.controls[0].help, QStringLiteral("Copy the card as Markdown"));
    pinned.copied = true;
    look = CardPresentation::look(note(), pinned, style);
    EXPECT_EQ(look.controls[0].symbol, QStringLiteral("checkmark"));
    EXPECT_EQ(look.controls[0].help, QStringLiteral("Copied"));
    EXPECT_EQ(look.controls[0].color, look.tint);

    // Share button by state; a posted note keeps its check mark with no live call.
    PadNote posted = note();
    posted.share = PadShare::makePosted();
    PadNote failed = note();
    failed.share = PadShare::makeFailed(QStringLiteral("not on a call"));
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
            CardControl { K::share, QStringLiteral("square.and.arrow.up"),
                CardInk::withOpacity(CardInk::primary(true), 0.8), QStringLiteral("Share with everyone on the call"),
                QStringLiteral("Share with everyone on the call"), true, false } },
        { "posted", posted, false, false,
            CardControl { K::share, QStringLiteral("checkmark.circle.fill"), accent,
                QStringLiteral("Shared with everyone on the call"), QStringLiteral("Shared with everyone on the call"),
                false, false } },
        { "failed", failed, false, false,
            CardControl { K::share, QStringLiteral("exclamationmark.triangle"), CardInk::orange(true),
                QStringLiteral("Couldn't share. Click to try again"),
                QStringLiteral("Couldn't share. Click to try again"), true, false } },
        { "in flight", failed, true, true,
            CardControl { K::share, {}, CardInk::secondary(true), QStringLiteral("Couldn't share. Click to try again"),
                QStringLiteral("Couldn't share. Click to try again"), false, true } },
    };
    for (const auto &c : cases) {
        CardFacts f = facts();
        f.canShare = c.canShare;
        f.sharing = c.sharing;
        const CardLook l = CardPresentation::look(c.note, f, style);
        std::optional<CardControl> share;
        for (const CardControl &control : l.controls) {
            if (control.kind == K::share)
                share = control;
        }
        EXPECT_EQ(share, c.share) << c.name;
    }
}

// Only a failed share that is not in flight gets a retry line, and the line includes the failure
// text.
TEST(CardPresentation, ShareRetryLine)
{
    PadNote failed = note();
    failed.share = PadShare::makeFailed(QStringLiteral("the Quarn CLI didn't start"));
    CardFacts f = facts();
    EXPECT_EQ(CardPresentation::look(failed, f, {}).shareRetry,
        QStringLiteral("Couldn't share: the Quarn CLI didn't start. Try again"));
    f.sharing = true;
    EXPECT_FALSE(CardPresentation::look(failed, f, {}).shareRetry.has_value());
    PadNote posted = note();
    posted.share = PadShare::makePosted();
    EXPECT_FALSE(CardPresentation::look(posted, facts(), {}).shareRetry.has_value());
}

TEST(CardPresentation, CopyTextAndMenu)
{
    // The title alone is copied as it is. Body and links follow as blank-line-separated blocks,
    // with links as a Markdown list.
    EXPECT_EQ(CardPresentation::copyText(note()), QStringLiteral("Budget is 40k"));
    PadNote full = note();
    full.body = QStringLiteral("Confirmed by *Dana*.");
    full.links = { { QStringLiteral("Plan"), QStringLiteral("https://example.com/plan") },
        { QStringLiteral("Doc"), QStringLiteral("https://example.com/d") } };
    EXPECT_EQ(CardPresentation::copyText(full),
        QStringLiteral("Budget is 40k\n\nConfirmed by *Dana*.\n\n- [Plan](https://example.com/plan)\n- "
                       "[Doc](https://example.com/d)"));
    // Options take the body's place. The chosen option is bold with a check mark, and its pros are
    // indented with "+ ".
    full.options = { PadOption { QStringLiteral("Ship"), { QStringLiteral("fast") }, {}, PadOption::State::chosen } };
    EXPECT_EQ(CardPresentation::copyText(full),
        QStringLiteral("Budget is 40k\n\n- **Ship** ✓\n  - + fast\n\n- [Plan](https://example.com/plan)\n- "
                       "[Doc](https://example.com/d)"));

    using M = CardMenuEntry::Kind;
    auto menuKinds = [](const CardLook &look) {
        QList<M> out;
        for (const CardMenuEntry &e : look.menu)
            out.append(e.kind);
        return out;
    };
    // The menu always offers Copy. Share is added when sharing is possible and the note is not
    // already posted, so a failed share offers it again.
    CardFacts f = facts();
    EXPECT_EQ(menuKinds(CardPresentation::look(note(), f, {})), QList<M> { M::copy });
    f.canShare = true;
    const CardLook look = CardPresentation::look(note(), f, {});
    EXPECT_EQ(menuKinds(look), (QList<M> { M::copy, M::share }));
    EXPECT_EQ(look.menu[0].label, QStringLiteral("Copy"));
    EXPECT_EQ(look.menu[1].label, QStringLiteral("Share with the Call"));
    PadNote posted = note();
    posted.share = PadShare::makePosted();
    EXPECT_EQ(menuKinds(CardPresentation::look(posted, f, {})), QList<M> { M::copy });
    PadNote failed = note();
    failed.share = PadShare::makeFailed(QStringLiteral("x"));
    EXPECT_EQ(menuKinds(CardPresentation::look(failed, f, {})), (QList<M> { M::copy, M::share }));
}

// Up help names how the vote came about. Thumb and link votes invite clearing instead. A down
// vote's reason appears in the down help.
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
    // Pin comes first in the footer, so index 1 is thumb up (filled and tinted once up-voted) and
    // index 2 is thumb down.
    PadNote up = note();
    up.vote = true;
    const CardLook look = CardPresentation::look(up, facts(), {});
    EXPECT_EQ(look.controls[1].symbol, QStringLiteral("hand.thumbsup.fill"));
    EXPECT_EQ(look.controls[1].color, look.tint);
    EXPECT_EQ(look.controls[2].symbol, QStringLiteral("hand.thumbsdown"));
}

// An option's state changes the revision key, while a vote does not. The glow stays at 0.9 up to
// 0.15, falls between, and is 0 at 1.35 and for negative input.
TEST(CardPresentation, RevisionKeyAndGlow)
{
    PadNote a = runningWithOptions();
    PadNote b = a;
    b.options[0].state = PadOption::State::chosen;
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
    n.actions = { PadAction::run(QStringLiteral("Draft the reply"), QStringLiteral("Write a reply to Dana")),
        PadAction::copy(QStringLiteral("Copy the figure"), QStringLiteral("40k")),
        PadAction::email(QStringLiteral("Mail"), QStringLiteral("a@b.c"), {}, {}),
        PadAction::open(QStringLiteral("Open plan"), QStringLiteral("https://example.com/plan")) };
    return n;
}

// Only the first run action is prominent and carries a prompt. Running adds an ellipsis and
// disables it. Done disables it with a check mark. A failure shows an enabled retry, using the
// failure text when there is one. A copy that is done with text stays enabled and shows that text.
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
        { "first, never ran", 0, std::nullopt, QStringLiteral("Draft the reply"), QStringLiteral("bolt.fill"), false,
            L::prominent, true, true },
        { "first, running", 0, PadActionState { P::running, {} }, QStringLiteral("Draft the reply…"), {}, true,
            L::quiet, false, false },
        { "first run, done", 0, PadActionState { P::done, {} }, QStringLiteral("Draft the reply"),
            QStringLiteral("checkmark"), false, L::quiet, false, false },
        { "first, failed", 0, PadActionState { P::failed, {} }, QStringLiteral("Couldn't: Draft the reply. Try again"),
            QStringLiteral("exclamationmark.triangle"), false, L::prominent, true, false },
        { "failed with text", 0, PadActionState { P::failed, QStringLiteral("No agent") },
            QStringLiteral("No agent. Try again"), QStringLiteral("exclamationmark.triangle"), false, L::prominent,
            true, false },
        { "second, never ran", 1, std::nullopt, QStringLiteral("Copy the figure"), QStringLiteral("doc.on.doc"), false,
            L::quiet, true, false },
        { "copy done with text", 1, PadActionState { P::done, QStringLiteral("Copied") }, QStringLiteral("Copied"),
            QStringLiteral("checkmark"), false, L::quiet, true, false },
        { "email", 2, std::nullopt, QStringLiteral("Mail"), QStringLiteral("envelope"), false, L::quiet, true, false },
        { "open", 3, std::nullopt, QStringLiteral("Open plan"), QStringLiteral("arrow.up.right"), false, L::quiet, true,
            false },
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
    EXPECT_EQ(CardPresentation::action(withActions(), 0, false, {}).prompt, QStringLiteral("Write a reply to Dana"));
}

TEST(CardActionLook, HintStyleAndHelp)
{
    CardStyleValues style;
    PadNote n = withActions();
    // A hint needs index 0, a true third argument, an action that may run now and keyHints.
    EXPECT_TRUE(CardPresentation::action(n, 0, true, style).hint);
    EXPECT_FALSE(CardPresentation::action(n, 1, true, style).hint);
    EXPECT_FALSE(CardPresentation::action(n, 0, false, style).hint);
    n.actionStates.insert(0, PadActionState { PadActionState::Phase::running, {} });
    EXPECT_FALSE(CardPresentation::action(n, 0, true, style).hint); // may not run now
    style.keyHints = false;
    EXPECT_FALSE(CardPresentation::action(withActions(), 0, true, style).hint);

    // Every action style except "plain" is drawn bordered.
    for (const char *s : { "bordered", "glass", "other" }) {
        style.actionStyle = QString::fromLatin1(s);
        EXPECT_EQ(CardPresentation::action(n, 0, true, style).style, CardActionLook::Style::bordered) << s;
    }
    style.actionStyle = QStringLiteral("plain");
    EXPECT_EQ(CardPresentation::action(n, 0, true, style).style, CardActionLook::Style::plain);

    // Help by kind: a run action shows its prompt, copy and email explain themselves, and open
    // shows its URL.
    const PadNote a = withActions();
    EXPECT_EQ(
        CardPresentation::actionHelp(a.actions[0]), QStringLiteral("Mellowin does this now: Write a reply to Dana"));
    EXPECT_EQ(CardPresentation::actionHelp(a.actions[1]), QStringLiteral("Copies it to the clipboard"));
    EXPECT_EQ(
        CardPresentation::actionHelp(a.actions[2]), QStringLiteral("Opens a draft in your mail app. Nothing is sent."));
    EXPECT_EQ(CardPresentation::actionHelp(a.actions[3]), QStringLiteral("https://example.com/plan"));
}

TEST(CardOptionLook, ProsConsAndDropped)
{
    const QList<PadOption> options {
        { QStringLiteral("Ship now"), { QStringLiteral("fast"), QStringLiteral("cheap") }, {},
            PadOption::State::chosen },
        { QStringLiteral("Wait"), { QStringLiteral("safe") }, { QStringLiteral("slow") }, PadOption::State::dropped },
        { QStringLiteral("Wait"), {}, { QStringLiteral("slow") }, PadOption::State::open },
    };
    // The chosen option gets the filled check and its pros joined by "; ". A dropped option shows
    // neither pros nor cons. An open option shows its cons.
    const QList<CardOptionLook> looks = CardPresentation::options(options);
    ASSERT_EQ(looks.size(), 3);
    EXPECT_EQ(looks[0],
        (CardOptionLook { QStringLiteral("checkmark.circle.fill"), true, false, QStringLiteral("Ship now"),
            QStringLiteral("fast; cheap"), std::nullopt }));
    EXPECT_EQ(looks[1],
        (CardOptionLook { QStringLiteral("circle"), false, true, QStringLiteral("Wait"), std::nullopt, std::nullopt }));
    EXPECT_EQ(looks[2],
        (CardOptionLook {
            QStringLiteral("circle"), false, false, QStringLiteral("Wait"), std::nullopt, QStringLiteral("slow") }));
}

// The thumbs and the reasons panel

TEST(CardInteraction, DownOpensPanelAndTooLateCloses)
{
    // A thumb down records vote false from "thumb", opens the reasons panel and engages the card.
    // Giving the third listed reason writes it with the vote, closes the panel, releases the card
    // and closes the card.
    FakeCardHost fake;
    CardHost &host = fake;
    CardInteraction card;
    PadNote n = note();
    card.thumb(host, n, false, 100);
    EXPECT_EQ(fake.votes, (QList<FakeCardHost::Vote> { { false, {}, QStringLiteral("thumb") } }));
    EXPECT_TRUE(card.asking());
    EXPECT_EQ(fake.engaged, QList<bool> { true }); // the card's clock stands still
    n.vote = false;
    n.voteSource = QStringLiteral("thumb");

    card.give(host, n, Feedback::reasons()[2].value);
    EXPECT_EQ(Feedback::reasons()[2].label, QStringLiteral("Too late"));
    EXPECT_EQ(fake.votes.last(), (FakeCardHost::Vote { false, QStringLiteral("too_late"), QStringLiteral("thumb") }));
    EXPECT_FALSE(card.asking());
    EXPECT_EQ(fake.engaged, (QList<bool> { true, false }));
    EXPECT_EQ(fake.closed, QStringList { QStringLiteral("n1") });
}

// An empty reason writes no second vote, yet the card is still closed.
TEST(CardInteraction, SkipWritesNothingMore)
{
    FakeCardHost fake;
    CardHost &host = fake;
    CardInteraction card;
    card.thumb(host, note(), false, 100);
    card.give(host, note(), QString());
    EXPECT_EQ(fake.votes.size(), 1);
    EXPECT_EQ(fake.closed, QStringList { QStringLiteral("n1") });
}

// Whitespace-only text is refused and the panel stays open. Otherwise the text is trimmed,
// written, cleared from the panel, and the card closes.
TEST(CardInteraction, TypedReason)
{
    FakeCardHost fake;
    CardHost &host = fake;
    CardInteraction card;
    card.thumb(host, note(), false, 100);
    card.other();
    EXPECT_TRUE(card.typing());
    card.setWhy(QStringLiteral("   \n "));
    EXPECT_FALSE(card.submit(host, note()));
    EXPECT_TRUE(card.asking());
    EXPECT_EQ(fake.votes.size(), 1);
    EXPECT_TRUE(fake.closed.isEmpty());

    card.setWhy(QStringLiteral("  wrong person  \n"));
    EXPECT_TRUE(card.submit(host, note()));
    EXPECT_EQ(
        fake.votes.last(), (FakeCardHost::Vote { false, QStringLiteral("wrong person"), QStringLiteral("thumb") }));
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
    card.setWhy(QStringLiteral("half typed"));
    down.vote = false;
    down.reason = QStringLiteral("wrong");

    // Down on a down vote: a "none" vote without the reason, written directly; the panel closes, the card stays.
    card.thumb(host, down, false, 101.5);
    EXPECT_EQ(fake.appended, QList<QByteArray> { R"({"note":"n1","source":"thumb","type":"vote","vote":"none"})" });
    EXPECT_FALSE(card.asking());
    EXPECT_TRUE(fake.closed.isEmpty());
    // The typed text stays for a panel opened again.
    EXPECT_TRUE(card.typing());
    EXPECT_EQ(card.why(), QStringLiteral("half typed"));

    // Up on a down vote replaces it and closes the panel.
    card.thumb(host, note(), false, 102);
    EXPECT_TRUE(card.asking());
    card.thumb(host, down, true, 103);
    EXPECT_EQ(fake.votes.last(), (FakeCardHost::Vote { true, {}, QStringLiteral("thumb") }));
    EXPECT_FALSE(card.asking());

    // Up on an up vote clears it.
    PadNote up = note();
    up.vote = true;
    card.thumb(host, up, true, 104);
    EXPECT_EQ(fake.votes.last(), (FakeCardHost::Vote { std::nullopt, {}, QStringLiteral("thumb") }));
    EXPECT_TRUE(fake.closed.isEmpty());
}

TEST(CardInteraction, AppearCopyAndLinks)
{
    FakeCardHost fake;
    CardHost &host = fake;
    PadNote down = note();
    down.vote = false;
    // appear() opens the panel only for a down-voted note and only when asked to.
    CardInteraction shown;
    shown.appear(host, down, true);
    EXPECT_TRUE(shown.asking());
    CardInteraction notAsked;
    notAsked.appear(host, down, false);
    notAsked.appear(host, note(), true);
    EXPECT_FALSE(notAsked.asking());

    CardInteraction card;
    // The copied state lasts from 50 up to, but not including, 51.5.
    card.copy(host, note(), 50);
    EXPECT_EQ(fake.copied, QStringList { QStringLiteral("Budget is 40k") });
    EXPECT_TRUE(card.copied(50));
    EXPECT_TRUE(card.copied(51.4));
    EXPECT_FALSE(card.copied(51.5));

    // A link that is no URL opens nothing but still counts as used.
    card.openLink(host, note(), PadLink { QStringLiteral("Bad"), QStringLiteral("http://exa mple.com") });
    card.openLink(host, note(), PadLink { QStringLiteral("Plan"), QStringLiteral("https://example.com/plan") });
    EXPECT_EQ(fake.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.com/plan")) });
    // Both links, including the one that is not a URL, record a "link" vote, while only the valid
    // one is opened.
    EXPECT_EQ(fake.inferred, (QStringList { QStringLiteral("link"), QStringLiteral("link") }));
    // A relative path is not opened as a link.
    EXPECT_FALSE(CardInteraction::openTextLink(host, QStringLiteral("relative/path")));
}

} // namespace
