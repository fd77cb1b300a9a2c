#include "Platform/Background.h"

#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Background {

QThreadPool* pool() {
    // Owned by the application, like the global pool: its destruction at
    // quit waits for the work in progress, so no worker outlives the
    // objects it uses.
    static QPointer<QThreadPool> p;
    if (!p) {
        p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
    }
    return p;
}

void lowerPriority() {
    constexpr int kNice = 10;
    const id_t tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && now < kNice) ::setpriority(PRIO_PROCESS, tid, kNice);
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
            if (a.lastEndMs < 0) co_return;
            wait = a.lastEndMs + a.quietMs - Clock::current().monotonicMs();
            if (wait <= 0) co_return;
        }
        auto sleeping = Clock::current().sleep(wait);
        co_await std::move(sleeping);
    }
}

int quietMs() { return activity().quietMs; }
void setQuietMs(int ms) { activity().quietMs = std::max(0, ms); }

} // namespace Background
