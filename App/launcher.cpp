// The `framelux` command. It hands its links and files to the running
// Framelux as a plain socket client, loading no toolkit and touching no
// display, and starts the application (framelux-app, beside it) only when
// it becomes the first instance, passing the instance lock down.

#include "Platform/InstanceHandoff.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string appPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string();
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/framelux-app";
}

} // namespace

int main(int argc, char** argv) {
    const InstanceHandoff::Outcome outcome =
        InstanceHandoff::forwardOrClaim(InstanceHandoff::requestFrom(argc, argv), InstanceHandoff::timeoutMs());
    if (outcome.kind == InstanceHandoff::Outcome::forwarded) return 0;
    if (outcome.kind == InstanceHandoff::Outcome::failed) {
        std::fprintf(stderr, "framelux: %s\n", outcome.message.c_str());
        return 1;
    }
    // First instance: the app inherits the lock across exec.
    ::fcntl(outcome.lockFd, F_SETFD, 0);
    ::setenv("FRAMELUX_INSTANCE_LOCK", std::to_string(outcome.lockFd).c_str(), 1);
    const std::string app = appPath();
    ::execv(app.c_str(), argv);
    std::fprintf(stderr, "framelux: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
