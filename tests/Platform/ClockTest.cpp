#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"
#include "Platform/Task.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace inClockTest {

TEST(ManualClock, RunsTimersInOrderAndRepeats) {
    ManualClock clock;
    std::vector<int> fired;
    clock.runLater(300, [&] { fired.push_back(3); });
    clock.runLater(100, [&] { fired.push_back(1); });
    auto cancelled = clock.schedule(200, [&] { fired.push_back(2); });
    auto repeating = clock.schedule(150, [&] { fired.push_back(9); }, true);
    cancelled.cancel();
    clock.advance(310);
    EXPECT_EQ(fired, (std::vector<int>{1, 9, 3, 9}));
    repeating.cancel();
    clock.advance(1000);
    EXPECT_EQ(fired.size(), 4u);
}

TEST(ManualClock, AHandleDroppedOrReplacedStopsItsTimer) {
    ManualClock clock;
    std::vector<int> fired;
    { auto dropped = clock.schedule(100, [&] { fired.push_back(1); }); }
    auto replaced = clock.schedule(100, [&] { fired.push_back(2); }, true);
    replaced = clock.schedule(200, [&] { fired.push_back(3); });
    TimerHandle moved = std::move(replaced);
    EXPECT_FALSE(replaced.isActive());
    EXPECT_TRUE(moved.isActive());
    clock.advance(1000);
    EXPECT_EQ(fired, (std::vector<int>{3}));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ManualClock, SleepResumesAfterAdvanceAndCancelThrows) {
    ManualClock clock;
    bool woke = false, cancelled = false;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await clock.sleep(500);
        woke = true;
    };
    auto t = sleeper();
    clock.advance(499);
    EXPECT_FALSE(woke);
    clock.advance(1);
    EXPECT_TRUE(woke);

    CancellationToken token;
    auto cancellable = [&]() -> QCoro::Task<> {
        try {
            co_await clock.sleep(10'000, token);
        } catch (const CancelledError&) {
            cancelled = true;
        }
    };
    auto t2 = cancellable();
    token.cancel();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return cancelled; }, 2000));
}

TEST(SystemClock, SleepWaitsAboutTheTime) {
    bool done = false;
    QElapsedTimer t;
    t.start();
    auto body = [&]() -> QCoro::Task<> {
        co_await Clock::current().sleep(50);
        done = true;
    };
    auto task = body();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }, 2000));
    EXPECT_GE(t.elapsed(), 45);
}

TEST(RunBlocking, ReturnsResultsAndCarriesExceptions) {
    std::optional<int> value;
    QString error;
    // The coroutine lambda must outlive its task: keep it in a variable.
    auto body = [&]() -> QCoro::Task<> {
        value = co_await runBlocking([] { return 6 * 7; });
        try {
            co_await runBlocking([]() -> int { throw AppError("disk full"); });
        } catch (const AppError& e) {
            error = e.message();
        }
    };
    auto task = body();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !error.isEmpty(); }, 3000));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(error, "disk full");
}

TEST(PlatformWords, ReplacesWholeWordsOnly) {
    EXPECT_EQ(platformText("Grant Screen Recording access to Framelux in System Settings, then try again"),
              "Grant Screen Recording access to Framelux in Settings, then try again");
    EXPECT_EQ(platformText("Show in Finder"), "Show in Files");
    EXPECT_EQ(platformText("Machine Macro"), "Machine Macro");
    EXPECT_EQ(platformWord("Dock"), "taskbar");
    // A whole sentence, ending in a full stop, wins over its words.
    EXPECT_EQ(platformText("Demos. Icons and widgets covered, Finder untouched."),
              "Demos. Icons and widgets covered, your windows untouched.");
}

} // namespace inClockTest
