#pragma once
// A serial queue on a thread of its own: the recorder's sample handling runs
// here, and only here are its per-sample fields read and written.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SampleQueue {
public:
    SampleQueue();
    ~SampleQueue();

    // Runs fn later on the queue, after everything posted before.
    void post(std::function<void()> fn);
    // Runs fn on the queue and waits for it (inline when called on the queue).
    void sync(const std::function<void()>& fn);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};
