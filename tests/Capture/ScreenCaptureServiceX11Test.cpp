#include "Capture/CaptureCoordinator.h"
#include "Capture/ScreenCaptureService.h"
#include "Platform/AwaitTask.h"
#include "Platform/Displays.h"
#include "Platform/X11Clients.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace inScreenCaptureServiceX11Test {

using namespace X11Clients;

namespace {

int errorCode(const std::function<void()>& fn, QString* message) {
    try {
        fn();
    } catch (const AppError& e) {
        *message = e.message();
        return e.code();
    }
    return 0;
}

} // namespace

TEST(ScreenCaptureServiceX11, DisplayCaptureShowsOrHidesOurWindows) {
    REQUIRE_X_SERVER();
    run("xdotool", {"mousemove", "5", "1000"});
    const QImage picture = pattern({200, 100}, 3);
    ImageWindow ours(picture, {500, 300}, "Our pattern");
    ASSERT_TRUE(showAndSettle(ours));
    auto& service = ScreenCaptureService::shared();
    const quint32 id = Displays::idOf(QGuiApplication::primaryScreen());

    auto shown = awaitTask(service.captureDisplay(id, false, false));
    EXPECT_EQ(shown.display.id, id);
    EXPECT_EQ(shown.image.size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_TRUE(samePixels(shown.image, QRect(500, 300, 200, 100), picture));

    auto hidden = awaitTask(service.captureDisplay(id, true, false));
    EXPECT_FALSE(samePixels(hidden.image, QRect(500, 300, 200, 100), picture));
    EXPECT_TRUE(ours.isVisible());

    QString message;
    EXPECT_EQ(errorCode([&] { awaitTask(service.captureDisplay(12345, true, false)); }, &message), 1);
    EXPECT_EQ(message, "Display not found");
}

TEST(ScreenCaptureServiceX11, AreaCaptureEqualsTheCropOfTheDisplay) {
    REQUIRE_X_SERVER();
    run("xdotool", {"mousemove", "5", "1000"});
    const QImage picture = pattern({240, 160}, 7);
    ImageWindow shown(picture, {420, 260}, "Area pattern");
    ASSERT_TRUE(showAndSettle(shown));
    auto& service = ScreenCaptureService::shared();
    QScreen* screen = QGuiApplication::primaryScreen();
    const DisplayInfo display = *service.display(Displays::idOf(screen));
    const double scale = screen->devicePixelRatio();
    const QImage whole = awaitTask(service.captureDisplay(display, false, false));
    // Inside the pattern, over its edge, and fractional.
    for (const QRectF rect : {QRectF(440, 280, 120, 90), QRectF(400.5, 250.25, 300, 60.5)}) {
        const QImage area = awaitTask(service.captureArea(display, rect, false, false));
        const QImage crop = CaptureCoordinator::cropped(whole, rect, scale);
        ASSERT_EQ(area.size(), crop.size());
        EXPECT_TRUE(samePixels(area, area.rect(), crop)) << rect.x();
    }
}

TEST(ScreenCaptureServiceX11, WindowCaptureWithBackdropLeavesTheWindowOut) {
    REQUIRE_X_SERVER();
    run("xdotool", {"mousemove", "5", "1000"});
    // The window to capture sits on a known desktop colour, and one of our
    // windows overlaps it.
    run("xsetroot", {"-solid", "#148c3c"});
    struct RootReset {
        ~RootReset() { run("xsetroot", {"-solid", "black"}); }
    } reset;
    Clients clients;
    auto logo = clients.xlogo("Logo capture", "300x200+450+300");
    ASSERT_TRUE(logo);
    QImage red(80, 80, QImage::Format_RGB32);
    red.fill(Qt::red);
    ImageWindow overlap(red, QPoint(int(logo->frame.x()) + 10, int(logo->frame.y()) + 40), "Overlap");
    ASSERT_TRUE(showAndSettle(overlap));

    auto capture = awaitTask(ScreenCaptureService::shared().captureWindowWithBackdrop(logo->id, true));
    EXPECT_EQ(QSizeF(capture.window.size()), logo->frame.size());
    const QPoint client = xwininfoRect(logo->id).topLeft() - logo->frame.topLeft().toPoint();
    EXPECT_EQ(QColor(capture.window.pixel(client + QPoint(30, 30))), QColor(Qt::white)) << "our window is left out";

    ASSERT_TRUE(capture.backdrop);
    const QRectF region = *ScreenCaptureService::backdropRegion(logo->frame, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(QSizeF(capture.backdrop->size()), region.size());
    // Where the window and our own window were, the backdrop shows the desktop.
    const QPoint inWindow = (logo->frame.center() - region.topLeft()).toPoint();
    EXPECT_EQ(QColor(capture.backdrop->pixel(inWindow)), QColor(20, 140, 60));
    EXPECT_EQ(QColor(capture.backdrop->pixel((QPointF(overlap.pos()) - region.topLeft()).toPoint() + QPoint(5, 5))),
              QColor(20, 140, 60));
}

TEST(ScreenCaptureServiceX11, ClosedWindowIsNotFound) {
    REQUIRE_X_SERVER();
    auto& service = ScreenCaptureService::shared();
    QString message;
    EXPECT_EQ(errorCode([&] { awaitTask(service.captureWindowWithBackdrop(0x7fffff0, true)); }, &message), 2);
    EXPECT_EQ(message, "Window not found");

    // A window that closed between the choice and the capture.
    quint32 id = 0;
    {
        Clients clients;
        auto logo = clients.xlogo("Logo closing", "200x150+300+200");
        ASSERT_TRUE(logo);
        id = logo->id;
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !waitForWindow("Logo closing", 10); }));
    EXPECT_EQ(errorCode([&] { awaitTask(service.captureWindowWithBackdrop(id, true)); }, &message), 2);
    EXPECT_EQ(errorCode([&] { awaitTask(ScreenSource::current().grabWindow(id, {})); }, &message), 2);
    EXPECT_EQ(message, "Window not found");
}

} // namespace inScreenCaptureServiceX11Test
