/*
 * Paints the status dot with a radial halo, its opacity following level() for the current time.
 * While the light pulses, a 50 ms timer repaints it. updateTimer() starts or stops that timer from
 * set(), showEvent() and hideEvent(), so the timer runs just when the light pulses and is visible.
 */
#include "dock/StatusLight.h"

#include "core/IsoTime.h"
#include "notebook/WorkingDots.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

StatusLight::StatusLight(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void StatusLight::set(const QColor &color, bool pulsing, bool dark)
{
    // Unchanged input returns early, so repeated calls cause no repaint and leave the timer alone.
    if (m_color == color && m_pulsing == pulsing && m_dark == dark)
        return;
    m_color = color;
    m_pulsing = pulsing;
    m_dark = dark;
    updateTimer();
    update();
}

double StatusLight::level(double t, bool pulsing, bool dark)
{
    if (pulsing)
        return 0.45 + 0.55 * (0.5 + 0.5 * std::sin(4 * t));
    return dark ? 0.6 : 1.0;
}

double StatusLight::dotSize(bool pulsing, bool dark)
{
    return pulsing || !dark ? 8 : 6;
}

void StatusLight::paintEvent(QPaintEvent *)
{
    const double t = WorkingDots::referenceTime(IsoTime::now());
    const double lvl = level(t, m_pulsing, m_dark);
    const double size = dotSize(m_pulsing, m_dark);
    const QPointF centre = QRectF(rect()).center();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(lvl);
    // The glow: a soft halo in the light's colour around the dot.
    const double glowRadius = m_pulsing ? 4 : 2;
    const double glowOpacity = (m_pulsing ? 0.7 : 0.25) * lvl;
    QRadialGradient glow(centre, size / 2 + glowRadius);
    QColor inner = m_color;
    inner.setAlphaF(float(glowOpacity));
    QColor outer = m_color;
    outer.setAlphaF(0);
    // The halo's full colour reaches out to the dot's edge and fades to clear at the outer radius:
    // the stop is 4 / (4 + 4) = 0.5 while pulsing, and 3 / (3 + 2) = 0.6 at rest in the dark
    // scheme.
    glow.setColorAt(size / 2 / (size / 2 + glowRadius), inner);
    glow.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, size / 2 + glowRadius, size / 2 + glowRadius);
    p.setBrush(m_color);
    p.drawEllipse(centre, size / 2, size / 2);
}

void StatusLight::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void StatusLight::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void StatusLight::updateTimer()
{
    const bool run = m_pulsing && isVisible();
    if (run && !m_timer.isActive())
        m_timer.start();
    else if (!run && m_timer.isActive())
        m_timer.stop();
}
