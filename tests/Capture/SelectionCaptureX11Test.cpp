// The coordinator's area and window captures through the real overlay and
// picker, driven with xdotool, ending in the capture history.

#include "Capture/CaptureCoordinator.h"
#include "Capture/SelectionOutcomes.h"
#include "Capture/WindowPickerController.h"
#include "CaptureTestSupport.h"
#include "Overlay/PickerView.h"
#include "Overlay/SelectionView.h"
#include "Platform/X11Clients.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace inSelectionCaptureX11Test {

using namespace CaptureTest;
using namespace X11Clients;

namespace {

struct Runners {
    // The coordinator runs the real overlay and picker unless a test
    // replaces them.
    Runners() { freshSettings(); }
};

bool overlayUp() {
    auto* s = SelectionOutcomes::selection();
    return s && !s->selectionViews().empty() && s->selectionViews().front()->isVisible();
}

} // namespace

TEST(SelectionCaptureX11, DraggedAreaLandsInHistory) {
    REQUIRE_X_SERVER();
    Runners runners;
    run("xdotool", {"mousemove", "5", "1000"});
    QSignalSpy finished(&CaptureCoordinator::shared(), &CaptureCoordinator::captureFinished);
    CaptureCoordinator::shared().captureArea();
    ASSERT_TRUE(TestSupport::waitUntil(overlayUp));
    TestSupport::spin(150);
    // A second area capture while one runs is a no-op.
    CaptureCoordinator::shared().captureArea();
    TestSupport::spin(100);
    EXPECT_TRUE(overlayUp());
    run("xdotool", {"mousemove", "200", "150", "mousedown", "1"});
    run("xdotool", {"mousemove", "300", "200"});
    run("xdotool", {"mousemove", "440", "330", "mouseup", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 10000));
    const QStringList files = historyFiles();
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(identifySize(HistoryManager::shared().directory() + "/" + files.last()), "240x180");
}

TEST(SelectionCaptureX11, PickedXtermIsCaptured) {
    REQUIRE_X_SERVER();
    Runners runners;
    run("xdotool", {"mousemove", "5", "1000"});
    Clients clients;
    clients.start("xterm", {"-T", "Pick this xterm", "-geometry", "60x15+500+300"});
    auto xterm = waitForWindow("Pick this xterm");
    ASSERT_TRUE(xterm);
    Defaults::shared().set("windowShadow", false);
    QSignalSpy finished(&CaptureCoordinator::shared(), &CaptureCoordinator::captureFinished);
    CaptureCoordinator::shared().captureWindow();
    ASSERT_TRUE(TestSupport::waitUntil([] {
        auto* p = SelectionOutcomes::windowPicker();
        return p && !p->overlays().empty() && p->overlays().front()->isVisible();
    }));
    TestSupport::spin(150);
    const QPoint inside = xterm->frame.center().toPoint();
    run("xdotool", {"mousemove", QString::number(inside.x()), QString::number(inside.y())});
    ASSERT_TRUE(TestSupport::waitUntil([] {
        auto* p = SelectionOutcomes::windowPicker();
        return p && p->overlays().front()->hovered().has_value();
    }));
    run("xdotool", {"click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 10000));
    const QStringList files = historyFiles();
    ASSERT_FALSE(files.isEmpty());
    // The xterm alone, frame included.
    const QSize frame = xterm->frame.size().toSize();
    EXPECT_EQ(identifySize(HistoryManager::shared().directory() + "/" + files.last()),
              QString("%1x%2").arg(frame.width()).arg(frame.height()));
}

namespace {

bool pickerUp() {
    auto* p = SelectionOutcomes::windowPicker();
    return p && !p->overlays().empty() && p->overlays().front()->isVisible();
}

// The X windows of ours that cover the whole screen now.
QList<quint32> fullScreenWindows() {
    QList<quint32> ids;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->geometry() == screen) ids << quint32(w->winId());
    return ids;
}

// Whether the X server still shows the window (xwininfo, from outside).
bool mapped(quint32 id) {
    return run("xwininfo", {"-id", QString::number(id)}).contains("Map State: IsViewable");
}

} // namespace

TEST(SelectionCaptureX11, OneOverlayAtATimeAndEscEndsIt) {
    REQUIRE_X_SERVER();
    Runners runners;
    run("xdotool", {"mousemove", "5", "1000"});
    // The picker refuses to open on a display without windows ("No windows
    // to capture"): give it one, whatever earlier tests left on the display.
    Clients clients;
    clients.start("xterm", {"-T", "One overlay xterm", "-geometry", "40x10+600+200"});
    ASSERT_TRUE(waitForWindow("One overlay xterm"));
    auto& c = CaptureCoordinator::shared();
    for (const bool areaFirst : {true, false}) {
        SCOPED_TRACE(areaFirst ? "area, then window" : "window, then area");
        QSignalSpy finished(&c, &CaptureCoordinator::captureFinished);
        areaFirst ? c.captureArea() : c.captureWindow();
        ASSERT_TRUE(TestSupport::waitUntil(areaFirst ? overlayUp : pickerUp));
        TestSupport::spin(150);
        // The second command is refused while the first overlay is up.
        areaFirst ? c.captureWindow() : c.captureArea();
        TestSupport::spin(300);
        EXPECT_FALSE(areaFirst ? pickerUp() : overlayUp());
        const QList<quint32> shown = fullScreenWindows();
        ASSERT_FALSE(shown.isEmpty());
        for (quint32 id : shown) EXPECT_TRUE(mapped(id));

        // One Esc leaves nothing on screen.
        run("xdotool", {"key", "Escape"});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 5000));
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return std::none_of(shown.begin(), shown.end(), mapped) && fullScreenWindows().isEmpty();
        }));
        EXPECT_FALSE(c.selectionRunning());
        EXPECT_FALSE(c.windowPickerRunning());
    }
}

} // namespace inSelectionCaptureX11Test
