#include "Agent/CodeIdentity.h"

#include "Platform/Paths.h"
#include "Platform/ProcessInfo.h"

namespace CodeIdentity {

QString bridgeExecutable() { return Paths::binFolder() + QStringLiteral("/framelux-mcp"); }

bool trustsAnyPeer() { return qEnvironmentVariable("FRAMELUX_AGENT_TRUST_ANY_PEER") == QLatin1String("1"); }

bool peerIsTrusted(int fd, const QString& bridgePath) {
    if (trustsAnyPeer()) return true;
    return ProcessInfo::peerRunsExecutable(fd, bridgePath);
}

} // namespace CodeIdentity
