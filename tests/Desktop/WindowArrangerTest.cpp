#include "Desktop/WindowArranger.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "TestSupport.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace inWindowArrangerTest {

namespace {

class WindowArrangerTest : public ::testing::Test {
protected:
    void SetUp() override { WindowList::setCurrent(&windows); }
    void TearDown() override { WindowList::setCurrent(nullptr); }
    void add(quint32 id, qint64 pid, QRectF frame, int layer = WindowLayer::normal) {
        WindowInfo w;
        w.id = id;
        w.ownerPid = pid;
        w.frame = frame;
        w.layer = layer;
        windows.list.push_back(w);
    }
    FakeWindowList windows;
};

} // namespace

TEST_F(WindowArrangerTest, LookupPicksTheNearestWindowOfTheProcess) {
    add(1, 40, {0, 0, 800, 600});
    EXPECT_EQ(WindowArranger::axWindow(40, {3000, 2000, 10, 10})->id, 1u) << "a lone window is always chosen";

    add(2, 40, {100, 100, 500, 400});
    add(3, 40, {110, 100, 500, 400});
    add(4, 41, {100, 100, 500, 400});
    add(5, 40, {100, 100, 500, 400}, WindowLayer::overlay);
    EXPECT_EQ(WindowArranger::axWindow(40, {101, 100, 500, 400})->id, 2u);
    EXPECT_EQ(WindowArranger::axWindow(40, {105, 100, 500, 400})->id, 2u) << "a tie keeps the earlier window";
    EXPECT_EQ(WindowArranger::axWindow(40, {109, 100, 500, 400})->id, 3u);
    EXPECT_FALSE(WindowArranger::axWindow(77, {0, 0, 10, 10}));
}

TEST_F(WindowArrangerTest, ArrangesOtherAppsWindowsByIdAndReadsBack) {
    add(1, 40, {0, 0, 800, 600});
    add(2, 40, {100, 100, 500, 400});

    auto moved = awaitTask(WindowArranger::arrange(2, {100, 100, 500, 400}, std::nullopt, QPointF(300, 250)));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->frame, QRectF(300, 250, 500, 400));
    EXPECT_FALSE(moved->requested) << "only the origin was given";
    EXPECT_EQ(windows.list[0].frame, QRectF(0, 0, 800, 600)) << "the other window of the app stays";

    // An app that keeps a minimum width: the frame shows it, requested the asked size.
    windows.minimumSize = QSizeF(400, 0);
    auto clamped = awaitTask(WindowArranger::arrange(2, moved->frame, QSizeF(200, 150), std::nullopt));
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->frame, QRectF(300, 250, 400, 150));
    EXPECT_EQ(clamped->requested, QSizeF(200, 150));

    // Nothing asked: nothing sent, the frame comes back.
    const size_t requests = windows.frameRequests.size();
    EXPECT_EQ(awaitTask(WindowArranger::arrange(2, clamped->frame, std::nullopt, std::nullopt))->frame,
              clamped->frame);
    EXPECT_EQ(windows.frameRequests.size(), requests + 1) << "an empty request changes nothing";
    EXPECT_EQ(windows.list[1].frame, clamped->frame);

    EXPECT_FALSE(awaitTask(WindowArranger::arrange(99, {}, QSizeF(10, 10), std::nullopt))) << "a gone window";
}

TEST_F(WindowArrangerTest, WaitsForTheWindowManagerBeforeReadingBack) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    add(2, 40, {100, 100, 500, 400});
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await WindowArranger::arrange(2, {100, 100, 500, 400}, QSizeF(600, 450), std::nullopt);
        done = true;
    };
    auto task = run();
    clock.advance(149);
    EXPECT_FALSE(done);
    clock.advance(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, 1000));
    Clock::setCurrent(nullptr);
}

TEST_F(WindowArrangerTest, OwnWindowsMoveDirectlyWithinTwoPoints) {
    QWidget own(nullptr, Qt::Window | Qt::FramelessWindowHint);
    own.setGeometry(100, 100, 300, 200);
    own.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return own.isVisible(); }));
    const quint32 id = quint32(own.winId());

    EXPECT_FALSE(awaitTask(WindowArranger::arrange(id, {100, 100, 302, 200}, QSizeF(320, 240), std::nullopt)))
        << "off by 2 points: moved since";
    auto r = awaitTask(WindowArranger::arrange(id, {100, 100, 301.9, 200}, QSizeF(320, 240), QPointF(50, 60)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frame, QRectF(50, 60, 320, 240));
    EXPECT_EQ(r->requested, QSizeF(320, 240));
    EXPECT_EQ(own.frameGeometry(), QRect(50, 60, 320, 240));
    EXPECT_TRUE(windows.frameRequests.empty()) << "our own windows never go through the window manager";
}

} // namespace inWindowArrangerTest
