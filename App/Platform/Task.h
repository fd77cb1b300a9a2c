#pragma once
// Asynchronous work: QCoro tasks awaited on the GUI thread (the main actor),
// blocking work through runBlocking(), and a cancellation token per owner.

#include "Platform/Error.h"

#include <QCoroTask>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <atomic>
#include <exception>
#include <optional>
#include <type_traits>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A shared flag that the owner of a task sets to ask it to stop.
class CancellationToken {
public:
    CancellationToken() : m_state(std::make_shared<State>()) {}

    bool isCancelled() const { return m_state->cancelled.load(); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancelledError();
    }
    void cancel() const {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->cancelled.exchange(true)) return;
            handlers.swap(m_state->handlers);
        }
        for (auto& h : handlers) h();
    }
    // Runs fn when cancelled (at once if already cancelled).
    void onCancel(std::function<void()> fn) const {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->cancelled.load()) {
                m_state->handlers.push_back(std::move(fn));
                return;
            }
        }
        fn();
    }

private:
    struct State {
        std::atomic_bool cancelled{false};
        std::mutex mutex;
        std::vector<std::function<void()>> handlers;
    };
    std::shared_ptr<State> m_state;
};

// Runs fn on the thread pool and awaits its result without blocking the GUI
// thread. Exceptions thrown by fn reach the awaiting coroutine.
template <typename Fn>
auto runBlocking(Fn fn) -> QCoro::Task<decltype(fn())> {
    using R = decltype(fn());
    // Exceptions travel as exception_ptr so their own type reaches the caller.
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };
    auto future = QtConcurrent::run([fn = std::move(fn)]() mutable -> Outcome {
        Outcome o;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                o.value = true;
            } else {
                o.value.emplace(fn());
            }
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    });
    Outcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

// Starts a task whose result nobody awaits; exceptions are logged.
void detach(QCoro::Task<> task);
