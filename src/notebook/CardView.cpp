#include "notebook/CardView.h"
#include "platform/ToolTip.h"

#include "notebook/CardDeck.h"
#include "notebook/CardFont.h"
#include "notebook/CardGlass.h"
#include "notebook/CardMotion.h"
#include "notebook/CardParts.h"
#include "notebook/CardStyle.h"
#include "notebook/CardSymbols.h"
#include "notebook/MarkdownBody.h"
#include "notebook/NotebookLog.h"
#include "notebook/WrapRow.h"
#include "platform/BlurBehind.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// The countdown bar moves a few pixels a second: ten steps a second draw it just as smoothly.
constexpr int countdownMs = 100;
// The bar runs linearly from where it is to where the per-second refresh puts it, over that second.
constexpr int barMs = 1000;
constexpr int fadeMs = 500;
constexpr int liftMs = 150;
constexpr int glowMs = 1400;

// Room around the card for its shadows; the overlay leaves 16 px beside and 14 px above the cards.
const QMargins shadowRoom { 14, 10, 14, 18 };

} // namespace

CardView::CardView(const PadNote &note, CardHost &host, double now, bool isKeyTarget, QWidget *parent, CardStyle *style)
    : CardSlot(parent)
    , m_host(&host)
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
    auto motion = [this](int ms, QEasingCurve::Type curve) {
        auto *animation = new CardMotion(this);
        animation->setDuration(ms);
        animation->setEasingCurve(curve);
        animation->setStartValue(1.0);
        animation->setEndValue(1.0);
        connect(animation, &QVariantAnimation::valueChanged, this, &CardView::motionChanged);
        return animation;
    };
    m_fade = motion(fadeMs, QEasingCurve::Linear);
    m_scale = motion(liftMs, QEasingCurve::OutQuad);
    m_glow = new CardMotion(this);
    m_glow->setDuration(glowMs);
    m_glow->setStartValue(0.0);
    m_glow->setEndValue(glowMs / 1000.0);
    connect(m_glow, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_glow, &CardMotion::ended, this, [this] {
        m_glowAt.reset();
        update();
    });

    connect(&this->style(), &CardStyle::vChanged, this, [this] {
        refresh();
        updateGeometry();
    });
    if (CardDeck *deck = m_host->deck()) {
        connect(deck, &CardDeck::hoveredChanged, this, &CardView::refresh);
        connect(deck, &CardDeck::liveChanged, this, &CardView::refresh);
    }
    if (NotebookLog *log = m_host->log()) {
        // Votes and shares written from this card come back through the notebook: show them at once.
        connect(log, &NotebookLog::entriesChanged, this, [this, log] {
            if (const std::optional<PadNote> fresh = log->note(m_note.id); fresh && *fresh != m_note)
                present(*fresh, m_now, m_key);
        });
    }
    m_revision = CardPresentation::revisionKey(m_note);
    refresh();
    resize(sizeHint());
}

CardView::~CardView()
{
    runBar(false);
    allowTyping(false);
}

