#pragma once
// SIGINT, SIGTERM and SIGHUP end the event loop cleanly (so the agent socket
// is removed), through a self-pipe read on the GUI thread.
namespace UnixSignals {
void quitOnTermination();
} // namespace UnixSignals
