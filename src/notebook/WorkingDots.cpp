/*
 * Draws three dots in a row whose opacities pulse as a wave while active, each dot trailing the
 * one before it. The 50 ms timer only asks for repaints, and each paint reads the clock afresh, so
 * the phase follows wall time rather than counting ticks. setActive, showEvent and hideEvent all
 * go through updateTimer, which runs the timer only while the widget is both active and visible.
 */
#include "notebook/WorkingDots.h"

#include "core/IsoTime.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

WorkingDots::WorkingDots(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(50);
    // qOverload<> picks QWidget's no-argument update() among its overloads, so each timeout
    // schedules one full repaint.
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void WorkingDots::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    updateTimer();
    update();
}

void WorkingDots::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void WorkingDots::setDotSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    // The size hint depends on the dot size, so the layout is told to ask again.
    updateGeometry();
    update();
}

double WorkingDots::opacity(int index, double t, bool active)
{
    if (!active)
        return 0.3;
    // The sine is clipped at zero, so a dot rests at 0.35 for half of each period of about 1.57 s
    // and peaks at 1.0; the 0.9 offset per index puts dot 1 about 0.225 s behind dot 0 at angular
    // speed 4.
    return 0.35 + 0.65 * std::max(0.0, std::sin(4 * t - 0.9 * index));
}

double WorkingDots::referenceTime(double secondsSince1970)
{
    constexpr double referenceDate = 978307200; // 2001-01-01T00:00:00Z
    return secondsSince1970 - referenceDate;
}

QSize WorkingDots::sizeHint() const
{
    // Dots start at 0, 1.75 and 3.5 sizes across, so the last ends at 4.5 sizes; with the default
    // size 5 the hint is 23 by 5 (22.5 rounded up).
    return { int(std::ceil(m_size * 4.5)), int(std::ceil(m_size)) };
}

void WorkingDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double t = referenceTime(IsoTime::now());
    const double rowWidth = m_size * 4.5;
    // The row is centred, so a widget larger than its hint keeps the dots in the middle.
    const double left = (width() - rowWidth) / 2;
    const double top = (height() - m_size) / 2;
    for (int i = 0; i < 3; ++i) {
        QColor dot = m_color;
        dot.setAlphaF(float(m_color.alphaF() * opacity(i, t, m_active)));
        p.setBrush(dot);
        p.drawEllipse(QRectF(left + i * m_size * 1.75, top, m_size, m_size));
    }
}

void WorkingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void WorkingDots::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void WorkingDots::updateTimer()
{
    // The check runs again on every state or visibility change, so a hidden widget never keeps the
    // timer going.
    const bool run = m_active && isVisible();
    if (run && !m_timer.isActive())
        m_timer.start();
    else if (!run && m_timer.isActive())
        m_timer.stop();
}
