#include "notebook/CardsOverlay.h"

#include "core/IsoTime.h"
#include "core/Theme.h"
#include "notebook/CardDeck.h"
#include "notebook/CardGlass.h"
#include "notebook/CardMotion.h"
#include "notebook/CardStyle.h"
#include "notebook/CardSurface.h"
#include "platform/ActiveScreen.h"
#include "platform/AllDesktops.h"
#include "platform/BlurBehind.h"
#include "platform/InputShape.h"
#include "platform/TransparentBackground.h"
#include "platform/WindowGroup.h"

#include <QCursor>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int animationMs = 450;

CardStyle &styleOr(const QPointer<CardStyle> &style)
{
    return style ? *style : CardStyle::shared();
}

} // namespace

// CardRegions

double CardRegions::bottom() const
{
    double bottom = 0;
    for (const QRectF &rect : rects)
        bottom = std::max(bottom, rect.bottom());
    return bottom;
}

std::optional<QString> CardRegions::hit(const QPointF &point) const
{
    for (auto it = rects.constBegin(); it != rects.constEnd(); ++it) {
        if (it.value().contains(point))
            return it.key();
    }
    return std::nullopt;
}

// CardSlot

int CardSlot::cardHeight(int width) const
{
    return hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
}

// PlaceholderCard

PlaceholderCard::PlaceholderCard(QWidget *parent, CardStyle *style)
    : CardSlot(parent)
    , m_style(style ? style : &CardStyle::shared())
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont PlaceholderCard::titleFont() const
{
    const CardStyleValues v = styleOr(m_style).v().sanitized();
    QFont font;
    font.setPixelSize(int(std::lround(v.titleSize)));
    font.setWeight(QFont::Weight(v.weight()));
    return font;
}

void PlaceholderCard::present(const PadNote &note, double, bool)
{
    if (note.title == m_title && note.alert == m_alert)
        return;
    m_title = note.title;
    m_alert = note.alert;
    update();
}

QMargins PlaceholderCard::outset() const
{
    CardGlass glass;
    glass.material = styleOr(m_style).v().material;
    const QMarginsF m = glass.shadowMargins();
    return { int(std::ceil(m.left())), int(std::ceil(m.top())), int(std::ceil(m.right())), int(std::ceil(m.bottom())) };
}

int PlaceholderCard::cardHeight(int width) const
{
    const CardStyleValues v = styleOr(m_style).v().sanitized();
    const int padding = int(std::lround(v.padding));
    const QFontMetrics metrics(titleFont());
    const int textWidth = std::max(1, width - 2 * padding);
    const int text = metrics.boundingRect(QRect(0, 0, textWidth, INT_MAX), Qt::TextWordWrap, m_title).height();
    return text + 2 * padding;
}

void PlaceholderCard::paintEvent(QPaintEvent *)
{
    const CardStyleValues v = styleOr(m_style).v().sanitized();
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(outset()));
    CardGlass glass;
    glass.shape.addRoundedRect(card, v.cornerRadius, v.cornerRadius);
    glass.dim = v.dim;
    glass.tintStrength = v.tintStrength;
    glass.material = v.material;
    glass.overBlur = BlurBehind::offered();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    glass.paintBelow(p);
    const int padding = int(std::lround(v.padding));
    p.setFont(titleFont());
    p.setPen(Theme::text);
    p.drawText(card.toRect().marginsRemoved(QMargins(padding, padding, padding, padding)),
        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_title);
    glass.paintAbove(p);
    if (m_alert) {
        p.setPen(QPen(Qt::red, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(1, 1, -1, -1), v.cornerRadius, v.cornerRadius);
    }
}

// CardsView

