#pragma once
// Runs the event loop until a task ends and returns its value or rethrows
// its exception. (QCoro::waitFor hangs on a task that throws before it
// first suspends.)

#include "Platform/Task.h"
#include "TestSupport.h"

#include <exception>
#include <optional>
#include <stdexcept>

template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 30000) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner(std::move(task));
    if (!TestSupport::waitUntil([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish");
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}
