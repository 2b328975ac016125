// The card's sections: header, detail, reasons panel and footer.
#include "notebook/CardView.h"
#include "platform/ToolTip.h"

#include "notebook/CardDeck.h"
#include "notebook/CardFont.h"
#include "notebook/CardMotion.h"
#include "notebook/CardParts.h"
#include "notebook/CardStyle.h"
#include "notebook/CardSymbols.h"
#include "notebook/MarkdownBody.h"
#include "notebook/NotebookLog.h"
#include "notebook/WrapRow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Durations in milliseconds. askingMs times the reasons panel's fade in fadeSection. The other two
// time the cross-fade that applyDetail lays over a rebuilt detail when action states or options
// change.
constexpr int askingMs = 200;
constexpr int actionStateMs = 200;
constexpr int optionsMs = 250;

// What a section looked like before it changed, laid over its new look and fading away.
class FadingPicture : public QWidget
{
public:
    // Shows a grabbed picture of the old section at `at` in its parent, fades it from full to zero
    // opacity over `ms`, then deletes itself. The new section is already in place underneath, so
    // old and new appear to cross-fade.
    FadingPicture(QWidget *parent, const QPixmap &picture, const QPoint &at, int ms)
        : QWidget(parent)
        , m_picture(picture)
    {
        // Clicks go through to the new section below while the old picture fades.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // deviceIndependentSize divides the grab's pixel size by its device pixel ratio, so a
        // 400×120 pixel grab at ratio 2 covers 200×60, the size of the section it came from.
        setGeometry(QRect(at, picture.deviceIndependentSize().toSize()));
        auto *fade = new CardMotion(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(ms);
        fade->setEasingCurve(QEasingCurve::OutQuad);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_opacity = value.toDouble();
            update();
        });
        // The widget deletes itself when the fade ends; the fade is its child and goes with it.
        connect(fade, &CardMotion::ended, this, &QObject::deleteLater);
        // Raised above the freshly inserted detail, so the old look covers the new one until it
        // has faded.
        raise();
        show();
        fade->run();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1;
};

} // namespace

// Header

void CardView::buildHeader()
{
    m_header = new QWidget(m_content);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto *leading = new QHBoxLayout;
    leading->setContentsMargins(0, 0, 0, 0);
    m_icon = new CardIcon(m_header);
    leading->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_title = new StyledLabel(m_header);
    // Expanding with height-for-width, so a long title wraps and makes the header taller instead
    // of being cut. The leading icon and title take the row's stretch, while the buttons keep
    // their size.
    QSizePolicy titlePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);
    m_title->setSizePolicy(titlePolicy);
    leading->addWidget(m_title, 1);
    row->addLayout(leading, 1);

    m_pin = new SymbolButton(QStringLiteral("pin.fill"), 11.5, 400, QSize(22, 22), m_header);
    // The pin symbol is drawn tilted. Its tooltip and accessible name use the unpin help, since a
    // click toggles the note's pin.
    m_pin->setRotation(45);
    m_pin->setToolTip(CardPresentation::unpinHelp);
    m_pin->setAccessibleName(CardPresentation::unpinHelp);
    connect(m_pin, &QAbstractButton::clicked, this, [this] {
        // Takes the time from the host, not from the card's m_now, which holds the time of the
        // last present.
        m_host->togglePin(m_note.id, m_host->now());
        // Refreshes at once, so the header shows the new pin state without waiting for the next
        // present.
        userChanged();
    });
    row->addWidget(m_pin, 0, Qt::AlignTop);

    m_close = new SymbolButton(QStringLiteral("xmark"), 10, 700, QSize(22, 22), m_header);
    m_close->setToolTip(CardPresentation::closeHelp);
    m_close->setAccessibleName(CardPresentation::closeHelp);
    // Close and acknowledge both close the note. Which of them is visible is decided in
    // applyHeader from the look's header controls.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_host->close(m_note.id); });
    row->addWidget(m_close, 0, Qt::AlignTop);

    m_ack = new CapsuleButton(CardPresentation::acknowledgeText, QColor::fromRgbF(0.86f, 0.18f, 0.16f), m_header);
    connect(m_ack, &QAbstractButton::clicked, this, [this] { m_host->close(m_note.id); });
    row->addWidget(m_ack, 0, Qt::AlignTop);
    m_column->addWidget(m_header);
}

