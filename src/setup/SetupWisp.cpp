#include "setup/SetupWisp.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

SetupWisp::SetupWisp(QWidget *parent)
    : QWidget(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    setFixedSize(130, 76);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (frameDue())
            update();
        // A window minimized since the last frame stops the animation here.
        updateTimer();
    });
}

WispLook SetupWisp::look()
{
    WispLook look;
    look.mode = OrbMode::listening;
    look.scale = 0.9;
    return look;
}

void SetupWisp::setClock(std::function<double()> clock)
{
    m_clock = std::move(clock);
    update();
}

void SetupWisp::setBackground(const QColor &color)
{
    m_background = color;
    m_cache = {};
    m_cache.background = color;
    setAttribute(Qt::WA_TranslucentBackground, !color.isValid());
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid());
    update();
}

bool SetupWisp::frameDue() const
{
    return look().placement(size(), m_clock(), devicePixelRatioF()) != m_painted;
}

void SetupWisp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double now = m_clock();
    m_painted = look().placement(size(), now, painter.device()->devicePixelRatioF());
    look().draw(painter, size(), now, &m_cache);
}

void SetupWisp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void SetupWisp::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void SetupWisp::updateTimer()
{
    const QWidget *top = window();
    if (!isVisible() || top->isMinimized()) {
        m_timer.stop();
        return;
    }
    if (!m_timer.isActive())
        scheduleFrame();
}

void SetupWisp::scheduleFrame()
{
    const QScreen *screen = window()->screen();
    const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
    // The mark drifts by a quarter pixel every few frames, slowest at the ends of its float: sleeping through
    // the frames that would look the same saves most of the wake-ups, which are what an idle window costs.
    const int frames = look().framesUntilMoved(size(), m_clock(), devicePixelRatioF(), 1 / rate, int(rate / 2));
    m_timer.start(std::max(1, int(std::lround(frames * 1000 / rate))));
}
