#include "Platform/Task.h"

#include <QDebug>
#include <QThread>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
QCoro::Task<> runDetached(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const CancelledError&) {
    } catch (const std::exception& e) {
        qWarning("Framelux: background task failed: %s", e.what());
    }
}
} // namespace

QThreadPool* backgroundPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

void lowerCurrentThreadPriority() {
    // Per thread on Linux; an unprivileged thread can only lower its own.
    constexpr int kNice = 10;
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id_t(tid));
    if (errno == 0 && now < kNice) ::setpriority(PRIO_PROCESS, id_t(tid), kNice);
}

void detach(QCoro::Task<> task) {
    // The wrapper task starts at once and owns itself until it finishes.
    auto t = runDetached(std::move(task));
    (void)t;
}