CardFactory CardView::factory(CardHost &host, CardStyle *style)
{
    QPointer<CardStyle> guard(style);
    // The overlay presents every new card with the real time and key state right after making it.
    return [host = &host, guard, style](const PadNote &note, QWidget *parent) -> CardSlot * {
        return new CardView(note, *host, host->now(), false, parent, style ? guard.data() : nullptr);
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

bool CardView::drawnAsPicture() const
{
    return m_asPicture;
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
        for (CardMotion *motion : { m_fade, m_scale }) {
            motion->halt();
            motion->setStartValue(motion->endValue());
            motion->setCurrentTime(0);
        }
        m_barFrom = m_barTo;
        runBar(false);
        applyMotion();
    }
}

CardFacts CardView::facts() const
{
    CardFacts facts;
    facts.pinned = m_host->isPinned(m_note);
    facts.age = m_host->age(m_note.id, m_now);
    facts.hovering = m_preview ? m_preview->hover : m_host->hovered() == m_note.id;
    facts.keyTarget = m_key;
    facts.canShare = m_host->canShare();
    facts.sharing = m_host->isSharing(m_note.id);
    facts.copied = m_interaction.copied(m_host->now());
    facts.dark = m_dark;
    facts.accent = cardAccentColor(style().v().accentColor());
    return facts;
}

void CardView::refresh()
{
    m_surfaceChecked = false;
    const CardStyleValues v = values();
    const CardFacts f = facts();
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
        m_glow->run();
    }
    m_revision = revision;

    // The fade, the lift and the bar are drawn over the controls; anything else changing sets the controls anew.
    CardLook shown = m_look;
    shown.fade = 1;
    shown.scale = 1;
    shown.countdown.reset();
    ContentKey content { shown, v, m_note, m_key, m_dark, f.sharing, m_interaction.asking(), m_interaction.typing(),
        m_interaction.why() };
    if (m_contentKey != content) {
        m_contentKey = std::move(content);
        const int heightBefore = cardHeight(int(std::lround(v.width)));
        applyHeader(v);
        applyDetail(v, f);
        applyReasons();
        applyFooter();
        m_column->setSpacing(int(std::lround(v.innerSpacing)));
        // A section whose controls were just shown or hidden is measured from its old layout until Qt's posted
        // layout request reaches it: the stack would place the card at a stale height, take its arrival picture
        // at that height and move it (the whole panel resized and redrawn, twice) when the request comes.
        for (QWidget *section : { m_header, m_detail, m_reasons, m_footer }) {
            if (section && section->layout())
                section->layout()->activate();
        }
        placeChildren();
        if (cardHeight(int(std::lround(v.width))) != heightBefore) {
            updateGeometry();
            // The stack places cards by their heights: let it lay them out again once this change is done.
            if (auto *stack = qobject_cast<CardsView *>(parentWidget()))
                stack->layoutSoon();
        }
        // Whatever the refresh changed among the controls shows in the card's picture too.
        m_pictureStale = true;
    }
    applyMotion();
    if (lookChanged)
        update();
    updatePicture();
}

void CardView::retarget(CardMotion *motion, double to)
{
    if (motion->endValue().toDouble() == to)
        return;
    const double from = motion->currentValue().toDouble();
    motion->halt();
    motion->setStartValue(m_animated && m_appeared ? from : to);
    motion->setEndValue(to);
    if (m_animated && m_appeared && from != to) {
        motion->run();
    } else {
        motion->setCurrentTime(0);
        motionChanged();
    }
}

void CardView::retargetBar(double to)
{
    if (m_barTo == to)
        return;
    const double from = barFraction();
    const bool moves = m_animated && m_appeared && from != to;
    m_barFrom = moves ? from : to;
    m_barTo = to;
    m_fractionClock.start();
    if (moves)
        runBar(true);
}

double CardView::barFraction() const
{
    const double t = m_fractionClock.isValid() ? std::min<qint64>(m_fractionClock.elapsed(), barMs) / double(barMs) : 1;
    return std::clamp(m_barFrom + (m_barTo - m_barFrom) * t, 0.0, 1.0);
}

void CardView::applyMotion()
{
    retarget(m_fade, std::clamp(m_look.fade, 0.0, 1.0));
    retarget(m_scale, m_look.scale);
    retargetBar(m_look.countdown ? m_look.countdown->fraction : 0);
}

std::optional<QRectF> CardView::countdownRect(double) const
{
    if (!m_look.countdown)
        return std::nullopt;
    const CardCountdown &bar = *m_look.countdown;
    const QRectF card = cardRect();
    const double available = std::max(0.0, card.width() - 2 * bar.inset);
    const QRectF capsule(
        card.left() + bar.inset, card.bottom() - bar.bottom - bar.height, barFraction() * available, bar.height);
    if (capsule.width() <= 0)
        return std::nullopt;
    return capsule;
}

namespace {

// One clock for every card's bar, so that the bars of all cards move in the same repaint.
QTimer &barClock()
{
    static QPointer<QTimer> clock;
    if (!clock) {
        clock = new QTimer(QCoreApplication::instance());
        clock->setInterval(countdownMs);
    }
    return *clock;
}

int barClockUsers = 0;

} // namespace

void CardView::runBar(bool run)
{
    if (run == bool(m_barTick))
        return;
    QTimer &clock = barClock();
    if (run) {
        m_barTick = connect(&clock, &QTimer::timeout, this, &CardView::barTick);
        if (barClockUsers++ == 0)
            clock.start();
    } else {
        disconnect(m_barTick);
        m_barTick = {};
        if (--barClockUsers == 0)
            clock.stop();
    }
}

