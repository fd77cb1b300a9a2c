#pragma once
// The agent socket of the running Framelux, found by the same rule the
// application uses when it listens: "agent.sock" in the data folder
// ($XDG_DATA_HOME/Framelux, default ~/.local/share/Framelux); when that path
// does not fit a Unix socket address, "framelux-agent.sock" in a private
// per-user folder ($XDG_RUNTIME_DIR when it is ours and 0700, else
// "framelux-<uid>" in $TMPDIR or /tmp, created 0700 and checked).

#include <string>

class SessionEnvironment;

namespace AgentSocket {

// The longest path a socket address holds (without its closing zero).
size_t maxPathLength();
// The socket path; empty when no private folder could be made for the
// fallback location.
std::string path(const SessionEnvironment& env);
// One connection attempt; the connected descriptor, or -1.
int connect(const std::string& path);

} // namespace AgentSocket
