#include "Platform/Task.h"

#include <QDebug>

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

void detach(QCoro::Task<> task) {
    // The wrapper task starts at once and owns itself until it finishes.
    auto t = runDetached(std::move(task));
    (void)t;
}
