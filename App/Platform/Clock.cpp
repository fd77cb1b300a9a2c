#include "Platform/Clock.h"
#include "Platform/Task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {
Clock* g_clockOverride = nullptr;

QCoro::Task<> sleepImpl(Clock& clock, qint64 ms, const CancellationToken* token) {
    struct Wait {
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    auto wait = std::make_shared<Wait>();
    auto wake = [wait] {
        if (wait->done) return;
        wait->done = true;
        if (wait->waiter) wait->waiter.resume();
    };
    TimerHandle handle = clock.schedule(std::max<qint64>(0, ms), wake, false);
    if (token) {
        // Cancellation may come from any thread: hop to the GUI thread.
        token->onCancel([wake] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), wake, Qt::QueuedConnection);
        });
    }
    struct Awaiter {
        std::shared_ptr<Wait> wait;
        bool await_ready() const noexcept { return wait->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wait->waiter = h; }
        void await_resume() const noexcept {}
    };
    // A named awaiter: GCC 12 may destroy a temporary awaiter in a
    // co_await expression twice, releasing the shared state too early.
    Awaiter awaiter{wait};
    co_await awaiter;
    handle.cancel();
    if (token) token->throwIfCancelled();
}
} // namespace

Clock& Clock::current() {
    static SystemClock system;
    return g_clockOverride ? *g_clockOverride : system;
}

void Clock::setCurrent(Clock* clock) { g_clockOverride = clock; }

QCoro::Task<> Clock::sleep(qint64 ms) { return sleepImpl(*this, ms, nullptr); }

QCoro::Task<> Clock::sleep(qint64 ms, CancellationToken token) {
    co_await sleepImpl(*this, ms, &token);
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

qint64 SystemClock::monotonicMs() const {
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t.elapsed();
}

void Clock::runLater(qint64 ms, std::function<void()> fn) {
    scheduleImpl(ms, std::move(fn), false).release();
}

TimerHandle SystemClock::scheduleImpl(qint64 ms, std::function<void()> fn, bool repeat) {
    auto alive = std::make_shared<bool>(true);
    auto* timer = new QTimer();
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    if (QCoreApplication::instance()) timer->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, alive, fn = std::move(fn), repeat] {
        if (!*alive) {
            timer->deleteLater();
            return;
        }
        if (!repeat) {
            *alive = false;
            timer->deleteLater();
        }
        fn();
    });
    // Starting the timer must happen on its own thread.
    QMetaObject::invokeMethod(timer, [timer, ms, alive] {
        if (*alive) timer->start(int(std::clamp<qint64>(ms, 0, INT_MAX)));
        else timer->deleteLater();
    }, Qt::AutoConnection);
    return TimerHandle(alive);
}

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

QDateTime ManualClock::now() const { return m_start.addMSecs(m_elapsed); }

TimerHandle ManualClock::scheduleImpl(qint64 ms, std::function<void()> fn, bool repeat) {
    auto alive = std::make_shared<bool>(true);
    const qint64 interval = std::max<qint64>(0, ms);
    m_entries.push_back({m_elapsed + interval, repeat ? std::max<qint64>(1, interval) : -1, m_seq++, std::move(fn), alive});
    return TimerHandle(alive);
}

int ManualClock::pendingTimers() const {
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return *e.alive; }));
}

void ManualClock::advance(qint64 ms) {
    const qint64 target = m_elapsed + std::max<qint64>(0, ms);
    for (;;) {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !*e.alive; }),
                        m_entries.end());
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == m_entries.end() || next->due > target) break;
        m_elapsed = next->due;
        auto fn = next->fn;
        if (next->interval < 0) {
            *next->alive = false;
        } else {
            next->due += next->interval;
            next->seq = m_seq++;
        }
        fn();
        QCoreApplication::sendPostedEvents();
    }
    m_elapsed = target;
}
