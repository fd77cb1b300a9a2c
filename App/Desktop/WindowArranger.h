#pragma once
// Moves and resizes windows of any app, addressed by their window id, and
// reads the frame back. Our own windows are moved through Qt directly;
// other apps' windows through the window manager.
//
// Rectangles and points are global points, origin at the top-left of the
// primary screen, y downwards (the window-list convention).

#include "Platform/Task.h"
#include "Platform/WindowList.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace WindowArranger {

struct Result {
    QRectF frame;                   // the frame read back after the change
    std::optional<QSizeF> requested; // the size asked for, to compare with
};

// Moves (position first) and resizes the window `windowId`, whose frame
// was `current` in the window list. Other apps' windows get 150 ms to
// follow before their frame is read back. None when the window is gone, or
// is ours and has moved by 2 points or more since `current` was taken.
// With neither size nor origin the window is left alone. Windows hidden
// from agents are never moved (none).
QCoro::Task<std::optional<Result>> arrange(quint32 windowId, QRectF current, std::optional<QSizeF> size,
                                           std::optional<QPointF> origin);

// The window of process `pid` whose frame is nearest `frame` (sum of the
// differences of x, y, width and height; the earlier window on a tie); a
// process with one window gives that window. None when the process has no
// ordinary on-screen window.
std::optional<WindowInfo> axWindow(qint64 pid, const QRectF& frame);

// Raises the window above the others of its layer.
void raise(quint32 windowId);
// Raises the window and gives it the focus.
void activate(quint32 windowId);

} // namespace WindowArranger

namespace AX {
// The window's frame as the window list reports it now; none when it is gone.
std::optional<QRectF> frame(quint32 windowId);
} // namespace AX
