/*
 * Owns the dock's two overlay windows, the strip panel and the side panel, and keeps their frames,
 * input regions and glass outlines in step with the dock. The dock places them through
 * setStripFrame and setSideFrame. The side view reports its size back through Dock::setSideSize,
 * and stripMoved tells the dock the strip window moved other than by its own glide. An
 * application-wide event filter and GlobalClicks together turn presses outside both panels into
 * Dock::clickedAway.
 */
#include "dock/DockPanels.h"

#include "dock/Dock.h"
#include "dock/DockSide.h"
#include "dock/DockStrip.h"
#include "dock/OverlayPanel.h"
#include "platform/DesktopAppearance.h"
#include "platform/GlobalClicks.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QWindow>

DockPanels::DockPanels(Dock &dock, DockHost &host)
    : m_dock(dock)
{
    m_stripView = new DockStrip(dock, host);
    m_strip = new OverlayPanel(m_stripView);
    m_strip->setWindowTitle(QStringLiteral("Mellowin strip"));
    m_sideView = new DockSide(dock, host);
    m_side = new OverlayPanel(m_sideView);
    m_side->setWindowTitle(QStringLiteral("Mellowin drawer"));
    // The side panel starts parked as a 1 x 1 window until the dock gives it a frame.
    m_side->setGeometry(0, 0, 1, 1);
    connect(m_sideView, &DockSide::resized, this, [this](const QSize &size) { m_dock.setSideSize(size); });
    connect(m_sideView, &DockSide::glassChanged, this, &DockPanels::followGlass);

    m_appearance = new DesktopAppearance(this);
    connect(m_appearance, &DesktopAppearance::darkChanged, this, &DockPanels::followAppearance);
    m_clicks = new GlobalClicks(this);
    connect(m_clicks, &GlobalClicks::pressed, this, &DockPanels::pressedSomewhere);
    qApp->installEventFilter(this);
    // Refreshing only after the resized connection exists lets the first size reach the dock.
    m_sideView->refresh();
}

DockPanels::~DockPanels()
{
    // The filter sits on the application object, so it is removed only while that object still
    // exists.
    if (qApp)
        qApp->removeEventFilter(this);
    delete m_strip;
    delete m_side;
}

void DockPanels::show()
{
    m_strip->show();
    m_strip->raise();
    m_side->show();
    m_side->raise();
}

void DockPanels::hide()
{
    m_strip->hide();
    m_side->hide();
}

void DockPanels::followAppearance()
{
    const bool dark = m_appearance->dark();
    m_stripView->setDark(dark);
    m_sideView->setDark(dark);
}

QRect DockPanels::stripFrame() const
{
    return m_strip->geometry();
}

QRect DockPanels::stripPlace() const
{
    // Mid-glide the window is somewhere between frames, so the target stands for where it will
    // stay.
    return gliding() ? m_stripTarget : m_strip->geometry();
}

bool DockPanels::gliding() const
{
    return m_move && m_move->state() == QAbstractAnimation::Running;
}

void DockPanels::setStripFrame(const QRect &frame, bool animate)
{
    m_stripTarget = frame;
    if (m_move)
        m_move->stop();
    // Only a same-size move of a visible strip glides. A resize, a hidden strip or animate false
    // jumps at once. Any running glide was stopped above, so two animations never drive the
    // geometry together.
    if (animate && m_strip->isVisible() && m_strip->size() == frame.size()) {
        auto *move = new QPropertyAnimation(m_strip, "geometry", this);
        move->setDuration(200);
        move->setEasingCurve(QEasingCurve::OutCubic);
        move->setEndValue(frame);
        connect(move, &QPropertyAnimation::finished, move, &QObject::deleteLater);
        // The end of a glide is reported here, because eventFilter holds back stripMoved for the
        // Move events it causes.
        connect(move, &QPropertyAnimation::finished, this, &DockPanels::stripMoved);
        m_move = move;
        move->start();
    } else {
        m_strip->setGeometry(frame);
    }
    // Only the capsule takes input, so clicks on the transparent margins around it fall through to
    // what lies below.
    m_strip->setInputRects({ QRect(QPoint(), frame.size()).marginsRemoved(DockGeometry::panelMargins(m_dock.edge())) });
    m_strip->setGlass(DockStrip::glassShape(frame.size(), m_dock.edge()));
}

void DockPanels::moveStrip(const QPoint &topLeft)
{
    // A drag overrides a glide in flight; otherwise the animation would keep pulling the strip
    // toward its old target.
    if (m_move)
        m_move->stop();
    m_strip->move(topLeft);
}

void DockPanels::setSideFrame(const QRect &frame, bool shown)
{
    if (m_side->geometry() != frame)
        m_side->setGeometry(frame);
    // Opening means going from no input rects to shown. Only then are the windows raised, so later
    // size changes of an open drawer do not restack them.
    const bool opening = shown && m_side->inputRects().isEmpty();
    m_side->setInputRects(shown ? QList<QRect> { QRect(QPoint(), frame.size()) } : QList<QRect> {});
    followGlass();
    // The dock floats above the cards: an opening drawer comes up over any card it covers.
    if (opening) {
        m_side->raise();
        m_strip->raise();
    }
}

void DockPanels::followGlass()
{
    // A drawer that takes no input draws no glass: its outline is an empty path.
    m_side->setGlass(m_side->inputRects().isEmpty() ? QPainterPath() : m_sideView->glassShape());
}

bool DockPanels::holds(const QPoint &global) const
{
    // The strip counts only over its capsule, not its margins; the side panel counts only while it
    // takes input.
    if (m_strip->isVisible() && m_stripView->capsule().translated(m_strip->geometry().topLeft()).contains(global))
        return true;
    return m_side->isVisible() && !m_side->inputRects().isEmpty() && m_side->geometry().contains(global);
}

void DockPanels::pressedSomewhere()
{
    // A press in a menu of the program's own is no click away.
    if (!m_strip->isVisible() || QApplication::activePopupWidget() || holds(QCursor::pos()))
        return;
    m_dock.clickedAway();
}

bool DockPanels::eventFilter(QObject *watched, QEvent *event)
{
    // Move and Resize during a glide are left out; only its finish reports the move.
    if (watched == m_strip && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && !gliding())
        emit stripMoved();
    // A press in another of the program's windows; presses elsewhere come from the global clicks.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *window = widget->window();
        if ((mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) && window != m_strip
            && window != m_side && !qobject_cast<QMenu *>(window) && m_strip->isVisible())
            m_dock.clickedAway();
    }
    // The filter only watches; it never consumes an event.
    return QObject::eventFilter(watched, event);
}
