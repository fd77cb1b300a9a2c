// The geometry of the selection view and panels, the picker's window
// filter, the size entry's reading and the routing of action-bar choices.

#include "Capture/SelectionOutcomes.h"
#include "Capture/WindowPickerController.h"
#include "Overlay/PickerView.h"
#include "Pin/PinController.h"
#include "Overlay/SelectionPanels.h"
#include "Overlay/SelectionView.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/PermissionProbe.h"
#include "Platform/WindowList.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <gtest/gtest.h>
#include <unistd.h>

namespace inSelectionOutcomesTest {

using H = SelectionView::Handle;

TEST(SelectionGeometry, HandlesResizeAndNormalise) {
    const QRectF r(100, 100, 200, 100);
    EXPECT_EQ(SelectionView::handleAt({105, 95}, r), H::tl);
    EXPECT_EQ(SelectionView::handleAt({200, 108}, r), H::t);
    EXPECT_EQ(SelectionView::handleAt({300, 200}, r), H::br);
    EXPECT_EQ(SelectionView::handleAt({150, 150}, r), std::nullopt);
    // Tiny rectangles: the earlier handle in tl, t, tr, ... wins.
    EXPECT_EQ(SelectionView::handleAt({10, 10}, QRectF(5, 5, 10, 10)), H::tl);

    const QRectF bounds(0, 0, 1000, 800);
    // tl dragged past the right edge: the old right edge becomes the left one.
    EXPECT_EQ(SelectionView::resized(r, H::tl, {350, 120}, bounds), QRectF(300, 120, 50, 80));
    EXPECT_EQ(SelectionView::resized(r, H::b, {0, 900}, bounds), QRectF(100, 100, 200, 700));
    EXPECT_EQ(SelectionView::resized(r, H::l, {-50, 0}, bounds), QRectF(0, 100, 300, 100));
}

TEST(SelectionGeometry, LoupeStaysOnScreen) {
    const QRectF bounds(0, 0, 1920, 1080);
    EXPECT_EQ(SelectionView::loupeRect({500, 500}, bounds), QRectF(518, 518, 84, 84));
    // Near the right edge it flips left, near the bottom it goes above.
    EXPECT_EQ(SelectionView::loupeRect({1900, 1070}, bounds), QRectF(1900 - 84 - 18, 1070 - 84 - 24 - 18, 84, 84));
    // Never closer than 8 points to the top-left edges.
    EXPECT_EQ(SelectionView::loupeRect({0, 0}, QRectF(0, 0, 100, 100)).topLeft(), QPointF(8, 8));

    // Drawing up and to the left, the pointer is the selection's top-left
    // corner: below and right of it the loupe and its label would cover the
    // size badge under the bottom-right corner, so they go left of the pointer.
    const QRectF badge(620, 608, 72, 22);
    const QRectF loupe = SelectionView::loupeRect({600, 540}, bounds, badge);
    EXPECT_EQ(loupe, QRectF(600 - 84 - 18, 558, 84, 84));
    EXPECT_FALSE(loupe.adjusted(-33, 0, 33, 30).intersects(badge));
    // At the left edge there is no room there: above, or above and left.
    const QRectF edge = SelectionView::loupeRect({60, 540}, bounds, badge.translated(-540, 0));
    EXPECT_FALSE(edge.adjusted(-33, 0, 33, 30).intersects(badge.translated(-540, 0))) << edge.x() << "," << edge.y();
    // Nothing to keep clear: the usual place.
    EXPECT_EQ(SelectionView::loupeRect({600, 540}, bounds, QRectF(0, 0, 10, 10)), QRectF(618, 558, 84, 84));

    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixel(3, 2, qRgb(30, 144, 255));
    EXPECT_EQ(SelectionView::pixelColor(image, 3, 2), QColor(30, 144, 255));
    EXPECT_EQ(SelectionView::pixelColor(image, 4, 0), std::nullopt);
    EXPECT_EQ(SelectionView::pixelColor(image, 0, -1), std::nullopt);
}

TEST(SelectionGeometry, ActionBarSitsBelowOrAboveTheSelection) {
    const QRect screen(0, 0, 1920, 1080), visible(0, 0, 1920, 1040);
    // Centred, 12 points under the selection.
    EXPECT_EQ(ActionBarPanel::position({800, 300, 320, 200}, screen, visible), QPoint(640, 512));
    // No room below: above it.
    EXPECT_EQ(ActionBarPanel::position({800, 900, 320, 80}, screen, visible), QPoint(640, 900 - 12 - 68));
    // The whole screen: 8 points under the top of the visible frame.
    EXPECT_EQ(ActionBarPanel::position({0, 0, 1920, 1080}, screen, visible), QPoint(640, 8));
    // Near the left and right edges it stays 8 points inside.
    EXPECT_EQ(ActionBarPanel::position({0, 100, 50, 50}, screen, visible).x(), 8);
    EXPECT_EQ(ActionBarPanel::position({1900, 100, 20, 50}, screen, visible).x(), 1920 - 640 - 8);
    // On a second display the bar follows that display's frame.
    EXPECT_EQ(ActionBarPanel::position({100, 100, 200, 100}, QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 800)),
              QPoint(1928, 212));
    // The buttons run left to right without overlapping; Cancel after a gap.
    for (int i = 1; i < 8; ++i) EXPECT_GT(ActionBarPanel::buttonRect(i).left(), ActionBarPanel::buttonRect(i - 1).right());
}

