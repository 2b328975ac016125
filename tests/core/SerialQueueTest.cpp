/*
 * Tests SerialQueue. Tasks from async run one at a time, in the order given, on a single thread
 * other than the caller's. sync calls from many threads never overlap. A sync made on the queue's
 * own thread runs at once instead of waiting on itself. Tasks from asyncAfter run after earlier
 * work, ordered by their delay.
 */
#include "core/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SerialQueue, RunsTasksInOrderOnOneThread)
{
    std::vector<int> order;
    std::thread::id worker;
    bool oneThread = true;
    {
        SerialQueue queue(QStringLiteral("test.order"));
        for (int i = 0; i < 500; ++i)
            queue.async([&, i] {
                if (worker == std::thread::id())
                    worker = std::this_thread::get_id();
                oneThread = oneThread && worker == std::this_thread::get_id();
                order.push_back(i);
            });
        // The empty sync task is queued behind all 500, so once it returns every earlier task has
        // run and the checks below can read order safely.
        queue.sync([] {});
    }
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_TRUE(oneThread);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, SyncFromManyThreadsIsSerialised)
{
    SerialQueue queue(QStringLiteral("test.sync"));
    int counter = 0; // unguarded on purpose: only the queue touches it
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                queue.sync([&] {
                    // A nonzero value on entry means another task is still inside, so two tasks
                    // would be overlapping.
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    ++counter;
                    inside.fetch_sub(1);
                });
        });
    for (auto &thread : threads)
        thread.join();
    // 8 threads times 200 tasks gives 1600; a lost increment would show as a lower count.
    EXPECT_EQ(counter, 1600);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, SyncOnItsOwnThreadRunsInPlace)
{
    SerialQueue queue(QStringLiteral("test.nested"));
    bool inner = false;
    // If the inner sync were queued behind the outer task, it would wait forever; isCurrent being
    // true shows it ran on the queue's own thread.
    queue.sync([&] { queue.sync([&] { inner = queue.isCurrent(); }); });
    EXPECT_TRUE(inner);
}

TEST(SerialQueue, DelayedTasksKeepTheirOrderAfterEarlierWork)
{
    SerialQueue queue(QStringLiteral("test.delay"));
    std::vector<int> order;
    std::mutex m;
    std::condition_variable cv;
    // Queued as delay 20, delay 5, then no delay, yet expected as 0, 1, 2. Only the last task to
    // run notifies, and the wait also checks for three entries.
    queue.asyncAfter(20, [&] {
        std::lock_guard l(m);
        order.push_back(2);
        cv.notify_one();
    });
    queue.asyncAfter(5, [&] {
        std::lock_guard l(m);
        order.push_back(1);
    });
    queue.async([&] {
        std::lock_guard l(m);
        order.push_back(0);
    });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
}
