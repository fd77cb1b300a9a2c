#pragma once
// What the GUI thread does while it stalls: a 1 ms timer on the GUI thread
// beats; a watchdog thread that sees no beat for `threshold` ms interrupts
// the GUI thread every millisecond with a signal whose handler records the
// thread's stack. report() prints the longest stalls with their stacks,
// symbolized (addr2line for our own code, the dynamic symbols elsewhere).
// Bench-only: the handler calls backtrace(), fine for a diagnosis.

#include <QProcess>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace StallSampler {

struct Sample {
    qint64 beat = 0, at = 0;
    int depth = 0;
    void* frames[64];
};

inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::array<Sample, 4096> g_samples;
inline std::atomic<int> g_count{0};
inline std::atomic<qint64> g_beat{0};
inline std::atomic<bool> g_running{false};
inline pthread_t g_gui;
inline std::thread g_watchdog;
inline QTimer* g_timer = nullptr;

inline void onSignal(int) {
    const int i = g_count.load();
    if (i >= int(g_samples.size())) return;
    Sample& s = g_samples[i];
    s.beat = g_beat.load();
    s.at = nowNs();
    s.depth = backtrace(s.frames, 64);
    g_count.store(i + 1);
}

inline void start(int thresholdMs = 8) {
    g_gui = pthread_self();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGRTMIN + 3, &sa, nullptr);
    void* warm[4];
    backtrace(warm, 4); // loads libgcc before any signal comes
    g_count = 0;
    g_beat = nowNs();
    g_timer = new QTimer;
    g_timer->setTimerType(Qt::PreciseTimer);
    g_timer->setInterval(1);
    QObject::connect(g_timer, &QTimer::timeout, [] { g_beat = nowNs(); });
    g_timer->start();
    g_running = true;
    g_watchdog = std::thread([thresholdMs] {
        while (g_running) {
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
            if (nowNs() - g_beat.load() > thresholdMs * 1'000'000LL) pthread_kill(g_gui, SIGRTMIN + 3);
        }
    });
}

inline std::string symbol(void* address) {
    static std::map<void*, std::string> known;
    if (auto it = known.find(address); it != known.end()) return it->second;
    std::string& out = known[address];
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    const std::string object = info.dli_fname;
    const bool own = object.find("/bin/") != std::string::npos;
    if (own) {
        QProcess p;
        p.start("addr2line", {"-f", "-C", "-e", QString::fromStdString(object),
                              QString::number(quintptr(address) - quintptr(info.dli_fbase) - 1, 16)});
        p.waitForFinished();
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
        return out = lines.value(0).left(110).toStdString() + " @" + lines.value(1).section('/', -2).toStdString();
    }
    std::string name = info.dli_sname ? info.dli_sname : "";
    int status = 0;
    if (char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)) {
        name = d;
        free(d);
    }
    return out = name.substr(0, 110) + " [" + object.substr(object.rfind('/') + 1) + "]";
}

// Stops sampling and prints the `top` longest stalls, each with its
// distinct stacks (counted).
inline void report(qint64 since, int top = 4) {
    g_running = false;
    if (g_watchdog.joinable()) g_watchdog.join();
    delete g_timer;
    g_timer = nullptr;
    std::map<qint64, std::vector<int>> stalls; // beat -> samples
    for (int i = 0; i < g_count; ++i) stalls[g_samples[i].beat].push_back(i);
    std::vector<std::pair<qint64, qint64>> order; // length, beat
    for (auto& [beat, list] : stalls) order.push_back({g_samples[list.back()].at - beat, beat});
    std::sort(order.rbegin(), order.rend());
    for (int k = 0; k < int(order.size()) && k < top; ++k) {
        const auto& list = stalls[order[k].second];
        std::fprintf(stderr, "stall >= %.1f ms at %.0f ms, %zu samples\n", order[k].first / 1e6,
                     (order[k].second - since) / 1e6, list.size());
        std::map<std::vector<void*>, int> stacks;
        for (int i : list) stacks[std::vector<void*>(g_samples[i].frames + 2, g_samples[i].frames + g_samples[i].depth)]++;
        for (const auto& [stack, n] : stacks) {
            std::fprintf(stderr, "  %d x\n", n);
            for (size_t f = 0; f < stack.size() && f < 28; ++f) std::fprintf(stderr, "    %s\n", symbol(stack[f]).c_str());
        }
    }
}

} // namespace StallSampler
