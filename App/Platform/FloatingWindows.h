#pragma once
// Small floating panels (thumbnails, pins) that stay above other windows on
// every desktop without ever taking the keyboard from the user's app.

#include <QtGlobal>

class QPainterPath;
class QWidget;

namespace FloatingWindows {

// Window flags and attributes of a floating panel; call before the first show.
void prepare(QWidget* panel);
// The same for a panel that keepAbove() may let other windows cover: an
// ordinary window to the window manager (a utility window is held above
// its application's windows whatever its layer), kept off the taskbar.
void prepareCoverable(QWidget* panel);
// Asks the window manager to keep the shown panel above others and on every
// desktop. Nothing happens without an X server.
void joinAllDesktops(QWidget* panel);

// Puts a shown panel above every window (true, as joinAllDesktops leaves
// it), or lets it drop right behind the window `over`, which then covers
// it while it stays above every other window (false). For panels that must
// never cover the window the user works in.
void keepAbove(QWidget* panel, bool above, QWidget* over = nullptr);

// A panel that asks the user something takes the keyboard while it is up
// and gives it back after; the loan remembers who had it.
struct KeyboardLoan {
    quint32 previous = 0; // the window that had the input focus, 0 for none
};
// Gives the panel the keyboard (the input focus) as soon as it is shown on
// screen, without waiting for the window manager's say, and notes who had
// it before. Nothing happens without an X server.
KeyboardLoan takeKeyboard(QWidget* panel);
// Hands the keyboard back to the window that had it, if the panel still
// holds it and that window still exists.
void returnKeyboard(QWidget* panel, const KeyboardLoan& loan);

// Whether a compositing manager runs, so that windows can be see-through.
bool compositing();
// Cuts the window to a shape in its own coordinates (the X server's Shape
// extension), for where nothing can show through it: only the shape is on
// screen and takes part in what lies above what. Holes in the shape (a
// ring) stay holes. Called again, it cuts the window anew.
void cutToShape(QWidget* window, const QPainterPath& shape);

} // namespace FloatingWindows
