#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The private question's time: the current moment and delayed steps on the main thread. Tests give their own.
class AskClock
{
public:
    virtual ~AskClock() = default;
    // Seconds since 1970.
    virtual double now() = 0;
    // Runs `step` on the main thread after `seconds`, unless `context` is gone by then.
    virtual void after(double seconds, QObject *context, std::function<void()> step) = 0;

    // The wall clock and Qt's timers.
    static std::unique_ptr<AskClock> system();
};
