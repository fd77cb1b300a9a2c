#include "Platform/Background.h"
#include "TestSupport.h"

#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <thread>

namespace inBackgroundTest {

// Lane jobs take only processor time nothing else wants, and so do the
// threads they start (a text reading splits its work between helpers).
TEST(IdleLane, JobsAndTheThreadsTheyStartRunAtIdlePriority) {
    struct Seen {
        bool scheduledIdle = false, job = false, helper = false;
    };
    QFuture<Seen> running = QtConcurrent::run(Background::lane(), [] {
        Seen seen;
        seen.scheduledIdle = Background::idlePriority();
        seen.job = Background::atIdlePriority();
        std::thread helper([&seen] { seen.helper = Background::atIdlePriority(); });
        helper.join();
        return seen;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return running.isFinished(); }));
    const Seen seen = running.result();
    EXPECT_TRUE(seen.scheduledIdle) << "SCHED_IDLE refused: nice 19 instead";
    EXPECT_TRUE(seen.job);
    EXPECT_TRUE(seen.helper);
    // The test's own thread is untouched.
    EXPECT_FALSE(Background::atIdlePriority());
}

// While a pause lives, lane work waits at its next checkpoint and goes on
// when the last pause ends; the queue's quiet() waits for it too.
TEST(IdleLane, APauseHoldsWorkAtItsCheckpointUntilItEnds) {
    std::optional<Background::Pause> recording(std::in_place);
    std::optional<Background::Pause> opening(std::in_place);
    EXPECT_TRUE(Background::paused());
    std::atomic<bool> reachedCheckpoint{false}, done{false};
    QFuture<void> job = QtConcurrent::run(Background::lane(), [&] {
        reachedCheckpoint = true;
        Background::checkpoint();
        done = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reachedCheckpoint.load(); }));
    bool quiet = false;
    const auto waitForQuiet = [&quiet]() -> QCoro::Task<> {
        auto waiting = Background::quiet();
        co_await std::move(waiting);
        quiet = true;
    };
    QCoro::Task<> waiting = waitForQuiet();
    // Half a second of standing still: the work is held, not slowed.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return done.load() || quiet; }, 500));
    recording.reset();
    EXPECT_FALSE(TestSupport::waitUntil([&] { return done.load() || quiet; }, 300));
    opening.reset();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done.load() && quiet; }));
    EXPECT_FALSE(Background::paused());
    job.waitForFinished();
}

// A window that opens pauses the lane until a moment after its first
// paint; one that goes before painting ends its pause with it.
TEST(IdleLane, AnOpeningWindowPausesUntilShortlyAfterItsFirstPaint) {
    const int before = Background::pausesStarted();
    auto window = std::make_unique<QWidget>();
    window->resize(200, 100);
    Background::pauseWhileOpening(window.get());
    EXPECT_EQ(Background::pausesStarted(), before + 1);
    EXPECT_TRUE(Background::paused());
    window->show();
    ASSERT_TRUE(TestSupport::waitUntil([] { return !Background::paused(); }, 8000));

    auto gone = std::make_unique<QWidget>();
    Background::pauseWhileOpening(gone.get());
    EXPECT_TRUE(Background::paused());
    gone.reset();
    EXPECT_FALSE(Background::paused());
}

} // namespace inBackgroundTest