void CardView::barTick()
{
    const bool done = m_fractionClock.elapsed() >= barMs;
    if (done)
        runBar(false);
    // Only the bar's end moves: repaint the strip it left or reached, when it moved a whole pixel.
    const std::optional<QRectF> bar = countdownRect(0);
    const int right = bar ? int(std::ceil(bar->right())) : 0;
    if (right == m_barRight)
        return;
    if (m_asPicture || m_scale->currentValue().toDouble() != 1) {
        update();
    } else {
        const QRectF band = bar ? *bar : QRectF(cardRect().left(), cardRect().bottom() - 8, 0, 8);
        const int from = std::min(right, m_barRight.value_or(int(cardRect().right()))) - 2;
        const int to = std::max(right, m_barRight.value_or(right)) + 2;
        update(QRect(from, int(band.top()) - 2, to - from, int(band.height()) + 4));
    }
    m_barRight = done ? std::nullopt : std::optional<int>(right);
}

void CardView::motionChanged()
{
    updatePicture();
    update();
}

void CardView::setMoving(bool moving)
{
    if (moving == m_moving)
        return;
    m_moving = moving;
    updatePicture();
}

bool CardView::wantsPicture() const
{
    if (m_fade->currentValue().toDouble() >= 1 && m_scale->currentValue().toDouble() == 1 && !m_moving)
        return false;
    // A card somebody is using keeps its live controls.
    const bool hovered = m_preview ? m_preview->hover : m_host->hovered() == m_note.id;
    return !hovered && !m_holdsFocus && !m_interaction.asking();
}

