#pragma once
// Displays and windows as agent tools name and describe them: displays by
// their display id, windows by their id or by app name and title. Every
// call reads the screen and window lists afresh.

#include "Agent/AgentJSON.h"
#include "Agent/ToolArgs.h"

#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QScreen;

namespace AgentScreens {

struct Window {
    quint32 id = 0;
    QString app;
    QString title;
    qint32 pid = 0;
    QRectF frame; // global points, top-left origin
};

// The screen under the mouse without an id; else the screen with that
// display id, or a ToolError naming get_status.
QScreen* screen(std::optional<qint64> displayID);
// {"display_id", "name", "main", "frame", "scale", "pixels", "under_mouse"}.
Json info(QScreen* screen);
// On-screen windows of the normal layer, front-most first; our own windows
// (panels and floating windows, not the tray) only with includeOwn.
std::vector<Window> windows(bool includeOwn);
// The window named by "window_id", else by "app" and "window_title".
Window findWindow(const ToolArgs& args);
// The screen holding the rectangle's centre, else the first it touches,
// else the one under the mouse.
QScreen* screen(const QRectF& containing);
// {"window_id", "app", "title", "frame", "display_id", "rect_on_display"}.
Json describe(const Window& window);

// Localised case-insensitive containment, as the user's locale compares.
bool containsIgnoringCase(const QString& text, const QString& part);

} // namespace AgentScreens
