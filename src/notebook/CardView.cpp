#include "notebook/CardView.h"
#include "platform/ToolTip.h"

#include "notebook/CardDeck.h"
#include "notebook/CardFont.h"
#include "notebook/CardGlass.h"
#include "notebook/CardParts.h"
#include "notebook/CardStyle.h"
#include "notebook/CardSymbols.h"
#include "notebook/MarkdownBody.h"
#include "notebook/NotebookLog.h"
#include "notebook/WrapRow.h"

#include <QContextMenuEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int frameMs = 16;
// The countdown bar moves a few pixels a second: a coarser step repaints it just as smoothly.
constexpr int countdownMs = 100;

// Room around the card for its shadows; the overlay leaves 16 px beside and 14 px above the cards.
const QMargins shadowRoom { 14, 10, 14, 18 };

QPainterPath cardShape(const QRectF &card, double radius)
{
    const double r = std::clamp(radius, 0.0, std::min(card.width(), card.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(card, r, r);
    return path;
}

} // namespace

// Paints what lies over the content: the surface's edge, the countdown bar, the border and the glow.
class CardView::Layer : public QWidget
{
public:
    explicit Layer(CardView *card)
        : QWidget(card)
        , m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CardStyleValues v = m_card->values();
        const QRectF card = m_card->cardRect();
        const QPainterPath shape = cardShape(card, v.cornerRadius);
        const CardLook &look = m_card->m_look;
        CardGlass glass;
        glass.shape = shape;
        glass.material = v.material;
        glass.dark = m_card->m_dark;
        glass.paintAbove(p);

        if (const std::optional<QRectF> capsule = m_card->countdownRect(m_card->clock())) {
            p.save();
            p.setClipPath(shape);
            QPainterPath path;
            path.addRoundedRect(*capsule, capsule->height() / 2, capsule->height() / 2);
            const CardCountdown &bar = *look.countdown;
            p.fillPath(path, CardInk::withOpacity(bar.color, bar.opacity));
            p.restore();
        }

        auto strokeInside = [&](const QColor &color, double width) {
            if (color.alpha() == 0 || width <= 0)
                return;
            p.setPen(QPen(color, width));
            p.setBrush(Qt::NoBrush);
            const double half = width / 2;
            p.drawPath(cardShape(card.adjusted(half, half, -half, -half), v.cornerRadius - half));
        };
        strokeInside(look.borderColor, look.borderWidth);
        if (m_card->m_glowAt) {
            const double glow = CardPresentation::glowOpacity(m_card->clock() - *m_card->m_glowAt);
            strokeInside(CardInk::withOpacity(look.tint, glow), 1.5);
        }
    }

private:
    CardView *m_card;
};

// The whole card's fade and its hover lift, applied to the card as one picture.
class CardView::Effect : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    void set(double opacity, double scale)
    {
        if (opacity == m_opacity && scale == m_scale)
            return;
        m_opacity = opacity;
        m_scale = scale;
        // A card at rest is drawn directly: crisper text and nothing to composite.
        setEnabled(opacity < 1 || scale != 1);
        updateBoundingRect();
        update();
    }
    double opacity() const { return m_opacity; }

    QRectF boundingRectFor(const QRectF &rect) const override
    {
        const QPointF c = rect.center();
        return QRectF(c.x() - rect.width() * m_scale / 2, c.y() - rect.height() * m_scale / 2, rect.width() * m_scale,
            rect.height() * m_scale);
    }

protected:
    void draw(QPainter *painter) override
    {
        if (m_opacity <= 0)
            return;
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        if (m_scale != 1) {
            const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
            painter->translate(bounds.center());
            painter->scale(m_scale, m_scale);
            painter->translate(-bounds.center());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
        }
        drawSource(painter);
        painter->restore();
    }

private:
    double m_opacity = 1;
    double m_scale = 1;
};

