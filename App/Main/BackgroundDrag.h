#pragma once
// Moving a frameless window by dragging its background, as a title bar
// would. The window manager takes the move over only once the pointer,
// with the left button held, has gone past the drag distance: a move asked
// for on the press alone can come after the release (a touchpad's tap, a
// quick click), and the window manager then moves the window with the
// pointer until some later release that never comes.

#include <QPointF>
#include <optional>

class QMouseEvent;
class QWidget;

class BackgroundDrag {
public:
    // The widget's own mouse handlers call these; each says whether it took
    // the event.
    bool press(QMouseEvent* event);
    bool move(QWidget* widget, QMouseEvent* event);
    bool release(QMouseEvent* event);

private:
    std::optional<QPointF> m_pressAt; // global
};