// A picture of a card while it slides in or fades out, so the card itself needs no opacity effect. It covers
// only the strip the card passes through and repaints only where the picture was and is: the cards under it
// are drawn again just there.
class CardsView::Ghost : public QWidget
{
public:
    Ghost(QWidget *parent, const QPixmap &picture, const QRect &target, bool arriving)
        : QWidget(parent)
        , m_picture(picture)
        , m_arriving(arriving)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // An arriving card comes in from beyond the trailing edge.
        const QRect area = arriving ? target.adjusted(0, 0, std::max(0, parent->width() - target.right()), 0) : target;
        setGeometry(area & parent->rect());
        m_target = target.translated(-pos());
        m_drawn = box().toAlignedRect();
        show();
        raise();
    }

    void setProgress(double progress)
    {
        m_progress = progress;
        const QRect now = box().toAlignedRect();
        update(m_drawn.united(now).adjusted(-1, -1, 1, 1));
        m_drawn = now;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(m_arriving ? m_progress : 1 - m_progress);
        // In bands of a few dozen rows: Qt's raster engine hands a scaled drawing of more rows to its worker
        // threads, and waking them costs more than drawing a card's picture on this thread.
        const QRectF box = this->box();
        const QRect area = event->rect() & box.toAlignedRect();
        for (int top = area.top(); top <= area.bottom(); top += bandRows) {
            p.setClipRect(QRect(area.left(), top, area.width(), std::min(bandRows, area.bottom() - top + 1)));
            p.drawPixmap(box, m_picture, QRectF(m_picture.rect()));
        }
    }

private:
    static constexpr int bandRows = 48;

    QRectF box() const
    {
        const double t = m_progress;
        const QRectF target = m_target;
        if (m_arriving) {
            // Slides in from the trailing edge, growing from 92 % about its trailing edge.
            const double scale = 0.92 + 0.08 * t;
            const QPointF anchor(target.right(), target.center().y());
            QRectF box(anchor.x() - target.width() * scale, anchor.y() - target.height() * scale / 2,
                target.width() * scale, target.height() * scale);
            return box.translated((1 - t) * target.width(), 0);
        }
        const double scale = 1 - 0.04 * t;
        const QPointF centre = target.center();
        return { centre.x() - target.width() * scale / 2, centre.y() - target.height() * scale / 2,
            target.width() * scale, target.height() * scale };
    }

    QPixmap m_picture;
    QRect m_target;
    QRect m_drawn;
    bool m_arriving;
    double m_progress = 0;
};

CardsView::CardsView(CardDeck *deck, CardRegions *regions, QWidget *parent, CardStyle *style)
    : QWidget(parent)
    , m_deck(deck)
    , m_regions(regions)
    , m_style(style ? style : &CardStyle::shared())
    , m_clock([] { return IsoTime::now(); })
{
    // The panel never becomes active; the cards' controls should still look active.
    QPalette palette = this->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        palette.setBrush(QPalette::Inactive, r, palette.brush(QPalette::Active, r));
    }
    setPalette(palette);

    if (deck)
        connect(deck, &CardDeck::changed, this, &CardsView::refreshSoon);
    connect(m_style, &CardStyle::vChanged, this, &CardsView::refreshSoon);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&CardsView::refresh));
    m_tick.start();
}

CardsView::~CardsView() = default;

const CardStyle &CardsView::style() const
{
    return styleOr(m_style);
}

void CardsView::refreshSoon()
{
    // Several deck properties change in one step; draw once after all of them.
    m_refreshTurn.request();
}

void CardsView::layoutSoon()
{
    m_layoutTurn.request();
}

void CardsView::refresh()
{
    refresh(m_clock());
}