double CardView::Tween::value(double t) const
{
    if (duration <= 0 || t >= start + duration)
        return to;
    if (t <= start)
        return from;
    double k = (t - start) / duration;
    if (easeOut)
        k = 1 - (1 - k) * (1 - k);
    return from + (to - from) * k;
}

CardView::CardView(const PadNote &note, CardHost host, double now, bool isKeyTarget, QWidget *parent, CardStyle *style)
    : CardSlot(parent)
    , m_host(std::move(host))
    , m_style(style)
    , m_note(note)
    , m_now(now)
    , m_key(isKeyTarget)
{
    m_monotonic.start();
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    buildHeader();
    buildReasons();
    buildFooter();
    m_layer = new Layer(this);
    m_layer->raise();
    m_effect = new Effect(this);
    m_effect->setEnabled(false);
    setGraphicsEffect(m_effect);

    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, &CardView::frame);
    connect(&this->style(), &CardStyle::vChanged, this, [this] {
        refresh();
        updateGeometry();
    });
    if (m_host.deck) {
        connect(m_host.deck, &CardDeck::hoveredChanged, this, &CardView::refresh);
        connect(m_host.deck, &CardDeck::liveChanged, this, &CardView::refresh);
    }
    if (m_host.log) {
        // Votes and shares written from this card come back through the notebook: show them at once.
        connect(m_host.log, &NotebookLog::entriesChanged, this, [this] {
            if (!m_host.log)
                return;
            if (const std::optional<PadNote> fresh = m_host.log->note(m_note.id); fresh && *fresh != m_note)
                present(*fresh, m_now, m_key);
        });
    }
    m_revision = CardPresentation::revisionKey(m_note);
    refresh();
    resize(sizeHint());
}

CardView::~CardView()
{
    allowTyping(false);
}

CardFactory CardView::factory(CardHost host, CardStyle *style)
{
    QPointer<CardStyle> guard(style);
    // The overlay presents every new card with the real time and key state right after making it.
    return [host = std::move(host), guard, style](const PadNote &note, QWidget *parent) -> CardSlot * {
        return new CardView(note, host, host.now(), false, parent, style ? guard.data() : nullptr);
    };
}

const CardStyle &CardView::style() const
{
    return m_style ? *m_style : CardStyle::shared();
}

CardStyleValues CardView::values() const
{
    return style().v().sanitized();
}

double CardView::clock() const
{
    return m_monotonic.elapsed() / 1000.0;
}

QMargins CardView::outset() const
{
    return shadowRoom;
}

QRect CardView::cardRect() const
{
    return rect().marginsRemoved(shadowRoom);
}

bool CardView::glowing() const
{
    return m_glowAt && CardPresentation::glowOpacity(clock() - *m_glowAt) > 0;
}

int CardView::cardHeight(int width) const
{
    const int padding = int(std::lround(values().padding));
    const int inner = std::max(1, width - 2 * padding);
    return m_column->totalHeightForWidth(inner) + 2 * padding;
}

int CardView::heightForWidth(int width) const
{
    return cardHeight(width - shadowRoom.left() - shadowRoom.right()) + shadowRoom.top() + shadowRoom.bottom();
}

QSize CardView::sizeHint() const
{
    const int width = int(std::lround(values().width)) + shadowRoom.left() + shadowRoom.right();
    return { width, heightForWidth(width) };
}

void CardView::present(const PadNote &note, double now, bool isKeyTarget)
{
    m_note = note;
    m_now = now;
    m_key = isKeyTarget;
    refresh();
}

void CardView::setPreview(const std::optional<CardPreviewFlags> &preview)
{
    if (preview != m_preview) {
        m_preview = preview;
        refresh();
    }
}

void CardView::setDark(bool dark)
{
    if (dark != m_dark) {
        m_dark = dark;
        m_detailKey.reset();
        refresh();
    }
}

