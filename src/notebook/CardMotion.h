#pragma once

#include <QElapsedTimer>
#include <QVariantAnimation>

// An animation of the cards (a fade, a lift, a slide, a glow), stepped by one clock that every card shares, at
// a modest, even rate instead of Qt's sixty frames a second. The cards' window is translucent and drawn on the
// CPU, so each frame costs a repaint of everything under the moving card: all cards in motion move in the same
// wake-up and the same repaint, half as often. Main thread only.
class CardMotion : public QVariantAnimation
{
    Q_OBJECT

public:
    static constexpr int frameMs = 33;

    using QVariantAnimation::QVariantAnimation;
    ~CardMotion() override;

    // Runs from the start value to the end value over the duration on the shared clock, from this frame on:
    // valueChanged at each frame, `ended` once the end value is reached. Running again starts over.
    void run();
    // Stops where it is; `ended` is not emitted.
    void halt();
    bool isRunning() const { return m_clock.isValid(); }
    // One frame, `ms` after the start: the value there, and the end when the duration has passed.
    void advanceTo(qint64 ms);

    // Moves every running motion to the time elapsed since it started (the shared clock's frame).
    static void stepAll();
    // How many motions are running, and whether the shared clock ticks (both for tests).
    static int runningCount();
    static bool clockActive();

signals:
    void ended();

private:
    QElapsedTimer m_clock;
};
