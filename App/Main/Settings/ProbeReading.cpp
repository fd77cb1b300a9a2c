#include "Main/Settings/ProbeReading.h"

#include "Platform/Task.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <exception>
#include <memory>

namespace ProbeReading {

namespace {

using Answer = QPromise<PermissionProbe::Snapshot>;

struct Reads {
    bool running = false;
    std::shared_ptr<Answer> next; // what those who asked during the running read wait for
    int started = 0;
};

Reads& reads() {
    static Reads state;
    return state;
}

void startNext();

QCoro::Task<> read(std::shared_ptr<Answer> answer) {
    const auto ended = qScopeGuard([] {
        reads().running = false;
        if (reads().next) startNext();
    });
    try {
        QCoro::Task<PermissionProbe::Snapshot> reading = PermissionProbe::current().snapshot();
        const PermissionProbe::Snapshot snapshot = co_await std::move(reading);
        answer->addResult(snapshot);
    } catch (...) {
        answer->setException(std::current_exception());
    }
    answer->finish();
}

void startNext() {
    Reads& state = reads();
    std::shared_ptr<Answer> answer = std::move(state.next);
    state.next.reset();
    state.running = true;
    ++state.started;
    detach(read(std::move(answer)));
}

} // namespace

QCoro::Task<PermissionProbe::Snapshot> snapshot() {
    Reads& state = reads();
    if (!state.next) {
        state.next = std::make_shared<Answer>();
        state.next->start();
    }
    QFuture<PermissionProbe::Snapshot> pending = state.next->future();
    if (!state.running) startNext();
    co_return co_await pending;
}

int started() { return reads().started; }

} // namespace ProbeReading
