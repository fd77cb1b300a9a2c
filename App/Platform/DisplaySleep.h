#pragma once
// Keeps the display awake while a recording runs: the desktop's screen saver
// inhibition over D-Bus plus the X server's own screen saver suspended.
// Best effort: what the desktop does not offer is skipped.

#include <QString>

namespace DisplaySleep {

// Takes the assertion unless one is held; the reason is shown by desktops
// that list inhibitors.
void prevent(const QString& reason);
// Releases a held assertion.
void allow();
bool isPrevented();

} // namespace DisplaySleep
