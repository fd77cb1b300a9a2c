#pragma once
// Small floating panels (thumbnails, pins) that stay above other windows on
// every desktop without ever taking the keyboard from the user's app.

class QWidget;

namespace FloatingWindows {

// Window flags and attributes of a floating panel; call before the first show.
void prepare(QWidget* panel);
// Asks the window manager to keep the shown panel above others and on every
// desktop. Nothing happens without an X server.
void joinAllDesktops(QWidget* panel);

// Whether a compositing manager runs, so that windows can be see-through.
bool compositing();

} // namespace FloatingWindows
