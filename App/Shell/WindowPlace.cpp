#include "Shell/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace WindowPlace {

namespace {

// The frame put on one area, moved as little as it takes.
QRect placedOn(const QRect& frame, int titleBar, const QRect& area) {
    QRect out = frame;
    // The title bar's top between the area's top and the last row where the
    // whole bar still fits.
    const int titleTop = std::clamp(frame.y() - titleBar, area.y(), std::max(area.y(), area.y() + area.height() - titleBar));
    out.moveTop(titleTop + titleBar);
    // At least `grip` of the width over the area.
    const int grip = std::min({kGrip, frame.width(), area.width()});
    out.moveLeft(std::clamp(frame.x(), area.x() - frame.width() + grip, area.x() + area.width() - grip));
    return out;
}

} // namespace

QRect madeReachable(const QRect& frame, int titleBar, const QList<QRect>& areas) {
    QRect best = frame;
    int bestDistance = std::numeric_limits<int>::max();
    for (const QRect& area : areas) {
        if (area.isEmpty()) continue;
        const QRect placed = placedOn(frame, titleBar, area);
        const int distance = (placed.topLeft() - frame.topLeft()).manhattanLength();
        if (distance < bestDistance) {
            best = placed;
            bestDistance = distance;
        }
    }
    return best;
}

bool reachable(const QRect& frame, int titleBar, const QList<QRect>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) {
        return !area.isEmpty() && placedOn(frame, titleBar, area) == frame;
    });
}

QList<QRect> workAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
    return areas;
}

QRect reachableOnScreens(const QRect& frame) { return madeReachable(frame, kAssumedTitleBar, workAreas()); }

bool keepReachable(QWidget* window) {
    if (!window || !window->isWindow() || !window->isVisible() || window->isMinimized() || window->isFullScreen())
        return false;
    const QRect frame = window->geometry();
    // The window manager's frame once it has one; a frameless window has
    // no title bar to keep, only its top edge.
    const int titleBar = std::max(0, frame.y() - window->frameGeometry().y());
    const QList<QRect> areas = workAreas();
    if (areas.isEmpty() || reachable(frame, titleBar, areas)) return false;
    window->move(window->pos() + (madeReachable(frame, titleBar, areas).topLeft() - frame.topLeft()));
    return true;
}

} // namespace WindowPlace
