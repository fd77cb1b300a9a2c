#pragma once
// Starts Framelux in the background for an agent: the "framelux" program
// beside this bridge, with "--agent-launch", detached in its own session
// with its standard streams on /dev/null, so it outlives the bridge and the
// MCP client that started it.
//
// For tests only: FRAMELUX_MCP_APP names another program to start instead.

#include <string>

class SessionEnvironment;

namespace AppLauncher {

// The program to start.
std::string appPath();
// Starts it and returns once it runs (or failed to start, which is logged
// and otherwise ignored: the connection attempts that follow then fail).
void launch(const SessionEnvironment& env);

} // namespace AppLauncher
