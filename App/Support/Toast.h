#pragma once
// The one channel for results and errors of user actions: a short text in a
// small dark box near the bottom of the screen under the pointer. It ignores
// the mouse, never takes focus, stays out of our captures and goes away by
// itself. At most one toast is visible; a new one replaces the old at once.

#include <QString>

class QWidget;

namespace Toast {

void show(const QString& message, double duration = 2.2);

// The panel currently or last shown (for tests and the capture layer).
QWidget* panel();

} // namespace Toast
