#pragma once
// SIGINT, SIGTERM and SIGHUP (kill, logout, shutdown) end the app cleanly,
// through a self-pipe read on the GUI thread: the handler set here runs
// (the app finishes what must not be lost, then quits), else the event
// loop ends at once.
#include <functional>

namespace UnixSignals {
void quitOnTermination(std::function<void()> handler = {});
} // namespace UnixSignals
