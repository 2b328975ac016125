/*
 * Runs every CardMotion on one lazily created QTimer that ticks every frameMs and calls stepAll. A
 * motion counts as running while its QElapsedTimer is valid, and that timer also supplies the
 * elapsed time handed to advanceTo. run adds the motion to a static list and starts the clock;
 * halt invalidates the timer, removes the motion, and stops the clock once the list is empty.
 * Everything works through static state, so all calls must come from the main thread.
 */
#include "notebook/CardMotion.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

QList<CardMotion *> &running()
{
    static QList<CardMotion *> motions;
    return motions;
}

QTimer *sharedClock(bool create)
{
    // QPointer clears itself if the timer is destroyed with the application, so a later call
    // creates a new clock instead of returning a dangling pointer.
    static QPointer<QTimer> clock;
    if (!clock && create) {
        clock = new QTimer(QCoreApplication::instance());
        clock->setInterval(CardMotion::frameMs);
        clock->setTimerType(Qt::PreciseTimer);
        QObject::connect(clock, &QTimer::timeout, clock, &CardMotion::stepAll);
    }
    return clock;
}

} // namespace

CardMotion::~CardMotion()
{
    // Leaving the static list here keeps stepAll from reaching a deleted motion.
    halt();
}

void CardMotion::run()
{
    stop(); // never runs on Qt's own timer
    if (!isRunning())
        running().append(this);
    m_clock.start();
    // Starting at time zero emits the start value at once, before the first tick.
    setCurrentTime(0);
    if (QTimer *clock = sharedClock(true); !clock->isActive())
        clock->start();
}

void CardMotion::halt()
{
    if (!isRunning())
        return;
    m_clock.invalidate();
    running().removeOne(this);
    if (running().isEmpty()) {
        if (QTimer *clock = sharedClock(false))
            clock->stop();
    }
}

void CardMotion::advanceTo(qint64 ms)
{
    if (!isRunning())
        return;
    const int total = totalDuration();
    setCurrentTime(int(std::clamp<qint64>(ms, 0, std::max(0, total))));
    // A valueChanged handler may already have halted the motion; it then ends silently. Halting
    // before emitting lets an ended handler call run() to start over.
    if (isRunning() && ms >= total) {
        halt();
        emit ended();
    }
}

void CardMotion::stepAll()
{
    // A step may end, start or delete other motions: step those running now and still running.
    const QList<QPointer<CardMotion>> now(running().cbegin(), running().cend());
    for (const QPointer<CardMotion> &motion : now) {
        if (motion && motion->isRunning())
            motion->advanceTo(motion->m_clock.elapsed());
    }
}

int CardMotion::runningCount()
{
    return int(running().size());
}

bool CardMotion::clockActive()
{
    const QTimer *clock = sharedClock(false);
    return clock && clock->isActive();
}
