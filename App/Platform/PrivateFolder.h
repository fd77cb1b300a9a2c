#pragma once
// The per-user private folder for temporary files and sockets, in plain C++
// (no Qt), so that the forwarding launcher finds the running app's socket
// without loading any library. Paths::privateTempFolder() wraps it.

#include <string>

namespace PrivateFolder {

// Makes sure a folder exists with mode 0700, is a real directory (not a
// symbolic link) and is owned by the current user.
bool ensure(const std::string& path);

// $XDG_RUNTIME_DIR/framelux when that is usable, else a folder in the
// system temp location ($TMPDIR or /tmp) named after the user id, else a
// "tmp" folder in the data folder.
std::string path();

} // namespace PrivateFolder
