#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// Three pulsing dots for work under way; repaints (at most 20 times a second) only while active and visible.
class WorkingDots : public QWidget
{
    Q_OBJECT

public:
    explicit WorkingDots(QWidget *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void setDotSize(double size);

    // Opacity of dot `index` (0..2) at `t` seconds since 1 January 2001 UTC.
    static double opacity(int index, double t, bool active);
    // Seconds since 1 January 2001 UTC for a time in seconds since 1970.
    static double referenceTime(double secondsSince1970);

    bool isAnimating() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    bool m_active = false;
    QColor m_color = Qt::white;
    double m_size = 5;
    QTimer m_timer;
};
