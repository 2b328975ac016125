/*
 * Runs tasks one at a time, in queue order, on a single dedicated thread. async() and sync() push
 * onto m_tasks, while asyncAfter() keeps deadline-keyed m_delayed entries that run() moves over
 * once they are due. All of them share m_mutex and wake the thread through m_wake. Once
 * destruction starts, no new task is accepted, but tasks already in m_tasks still run.
 */
#include "core/SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
    // Linux limits thread names to 15 characters; keep the distinctive tail.
    const QByteArray name = m_label.right(15).toUtf8();
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        // Joining from one of the queue's own tasks would wait on itself forever, so the thread is
        // detached instead.
        if (isCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool SerialQueue::enqueue(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void SerialQueue::async(Task task)
{
    enqueue(std::move(task));
}

void SerialQueue::asyncAfter(int delayMs, Task task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_delayed.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const Task &task)
{
    // On the queue's own thread the task runs inline, because queueing it and waiting would never
    // finish.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    const bool queued = enqueue([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_one();
    });
    if (!queued) {
        // A queue being torn down still owes the caller the work.
        task();
        return;
    }
    // The predicate covers a task that finished before the wait began; the locals it captured live
    // until this returns.
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

void SerialQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Due delayed tasks join the back of m_tasks, so they run after work that is already
        // queued.
        while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
            m_tasks.push_back(std::move(m_delayed.begin()->second));
            m_delayed.erase(m_delayed.begin());
        }
        if (!m_tasks.empty()) {
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // The lock is released while a task runs, so tasks can enqueue more work without
            // deadlocking.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // Stopping is checked only once m_tasks is empty, so queued work drains first; delayed
        // tasks not yet due are left unrun.
        if (m_stopping)
            return;
        if (m_delayed.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, m_delayed.begin()->first);
    }
}
