// Following the inputs through a private sound server: changes arrive as announcements, with no periodic look.
#include "AskFakes.h"
#include "LogCapture.h"
#include "PrivatePulse.h"
#include "TestTools.h"

#include "ask/MicInput.h"
#include "ask/QtMicBackend.h"
#include "platform/SoundServerWatcher.h"

#include <QDir>
#include <QFile>

#include <pulse/subscribe.h>

#include <gtest/gtest.h>

namespace {
// Test delays: short enough that a retry comes at once, long enough to be seen as a growing back-off.
constexpr SoundServerWatcher::Backoff quick { 20, 80 };

int watcherThreads()
{
    int found = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sound-watcher")
            ++found;
    }
    return found;
}

// The thread takes its name only once it runs, and the kernel may list a joined thread a moment longer.
bool threadsReach(int n)
{
    return TestTools::waitFor([&] { return watcherThreads() == n; });
}

// Counts the announcements on the main thread.
struct Announcements
{
    explicit Announcements(SoundServerWatcher &watcher)
    {
        QObject::connect(&watcher, &SoundServerWatcher::inputsChanged, &context, [this] { ++count; });
    }
    bool reach(int n)
    {
        return TestTools::waitFor([&] { return count >= n; });
    }
    QObject context;
    int count = 0;
};

bool outageLogged(const LogCapture &log)
{
    return TestTools::waitFor([&] { return log.taken().join(u'\n').contains(QLatin1String("does not answer")); });
}

// The real backend's view of the server, with engines that exist only in the test.
class WatchedBackend : public QtMicBackend
{
public:
    WatchedBackend(std::shared_ptr<FakeInputs> inputs, SoundServerWatcher::Backoff backoff)
        : QtMicBackend(backoff)
        , m_inputs(std::move(inputs))
    { }
    std::unique_ptr<MicEngine> open() override
    {
        std::lock_guard guard(m_inputs->lock);
        ++m_inputs->opens;
        return std::make_unique<FakeMicEngine>(m_inputs);
    }

private:
    std::shared_ptr<FakeInputs> m_inputs;
};

struct WatchedMic
{
    explicit WatchedMic(SoundServerWatcher::Backoff backoff = quick)
        : mic([inputs = inputs, backoff] { return std::make_unique<WatchedBackend>(inputs, backoff); })
    { }
    int opens()
    {
        mic.sync();
        std::lock_guard guard(inputs->lock);
        return inputs->opens;
    }
    bool reachOpens(int n)
    {
        return TestTools::waitFor([&] { return opens() >= n; });
    }
    std::shared_ptr<FakeInputs> inputs = std::make_shared<FakeInputs>();
    MicInput mic;
};
}

TEST(SoundServerWatcher, RetriesComeLessOftenUpToTheLongestDelay)
{
    const SoundServerWatcher::Backoff backoff;
    const QList<std::pair<int, int>> cases { { 1, 3000 }, { 2, 6000 }, { 3, 12000 }, { 5, 48000 }, { 6, 60000 },
        { 7, 60000 }, { 1000, 60000 } };
    for (const auto &[failures, delay] : cases)
        EXPECT_EQ(SoundServerWatcher::retryDelayMs(backoff, failures), delay) << failures;
    // A longest delay shorter than the first keeps the first.
    EXPECT_EQ(SoundServerWatcher::retryDelayMs({ 500, 100 }, 3), 500);
}

TEST(SoundServerWatcher, OnlyEventsThatCanChangeTheInputsCount)
{
    const QList<std::pair<int, bool>> cases {
        { PA_SUBSCRIPTION_EVENT_SOURCE | PA_SUBSCRIPTION_EVENT_NEW, true },
        { PA_SUBSCRIPTION_EVENT_SOURCE | PA_SUBSCRIPTION_EVENT_REMOVE, true },
        { PA_SUBSCRIPTION_EVENT_SERVER | PA_SUBSCRIPTION_EVENT_CHANGE, true }, // the default source
        { PA_SUBSCRIPTION_EVENT_SOURCE | PA_SUBSCRIPTION_EVENT_CHANGE, false }, // volume, suspended or running
        { PA_SUBSCRIPTION_EVENT_SINK | PA_SUBSCRIPTION_EVENT_NEW, false },
        { PA_SUBSCRIPTION_EVENT_CLIENT | PA_SUBSCRIPTION_EVENT_REMOVE, false },
    };
    for (const auto &[type, counts] : cases)
        EXPECT_EQ(SoundServerWatcher::concernsInputs(type), counts) << type;
}

