#include "Capture/CaptureCoordinator.h"
#include "Capture/ScreenCaptureService.h"
#include "Desktop/DesktopIconHider.h"
#include "Platform/AwaitTask.h"
#include "Platform/Displays.h"
#include "Platform/WindowList.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace inScreenCaptureServiceTest {

namespace {

class ScreenCaptureServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayInfo main;
        main.id = 11;
        main.name = "main";
        main.frame = QRectF(0, 0, 1512, 982);
        main.scale = 2;
        main.primary = true;
        DisplayInfo side;
        side.id = 22;
        side.name = "side";
        side.frame = QRectF(1512, 0, 1920, 1080);
        source.list = {main, side};
        ScreenSource::setCurrent(&source);
        WindowList::setCurrent(&windows);
    }
    void TearDown() override {
        ScreenSource::setCurrent(nullptr);
        WindowList::setCurrent(nullptr);
    }
    void addWindow(quint32 id, QRectF frame, bool onScreen = true) {
        WindowInfo w;
        w.id = id;
        w.frame = frame;
        w.onScreen = onScreen;
        windows.list.push_back(w);
    }
    template <typename T> int errorCode(QCoro::Task<T> task, QString* message) {
        try {
            awaitTask(std::move(task));
        } catch (const AppError& e) {
            *message = e.message();
            return e.code();
        }
        return 0;
    }

    FakeScreenSource source;
    FakeWindowList windows;
    ScreenCaptureService& service = ScreenCaptureService::shared();
};

} // namespace

TEST(ScreenCaptureServiceBackdrop, RegionGrowsClipsAndVanishes) {
    const QRectF display(0, 0, 1920, 1080);
    struct Case {
        QRectF window;
        std::optional<QRectF> region;
    } cases[] = {
        // 0.2 × 400 = 80 is below 120: 120 points on every side.
        {{600, 400, 400, 300}, QRectF(480, 280, 640, 540)},
        // 0.2 × 1600 = 320 points on every side, clipped to the display.
        {{200, 40, 1600, 1000}, QRectF(0, 0, 1920, 1080)},
        {{500, 500, 1600, 1000}, QRectF(180, 180, 1740, 900)},
        // Near a corner: clipped.
        {{1800, 1000, 100, 60}, QRectF(1680, 880, 240, 200)},
        // Overlapping the display by 10 points or less in either direction: none.
        {{-380, 300, 270, 200}, std::nullopt},
        {{-379, 300, 270, 200}, QRectF(0, 180, 11, 440)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("window %1,%2 %3x%4").arg(c.window.x()).arg(c.window.y()).arg(c.window.width()).arg(c.window.height()).toStdString());
        EXPECT_EQ(ScreenCaptureService::backdropRegion(c.window, display), c.region);
    }
}

TEST_F(ScreenCaptureServiceTest, DisplayCaptureUsesTheDisplayScaleAndLeavesOwnWindowsOut) {
    auto capture = awaitTask(service.captureDisplay(22, true, true));
    EXPECT_EQ(capture.display.name, "side");
    ASSERT_EQ(source.grabs.size(), 1u);
    EXPECT_EQ(source.grabs[0].area, QRectF(1512, 0, 1920, 1080));
    EXPECT_TRUE(source.grabs[0].showCursor);
    // No Qt screen has the fake ids: the main screen's scale applies.
    const double scale = service.displayScale(capture.display);
    EXPECT_EQ(scale, QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_EQ(capture.image.size(), QSize(int(1920 * scale), int(1080 * scale)));

    // Windows marked as never captured are left out even when our own windows are wanted.
    QWidget panel;
    panel.resize(50, 50);
    OwnWindows::excludeFromCapture(&panel);
    panel.show();
    QWidget other;
    other.resize(50, 50);
    other.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel.isVisible() && other.isVisible(); }));
    awaitTask(service.captureDisplay(11, false, false));
    EXPECT_EQ(source.grabs.back().excluded, QList<quint32>{quint32(panel.winId())});
    awaitTask(service.captureDisplay(11, true, false));
    EXPECT_TRUE(source.grabs.back().excluded.contains(quint32(panel.winId())));
    EXPECT_TRUE(source.grabs.back().excluded.contains(quint32(other.winId())));

    // The desktop icon hider's covers are captured: they stand in for the desktop.
    DesktopIconHider::shared().toggle();
    ASSERT_FALSE(DesktopIconHider::shared().windows().isEmpty());
    const quint32 cover = quint32(DesktopIconHider::shared().windows().front()->winId());
    awaitTask(service.captureDisplay(11, true, false));
    DesktopIconHider::shared().toggle();
    EXPECT_FALSE(source.grabs.back().excluded.contains(cover));
    EXPECT_TRUE(source.grabs.back().excluded.contains(quint32(other.winId())));
}

