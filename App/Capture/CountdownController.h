#pragma once
// The big number that counts down in the middle of a screen before a timed
// capture or a recording. Esc calls it off. It never appears in captures.

#include <QCoroTask>

class QScreen;
class QWidget;

namespace CountdownController {

// Shows seconds, seconds-1, ... 1 for one second each on the screen (the
// primary screen when none). True when it ran to the end (or there was
// nothing to count), false when the user pressed Esc.
QCoro::Task<bool> run(int seconds, QScreen* screen);

// The panel of the countdown that is running now, if any (for tests).
QWidget* currentPanel();

} // namespace CountdownController
