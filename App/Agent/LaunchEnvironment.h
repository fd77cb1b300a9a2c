#pragma once
// MCP client apps start framelux-mcp with almost no environment, yet the
// Framelux it starts must reach the user's display, session bus and data
// folder. At every launch the application records those variables of its
// own session in the config folder ("launch-environment", NAME=value lines,
// mode 0600, written atomically); the bridge reads them back.

#include <QString>

namespace LaunchEnvironment {

// The record's path in the config folder.
QString filePath();
// Writes the record; false (and the old record kept) when it cannot be written.
bool record();

} // namespace LaunchEnvironment
