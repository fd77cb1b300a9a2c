#include "AppLauncher.h"

#include "Log.h"
#include "SessionEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace AppLauncher {
namespace {

std::string ownFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeApp(const char* path, char* const* argv, char* const* envp, const char* workDir,
                            int reportFD) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) ::close(null);
    }
    // Descriptors the client handed us (its pipes) must not live on in the app.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (::chdir(workDir) != 0) (void)::chdir("/");
    ::execve(path, argv, envp);
    const int err = errno;
    (void)!::write(reportFD, &err, sizeof err);
    ::_exit(127);
}

} // namespace

std::string appPath() {
    if (const char* test = std::getenv("FRAMELUX_MCP_APP"); test && *test) return test;
    return ownFolder() + "/framelux";
}

void launch(const SessionEnvironment& env) {
    const std::string path = appPath();
    std::vector<std::string> args = {path, "--agent-launch"};
    std::vector<std::string> envTexts = env.forChild();
    const std::string workDir = env.home();
    auto argv = pointers(args);
    auto envp = pointers(envTexts);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;

    // Fork twice: the app becomes a child of init (or the session's
    // subreaper), not a zombie of ours, and leads a session of its own.
    const pid_t starter = ::fork();
    if (starter < 0) {
        Log::line(std::string("could not start ") + path + " (" + std::strerror(errno) + ")");
        if (report[0] >= 0) { ::close(report[0]); ::close(report[1]); }
        return;
    }
    if (starter == 0) {
        if (report[0] >= 0) ::close(report[0]);
        ::setsid();
        const pid_t app = ::fork();
        if (app == 0) becomeApp(path.c_str(), argv.data(), envp.data(), workDir.c_str(), report[1]);
        ::_exit(app < 0 ? 1 : 0);
    }
    if (report[1] >= 0) ::close(report[1]);
    int status = 0;
    while (::waitpid(starter, &status, 0) < 0 && errno == EINTR) {}
    int execError = 0;
    if (report[0] >= 0) {
        ssize_t n;
        do n = ::read(report[0], &execError, sizeof execError);
        while (n < 0 && errno == EINTR);
        if (n != ssize_t(sizeof execError)) execError = 0;
        ::close(report[0]);
    }
    if (execError != 0)
        Log::line(std::string("could not start ") + path + " (" + std::strerror(execError) + ")");
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Log::line(std::string("could not start ") + path);
}

} // namespace AppLauncher
