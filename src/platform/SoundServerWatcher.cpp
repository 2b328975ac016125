/*
 * Keeps one PulseAudio context open on a threaded main loop and emits inputsChanged() when sources
 * or server defaults may have changed. Loop holds the connection state: connect() makes a fresh
 * context, onState() subscribes once it is ready, and onSubscribed() clears the failure count. Any
 * failure schedules one timer on the loop, with a delay that grows with the failures in a row, and
 * that timer reconnects. The constructor starts the thread and connects under the loop lock. The
 * destructor cancels a pending retry and releases the context under that lock before stopping the
 * thread.
 */
#include "platform/SoundServerWatcher.h"
#include "platform/PulseContext.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcSoundWatch, "app.quarn.mellowin.mic")
}

// Everything here but the constructor and destructor runs on the loop's thread, under its lock.
struct SoundServerWatcher::Loop
{
    SoundServerWatcher *owner = nullptr;
    Backoff backoff;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *retry = nullptr;
    int failures = 0;
    bool lost = false; // logged once per outage

    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(loop); }

    void connect()
    {
        // Any previous context is released first, so at most one context exists at a time.
        forget();
        context = PulseContext::create(api());
        if (!context) {
            failed();
            return;
        }
        pa_context_set_state_callback(context, onState, this);
        pa_context_set_subscribe_callback(context, onEvent, this);
        if (!PulseContext::connect(context))
            failed();
    }

    // The context is let go here rather than in its own callbacks.
    void forget()
    {
        if (!context)
            return;
        PulseContext::release(context);
        context = nullptr;
    }

    void failed()
    {
        // A second failure while a retry is pending, such as FAILED before TERMINATED, neither
        // adds a timer nor raises the count again.
        if (retry)
            return; // already waiting
        ++failures;
        // Example with the defaults: failure 1 waits 3000 ms, 2 waits 6000, 5 waits 48000, and 6
        // or more wait 60000.
        const int delay = retryDelayMs(backoff, failures);
        if (!lost) {
            lost = true;
            qCInfo(lcSoundWatch, "the sound server does not answer; trying again in %d ms, then less often", delay);
        }
        timeval when;
        // The loop's time events take an absolute time, so the delay is added to now.
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(delay) * PA_USEC_PER_MSEC);
        retry = api()->time_new(api(), &when, onRetry, this);
    }

    void followed()
    {
        failures = 0;
        if (lost) {
            lost = false;
            qCInfo(lcSoundWatch, "the sound server answers again");
        }
        // Whatever changed while nobody was listening counts as a change.
        emit owner->inputsChanged();
    }

    static void onState(pa_context *context, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Only source and server events are asked for; the outcome arrives in onSubscribed().
            pa_operation_unref(pa_context_subscribe(context,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), onSubscribed, self));
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The context is not released here but by connect() when the retry fires.
            self->failed();
            break;
        default:
            break;
        }
    }

    static void onSubscribed(pa_context *, int success, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        if (success)
            self->followed();
        else
            self->failed();
    }

    static void onEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data)
    {
        if (concernsInputs(type))
            emit static_cast<Loop *>(data)->owner->inputsChanged();
    }

    static void onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        // The fired event is freed and cleared first, so connect() and any failed() it triggers
        // see no pending retry.
        api->time_free(event);
        self->retry = nullptr;
        self->connect();
    }
};

int SoundServerWatcher::retryDelayMs(const Backoff &backoff, int failures)
{
    // A first delay under 1 ms is raised to 1 so doubling makes progress; qint64 keeps the
    // doubling from overflowing before the cap.
    qint64 delay = std::max(backoff.firstMs, 1);
    for (int i = 1; i < failures && delay < backoff.longestMs; ++i)
        delay *= 2;
    // The cap is the larger of longest and first, so a longest below first never shortens the
    // first delay.
    return int(std::min<qint64>(delay, std::max(backoff.longestMs, backoff.firstMs)));
}

bool SoundServerWatcher::concernsInputs(int eventType)
{
    const int facility = eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = eventType & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A source's own changes (its volume, running or suspended) leave the list of inputs as it was.
    return facility == PA_SUBSCRIPTION_EVENT_SERVER
        || (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
}

SoundServerWatcher::SoundServerWatcher(QObject *parent)
    : SoundServerWatcher(Backoff(), parent)
{ }

SoundServerWatcher::SoundServerWatcher(Backoff backoff, QObject *parent)
    : QObject(parent)
    , m_loop(std::make_unique<Loop>())
{
    m_loop->owner = this;
    m_loop->backoff = backoff;
    m_loop->loop = pa_threaded_mainloop_new();
    // Without a loop the watcher never emits, and the destructor skips all teardown.
    if (!m_loop->loop)
        return;
    pa_threaded_mainloop_set_name(m_loop->loop, "sound-watcher");
    if (pa_threaded_mainloop_start(m_loop->loop) < 0) {
        pa_threaded_mainloop_free(m_loop->loop);
        m_loop->loop = nullptr;
        return;
    }
    // The loop thread already runs, so connecting takes the lock just as the loop's own callbacks
    // hold it.
    pa_threaded_mainloop_lock(m_loop->loop);
    m_loop->connect();
    pa_threaded_mainloop_unlock(m_loop->loop);
}

SoundServerWatcher::~SoundServerWatcher()
{
    if (!m_loop->loop)
        return;
    pa_threaded_mainloop_lock(m_loop->loop);
    // A pending retry is freed so that it cannot fire once the context is gone.
    if (m_loop->retry) {
        m_loop->api()->time_free(m_loop->retry);
        m_loop->retry = nullptr;
    }
    m_loop->forget();
    pa_threaded_mainloop_unlock(m_loop->loop);
    // The lock is let go before stopping, because stopping waits for the loop thread, which needs
    // that lock.
    pa_threaded_mainloop_stop(m_loop->loop);
    pa_threaded_mainloop_free(m_loop->loop);
}
