#include "Platform/Background.h"

#include <QThreadPool>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Background {

QThreadPool* pool() {
    static QThreadPool* p = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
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