void CardsView::refresh(double now)
{
    const QList<PadNote> notes = m_deck ? m_deck->shown(now) : QList<PadNote>();

    m_key.reset();
    if (!(m_recording && m_recording())) {
        for (const PadNote &note : notes) {
            if (!note.alert && !m_deck->isPinned(note)) {
                m_key = note.id;
                break;
            }
        }
    }

    QStringList ids;
    for (const PadNote &note : notes)
        ids.append(note.id);
    for (const QString &id : std::as_const(m_ids)) {
        if (ids.contains(id))
            continue;
        CardSlot *card = m_cards.take(id);
        if (CardMotion *move = m_moves.take(id))
            move->deleteLater();
        if (m_animated && isVisible())
            animateOut(card);
        // Later, not now: the redraw may run while one of the card's own controls is handling a click.
        card->hide();
        card->deleteLater();
    }

    QList<CardSlot *> fresh;
    for (const PadNote &note : notes) {
        CardSlot *card = m_cards.value(note.id);
        if (!card) {
            card = m_factory ? m_factory(note, this) : nullptr;
            if (!card)
                card = new PlaceholderCard(this, m_style);
            card->setParent(this);
            card->hide();
            m_cards.insert(note.id, card);
            fresh.append(card);
        }
        card->present(note, now, m_key == note.id);
    }
    m_ids = ids;
    layoutCards();
    for (CardSlot *card : std::as_const(fresh)) {
        if (m_animated && isVisible())
            animateIn(card);
        else
            card->show();
    }
}

double CardsView::drawnBottom() const
{
    double bottom = m_regions ? m_regions->bottom() : 0;
    for (const double leaving : m_leaving)
        bottom = std::max(bottom, leaving);
    for (auto it = m_moves.constBegin(); it != m_moves.constEnd(); ++it) {
        const CardSlot *card = m_cards.value(it.key());
        const QMargins outset = card ? card->outset() : QMargins();
        for (const QVariant &end : { it.value()->startValue(), it.value()->endValue() })
            bottom = std::max(bottom, QRectF(end.toRect().marginsRemoved(outset)).bottom());
    }
    return bottom;
}

void CardsView::layoutCards()
{
    const CardStyleValues v = style().v().sanitized();
    const int cardWidth = int(std::lround(v.width));
    const int gap = int(std::lround(v.gap));
    const int left = width() - padSide - cardWidth;
    int y = padTop;
    QHash<QString, QRectF> rects;
    for (const QString &id : std::as_const(m_ids)) {
        CardSlot *card = m_cards.value(id);
        const int height = card->cardHeight(cardWidth);
        const QRect frame(left, y, cardWidth, height);
        rects.insert(id, frame);
        y += height + gap;

        const QRect target = frame.marginsAdded(card->outset());
        CardMotion *running = m_moves.value(id);
        const QRect heading = running ? running->endValue().toRect() : card->geometry();
        if (heading == target)
            continue;
        if (running) {
            m_moves.remove(id);
            running->halt();
            running->deleteLater();
        }
        if (!m_animated || !card->isVisible() || !isVisible()) {
            card->setGeometry(target);
            card->setMoving(false);
            continue;
        }
        auto *move = new CardMotion(this);
        move->setStartValue(card->geometry());
        move->setEndValue(target);
        move->setDuration(animationMs);
        move->setEasingCurve(QEasingCurve::OutCubic);
        QPointer<CardSlot> guard(card);
        connect(move, &QVariantAnimation::valueChanged, this, [guard](const QVariant &value) {
            if (guard)
                guard->setGeometry(value.toRect());
        });
        connect(move, &CardMotion::ended, this, [this, id, move, guard] {
            if (m_moves.value(id) == move) {
                m_moves.remove(id);
                if (guard)
                    guard->setMoving(false);
                emit drawnBottomChanged();
            }
            move->deleteLater();
        });
        m_moves.insert(id, move);
        card->setMoving(true);
        move->run();
    }
    if (m_regions && m_regions->rects != rects) {
        m_regions->rects = rects;
        emit regionsChanged();
    }
}

