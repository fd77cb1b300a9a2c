#pragma once
// The recorded area on screen, shared by the pointer sampler, the click
// tracker and the camera bubble of one recording: global points with the
// origin at the top-left of the primary display. A window recording follows
// its window (frame included), looking it up at most ten times a second.

#include <QPointF>
#include <QRectF>
#include <chrono>
#include <optional>

class RecordingRegion {
public:
    // A display or part of one: the area never moves.
    explicit RecordingRegion(QRectF rect) : m_rect(rect) {}
    // A window: its frame now, then wherever it goes.
    RecordingRegion(quint32 windowId, QRectF frame);

    std::optional<quint32> windowId() const { return m_windowId; }
    QRectF rect() const { return m_rect; }

    // Looks the window up again unless that happened within the last 0.1 s
    // (or `force`). A window that is gone or has no size keeps the last rect.
    void refresh(bool force = false);
    // A global point as fractions of the area from its top-left corner, not
    // clamped (outside the area: below 0 or above 1).
    QPointF normalized(QPointF global);

private:
    std::optional<quint32> m_windowId;
    QRectF m_rect;
    std::optional<std::chrono::steady_clock::time_point> m_refreshed;
};