// Runs on each refresh and only sets properties on the widgets buildHeader made once. Any icon
// style other than "tinted" or "filled" counts as plain: the icon sits at the title's top with
// tighter spacing. Tinted or filled icons are centred vertically.
void CardView::applyHeader(const CardStyleValues &v)
{
    const bool plain = v.iconStyle != QLatin1String("tinted") && v.iconStyle != QLatin1String("filled");
    // The leading layout is the first item of the header row, as buildHeader adds it. If the cast
    // finds no QHBoxLayout there, spacing and alignment are left unchanged.
    if (auto *leading = qobject_cast<QHBoxLayout *>(m_header->layout()->itemAt(0)->layout())) {
        leading->setSpacing(plain ? 6 : 9);
        leading->setAlignment(m_icon, plain ? Qt::AlignTop : Qt::AlignVCenter);
    }
    m_icon->setVisible(m_look.symbol.has_value());
    if (m_look.symbol)
        m_icon->setSymbol(*m_look.symbol);

    StyledTextLayout::Options title;
    title.font = CardFont::make(v.titleSize, v.weight(), v.fontDesign);
    title.color = CardInk::primary(m_dark);
    title.lineSpacing = v.lineSpacing;
    m_title->setOptions(title);
    m_title->setPlainText(m_note.title);
    // The trailing pin is 0.6 of the title size, e.g. 9 px for a 15 px title, at half the title's
    // ink.
    if (m_look.titlePin)
        m_title->setTrailingSymbol(
            QStringLiteral("pin.fill"), 0.6 * v.titleSize, CardInk::withOpacity(CardInk::primary(m_dark), 0.5));
    else
        m_title->setTrailingSymbol({}, 0, {});

    using H = CardLook::HeaderControl;
    const QColor control = CardInk::withOpacity(CardInk::primary(m_dark), 0.8);
    m_ack->setVisible(m_look.headerControls.contains(H::acknowledge));
    m_pin->setVisible(m_look.headerControls.contains(H::pin));
    m_pin->setColor(control);
    m_close->setVisible(m_look.headerControls.contains(H::close));
    m_close->setColor(control);
    m_close->setCircle(CardInk::withOpacity(CardInk::primary(m_dark), 0.12));
    // Invisible until hovered, and never in the way of a click meanwhile.
    m_close->setOpacity(m_look.closeActive ? 1 : 0, !m_look.closeActive);
}

QAbstractButton *CardView::headerButton(CardLook::HeaderControl control) const
{
    switch (control) {
    case CardLook::HeaderControl::acknowledge:
        return m_ack;
    case CardLook::HeaderControl::pin:
        return m_pin;
    case CardLook::HeaderControl::close:
        return m_close;
    }
    return nullptr;
}

// Detail

