#include "Capture/CapturesUnderWay.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <chrono>

namespace CapturesUnderWay {

namespace {
int g_count = 0;
} // namespace

Hold::Hold() { ++g_count; }
Hold::~Hold() { --g_count; }

CountedByDelivery::CountedByDelivery(const Hold&) { --g_count; }
CountedByDelivery::~CountedByDelivery() { ++g_count; }

int count() { return g_count; }

QCoro::Task<bool> finished(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // A capture ends in many places (a failed grab, a refused write, the
    // delivery's last step): the count is looked at often until it is zero.
    while (g_count > 0 && clock.elapsed() < timeoutMs) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_return g_count == 0;
}

} // namespace CapturesUnderWay
