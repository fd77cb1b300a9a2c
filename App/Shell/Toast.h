#pragma once
// The one channel for results and errors of user actions: a short text in a
// small dark box near the bottom of the screen under the pointer. It ignores
// the mouse, never takes focus, stays out of our captures and goes away by
// itself. At most one toast is visible; a new one replaces the old at once.

#include <QString>

class QWidget;

namespace Toast {

// How long a toast stays unless its caller says otherwise.
inline constexpr double kSeconds = 2.2;

void show(const QString& message, double duration = kSeconds);

// Pays ahead what the first toast of a process would pay on the GUI thread
// while it shows: the accessibility bridge (a blocking call on the session
// bus), the font database (fontconfig reads its configuration, off the GUI
// thread here), the font and the glyphs of `message`. Call once the event
// loop runs.
void prepare(const QString& message);

// The panel currently or last shown (for tests and the capture layer).
QWidget* panel();

} // namespace Toast