void CardsView::animateIn(CardSlot *card)
{
    auto *ghost = new Ghost(this, card->grab(), card->geometry(), true);
    auto *fade = new CardMotion(ghost);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(animationMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<CardSlot> guard(card);
    connect(fade, &QVariantAnimation::valueChanged, ghost,
        [ghost](const QVariant &v) { ghost->setProgress(v.toDouble()); });
    connect(fade, &CardMotion::ended, ghost, [ghost, guard] {
        if (guard)
            guard->show();
        ghost->deleteLater();
    });
    fade->run();
}

void CardsView::animateOut(CardSlot *card)
{
    auto *ghost = new Ghost(this, card->grab(), card->geometry(), false);
    m_leaving.insert(ghost, QRectF(card->geometry().marginsRemoved(card->outset())).bottom());
    auto *fade = new CardMotion(ghost);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(animationMs);
    connect(fade, &QVariantAnimation::valueChanged, ghost,
        [ghost](const QVariant &v) { ghost->setProgress(v.toDouble()); });
    connect(fade, &CardMotion::ended, this, [this, ghost] {
        m_leaving.remove(ghost);
        ghost->deleteLater();
        emit drawnBottomChanged();
    });
    fade->run();
}

void CardsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

// CardPanel

CardPanel::CardPanel(QWidget *content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows tool tips only over the active window unless asked: this one is never activated.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_QuitOnClose, false);
    content->setParent(this);
    content->setGeometry(rect());
}

void CardPanel::allowFocus(bool allow)
{
    if (m_focusAllowed == allow)
        return;
    m_focusAllowed = allow;
    // Through the window handle: changing the widget's flags would recreate and hide the window.
    if (QWindow *window = windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, !allow);
    if (allow)
        activateWindow();
}

void CardPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

void CardPanel::showEvent(QShowEvent *event)
{
    // Before the window is mapped, so the window manager puts it on every desktop from the start: a user who
    // changes desktops during a call keeps the cards.
    AllDesktops::keep(windowHandle());
    // Above the user's windows even when another window of the program maps after it.
    WindowGroup::leave(windowHandle());
    // The panel grows as cards come: what it gains shows what is below until the cards are drawn there.
    TransparentBackground::set(windowHandle());
    QWidget::showEvent(event);
}

// CardsOverlay

CardsOverlay::CardsOverlay(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(followIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&CardsOverlay::follow));
}

CardsOverlay::~CardsOverlay() = default;

QRect CardsOverlay::frame(const QRect &visible, double bottom, double cardWidth, int rightInset)
{
    const int width = int(std::ceil(cardWidth)) + 40;
    double height = bottom > 0 ? bottom + 24 : 1;
    height = std::max(1.0, std::min(height, double(visible.height() - 8)));
    return { visible.x() + visible.width() - rightInset - width, visible.y(), width, int(std::ceil(height)) };
}

void CardsOverlay::start(CardDeck *deck, CardStyle *style)
{
    if (m_panel)
        return;
    m_deck = deck;
    m_style = style ? style : &CardStyle::shared();
    auto *view = new CardsView(deck, &m_regions, nullptr, m_style);
    view->setRecording(m_recording);
    view->setCardFactory(m_factory);
    m_view = view;
    m_panel = std::make_unique<CardPanel>(view);
    m_panel->setWindowTitle(QStringLiteral("Mellowin cards"));
    connect(view, &CardsView::drawnBottomChanged, this, &CardsOverlay::position);
    connect(view, &CardsView::regionsChanged, this, [this] {
        ++m_regionsSeen;
        position();
        applyInputShape();
        applyGlass();
        if (!m_regions.rects.isEmpty() && !m_timer.isActive())
            m_timer.start();
    });
    // While the follow timer rests, these keep the panel in place.
    connect(m_style, &CardStyle::vChanged, this, &CardsOverlay::position);
    connect(m_style, &CardStyle::vChanged, this, &CardsOverlay::applyGlass);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &CardsOverlay::position);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &CardsOverlay::position);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
        [this] { QTimer::singleShot(0, this, &CardsOverlay::position); });
    position();
    // The native window exists before it is mapped, so it never catches a click outside the cards.
    m_panel->winId();
    if (InputShape::available())
        m_shape = std::make_unique<InputShapeKeeper>(m_panel->windowHandle());
    m_blur = std::make_unique<BlurBehindKeeper>(m_panel->windowHandle());
    applyInputShape();
    applyGlass();
    view->refresh();
    m_timer.start();
}

