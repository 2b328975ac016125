#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// One worker thread running tasks in the order they were queued.
// Delayed tasks join the queue when their time comes.
class SerialQueue
{
public:
    using Task = std::function<void()>;

    explicit SerialQueue(QString label);
    ~SerialQueue(); // runs what is already queued, drops delayed tasks not yet due, joins

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }

    void async(Task task);
    // Runs the task after `delayMs` milliseconds of real time.
    void asyncAfter(int delayMs, Task task);
    // Runs the task on the queue and waits for it; on the queue's own thread it runs in place.
    void sync(const Task &task);

    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();
    bool enqueue(Task task);

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    std::multimap<std::chrono::steady_clock::time_point, Task> m_delayed;
    bool m_stopping = false;
    std::thread m_thread;
};
