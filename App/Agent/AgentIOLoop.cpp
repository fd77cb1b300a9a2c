#include "Agent/AgentIOLoop.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/epoll.h>
#include <system_error>
#include <sys/eventfd.h>
#include <unistd.h>

AgentIOLoop::AgentIOLoop() {
    // Decoding and naming happen in bursts; two threads kept for good, so
    // the number of threads does not move with the number of clients.
    m_pool.setMaxThreadCount(2);
    m_pool.setExpiryTimeout(-1);
}

AgentIOLoop::~AgentIOLoop() { stop(); }

int64_t AgentIOLoop::nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool AgentIOLoop::start(int tickIntervalMs) {
    if (m_thread.joinable()) return true;
    m_tickMs = tickIntervalMs > 0 ? tickIntervalMs : 1000;
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0) {
        if (m_epoll >= 0) ::close(m_epoll);
        if (m_wake >= 0) ::close(m_wake);
        m_epoll = m_wake = -1;
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_stopping = false;
    m_running = true;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        m_running = false;
        ::close(m_epoll);
        ::close(m_wake);
        m_epoll = m_wake = -1;
        return false;
    }
    m_threadId = m_thread.get_id();
    return true;
}

void AgentIOLoop::stop() {
    {
        std::lock_guard g(m_lock);
        m_running = false;
    }
    if (m_thread.joinable()) {
        m_stopping = true;
        wake();
        m_thread.join();
    }
    m_pool.waitForDone();
    // What the loop did not get to run any more; sources and holders that
    // posted work are released here.
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard g(m_lock);
        posted.swap(m_posted);
    }
    posted.clear();
    auto sources = std::move(m_sources);
    m_sources.clear();
    for (const auto& [fd, source] : sources) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    sources.clear();
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_wake >= 0) ::close(m_wake);
    m_epoll = m_wake = -1;
}

void AgentIOLoop::wake() {
    const uint64_t one = 1;
    if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof one);
}

void AgentIOLoop::post(std::function<void()> fn) {
    {
        std::lock_guard g(m_lock);
        if (!m_running) return; // stopped: nothing would ever run it
        m_posted.push_back(std::move(fn));
    }
    wake();
}

void AgentIOLoop::add(int fd, std::shared_ptr<Source> source) {
    if (onLoopThread()) {
        // Accepting: no hop through the posted queue and its wake-up.
        m_sources[fd] = source;
        source->attached();
        return;
    }
    post([this, fd, source = std::move(source)]() mutable {
        m_sources[fd] = source;
        source->attached();
    });
}

bool AgentIOLoop::watch(int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool AgentIOLoop::modify(int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void AgentIOLoop::remove(int fd, const Source* source) {
    if (onLoopThread()) removeNow(fd, source);
    else post([this, fd, source] { removeNow(fd, source); });
}

void AgentIOLoop::removeNow(int fd, const Source* source) {
    const auto it = m_sources.find(fd);
    if (it == m_sources.end() || it->second.get() != source) return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    // The source may hold the last reference to fd: it closes after it is
    // no longer watched.
    auto keep = std::move(it->second);
    m_sources.erase(it);
}

void AgentIOLoop::run() {
    constexpr int batch = 256;
    epoll_event events[batch];
    int64_t nextTick = nowMs() + m_tickMs;
    while (!m_stopping) {
        const int64_t now = nowMs();
        const int timeout = int(std::max<int64_t>(0, nextTick - now));
        const int n = ::epoll_wait(m_epoll, events, batch, timeout);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n && !m_stopping; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_wake) {
                uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
                continue;
            }
            const auto it = m_sources.find(fd);
            if (it == m_sources.end()) continue; // removed earlier in this batch
            const auto source = it->second; // may remove itself
            source->ready(events[i].events);
        }
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard g(m_lock);
            posted.swap(m_posted);
        }
        for (auto& fn : posted) fn();
        if (nowMs() >= nextTick) {
            const int64_t t = nowMs();
            nextTick = t + m_tickMs;
            std::vector<std::shared_ptr<Source>> all;
            all.reserve(m_sources.size());
            for (const auto& [fd, source] : m_sources) all.push_back(source);
            for (const auto& source : all) source->tick(t);
        }
    }
}
