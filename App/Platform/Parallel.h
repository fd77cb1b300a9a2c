#pragma once
// Splitting one blocking job between threads: the calling thread and up to
// `threads - 1` helpers take items off a shared counter until none are left.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Parallel {

// Runs work(next, count) on up to `threads` threads (this one included);
// each call takes items with `next++` until it reaches `count`. The first
// error is rethrown once all have ended, and the others stop taking items.
template <typename Work>
void run(size_t count, int threads, Work work) {
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto one = [&] {
        try {
            work(next, count);
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < std::min<int>(threads, int(count)); ++i) helpers.emplace_back(one);
    one();
    for (auto& t : helpers) t.join();
    if (error) std::rethrow_exception(error);
}

// Runs item(i) for every i in [0, count) on up to `threads` threads.
template <typename Item>
void forEach(size_t count, int threads, Item item) {
    run(count, threads, [&](std::atomic<size_t>& next, size_t n) {
        for (size_t i; (i = next++) < n;) item(i);
    });
}

} // namespace Parallel