void CardView::applyDetail(const CardStyleValues &v, const CardFacts &f)
{
    // The detail is rebuilt only when one of these inputs differs from the last build. Otherwise
    // the call returns before touching any widget, so the detail's scroll positions, hover state
    // and focus stay as they are.
    const DetailKey key { m_note, m_key, v, m_dark, f.sharing, m_look.tint, f.accent };
    if (m_detailKey == key)
        return;
    // before keeps the previous key, so the cross-fade below can tell whether options or action
    // states changed.
    const std::optional<DetailKey> before = std::exchange(m_detailKey, key);
    // The new detail takes the old one's place in the column. On the first build it goes at index
    // 1, just after the header.
    const int at = m_detail ? m_column->indexOf(m_detail) : 1;
    // Where the user scrolled the body's wide tables and code, kept while the card shows the same text.
    QList<double> scrolled;
    // Offsets are carried over only when the body text is unchanged; a different text starts from
    // an empty list.
    if (const MarkdownBody *old = m_detail ? m_detail->findChild<MarkdownBody *>() : nullptr;
        old && old->text() == m_note.body)
        scrolled = old->scrollOffsets();
    if (m_detail) {
        // A new action state or options cross-fade from the old look; other changes switch at once.
        const bool options = before && before->note.options != m_note.options;
        const bool states = before && before->note.actionStates != m_note.actionStates;
        // A fading picture is laid over only when animation is on, the card has appeared, and both
        // the card and the old detail are visible. Otherwise the new detail simply replaces the
        // old one.
        if ((options || states) && m_animated && m_appeared && isVisible() && m_detail->isVisible())
            new FadingPicture(m_content, m_detail->grab(), m_detail->pos(), options ? optionsMs : actionStateMs);
        // Hidden now and deleted later, because the click that led here may still be running
        // inside one of the old detail's own buttons.
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = new QWidget(m_content);
    auto *column = new QVBoxLayout(m_detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor primary = CardInk::primary(m_dark);
    const QColor tint = m_look.tint;
    // Links in the body and in extra-source lines go through CardInteraction's text-link handling
    // with the host.
    auto openText = [this](const QString &target) { CardInteraction::openTextLink(*m_host, target); };

    if (!m_note.body.isEmpty()) {
        auto *body = new MarkdownBody(m_note.body, v.bodySize, CardInk::withOpacity(primary, v.bodyOpacity), m_detail);
        body->setDark(m_dark);
        body->setLinkColor(tint);
        body->setFontDesign(v.fontDesign);
        body->setLinkHandler(openText);
        body->keepScrollOffsets(scrolled);
        column->addWidget(body);
    }
    if (!m_note.options.isEmpty())
        column->addWidget(new OptionsList(m_note.options, tint, m_dark, v.fontDesign, m_detail));
    if (!m_note.actions.isEmpty()) {
        auto *actions = new QWidget(m_detail);
        auto *stack = new QVBoxLayout(actions);
        stack->setContentsMargins(0, 2, 0, 0);
        stack->setSpacing(8);
        // Each action captures its index. CardPresentation::action builds the look from the note,
        // that index, the key state and the style values.
        for (int i = 0; i < m_note.actions.size(); ++i) {
            const CardActionLook look = CardPresentation::action(m_note, i, m_key, v);
            stack->addWidget(new CardAction(
                look, tint, v, m_dark,
                [this, i] {
                    m_host->perform(m_note, i);
                    userChanged();
                },
                actions));
        }
        column->addWidget(actions);
    }
    if (!m_look.links.isEmpty()) {
        auto *links = new QWidget(m_detail);
        auto *flow = new WrapRow(14, links);
        flow->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < m_note.links.size(); ++i) {
            // At its ideal width: the row wraps it, and cuts only a link wider than the whole card.
            auto *link = new LinkButton(m_note.links[i].title, tint, true, links);
            link->setToolTip(plainToolTip(m_note.links[i].url));
            // The index is checked again at click time against the links of the note the card
            // holds then.
            connect(link, &QAbstractButton::clicked, this, [this, i] {
                if (i < m_note.links.size())
                    m_interaction.openLink(*m_host, m_note, m_note.links[i]);
                userChanged();
            });
            flow->addWidget(link);
        }
        column->addWidget(links);
    }
    for (const QString &source : std::as_const(m_look.extraSources)) {
        auto *line = new StyledLabel(m_detail);
        StyledTextLayout::Options options;
        // Extra-source lines are two points smaller than the body but never below 10, e.g. 13
        // gives 11 and 11 gives 10.
        options.font = CardFont::make(std::max(v.bodySize - 2, 10.0), 400, v.fontDesign);
        options.color = CardInk::withOpacity(primary, v.detailOpacity);
        options.linkColor = tint;
        line->setOptions(options);
        line->setStyledText(MarkdownBlocks::inlineStyled(source));
        line->setLinkHandler(openText);
        column->addWidget(line);
    }
    if (m_look.shareRetry) {
        auto *retry = new LinkButton(*m_look.shareRetry, CardInk::orange(m_dark), false, m_detail);
        // Capped to the card's inner width and never below 40; e.g. width 360 with padding 16
        // gives 328.
        retry->setMaximumWidth(std::max(40, int(std::lround(v.width - 2 * v.padding))));
        connect(retry, &QAbstractButton::clicked, this, [this] {
            m_host->share(m_note);
            userChanged();
        });
        column->addWidget(retry, 0, Qt::AlignLeft);
    }
    // With no body, options, actions, links, sources or retry, the empty detail is hidden, so the
    // layout leaves no gap or spacing for it.
    m_detail->setVisible(column->count() > 0);
    m_column->insertWidget(at, m_detail);
}

QList<CardAction *> CardView::actions() const
{
    return m_detail ? m_detail->findChildren<CardAction *>() : QList<CardAction *>();
}

// Reasons panel

void CardView::buildReasons()
{
    // Built once and hidden; applyReasons decides when it fades in. It holds a chip per Feedback
    // reason, then "Other…" and "Skip", and a line edit shown only while a reason is typed.
    m_reasons = new QWidget(m_content);
    auto *column = new QVBoxLayout(m_reasons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *heading = new StyledLabel(m_reasons);
    StyledTextLayout::Options options;
    options.font = CardFont::make(12.5, 600);
    options.color = CardInk::withOpacity(CardInk::primary(m_dark), 0.85);
    heading->setOptions(options);
    heading->setPlainText(CardPresentation::reasonsHeading);
    heading->setObjectName(QStringLiteral("reasonsHeading"));
    column->addWidget(heading);

    auto *chips = new QWidget(m_reasons);
    auto *flow = new WrapRow(6, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Feedback::Reason &reason : Feedback::reasons()) {
        auto *chip = new ChipButton(reason.label, m_dark, chips);
        // Giving a reason first ends typing, so the panel gives up focus before the refresh.
        connect(chip, &QAbstractButton::clicked, this, [this, value = reason.value] {
            allowTyping(false);
            m_interaction.give(*m_host, m_note, value);
            userChanged();
        });
        m_chips.append(chip);
        flow->addWidget(chip);
    }
    m_other = new ChipButton(CardPresentation::otherChip, m_dark, chips);
    // The order matters. other() switches the interaction to typing, refresh makes the field
    // visible through applyReasons, and only then can allowTyping focus it, since it focuses the
    // field only while it is visible.
    connect(m_other, &QAbstractButton::clicked, this, [this] {
        m_interaction.other();
        refresh();
        allowTyping(true);
    });
    flow->addWidget(m_other);
    m_skip = new ChipButton(CardPresentation::skipText, m_dark, chips);
    connect(m_skip, &QAbstractButton::clicked, this, [this] {
        allowTyping(false);
        // Skip gives an empty reason value.
        m_interaction.give(*m_host, m_note, QString());
        userChanged();
    });
    flow->addWidget(m_skip);
    column->addWidget(chips);

    m_field = new QLineEdit(m_reasons);
    m_field->setPlaceholderText(CardPresentation::whyPlaceholder);
    m_field->setFont(CardFont::make(13));
    m_field->setFixedHeight(26);
    // Each edit is stored in the interaction, so the typed text survives the per-second presents;
    // applyReasons restores the field from it.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_interaction.setWhy(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        m_interaction.setWhy(m_field->text());
        // submit's result decides whether typing ends. When it returns false, the field stays open
        // and focused.
        if (m_interaction.submit(*m_host, m_note)) {
            allowTyping(false);
            userChanged();
        }
    });
    column->addWidget(m_field);
    m_reasons->hide();
    m_column->addWidget(m_reasons);
}

