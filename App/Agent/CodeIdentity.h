#pragma once
// Which peers of the agent socket we trust: only our own bridge,
// framelux-mcp from the folder this application runs from. Setting
// FRAMELUX_AGENT_TRUST_ANY_PEER=1 in the application's environment trusts
// every peer of the same user instead (for development only).

#include <QString>

namespace CodeIdentity {

// The bridge executable beside this application.
QString bridgeExecutable();
// Whether the development switch is on.
bool trustsAnyPeer();
// Whether the peer of a connected socket is the bridge at bridgePath (or the
// development switch is on). Called on the accept thread.
bool peerIsTrusted(int fd, const QString& bridgePath);

} // namespace CodeIdentity
