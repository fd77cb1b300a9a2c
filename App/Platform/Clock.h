#pragma once
// The clock and timers every timed behaviour goes through, so tests can
// move time by hand.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

class CancellationToken;

// Owns a scheduled callback: cancelling the handle, assigning it another
// timer or dropping it stops the callback from running. A callback that must
// run whatever happens to its scheduler goes through Clock::runLater.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            m_alive = std::move(other.m_alive);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel() { if (m_alive) *m_alive = false; m_alive.reset(); }
    bool isActive() const { return m_alive && *m_alive; }

private:
    friend class Clock;
    // Lets go of the timer without stopping it.
    void release() { m_alive.reset(); }

    std::shared_ptr<bool> m_alive;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never goes backwards.
    virtual qint64 monotonicMs() const = 0;
    // Runs fn on the GUI thread after ms milliseconds, unless the handle was
    // cancelled first. A repeating timer re-arms itself until cancelled.
    [[nodiscard]] TimerHandle schedule(qint64 ms, std::function<void()> fn, bool repeat = false) {
        return scheduleImpl(ms, std::move(fn), repeat);
    }
    // Runs fn once on the GUI thread after ms milliseconds; nothing can stop
    // it, so fn must check that whatever it touches still exists.
    void runLater(qint64 ms, std::function<void()> fn);

    // Suspends the calling coroutine for ms milliseconds. With a token, a
    // cancellation ends the sleep early by throwing CancelledError.
    QCoro::Task<> sleep(qint64 ms);
    QCoro::Task<> sleep(qint64 ms, CancellationToken token);

    // The clock in use (the system clock unless a test installed another).
    static Clock& current();
    static void setCurrent(Clock* clock); // nullptr restores the system clock

protected:
    virtual TimerHandle scheduleImpl(qint64 ms, std::function<void()> fn, bool repeat) = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;

protected:
    TimerHandle scheduleImpl(qint64 ms, std::function<void()> fn, bool repeat) override;
};

// A clock for tests: time moves only through advance().
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000));
    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_elapsed; }
    // Moves time forward, running every timer that falls due, in order.
    void advance(qint64 ms);
    int pendingTimers() const;

protected:
    TimerHandle scheduleImpl(qint64 ms, std::function<void()> fn, bool repeat) override;

private:
    struct Entry {
        qint64 due;
        qint64 interval;
        quint64 seq;
        std::function<void()> fn;
        std::shared_ptr<bool> alive;
    };
    QDateTime m_start;
    qint64 m_elapsed = 0;
    quint64 m_seq = 0;
    std::vector<Entry> m_entries;
};
