#pragma once
// Checks, with real pointer events through XTest, a window that moves when
// its background is dragged: a quick click there (a press and release at
// once, as a touchpad's tap gives) leaves it where it is, with the window
// manager not moving it with the pointer afterwards; pressed and dragged,
// the window follows the pointer and stops with the release.

#include "Platform/X11Clients.h"
#include "TestSupport.h"

#include <QMouseEvent>
#include <QProcess>
#include <QObject>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace BackgroundDragCheck {

// Counts the releases of the left button that reach a widget.
struct ReleaseCounter : QObject {
    int releases = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            ++releases;
        return false;
    }
};

inline QStringList to(QPoint p) { return {"mousemove", QString::number(p.x()), QString::number(p.y())}; }

inline void xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

// The window's frame as the X server has it.
inline QRect frameOf(QWidget* window) { return X11Clients::xwininfoRect(quint32(window->winId())); }

// Moves the pointer by steps with no button held; whether the window's
// frame left `where` meanwhile.
inline bool followsThePointer(QWidget* window, QPoint from, QRect where) {
    for (int step = 1; step <= 6; ++step) {
        xdotool(to(from + QPoint(25 * step, 15 * step)));
        if (TestSupport::waitUntil([&] { return frameOf(window) != where; }, 250)) return true;
    }
    return false;
}

// `spot()`: a point of the background in global coordinates, where the
// press reaches `pressed`.
inline void check(QWidget* window, QWidget* pressed, const std::function<QPoint()>& spot) {
    ReleaseCounter counter;
    pressed->installEventFilter(&counter);
    const QPoint tap = spot();
    ASSERT_FALSE(tap.isNull()) << "no background to press on";
    const QRect before = frameOf(window);
    xdotool(to(tap) << "click" << "1");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return counter.releases == 1; }, 5000)) << "the click never came";
    EXPECT_FALSE(followsThePointer(window, tap, before))
        << "after a click the window follows the pointer with no button held, to " << frameOf(window).x() << ","
        << frameOf(window).y() << " from " << before.x() << "," << before.y();

    // Pressed and dragged: the window manager takes the move over once the
    // drag is under way, and the window follows the pointer from there.
    const QRect still = frameOf(window);
    const QPoint grab = spot();
    xdotool(to(grab) << "mousedown" << "1");
    QPoint at = grab;
    bool moving = false;
    for (int step = 1; step <= 20 && !moving; ++step) {
        at = grab + QPoint(6 * step, 4 * step);
        xdotool(to(at));
        moving = TestSupport::waitUntil([&] { return frameOf(window).topLeft() != still.topLeft(); }, 250);
    }
    const QPoint end = at + QPoint(120, 80);
    xdotool(to(end) << "mouseup" << "1");
    pressed->removeEventFilter(&counter);
    ASSERT_TRUE(moving) << "a drag on the background does not move the window";
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            const QPoint moved = frameOf(window).topLeft() - still.topLeft();
            return moved.x() >= 120 && moved.y() >= 80;
        },
        5000))
        << "the window stopped short of the pointer";
    const QRect dropped = frameOf(window);
    EXPECT_FALSE(followsThePointer(window, end, dropped)) << "the move went on after the release";
}

} // namespace BackgroundDragCheck
