#pragma once
// Where the agent socket lives. The bridge computes the same path by the
// same rule:
//   $XDG_DATA_HOME/Framelux/agent.sock (default ~/.local/share/...);
//   when that is longer than 99 bytes of UTF-8, "framelux-agent.sock" in a
//   short private per-user folder: $XDG_RUNTIME_DIR when it is a directory
//   of ours that nobody else may enter, else $TMPDIR/framelux-<uid> (default
//   /tmp), created with mode 0700 and checked to be ours.

#include <QString>
#include <optional>
#include <sys/un.h>

namespace AgentSocket {

QString path();
// The path rule for a given data folder (the folder itself, not the socket).
QString pathFor(const QString& dataFolder);
// The folder of the short form; made (0700) when needed. None when no safe
// folder can be had.
std::optional<QString> shortFolder();

// The socket address of a path; none when its UTF-8 form does not fit
// (a cut path would name another file).
std::optional<sockaddr_un> address(const QString& path);

} // namespace AgentSocket
