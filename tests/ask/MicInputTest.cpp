#include "AskFakes.h"

#include "TestTools.h"
#include "ask/MicInput.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {
struct MicFixture : ::testing::Test
{
    std::shared_ptr<FakeInputs> inputs = std::make_shared<FakeInputs>();
    MicInput mic { [inputs = inputs] { return std::make_unique<FakeMicBackend>(inputs); } };

    int opens()
    {
        mic.sync();
        std::lock_guard guard(inputs->lock);
        return inputs->opens;
    }
    bool watching()
    {
        mic.sync();
        std::lock_guard guard(inputs->lock);
        return inputs->watching;
    }
    // The backend says the inputs may have changed, from a thread of its own as the sound server's watcher does.
    void announce()
    {
        QPointer<MicBackend> backend;
        {
            std::lock_guard guard(inputs->lock);
            backend = inputs->backend;
        }
        ASSERT_TRUE(backend);
        std::thread([backend] { emit backend->inputsChanged(); }).join();
    }
    void set(const std::function<void(FakeInputs &)> &change)
    {
        std::lock_guard guard(inputs->lock);
        change(*inputs);
    }

    struct Started
    {
        bool done = false;
        std::optional<QString> error;
        bool onMainThread = false;
        QList<QByteArray> blocks;
    };
    // Starts and waits for the completion.
    std::shared_ptr<Started> start()
    {
        auto started = std::make_shared<Started>();
        mic.start([started](const QByteArray &samples) { started->blocks.append(samples); },
            [started](const std::optional<QString> &error) {
                started->done = true;
                started->error = error;
                started->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
        EXPECT_TRUE(TestTools::waitFor([&] { return started->done; }));
        return started;
    }
};
}

TEST_F(MicFixture, WarmingTwiceOpensOnce)
{
    mic.warm();
    mic.warm();
    EXPECT_EQ(opens(), 1);
    EXPECT_TRUE(mic.isWarm());
    EXPECT_FALSE(mic.isRunning());
}

TEST_F(MicFixture, StartWithoutWarmOpensAndDeliversBlocksOnTheMainThread)
{
    // 2.5 blocks of 1024 frames: two whole blocks come through, the rest waits for more.
    set([](FakeInputs &in) { in.audioAtStart = QByteArray(5120, '\x01'); });
    const auto started = start();
    EXPECT_FALSE(started->error);
    EXPECT_TRUE(started->onMainThread);
    EXPECT_NE(inputs->thread, std::this_thread::get_id());
    ASSERT_TRUE(TestTools::waitFor([&] { return started->blocks.size() == 2; }));
    EXPECT_EQ(started->blocks[0].size(), 2048);
    EXPECT_EQ(opens(), 1);
    EXPECT_TRUE(mic.isRunning());

    // Stopping keeps the input for the next question.
    mic.stop(false);
    EXPECT_TRUE(mic.isWarm());
    EXPECT_FALSE(mic.isRunning());
    start();
    EXPECT_EQ(opens(), 1);
}

TEST_F(MicFixture, NoUsableInputOrAFailedStartDropsTheEngine)
{
    set([](FakeInputs &in) { in.usable = false; });
    EXPECT_EQ(start()->error, MicInput::noInput());
    EXPECT_FALSE(mic.isWarm());
    EXPECT_FALSE(watching());

    set([](FakeInputs &in) {
        in.usable = true;
        in.startError = QStringLiteral("the input could not be opened");
    });
    EXPECT_EQ(start()->error, QStringLiteral("the input could not be opened"));
    EXPECT_FALSE(mic.isWarm());
    EXPECT_EQ(opens(), 2); // nothing retried on its own; each start opened afresh
}

TEST_F(MicFixture, ReleaseWhileRecordingKeepsTheEngineUntilTheStop)
{
    start();
    mic.release();
    EXPECT_TRUE(mic.isWarm());
    EXPECT_TRUE(mic.isRunning());
    mic.stop(true);
    EXPECT_FALSE(mic.isWarm());
    mic.stop(true); // without an engine: nothing
    mic.release();
    EXPECT_FALSE(mic.isWarm());
}

TEST_F(MicFixture, ADeviceChangeReopensOnlyAnIdleEngine)
{
    mic.warm();
    EXPECT_EQ(opens(), 1);
    announce(); // the same inputs: nothing to reopen
    EXPECT_EQ(opens(), 1);
    set([](FakeInputs &in) { in.configuration = QStringLiteral("headset"); });
    announce();
    EXPECT_EQ(opens(), 2);
    EXPECT_TRUE(mic.isWarm());
    EXPECT_TRUE(watching());

    start();
    set([](FakeInputs &in) { in.configuration = QStringLiteral("mic"); });
    announce();
    EXPECT_EQ(opens(), 2);
    EXPECT_TRUE(mic.isRunning());
    // Once the question is over the stale engine is replaced, without waiting for another announcement.
    mic.stop(false);
    EXPECT_EQ(opens(), 3);
    EXPECT_TRUE(mic.isWarm());

    // A server that does not answer in time is no change of inputs, nor is its answer once it does again.
    set([](FakeInputs &in) { in.configuration = QString(); });
    announce();
    EXPECT_EQ(opens(), 3);
    set([](FakeInputs &in) { in.configuration = QStringLiteral("mic"); });
    announce();
    EXPECT_EQ(opens(), 3);
    EXPECT_TRUE(mic.isWarm());
}

TEST_F(MicFixture, TheInputsAreFollowedOnlyWhileAnEngineIsOpen)
{
    EXPECT_FALSE(watching());
    mic.warm();
    EXPECT_TRUE(watching());
    mic.release();
    EXPECT_FALSE(watching());
    set([](FakeInputs &in) { in.configuration = QStringLiteral("headset"); });
    announce(); // late news for a dropped engine opens nothing
    EXPECT_EQ(opens(), 1);
    EXPECT_FALSE(mic.isWarm());

    // A question that ends the call drops its engine, stale or not.
    start();
    EXPECT_TRUE(watching());
    set([](FakeInputs &in) { in.configuration = QStringLiteral("mic"); });
    announce();
    mic.stop(true);
    EXPECT_EQ(opens(), 2);
    EXPECT_FALSE(mic.isWarm());
    EXPECT_FALSE(watching());
}

TEST_F(MicFixture, BlocksOfAnEarlierStartAreDropped)
{
    set([](FakeInputs &in) { in.audioAtStart = QByteArray(2048, '\x02'); });
    auto blocks = std::make_shared<int>(0);
    mic.start([blocks](const QByteArray &) { ++*blocks; }, [](const std::optional<QString> &) {});
    mic.stop(false); // before the main thread saw the block
    mic.sync();
    QCoreApplication::processEvents();
    EXPECT_EQ(*blocks, 0);
}
