#include "History/HistoryEvents.h"

#include "Platform/Task.h"

namespace {

QCoro::Task<> postWhenDone(QCoro::Task<> work) {
    co_await std::move(work);
    HistoryEvents::shared().post();
}

} // namespace

HistoryEvents& HistoryEvents::shared() {
    static HistoryEvents* events = new HistoryEvents();
    return *events;
}

void HistoryEvents::postAfter(QCoro::Task<> work) { detach(postWhenDone(std::move(work))); }
