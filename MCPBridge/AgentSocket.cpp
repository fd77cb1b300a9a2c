#include "AgentSocket.h"

#include "SessionEnvironment.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace AgentSocket {
namespace {

std::string absolute(const SessionEnvironment& env, const char* name) {
    auto v = env.value(name);
    return v && v->front() == '/' ? *v : std::string();
}

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

// Creates the folder 0700 if needed and accepts it only when it is a real
// folder of ours that nobody else can enter.
bool ensurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return (st.st_mode & 0077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

} // namespace

size_t maxPathLength() { return sizeof(sockaddr_un::sun_path) - 1; }

constexpr size_t kLongestPrimaryPath = 99;

std::string path(const SessionEnvironment& env) {
    std::string dataHome = absolute(env, "XDG_DATA_HOME");
    if (dataHome.empty()) dataHome = env.home() + "/.local/share";
    const std::string primary = dataHome + "/Framelux/agent.sock";
    // The same rule as the app's server: past 99 bytes, the short folder.
    if (primary.size() <= kLongestPrimaryPath) return primary;

    const std::string runtime = absolute(env, "XDG_RUNTIME_DIR");
    if (!runtime.empty() && isPrivateFolder(runtime)) return runtime + "/framelux-agent.sock";
    std::string tmp = absolute(env, "TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
    const std::string folder = tmp + "/framelux-" + std::to_string(::getuid());
    if (!ensurePrivateFolder(folder)) return {};
    return folder + "/framelux-agent.sock";
}

int connect(const std::string& path) {
    // A path that does not fit would be cut and name some other file.
    if (path.empty() || path.size() > maxPathLength()) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int rc;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace AgentSocket