void CardView::setAnimated(bool animated)
{
    m_animated = animated;
    if (!animated) {
        const double t = clock();
        for (Tween *tween : { &m_fade, &m_scale, &m_fraction })
            *tween = Tween { tween->to, tween->to, t, 0, false };
        applyMotion();
    }
}

CardFacts CardView::facts() const
{
    CardFacts facts;
    facts.pinned = m_host.pinned(m_note);
    facts.age = m_host.age ? m_host.age(m_note.id, m_now) : 0;
    facts.hovering = m_preview ? m_preview->hover : (m_host.hovered && m_host.hovered() == m_note.id);
    facts.keyTarget = m_key;
    facts.canShare = m_host.mayShare();
    facts.sharing = m_host.sharing(m_note.id);
    facts.copied = m_interaction.copied(m_host.now());
    facts.dark = m_dark;
    facts.accent = cardAccentColor(style().v().accentColor());
    return facts;
}

void CardView::refresh()
{
    const CardStyleValues v = values();
    const CardFacts f = facts();
    const int heightBefore = cardHeight(int(std::lround(v.width)));
    const CardLook previous = m_look;
    m_look = CardPresentation::look(m_note, f, v);
    // The bar's end moves on its own (frame()); anything else of the look changing means a repaint.
    CardLook still = previous;
    if (still.countdown && m_look.countdown)
        still.countdown->fraction = m_look.countdown->fraction;
    const bool lookChanged = !(still == m_look) || !m_painted || !(v == m_paintedValues);
    m_painted = true;
    m_paintedValues = v;

    // A revision of the note flashes the outline; the first display does not.
    const QString revision = CardPresentation::revisionKey(m_note);
    if (m_revision && *m_revision != revision) {
        m_glowAt = clock();
        m_frame.setInterval(frameMs);
        m_frame.start();
    }
    m_revision = revision;

    applyHeader(v);
    applyDetail(v, f);
    applyReasons();
    applyFooter();
    applyMotion();
    m_column->setSpacing(int(std::lround(v.innerSpacing)));
    placeChildren();
    if (cardHeight(int(std::lround(v.width))) != heightBefore) {
        updateGeometry();
        // The stack places cards by their heights: let it lay them out again once this change is done.
        if (auto *stack = qobject_cast<CardsView *>(parentWidget())) {
            QMetaObject::invokeMethod(
                stack,
                [stack = QPointer<CardsView>(stack)] {
                    if (stack)
                        stack->refresh();
                },
                Qt::QueuedConnection);
        }
    }
    if (lookChanged) {
        update();
        m_layer->update();
    }
}

void CardView::retarget(Tween &tween, double to, double duration, bool easeOut)
{
    if (tween.to == to)
        return;
    const double t = clock();
    if (!m_animated || !m_appeared) {
        tween = Tween { to, to, t, 0, easeOut };
        return;
    }
    tween = Tween { tween.value(t), to, t, duration, easeOut };
    if (&tween != &m_fraction)
        m_frame.setInterval(frameMs);
    m_frame.start();
}

void CardView::applyMotion()
{
    retarget(m_fade, m_look.fade, 0.5, false);
    retarget(m_scale, m_look.scale, 0.15, true);
    retarget(m_fraction, m_look.countdown ? m_look.countdown->fraction : 0, 1.0, false);
    const double t = clock();
    m_effect->set(std::clamp(m_fade.value(t), 0.0, 1.0), m_scale.value(t));
}

std::optional<QRectF> CardView::countdownRect(double t) const
{
    if (!m_look.countdown)
        return std::nullopt;
    const CardCountdown &bar = *m_look.countdown;
    const QRectF card = cardRect();
    const double fraction = std::clamp(m_fraction.value(t), 0.0, 1.0);
    const double available = std::max(0.0, card.width() - 2 * bar.inset);
    const QRectF capsule(
        card.left() + bar.inset, card.bottom() - bar.bottom - bar.height, fraction * available, bar.height);
    if (capsule.width() <= 0)
        return std::nullopt;
    return capsule;
}

