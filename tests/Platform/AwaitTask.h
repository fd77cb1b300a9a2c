#pragma once
// Runs the event loop until a task ends and returns its value or rethrows
// its exception. (QCoro::waitFor hangs on a task that throws before it
// first suspends.)

#include "Platform/Task.h"
#include "TestSupport.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// The state is shared with the runner, so a task still running when the wait
// gives up writes into memory that is still there.
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 30000) {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    };
    auto running = runner(std::move(task), state);
    if (!TestSupport::waitUntil([&] { return state->done; }, timeoutMs)) throw std::runtime_error("task did not finish");
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->value);
}
