#pragma once
// The one way Framelux quits: Quit in the tray and in the main menu, the
// termination signals of kill, logout and shutdown, and the session
// manager's request at logout. A recording under way is stopped and
// delivered as the stop command does it; captures asked for before the
// quit and recordings being finished reach the History first (a few
// seconds at most; a recording left then keeps its marker for the next
// launch). Then the event loop ends.

#include <functional>

namespace AppQuit {

// Quit events sent to the application (the session manager's at logout)
// go through request() from here on.
void install();
// Starts quitting; a request while one runs does nothing.
void request();
bool requested();

// How long quitting waits for captures under way and recordings being
// finished before what is left is given up (a recording keeps its marker).
constexpr int kGraceMs = 4000;

// What ends the app once captures and recordings are safe (the end of the event loop by
// default). Tests put their own; it also forgets an earlier request. A test
// of what reaches the History first may wait longer than a user does, as
// its machine may be far slower.
void setEndForTesting(std::function<void()> end, int graceMs = kGraceMs);

} // namespace AppQuit
