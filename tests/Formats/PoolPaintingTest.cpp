// Drawing handed to a pool thread: it runs there (in place when the caller
// is a pool thread already), the caller resumes only once it is done, a
// failure comes back to the caller, and with every pool thread busy it runs
// in place rather than waiting for one.

#include "Formats/PoolPainting.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace inPoolPaintingTest {

TEST(PoolPainting, RunsOnAPoolThreadAndWaitsForIt) {
    QThreadPool* pool = QThreadPool::globalInstance();
    bool onPool = false, finished = false;
    PoolPainting::run([&] {
        onPool = pool->contains(QThread::currentThread());
        QThread::msleep(20); // the caller must still be waiting
        finished = true;
    });
    EXPECT_TRUE(onPool);
    EXPECT_TRUE(finished);

    // From a pool thread: in place, on that same thread.
    std::atomic<bool> sameThread = false;
    QSemaphore done;
    pool->start([&] {
        QThread* outer = QThread::currentThread();
        PoolPainting::run([&] { sameThread = QThread::currentThread() == outer; });
        done.release();
    });
    done.acquire();
    EXPECT_TRUE(sameThread);

    EXPECT_THROW(PoolPainting::run([] { throw std::runtime_error("no memory"); }), std::runtime_error);
}

TEST(PoolPainting, RunsInPlaceWhenThePoolIsBusy) {
    QThreadPool* pool = QThreadPool::globalInstance();
    // Every thread of the pool taken, and more work queued behind them.
    QSemaphore started, release;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads + 2; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    started.acquire(threads);
    QThread* caller = QThread::currentThread();
    bool inPlace = false;
    PoolPainting::run([&] { inPlace = QThread::currentThread() == caller; });
    release.release(threads + 2);
    pool->waitForDone();
    EXPECT_TRUE(inPlace);
}

} // namespace inPoolPaintingTest
