#pragma once
// Scrolling distance in points, the same for touchpads (precise pixel
// deltas) and wheels (15 points per notch). Positive y scrolls up, positive
// x scrolls left.

#include <QWheelEvent>

namespace ScrollDelta {

inline QPointF points(const QWheelEvent* event) {
    if (!event->pixelDelta().isNull()) return QPointF(event->pixelDelta());
    return QPointF(event->angleDelta()) / 8.0;
}

} // namespace ScrollDelta