void CardsOverlay::setRightInset(Inset inset)
{
    m_rightInset = std::move(inset);
    position();
}

void CardsOverlay::position()
{
    if (!m_panel)
        return;
    QScreen *screen = m_screenSource ? m_screenSource() : ActiveScreen::current();
    if (!screen)
        return;
    if (screen != m_screen) {
        m_screen = screen;
        watchScreen(screen);
    }
    const QRect visible = screen->availableGeometry();
    const double bottom = m_view ? m_view->drawnBottom() : m_regions.bottom();
    const QRect target
        = frame(visible, bottom, styleOr(m_style).v().widthLimit(), m_rightInset ? m_rightInset(visible) : 0);
    if (m_panel->geometry() != target)
        m_panel->setGeometry(target);
    // Mapped only while it draws something: a compositor may show for a frame what a translucent window gains
    // as it grows before the program draws there, so the first card's panel is mapped at its full height
    // instead of growing from an empty strip on screen. It comes back under the dock's panels, which float
    // above the cards.
    const bool shows = bottom > 0;
    if (shows != m_panel->isVisible()) {
        m_panel->setVisible(shows);
        if (shows)
            m_panel->lower();
    }
}

void CardsOverlay::applyInputShape()
{
    if (!m_shape)
        return;
    QList<QRect> rects;
    for (const QRectF &rect : std::as_const(m_regions.rects))
        rects.append(rect.toAlignedRect());
    std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.y() < b.y(); });
    m_shape->set(rects);
}

void CardsOverlay::applyGlass()
{
    if (!m_blur)
        return;
    const double radius = styleOr(m_style).v().sanitized().cornerRadius;
    QPainterPath glass;
    for (const QRectF &rect : std::as_const(m_regions.rects))
        glass.addPath(cardShape(rect, radius));
    m_blur->set(glass);
}

void CardsOverlay::watchScreen(QScreen *screen)
{
    disconnect(m_screenWatch);
    if (screen)
        m_screenWatch = connect(screen, &QScreen::availableGeometryChanged, this, &CardsOverlay::position);
}

void CardsOverlay::follow()
{
    if (!m_panel || !m_deck)
        return;
    const QPoint pointer = QCursor::pos();
    position();
    const auto seen = [&] { return Followed { pointer, m_panel->geometry(), m_regionsSeen, m_deck->hovered() }; };
    if (m_followed && *m_followed == seen())
        return;
    step(pointer, IsoTime::now());
    m_followed = seen();
}

void CardsOverlay::follow(const QPoint &pointer, double now)
{
    if (!m_panel || !m_deck)
        return;
    position();
    step(pointer, now);
}

void CardsOverlay::step(const QPoint &pointer, double now)
{
    const QPointF local = QPointF(pointer) - QPointF(m_panel->geometry().topLeft());
    const std::optional<QString> hit = m_regions.hit(local);
    if (!m_shape) {
        // Without input shapes (no keeper) the whole panel switches between taking clicks and letting them through.
        const bool passThrough = !hit;
        if (passThrough != m_passThrough && m_panel->windowHandle()) {
            m_passThrough = passThrough;
            m_panel->windowHandle()->setFlag(Qt::WindowTransparentForInput, passThrough);
        }
    }
    m_deck->setHovered(hit, now);
    // With no card left this step has let go of the hover and the clicks; until a card comes there is
    // nothing to follow, and waking twenty times a second for it is most of what an idle program costs.
    if (m_regions.rects.isEmpty())
        m_timer.stop();
}