TEST_F(ScreenCaptureServiceTest, UnknownDisplaysAndWindowsGiveTheirErrors) {
    QString message;
    EXPECT_EQ(errorCode(service.captureDisplay(99, true, false), &message), 1);
    EXPECT_EQ(message, "Display not found");
    EXPECT_FALSE(service.display(99));

    addWindow(5, {100, 100, 400, 300}, /*onScreen=*/false);
    EXPECT_EQ(errorCode(service.captureWindowWithBackdrop(5, true), &message), 2);
    EXPECT_EQ(message, "Window not found");
    EXPECT_EQ(errorCode(service.captureWindowWithBackdrop(6, false), &message), 2);

    // Listed, but gone by the time it is grabbed.
    addWindow(7, {100, 100, 400, 300});
    source.missingWindows = {7};
    EXPECT_EQ(errorCode(service.captureWindowWithBackdrop(7, true), &message), 2);
    EXPECT_EQ(message, "Window not found");
    EXPECT_TRUE(source.grabs.size() == 1 && source.grabs[0].windowId == 7) << "no backdrop after a failed window";
}

TEST_F(ScreenCaptureServiceTest, AreaCaptureGrabsTheCropsPixelsAlone) {
    const double s = QGuiApplication::primaryScreen()->devicePixelRatio();
    if (s != 1) GTEST_SKIP() << "the cases are in pixels at scale 1";
    const DisplayInfo side = *service.display(22);
    const QImage whole = awaitTask(service.captureDisplay(side, true, false));
    struct Case {
        QRectF rect;      // points from the display's corner
        QRectF grabbed;   // global points asked of the screen
    } cases[] = {
        {{100, 50, 300, 200}, {1612, 50, 300, 200}},
        // A fractional rect grows to whole pixels, as a crop does.
        {{10.5, 20.25, 100, 50}, {1522, 20, 101, 51}},
        // Over the display's edge: clipped.
        {{1900, 1000, 100, 100}, {3412, 1000, 20, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("rect %1,%2").arg(c.rect.x()).arg(c.rect.y()).toStdString());
        const QImage image = awaitTask(service.captureArea(side, c.rect, true, false));
        EXPECT_EQ(source.grabs.back().area, c.grabbed);
        EXPECT_EQ(image.size(), CaptureCoordinator::cropped(whole, c.rect, s).size());
    }
    QString message;
    EXPECT_NE(errorCode(service.captureArea(side, {2000, 0, 10, 10}, true, false), &message), 0) << "off the display";
}

TEST_F(ScreenCaptureServiceTest, WindowCaptureTakesBackdropFromTheFirstDisplayItMeets) {
    addWindow(8, {1600, 100, 400, 300});
    auto capture = awaitTask(service.captureWindowWithBackdrop(8, true));
    const double s = QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(capture.window.size(), QSize(int(400 * s), int(300 * s)));
    ASSERT_TRUE(capture.backdrop);
    ASSERT_EQ(source.grabs.size(), 2u);
    EXPECT_EQ(source.grabs[1].displayId, 22u);
    EXPECT_EQ(source.grabs[1].area, QRectF(1512, 0, 608, 520));
    EXPECT_EQ(source.grabs[1].excluded.value(0), 8u) << "the window itself is left out of its backdrop";
    EXPECT_FALSE(source.grabs[1].showCursor);
    EXPECT_EQ(capture.backdrop->size(), QSize(int(608 * s), int(520 * s)));

    // Without a backdrop, or when the backdrop fails, the window still comes back.
    EXPECT_FALSE(awaitTask(service.captureWindowWithBackdrop(8, false)).backdrop);
    source.failingAreaGrabs = {22};
    auto failed = awaitTask(service.captureWindowWithBackdrop(8, true));
    EXPECT_FALSE(failed.backdrop);
    EXPECT_FALSE(failed.window.isNull());

    // A window on no display has no backdrop.
    addWindow(9, {5000, 5000, 300, 200});
    EXPECT_FALSE(awaitTask(service.captureWindowWithBackdrop(9, true)).backdrop);
}

TEST(DisplayGeometry, MapsAboutEachDisplaysOrigin) {
    DisplayInfo left, right;
    left.frame = QRectF(0, 0, 1280, 800);
    left.scale = 2; // 2560 × 1600 pixels
    right.frame = QRectF(2560, 0, 1920, 1080);
    const std::vector<DisplayInfo> displays{left, right};
    struct Case {
        QRectF pixels, points;
    } cases[] = {
        {{200, 100, 400, 300}, {100, 50, 200, 150}},
        {{2600, 40, 300, 200}, {2600, 40, 300, 200}},
        {{-500, -500, 10, 10}, {-500, -500, 10, 10}}, // on no display: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayGeometry::pointsFromPixels(c.pixels, displays), c.points);
        EXPECT_EQ(DisplayGeometry::pixelsFromPoints(c.points, displays), c.pixels);
    }
}

} // namespace inScreenCaptureServiceTest
