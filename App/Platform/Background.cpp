#include "Platform/Background.h"

#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Background {

namespace {

// Owned by the application, like the global pool: its destruction at quit
// waits for the work in progress, so no worker outlives the objects it uses.
QThreadPool* onePool(QPointer<QThreadPool>& p) {
    if (!p) {
        p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
    }
    return p;
}

struct Pauses {
    std::mutex mutex;
    std::condition_variable ended;
    int alive = 0;
    bool stopped = false;
    std::atomic<int> started{0};
};

Pauses& pauses() {
    static Pauses p;
    return p;
}

} // namespace

QThreadPool* lane() {
    static QPointer<QThreadPool> p;
    if (!p) {
        // The application's end waits for the lane's job: a pause that is
        // still alive then (a window that opened just before, whose timers
        // no longer run) must not hold that job, or the end never comes.
        // Post routines run before the application's children go.
        static const bool once = [] {
            qAddPostRoutine(stopPausing);
            return true;
        }();
        (void)once;
    }
    return onePool(p);
}

QThreadPool* pool() {
    static QPointer<QThreadPool> p;
    return onePool(p);
}

bool idlePriority() {
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    const sched_param param{0};
    if (::sched_getscheduler(tid) == SCHED_IDLE || ::sched_setscheduler(tid, SCHED_IDLE, &param) == 0) return true;
    ::setpriority(PRIO_PROCESS, id_t(tid), 19);
    return false;
}

bool atIdlePriority() {
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    if (::sched_getscheduler(tid) == SCHED_IDLE) return true;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
    return errno == 0 && nice >= 19;
}

Pause::Pause() {
    Pauses& p = pauses();
    std::lock_guard lock(p.mutex);
    ++p.alive;
    ++p.started;
}

Pause::~Pause() {
    Pauses& p = pauses();
    std::lock_guard lock(p.mutex);
    if (--p.alive == 0) p.ended.notify_all();
}

bool paused() {
    Pauses& p = pauses();
    std::lock_guard lock(p.mutex);
    return p.alive > 0;
}

void checkpoint() {
    Pauses& p = pauses();
    std::unique_lock lock(p.mutex);
    p.ended.wait(lock, [&p] { return p.alive == 0 || p.stopped; });
}

void stopPausing() {
    Pauses& p = pauses();
    std::lock_guard lock(p.mutex);
    p.stopped = true;
    p.ended.notify_all();
}

int pausesStarted() { return pauses().started; }

void pauseWhileOpening(QWidget* window) {
    if (!window) return;
    constexpr int kAfterFirstPaintMs = 1000;
    constexpr int kLongestMs = 10000;
    // Holds the pause; ends it a second after the window's first paint.
    class Opening final : public QObject {
    public:
        explicit Opening(QWidget* window) : QObject(window) {
            window->installEventFilter(this);
            QTimer::singleShot(kLongestMs, this, [this] { deleteLater(); });
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && !m_painted) {
                m_painted = true;
                watched->removeEventFilter(this);
                QTimer::singleShot(kAfterFirstPaintMs, this, [this] { deleteLater(); });
            }
            return false;
        }

    private:
        Pause m_pause;
        bool m_painted = false;
    };
    new Opening(window);
}

namespace {

struct Activity {
    int running = 0;
    qint64 lastEndMs = -1; // on the clock's monotonic time; -1 before any
    int quietMs = 2000;
};

Activity& activity() {
    static Activity a;
    return a;
}

// How often a queue waiting for a pause to end looks again.
constexpr int kPausePollMs = 100;

} // namespace

Foreground::Foreground() { ++activity().running; }

Foreground::~Foreground() {
    Activity& a = activity();
    --a.running;
    a.lastEndMs = Clock::current().monotonicMs();
}

QCoro::Task<> quiet() {
    for (;;) {
        const Activity& a = activity();
        qint64 wait = a.quietMs;
        if (a.running == 0) {
            wait = a.lastEndMs < 0 ? 0 : a.lastEndMs + a.quietMs - Clock::current().monotonicMs();
            if (wait <= 0) {
                if (!paused()) co_return;
                wait = kPausePollMs;
            }
        }
        auto sleeping = Clock::current().sleep(wait);
        co_await std::move(sleeping);
    }
}

int quietMs() { return activity().quietMs; }
void setQuietMs(int ms) { activity().quietMs = std::max(0, ms); }

} // namespace Background