void CardView::updatePicture()
{
    const bool wants = wantsPicture() && isVisible() && width() > 0 && height() > 0;
    if (!wants) {
        if (m_asPicture) {
            m_asPicture = false;
            m_composite = {};
            m_content->show();
            update();
        }
        return;
    }
    // Kept between one motion and the next: a card slides, fades and leaves showing the same controls.
    if (m_pictureStale || m_picture.isNull()) {
        // The controls as they look at rest; rendering works on the hidden content as well.
        const qreal ratio = devicePixelRatioF();
        QImage picture((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        m_content->render(&p, m_content->pos(), QRegion(), QWidget::DrawChildren);
        p.end();
        m_picture = picture;
        m_composite = {};
        m_pictureStale = false;
    }
    if (!m_asPicture) {
        m_asPicture = true;
        m_content->hide();
    }
}

void CardView::placeChildren()
{
    const int padding = int(std::lround(values().padding));
    m_content->setGeometry(cardRect().marginsRemoved(QMargins(padding, padding, padding, padding)));
    // A rebuilt detail takes its place now, not at the next pass of the event loop.
    m_column->activate();
}

bool CardView::event(QEvent *event)
{
    if (event->type() == QEvent::ScreenChangeInternal)
        m_surfaceChecked = false;
    return CardSlot::event(event);
}

void CardView::resizeEvent(QResizeEvent *event)
{
    CardSlot::resizeEvent(event);
    m_surfaceChecked = false;
    placeChildren();
    m_pictureStale = true;
    if (m_asPicture)
        updatePicture();
}

void CardView::showEvent(QShowEvent *event)
{
    CardSlot::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_interaction.appear(*m_host, m_note, m_showsReasons);
        refresh();
    }
    updatePicture();
}

const QImage &CardView::surface()
{
    // Only a refresh, a resize or a change of screen changes what the surface is made from; the bar's steps in
    // between skip comparing it all again.
    if (m_surfaceChecked)
        return m_surface;
    m_surfaceChecked = true;
    const CardStyleValues v = values();
    const qreal ratio = devicePixelRatioF();
    const CardSurface key { size(), cardRect(), ratio, v, m_dark, m_look.surfaceTint, m_look.borderColor,
        m_look.borderWidth, m_look.shadowColor, m_look.shadowRadius, m_look.shadowOffsetY, BlurBehind::offered() };
    if (m_surfaceKey == key)
        return m_surface;
    m_surfaceKey = key;
    m_pictureStale = true;
    m_composite = {};
    m_shape = cardShape(cardRect(), v.cornerRadius);
    m_surface = key.make();
    return m_surface;
}

void CardView::paintBar(QPainter &p, const QRectF &capsule)
{
    const CardCountdown &bar = *m_look.countdown;
    const QColor color = CardInk::withOpacity(bar.color, bar.opacity);
    // The bar is drawn at every frame of a card in motion and ten times a second: from an image of the whole
    // capsule, its body cut to the current length and its round end from the image's end, instead of filling
    // a path each time. The edge style (clipped to the card's corners), a screen with scaled pixels and a bar
    // shorter than its two ends are filled as a path.
    const QRectF card = cardRect();
    const double full = std::max(0.0, card.width() - 2 * bar.inset);
    const QPoint origin(int(std::floor(capsule.left())), int(std::floor(capsule.top())));
    const int end = int(std::ceil(capsule.height())) + 1;
    const int length = int(std::lround(capsule.right())) - origin.x();
    if (bar.inset <= 0 || m_surface.devicePixelRatio() != 1 || length <= 2 * end) {
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p.save();
        // The edge style runs into the rounded corners: keep it inside the card.
        if (bar.inset <= 0)
            p.setClipPath(m_shape, Qt::IntersectClip);
        p.fillPath(path, color);
        p.restore();
        return;
    }
    const QRectF whole(capsule.left() - origin.x(), capsule.top() - origin.y(), full, capsule.height());
    const BarKey key { color, whole };
    if (m_barKey != key || m_bar.isNull()) {
        m_barKey = key;
        m_bar = QImage(
            int(std::ceil(whole.right())) + 1, int(std::ceil(whole.bottom())) + 1, QImage::Format_ARGB32_Premultiplied);
        m_bar.fill(Qt::transparent);
        QPainter image(&m_bar);
        image.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(whole, whole.height() / 2, whole.height() / 2);
        image.fillPath(path, color);
    }
    const int wholeLength = int(std::lround(whole.right()));
    const int height = m_bar.height();
    const int body = length - end;
    p.drawImage(QRect(origin, QSize(body, height)), m_bar, QRect(0, 0, body, height));
    p.drawImage(QRect(origin + QPoint(body, 0), QSize(end, height)), m_bar, QRect(wholeLength - end, 0, end, height));
}

void CardView::paintMotion(QPainter &p)
{
    if (const std::optional<QRectF> capsule = countdownRect(0))
        paintBar(p, *capsule);
    if (m_glowAt) {
        const double glow = CardPresentation::glowOpacity(clock() - *m_glowAt);
        if (glow > 0) {
            const double half = 0.75;
            p.setPen(QPen(CardInk::withOpacity(m_look.tint, glow), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(cardShape(cardRect().adjusted(half, half, -half, -half), values().cornerRadius - half));
        }
    }
}

void CardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QImage &base = surface();
    const double opacity = std::clamp(m_fade->currentValue().toDouble(), 0.0, 1.0);
    const double scale = m_scale->currentValue().toDouble();
    if (opacity <= 0)
        return;
    p.setOpacity(opacity);
    if (scale != 1) {
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    if (m_asPicture && opacity >= 1) {
        // A card sliding to its place is drawn at every frame: its surface and controls as one image.
        if (m_composite.isNull()) {
            m_composite = base;
            QPainter composite(&m_composite);
            composite.drawImage(QPointF(0, 0), m_picture);
        }
        p.drawImage(QPointF(0, 0), m_composite);
    } else {
        p.drawImage(QPointF(0, 0), base);
        if (m_asPicture)
            p.drawImage(QPointF(0, 0), m_picture);
    }
    paintMotion(p);
}

void CardView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    for (const CardMenuEntry &entry : std::as_const(m_look.menu)) {
        QAction *action = menu.addAction(entry.label);
        connect(action, &QAction::triggered, this, [this, kind = entry.kind] {
            if (kind == CardMenuEntry::Kind::copy) {
                m_interaction.copy(*m_host, m_note, m_host->now());
                QTimer::singleShot(int(CardInteraction::copiedFor * 1000) + 20, this, &CardView::refresh);
            } else {
                m_host->share(m_note);
            }
            refresh();
        });
    }
    menu.exec(event->globalPos());
}