void CardView::frame()
{
    const double t = clock();
    m_effect->set(std::clamp(m_fade.value(t), 0.0, 1.0), m_scale.value(t));
    const bool glow = m_glowAt && t - *m_glowAt < 1.4;
    if (!glow)
        m_glowAt.reset();
    const bool moving = glow || m_fade.running(t) || m_scale.running(t);
    if (moving) {
        m_layer->update();
        m_barRight.reset();
    } else if (m_fraction.running(t)) {
        // Only the bar's end moves: repaint the strip it left or reached, when it moved a whole pixel.
        const std::optional<QRectF> bar = countdownRect(t);
        const int right = bar ? int(std::ceil(bar->right())) : 0;
        if (right != m_barRight) {
            const QRectF band = bar ? *bar : QRectF(cardRect().left(), cardRect().bottom() - 8, 0, 8);
            const int from = std::min(right, m_barRight.value_or(int(cardRect().right()))) - 2;
            const int to = std::max(right, m_barRight.value_or(right)) + 2;
            m_layer->update(QRect(from, int(band.top()) - 2, to - from, int(band.height()) + 4));
            m_barRight = right;
        }
    }
    if (!moving && !m_fraction.running(t)) {
        m_frame.stop();
        m_barRight.reset();
        return;
    }
    m_frame.setInterval(moving ? frameMs : countdownMs);
}

void CardView::placeChildren()
{
    const int padding = int(std::lround(values().padding));
    m_content->setGeometry(cardRect().marginsRemoved(QMargins(padding, padding, padding, padding)));
    // A rebuilt detail takes its place now, not at the next pass of the event loop.
    m_column->activate();
    m_layer->setGeometry(rect());
}

void CardView::resizeEvent(QResizeEvent *event)
{
    CardSlot::resizeEvent(event);
    placeChildren();
}

void CardView::showEvent(QShowEvent *event)
{
    CardSlot::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_interaction.appear(m_host, m_note, m_showsReasons);
        refresh();
    }
}

void CardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CardStyleValues v = values();
    const QRectF card = cardRect();
    const QPainterPath shape = cardShape(card, v.cornerRadius);

    // The card's own shadow, kept outside the shape so it never darkens the translucent surface.
    if (m_look.shadowColor.alpha() > 0 && m_look.shadowRadius > 0) {
        p.save();
        QPainterPath outside;
        outside.addRect(rect());
        p.setClipPath(outside.subtracted(shape));
        const int steps = 6;
        for (int i = steps; i >= 1; --i) {
            const double grow = m_look.shadowRadius * i / steps;
            QColor color = m_look.shadowColor;
            color.setAlphaF(float(color.alphaF() / steps * 0.9));
            const QRectF spread = card.adjusted(-grow, -grow, grow, grow).translated(0, m_look.shadowOffsetY);
            p.fillPath(cardShape(spread, v.cornerRadius + grow), color);
        }
        p.restore();
    }

    CardGlass glass;
    glass.shape = shape;
    glass.tint = m_look.surfaceTint;
    glass.dim = v.dim;
    glass.shadeWhite = 0;
    glass.tintStrength = v.tintStrength;
    glass.material = v.material;
    glass.dark = m_dark;
    glass.paintBelow(p);
}

void CardView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    for (const CardMenuEntry &entry : std::as_const(m_look.menu)) {
        QAction *action = menu.addAction(entry.label);
        connect(action, &QAction::triggered, this, [this, kind = entry.kind] {
            if (kind == CardMenuEntry::Kind::Copy) {
                m_interaction.copy(m_host, m_note, m_host.now());
                QTimer::singleShot(int(CardInteraction::copiedFor * 1000) + 20, this, &CardView::refresh);
            } else if (m_host.share) {
                m_host.share(m_note);
            }
            refresh();
        });
    }
    menu.exec(event->globalPos());
}
