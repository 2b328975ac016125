#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The strip's light: a dot in the state's colour that pulses while there is work. Its timer (at most 20
// frames a second) runs only while it pulses and is shown.
class StatusLight : public QWidget
{
    Q_OBJECT

public:
    explicit StatusLight(QWidget *parent = nullptr);

    void set(const QColor &color, bool pulsing, bool dark);
    QColor color() const { return m_color; }
    bool pulsing() const { return m_pulsing; }
    bool isAnimating() const { return m_timer.isActive(); }

    // Brightness at `t` seconds since 1 January 2001: 0.45 to 1 while pulsing; else 1 (light) or 0.6 (dark).
    static double level(double t, bool pulsing, bool dark);
    // The dot's side: 8, or 6 at rest in the dark scheme.
    static double dotSize(bool pulsing, bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    QColor m_color = Qt::green;
    bool m_pulsing = false;
    bool m_dark = true;
    QTimer m_timer;
};