// Returns when the section is already headed to `shown`. During a fade the fadingTo property holds
// the target; at rest, isHidden gives the current state. So a visible section asked to show
// returns at once, and asked to hide starts a fade.
void CardView::fadeSection(QWidget *section, bool shown)
{
    if (section->property("fadingTo").isValid()) {
        if (section->property("fadingTo").toBool() == shown)
            return;
    } else if (section->isHidden() != shown) {
        return;
    }
    // A fade running the other way is deleted, and the new one starts from the effect's current
    // opacity, so reversing midway does not jump.
    if (auto *running = section->findChild<CardMotion *>(QStringLiteral("sectionFade"), Qt::FindDirectChildrenOnly))
        delete running;
    // Without animation, before the card has appeared, or while it is hidden, the section switches
    // at once and any leftover effect and target are cleared.
    if (!m_animated || !m_appeared || !isVisible()) {
        section->setGraphicsEffect(nullptr);
        section->setProperty("fadingTo", QVariant());
        section->setVisible(shown);
        return;
    }
    // Only while it fades: at rest the section is drawn directly.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(section->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(section);
        effect->setOpacity(shown ? 0 : 1);
        section->setGraphicsEffect(effect);
    }
    section->setProperty("fadingTo", shown);
    // Shown even when fading out, so the fade can be seen; the end handler hides it.
    section->show();
    auto *fade = new CardMotion(section);
    fade->setObjectName(QStringLiteral("sectionFade"));
    fade->setStartValue(effect->opacity());
    fade->setEndValue(shown ? 1.0 : 0.0);
    fade->setDuration(askingMs);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    connect(fade, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant &value) { effect->setOpacity(value.toDouble()); });
    // At the end, the target property and the effect are removed and visibility is set to the
    // target. The fade is a child of the section and is deleted later.
    connect(fade, &CardMotion::ended, section, [section, shown, fade] {
        section->setProperty("fadingTo", QVariant());
        section->setGraphicsEffect(nullptr);
        section->setVisible(shown);
        fade->deleteLater();
    });
    fade->run();
}

