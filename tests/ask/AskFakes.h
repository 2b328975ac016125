#pragma once

#include "ask/AskClock.h"
#include "ask/AskEngine.h"
#include "ask/HostMute.h"
#include "ask/MicBackend.h"

#include <QList>
#include <QPointer>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

// A clock the test moves by hand; delayed steps run as their time is reached, in time order.
class FakeClock : public AskClock
{
public:
    explicit FakeClock(double start = 1'000'000)
        : m_now(start)
    { }
    double now() override { return m_now; }
    void after(double seconds, QObject *context, std::function<void()> step) override
    {
        m_steps.emplace(
            std::make_pair(m_now + seconds, m_order++), Step { QPointer<QObject>(context), std::move(step) });
    }
    // Moves to `to`, running every step due by then (also those scheduled on the way).
    void advanceTo(double to)
    {
        while (!m_steps.empty() && m_steps.begin()->first.first <= to) {
            auto first = m_steps.begin();
            m_now = first->first.first;
            Step step = std::move(first->second);
            m_steps.erase(first);
            if (step.context)
                step.step();
        }
        m_now = to;
    }
    void advance(double seconds) { advanceTo(m_now + seconds); }

private:
    struct Step
    {
        QPointer<QObject> context;
        std::function<void()> step;
    };
    double m_now;
    quint64 m_order = 0;
    std::map<std::pair<double, quint64>, Step> m_steps;
};

// The device under the test's control: it records what the question asked of it and reports when told.
class FakeEngine : public AskEngine
{
public:
    RecogniserState state = RecogniserState::ready;
    int starts = 0;
    QList<bool> stops; // the release flag of each stop
    int ends = 0;
    int cancels = 0;
    int warms = 0;
    int releases = 0;
    int alerts = 0;
    std::function<void(const std::optional<QString> &)> pendingStart;

    RecogniserState recogniserState() override { return state; }
    void start(std::function<void(const std::optional<QString> &)> done) override
    {
        ++starts;
        pendingStart = std::move(done);
    }
    void stop(bool release) override { stops.append(release); }
    void endAudio() override { ++ends; }
    void cancelTask() override { ++cancels; }
    void warm() override { ++warms; }
    void release() override { ++releases; }
    void playAlert() override { ++alerts; }

    // The microphone opened (or failed to).
    void opened(const std::optional<QString> &error = std::nullopt)
    {
        auto done = std::exchange(pendingStart, nullptr);
        if (done)
            done(error);
    }
    void hear(const QString &text, bool isFinal = false) { emit recognised(text, isFinal); }
    void breakDown(const QString &why) { emit recognitionFailed(why); }
};

// Inputs that exist only in the test. The shared state is read and written on the microphone's thread and
// looked at by the test after MicInput::sync().
struct FakeInputs
{
    std::mutex lock;
    int opens = 0;
    int starts = 0;
    bool usable = true;
    std::optional<QString> startError;
    QString configuration = QStringLiteral("mic");
    QByteArray audioAtStart; // delivered as one read at start
    std::thread::id thread;
    bool watching = false;
    QPointer<MicBackend> backend;
};

class FakeMicEngine : public MicEngine
{
public:
    explicit FakeMicEngine(std::shared_ptr<FakeInputs> inputs)
        : m_inputs(std::move(inputs))
    { }
    bool usable() const override
    {
        std::lock_guard guard(m_inputs->lock);
        return m_inputs->usable;
    }
    std::optional<QString> start(std::function<void(const QByteArray &)> sink) override
    {
        QByteArray audio;
        {
            std::lock_guard guard(m_inputs->lock);
            ++m_inputs->starts;
            m_inputs->thread = std::this_thread::get_id();
            if (m_inputs->startError)
                return m_inputs->startError;
            audio = m_inputs->audioAtStart;
        }
        m_running = true;
        if (!audio.isEmpty())
            sink(audio);
        return std::nullopt;
    }
    void stop() override { m_running = false; }
    bool running() const override { return m_running; }

private:
    std::shared_ptr<FakeInputs> m_inputs;
    bool m_running = false;
};

class FakeMicBackend : public MicBackend
{
public:
    explicit FakeMicBackend(std::shared_ptr<FakeInputs> inputs)
        : m_inputs(std::move(inputs))
    {
        std::lock_guard guard(m_inputs->lock);
        m_inputs->backend = this;
    }
    std::unique_ptr<MicEngine> open() override
    {
        std::lock_guard guard(m_inputs->lock);
        ++m_inputs->opens;
        return std::make_unique<FakeMicEngine>(m_inputs);
    }
    QString configuration() override
    {
        std::lock_guard guard(m_inputs->lock);
        return m_inputs->configuration;
    }
    void watch(bool on) override
    {
        std::lock_guard guard(m_inputs->lock);
        m_inputs->watching = on;
    }

private:
    std::shared_ptr<FakeInputs> m_inputs;
};

// The host under the test's control: mutes wait for answer(), unmutes answer at once.
class FakeHostMute : public HostMute
{
public:
    QList<std::function<void(const Outcome &)>> mutes;
    QStringList unmutes;
    bool unmuteWorks = true;

    void mute(QObject *, std::function<void(const Outcome &)> done) override { mutes.append(std::move(done)); }
    void unmute(const QString &cli, QObject *, std::function<void(bool)> done) override
    {
        unmutes.append(cli);
        done(unmuteWorks);
    }
    // Answers the oldest mute still out, or the one at `index` among them.
    void answer(const Outcome &outcome, qsizetype index = 0) { mutes.takeAt(index)(outcome); }
};
