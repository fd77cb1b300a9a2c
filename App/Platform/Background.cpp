#include "Platform/Background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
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

} // namespace Background
