#pragma once
// What Linux tells us about other processes: the process tree through /proc
// and who sits on the other end of a connected Unix socket.

#include <QString>
#include <optional>
#include <sys/types.h>

namespace ProcessInfo {

// The parent of a process, or none when it cannot be read or is below 1.
std::optional<pid_t> parentPid(pid_t pid);
// The full path of a process's executable, or none.
std::optional<QString> executablePath(pid_t pid);

struct PeerCredentials {
    uid_t uid = 0;
    pid_t pid = 0;
};
// The user and process of the peer of a connected Unix socket (SO_PEERCRED).
std::optional<PeerCredentials> peerCredentials(int socketFd);

// Whether the peer of a connected Unix socket runs the executable file at
// path (same device and inode). The peer is pinned through a pidfd (taken
// from the socket where the kernel offers that), so a process that died and
// whose pid was reused cannot stand in for it.
bool peerRunsExecutable(int socketFd, const QString& path);
// The same check for a process id (pinned with pidfd_open).
bool processRunsExecutable(pid_t pid, const QString& path);

} // namespace ProcessInfo