TEST(SelectionGeometry, SizeEntryReadsPixels) {
    struct Case {
        QString width, height;
        std::optional<QSizeF> expected;
    };
    const Case cases[] = {
        {" 1280 ", "800", QSizeF(1280, 800)},
        {"1280.5", "720", QSizeF(1280.5, 720)},
        {"7", "720", std::nullopt},
        {"800px", "600", std::nullopt},
        {"", "600", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::optional<QSizeF>> got;
        AreaSelectionController::SizeEntryPanel panel(nullptr, [&](std::optional<QSizeF> s) { got = s; });
        panel.widthField()->setText(c.width);
        panel.heightField()->setText(c.height);
        panel.apply();
        ASSERT_TRUE(got) << c.width.toStdString();
        EXPECT_EQ(*got, c.expected) << c.width.toStdString();
    }
}

TEST(WindowPicker, OffersOrdinaryWindowsOfOtherProcesses) {
    auto window = [](quint32 id, QSizeF size) {
        WindowInfo w;
        w.id = id;
        w.ownerPid = 99999;
        w.ownerName = "Other";
        w.frame = QRectF(QPointF(10, 10), size);
        return w;
    };
    std::vector<WindowInfo> list = {window(1, {300, 200}), window(2, {40, 300}), window(3, {41, 41}),
                                    window(4, {300, 200}), window(5, {300, 200}), window(6, {300, 200}),
                                    window(7, {300, 200}), window(8, {300, 200})};
    list[3].alpha = 0.04;
    list[4].alpha = 0.05;
    list[5].layer = WindowLayer::dock;
    list[6].isOurs = true;
    list[7].ownerPid = getpid();
    std::vector<quint32> ids;
    for (const auto& info : WindowPickerController::eligible(list)) ids.push_back(info.id);
    EXPECT_EQ(ids, (std::vector<quint32>{1, 3, 5}));

    // The application's name sits 10 points above the window, but stays on
    // screen for a window at the very top.
    EXPECT_EQ(PickerView::labelPill(QRectF(100, 300, 300, 200), QSizeF(50, 16)), QRectF(213, 264, 74, 26));
    EXPECT_EQ(PickerView::labelPill(QRectF(100, 0, 300, 200), QSizeF(50, 16)).bottom(), 16 + 18);

    // Nothing to pick: the toast and no window, at once.
    FakeWindowList fake;
    fake.list = {list[6]};
    WindowList::setCurrent(&fake);
    std::optional<std::optional<quint32>> picked;
    WindowPickerController picker([&](std::optional<quint32> id, QScreen*) { picked = id; });
    picker.begin();
    WindowList::setCurrent(nullptr);
    ASSERT_TRUE(picked);
    EXPECT_FALSE(*picked);
    ASSERT_TRUE(Toast::panel());
    EXPECT_EQ(Toast::panel()->accessibleName(), "No windows to capture");
}

namespace {

using C = CaptureCoordinator;

// The selection every command gets in these tests.
C::SelectionOutcome g_outcome;
QCoro::Task<C::SelectionOutcome> scriptedSelection(C::SelectionRequest) { co_return g_outcome; }

// A scrolling capture that runs until released.
int g_scrolls = 0;
bool g_releaseScroll = false;
QCoro::Task<std::optional<QImage>> heldScroll(QRectF, C::SelectionTarget, ScrollAxis) {
    ++g_scrolls;
    while (!g_releaseScroll) co_await Clock::current().sleep(10);
    co_return std::nullopt;
}

struct Recorded {
    QStringList calls;
    FakePermissionProbe probe;
    const SelectionOutcomes::Services real = SelectionOutcomes::services();
    Recorded() {
        PermissionProbe::setCurrent(&probe);
        C::shared().setSelectionRunner(&scriptedSelection);
        C::shared().setScrollingRunner(&heldScroll);
        auto& s = SelectionOutcomes::services();
        s.startRecording = [this](QRectF r, SelectionOutcomes::Target t, bool gif) {
            calls << QStringLiteral("record %1x%2 display=%3 gif=%4").arg(r.width()).arg(r.height()).arg(t.display.id).arg(gif);
        };
    }
    ~Recorded() {
        SelectionOutcomes::services() = real;
        C::shared().setSelectionRunner({});
        C::shared().setScrollingRunner({});
        PermissionProbe::setCurrent(nullptr);
    }
};

C::SelectionTarget retinaTarget() {
    C::SelectionTarget t;
    t.display.id = 7;
    t.display.frame = QRectF(1440, 0, 1440, 900);
    t.display.scale = 2;
    QImage frozen(2880, 1800, QImage::Format_RGB32);
    frozen.fill(Qt::darkGreen);
    t.frozen = frozen;
    return t;
}

void choose(C::SelectionAction action) {
    g_outcome = {C::SelectionOutcome::Kind::action, action, QRectF(100, 50, 200, 120), retinaTarget()};
    C::shared().captureAllInOne();
    TestSupport::spin(30);
}

} // namespace

TEST(SelectionOutcomes, ActionBarChoicesReachTheirOwners) {
    Recorded recorded;
    choose(C::SelectionAction::record);
    choose(C::SelectionAction::gif);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorded.calls.size() == 2; }));
    EXPECT_EQ(recorded.calls, QStringList({"record 200x120 display=7 gif=0", "record 200x120 display=7 gif=1"}));
    // The pin gets the area at its size on screen, near the selection.
    choose(C::SelectionAction::pin);
    ASSERT_TRUE(TestSupport::waitUntil([] { return PinController::pinCount() == 1; }));
    const QImage pinned = PinController::pins().front()->image();
    EXPECT_EQ(pinned.size(), QSize(400, 240));
    EXPECT_EQ(pinned.deviceIndependentSize(), QSizeF(200, 120));
    EXPECT_EQ(SelectionOutcomes::pinFrame(QRectF(100, 50, 200, 120), retinaTarget()), QRectF(1540, 50, 200, 120));
    PinController::closeAll();

    // A second scrolling capture from the bar while one runs is refused.
    g_scrolls = 0;
    g_releaseScroll = false;
    choose(C::SelectionAction::scroll);
    ASSERT_TRUE(TestSupport::waitUntil([] { return C::shared().scrollingRunning(); }));
    choose(C::SelectionAction::scroll);
    TestSupport::spin(50);
    EXPECT_EQ(g_scrolls, 1);
    g_releaseScroll = true;
    ASSERT_TRUE(TestSupport::waitUntil([] { return !C::shared().scrollingRunning(); }));
    choose(C::SelectionAction::scroll);
    ASSERT_TRUE(TestSupport::waitUntil([] { return g_scrolls == 2 && !C::shared().scrollingRunning(); }));
}

} // namespace inSelectionOutcomesTest