// On each refresh this fades the panel to match asking(), re-inks the heading and chips for the
// colour scheme, and marks the chip of the note's stored reason. It also marks "Other…" while a
// reason is typed.
void CardView::applyReasons()
{
    fadeSection(m_reasons, m_interaction.asking());
    if (auto *heading = m_reasons->findChild<StyledLabel *>(QStringLiteral("reasonsHeading"))) {
        StyledTextLayout::Options options = heading->options();
        options.color = CardInk::withOpacity(CardInk::primary(m_dark), 0.85);
        heading->setOptions(options);
    }
    for (ChipButton *chip : reasonChipButtons())
        chip->setDark(m_dark);
    // m_chips was filled in Feedback::reasons() order, so index i names the same reason in both
    // lists.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setOn(m_note.reason == Feedback::reasons()[i].value, m_look.tint);
    m_other->setOn(m_interaction.typing(), m_look.tint);
    m_field->setVisible(m_interaction.typing());
    // Focus is released whenever the panel is closing or typing has ended, whichever path ended
    // it.
    if (!m_interaction.asking() || !m_interaction.typing())
        allowTyping(false);
    // Compared first because setText moves the cursor to the end; a refresh while the user types
    // would otherwise jump the cursor.
    if (m_field->text() != m_interaction.why())
        m_field->setText(m_interaction.why());
}

QList<ChipButton *> CardView::reasonChipButtons() const
{
    // Reason chips in Feedback::reasons() order, then "Other…", then "Skip".
    QList<ChipButton *> chips = m_chips;
    chips.append(m_other);
    chips.append(m_skip);
    return chips;
}

QList<QAbstractButton *> CardView::reasonChips() const
{
    QList<QAbstractButton *> chips;
    for (ChipButton *chip : reasonChipButtons())
        chips.append(chip);
    return chips;
}

