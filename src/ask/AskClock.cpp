/*
 * The real AskClock: wall-clock time from IsoTime and delays run by Qt single-shot timers.
 */
#include "ask/AskClock.h"

#include "core/IsoTime.h"

#include <QTimer>

#include <cmath>

namespace {
class SystemClock : public AskClock
{
public:
    double now() override { return IsoTime::now(); }
    void after(double seconds, QObject *context, std::function<void()> step) override
    {
        // Seconds round to whole milliseconds, so 0.0015 becomes 2 ms.
        QTimer::singleShot(int(std::lround(seconds * 1000)), context, std::move(step));
    }
};
}

std::unique_ptr<AskClock> AskClock::system()
{
    return std::make_unique<SystemClock>();
}
