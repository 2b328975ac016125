/*
 * Draws eight spokes round the centre, each fainter the longer ago it was the newest, and a 90 ms
 * timer moves the newest spoke on by one each tick. The timer starts in showEvent and stops in
 * hideEvent, so a hidden spinner neither ticks nor repaints.
 */
#include "setup/SetupSpinner.h"

#include <QPainter>

namespace {
constexpr int spokes = 8;
}

SetupSpinner::SetupSpinner(Size size, QWidget *parent)
    : QWidget(parent)
{
    // Large is 32 px square and small is 16 px; paintEvent takes its radius from the width, so the
    // spokes scale with the size.
    setFixedSize(size == Size::large ? QSize(32, 32) : QSize(16, 16));
    // A spoke a tick is enough for the eye and keeps the cost low.
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The step wraps within 0 to 7, so after the eighth tick it is back at spoke 0.
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void SetupSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void SetupSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void SetupSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = width() / 2.0;
    p.translate(r, r);
    // The pen is a fifth of the radius but never thinner than 1.5 px: a small spinner (r = 8) gets
    // 1.6 px and a large one (r = 16) gets 3.2 px.
    QPen pen(Qt::white, std::max(1.5, r / 5), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The newest spoke is brightest; the others fade behind it.
        const int age = (m_step - i + spokes) % spokes;
        QColor c = Qt::white;
        c.setAlphaF(float(0.9 - 0.7 * age / (spokes - 1)));
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 * i / spokes);
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.85));
        p.restore();
    }
}