void CardView::allowTyping(bool allow)
{
    // The card panel never takes focus, except while a reason is typed on one of its cards.
    if (allow == m_holdsFocus)
        return;
    // m_holdsFocus makes the panel hear of a change only once per change.
    m_holdsFocus = allow;
    // When the card sits in any window other than a CardPanel, the cast gives null and only the
    // field's focus changes.
    if (auto *panel = qobject_cast<CardPanel *>(window()))
        panel->allowFocus(allow);
    // The field is focused only after the panel has been allowed to take focus.
    if (allow && m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

// Footer

void CardView::buildFooter()
{
    // Builds one hidden button per control kind, stored in m_controls by kind. applyFooter later
    // shows only the kinds the look lists and sets their symbol, colour and state.
    m_footer = new QWidget(m_content);
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_dismiss = new DismissHint(CardInk::withOpacity(CardInk::primary(m_dark), 0.8),
        CardInk::withOpacity(CardInk::primary(m_dark), 0.6), m_footer);
    m_dismiss->setToolTip(CardPresentation::dismissText);
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_host->close(m_note.id); });
    row->addWidget(m_dismiss);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto *controls = new QHBoxLayout;
    controls->setSpacing(2);
    using K = CardControl::Kind;
    for (const K kind : { K::copy, K::share, K::pin, K::unpin, K::thumbUp, K::thumbDown }) {
        const bool thumb = kind == K::thumbUp || kind == K::thumbDown;
        // Thumb symbols are half a point larger than the other controls.
        auto *button = new SymbolButton({}, thumb ? 13 : 12.5, 500, QSize(28, 26), m_footer);
        connect(button, &QAbstractButton::clicked, this, [this, kind] {
            // One timestamp from the host serves the whole action.
            const double now = m_host->now();
            switch (kind) {
            case K::copy:
                m_interaction.copy(*m_host, m_note, now);
                // The refresh fires 20 ms after the copied feedback's period ends, so the look
                // then computed has left it behind. For example, a copiedFor of 1.5 gives a 1520
                // ms timer.
                QTimer::singleShot(int(CardInteraction::copiedFor * 1000) + 20, this, &CardView::refresh);
                break;
            case K::share:
                m_host->share(m_note);
                break;
            case K::pin:
            case K::unpin:
                m_host->togglePin(m_note.id, now);
                break;
            case K::thumbUp:
            case K::thumbDown:
                m_interaction.thumb(*m_host, m_note, kind == K::thumbUp, now);
                break;
            }
            userChanged();
        });
        button->hide();
        // Keyed by the kind's int value; control() looks buttons up the same way.
        m_controls.insert(int(kind), button);
        controls->addWidget(button);
    }
    row->addLayout(controls);
    m_column->addWidget(m_footer);
}

void CardView::applyFooter()
{
    const CardStyleValues v = values();
    m_dismiss->setVisible(m_look.dismissHint);
    m_dismiss->setColors(CardInk::withOpacity(CardInk::primary(m_dark), v.controlOpacity),
        CardInk::withOpacity(CardInk::primary(m_dark), 0.6));
    QSet<int> shown;
    for (const CardControl &control : std::as_const(m_look.controls)) {
        SymbolButton *button = m_controls.value(int(control.kind));
        shown.insert(int(control.kind));
        button->setSymbol(control.symbol);
        button->setColor(control.color);
        button->setWorking(control.working);
        button->setEnabled(control.enabled);
        button->setToolTip(plainToolTip(control.help));
        button->setAccessibleName(control.accessibleName);
        button->setOpacity(m_look.controlsOpacity);
    }
    // Any kind the look does not list is hidden; a look listing only copy and share leaves the
    // other four hidden.
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        it.value()->setVisible(shown.contains(it.key()));
}

QAbstractButton *CardView::dismissButton() const
{
    return m_dismiss;
}

// Each control handler ends here, so the card shows the click's result at once instead of at the
// next per-second present.
void CardView::userChanged()
{
    // The card may have been closed by the click; the overlay drops it on its next redraw.
    refresh();
}
