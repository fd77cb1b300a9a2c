#pragma once
// The one thread that does all of the agent socket's input and output:
// accepting, reading and writing every connection through one epoll set,
// so a thousand idle clients cost descriptors, not threads. Work too large
// for it (decoding big messages, naming a client's launcher) goes to a
// small pool of its own.

#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class AgentIOLoop {
public:
    // Something the loop watches. ready() and tick() run on the loop thread.
    class Source {
    public:
        virtual ~Source() = default;
        virtual void attached() = 0;
        virtual void ready(uint32_t events) = 0;
        // About every tickInterval, with the loop's clock in milliseconds.
        virtual void tick(int64_t nowMs) { (void)nowMs; }
    };

    AgentIOLoop();
    // Stops the loop if it still runs.
    ~AgentIOLoop();
    AgentIOLoop(const AgentIOLoop&) = delete;
    AgentIOLoop& operator=(const AgentIOLoop&) = delete;

    bool start(int tickIntervalMs = 1000);
    // Joins the thread and drops every source (whose descriptors close when
    // their last owner lets go); waits for the pool.
    void stop();
    bool onLoopThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    // Takes source in for fd and calls its attached() on the loop thread,
    // which starts watching with watch(); any thread.
    void add(int fd, std::shared_ptr<Source> source);
    // Starts watching fd for events (EPOLL* flags, level-triggered).
    bool watch(int fd, uint32_t events);
    // Changes what fd is watched for; any thread, while it is watched.
    bool modify(int fd, uint32_t events);
    // Stops watching fd if source still owns it; any thread.
    void remove(int fd, const Source* source);
    // Runs fn on the loop thread.
    void post(std::function<void()> fn);

    static int64_t nowMs();
    QThreadPool& pool() { return m_pool; }
    // Connections accepted and not yet closed.
    std::atomic<int>& openConnections() { return m_open; }

private:
    void run();
    void wake();
    void removeNow(int fd, const Source* source);

    int m_epoll = -1;
    int m_wake = -1;
    int m_tickMs = 1000;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock; // guards m_posted
    std::vector<std::function<void()>> m_posted;
    std::unordered_map<int, std::shared_ptr<Source>> m_sources; // loop thread only
    QThreadPool m_pool;
    std::atomic<int> m_open{0};
};