TEST(SoundServerWatcher, SourcesAndTheDefaultAreFollowedOverOneConnection)
{
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    SoundServerWatcher watcher;
    Announcements heard(watcher);
    ASSERT_TRUE(heard.reach(1)); // reaching the server counts: nobody listened before

    const std::optional<QByteArray> module = pulse.pactl({ QStringLiteral("load-module"),
        QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headset") }); // its monitor is a new source
    ASSERT_TRUE(module);
    ASSERT_TRUE(heard.reach(2));
    ASSERT_TRUE(pulse.pactl({ QStringLiteral("set-default-source"), QStringLiteral("headset.monitor") }));
    ASSERT_TRUE(heard.reach(3));
    ASSERT_TRUE(pulse.pactl({ QStringLiteral("unload-module"), QString::fromUtf8(*module) }));
    ASSERT_TRUE(heard.reach(4));
}

TEST(SoundServerWatcher, AServerThatComesLaterOrAgainIsFollowed)
{
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    pulse.stop();
    LogCapture log("app.quarn.mellowin.mic");
    SoundServerWatcher watcher(quick);
    Announcements heard(watcher);
    ASSERT_TRUE(outageLogged(log));
    EXPECT_EQ(heard.count, 0); // no server, nothing to say

    ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
    ASSERT_TRUE(heard.reach(1));
    // A restart of the server: what changed meanwhile counts as a change, and the new server is followed.
    pulse.stop();
    ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
    ASSERT_TRUE(heard.reach(2));
    ASSERT_TRUE(pulse.pactl({ QStringLiteral("set-default-source"), QStringLiteral("speakers.monitor") }));
    ASSERT_TRUE(heard.reach(3));
}

TEST(InputWatch, AddedOrRemovedSourcesReopenTheIdleMicrophone)
{
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    const int threadsBefore = watcherThreads();
    {
        WatchedMic watched;
        watched.mic.warm();
        EXPECT_EQ(watched.opens(), 1);
        EXPECT_TRUE(threadsReach(threadsBefore + 1));

        const QString fifo = pulse.fifo() + QStringLiteral(".second");
        const std::optional<QByteArray> module
            = pulse.pactl({ QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                QStringLiteral("source_name=second"), QStringLiteral("file=") + fifo });
        ASSERT_TRUE(module);
        ASSERT_TRUE(watched.reachOpens(2));
        ASSERT_TRUE(pulse.pactl({ QStringLiteral("set-default-source"), QStringLiteral("second") }));
        ASSERT_TRUE(watched.reachOpens(3));
        ASSERT_TRUE(pulse.pactl({ QStringLiteral("unload-module"), QString::fromUtf8(*module) }));
        ASSERT_TRUE(watched.reachOpens(4));
        EXPECT_TRUE(watched.mic.isWarm());

        // Released at the end of the call: the connection goes with the engine.
        watched.mic.release();
        watched.mic.sync();
        EXPECT_TRUE(threadsReach(threadsBefore));
        watched.mic.warm();
        EXPECT_EQ(watched.opens(), 5);
        EXPECT_TRUE(threadsReach(threadsBefore + 1));
    }
    EXPECT_TRUE(threadsReach(threadsBefore));
}

TEST(InputWatch, AMicrophoneWaitingForTheServerEndsAtOnce)
{
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    pulse.stop();
    const int threadsBefore = watcherThreads();
    LogCapture log("app.quarn.mellowin.mic");
    {
        // The next attempt would be a minute away.
        WatchedMic watched({ 60000, 60000 });
        watched.mic.warm();
        ASSERT_TRUE(outageLogged(log));
        EXPECT_EQ(watched.opens(), 1);
        EXPECT_TRUE(threadsReach(threadsBefore + 1));
    }
    EXPECT_TRUE(threadsReach(threadsBefore));
}

TEST(InputWatch, AServerThatComesLaterReopensTheMicrophone)
{
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    pulse.stop();
    LogCapture log("app.quarn.mellowin.mic");
    WatchedMic watched;
    watched.mic.warm();
    ASSERT_TRUE(outageLogged(log));
    EXPECT_EQ(watched.opens(), 1);
    // Opened while nobody answered, so the inputs the server now reports are a change.
    ASSERT_TRUE(pulse.start()) << pulse.error().toStdString();
    ASSERT_TRUE(watched.reachOpens(2));
}
