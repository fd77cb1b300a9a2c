#include "ShareHandoff.h"

#include "Platform/InstanceHandoff.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ShareHandoff {
namespace {

// One item of a protocol line, with room for its framing.
constexpr size_t kSocketLink = InstanceHandoff::kMaxLine - 256;
// One argument of a program (the kernel's limit is 32 pages, NUL included).
constexpr size_t kArgumentLink = 128 * 1024 - 256;

const char* const kCouldNotOpen = "Framelux could not be opened";

std::string ownFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    const std::string exe(buf, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
}

std::string homeFolder() {
    const char* h = std::getenv("HOME");
    return h && h[0] == '/' ? h : "/";
}

// What one exec may carry besides the environment, with a margin.
size_t argumentRoom() {
    long max = ::sysconf(_SC_ARG_MAX);
    if (max <= 0) max = 128 * 1024;
    size_t used = 0;
    for (char** e = environ; e && *e; ++e) used += std::strlen(*e) + 1 + sizeof(char*);
    const size_t margin = 64 * 1024;
    return size_t(max) > used + margin ? size_t(max) - used - margin : 0;
}

Outcome failed(std::string detail, const char* message = kCouldNotOpen) {
    Outcome o;
    o.message = message;
    o.detail = std::move(detail);
    return o;
}

Outcome delivered(std::string detail) {
    Outcome o;
    o.delivered = true;
    o.detail = std::move(detail);
    return o;
}

} // namespace

std::string percentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> links(const std::vector<std::string>& paths, size_t maxLinkBytes) {
    static const std::string head = "framelux://open-file";
    std::vector<std::string> out;
    std::string link;
    for (const std::string& path : paths) {
        const std::string item = "path=" + percentEncoded(path);
        if (!link.empty() && link.size() + 1 + item.size() > maxLinkBytes) {
            out.push_back(std::move(link));
            link.clear();
        }
        link += (link.empty() ? head + "?" : std::string("&")) + item;
    }
    if (!link.empty()) out.push_back(std::move(link));
    return out;
}

Ways defaultWays() {
    Ways w;
    w.socketPath = InstanceHandoff::socketPath();
    w.appProgram = ownFolder() + "/framelux";
    w.timeoutMs = InstanceHandoff::timeoutMs();
    return w;
}

bool startDetached(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
                   std::string* error) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    const std::string workDir = homeFolder();

    // A failed exec is reported through this pipe; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("cannot start ") + program + ": " + std::strerror(errno);
        return false;
    }
    // Fork twice: the app is nobody's zombie and leads a session of its own.
    const pid_t starter = ::fork();
    if (starter < 0) {
        *error = std::string("cannot start ") + program + ": " + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (starter == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t app = ::fork();
        if (app == 0) {
            // Between fork and exec: async-signal-safe calls only.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
                if (null > STDERR_FILENO) ::close(null);
            }
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            if (::chdir(workDir.c_str()) != 0) (void)!::chdir("/");
            ::execve(program.c_str(), argv.data(), environ);
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::_exit(app < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(starter, &status, 0) < 0 && errno == EINTR) {}
    int execError = 0;
    bool answered = false;
    const long long deadline = InstanceHandoff::nowMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - InstanceHandoff::nowMs();
        if (left <= 0) break;
        pollfd p{report[0], POLLIN, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const ssize_t got = ::read(report[0], &execError, sizeof execError);
        if (got < 0 && errno == EINTR) continue;
        answered = true;
        if (got != ssize_t(sizeof execError)) execError = 0;
        break;
    }
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "cannot start " + program;
        return false;
    }
    if (execError != 0) {
        *error = "cannot start " + program + ": " + std::strerror(execError);
        return false;
    }
    if (!answered) {
        *error = "starting " + program + " took too long";
        return false;
    }
    return true;
}

Outcome handOver(const std::vector<std::string>& paths, const Ways& ways) {
    InstanceHandoff::Request request;
    request.open = links(paths, kSocketLink);
    std::string tooMuch;
    if (InstanceHandoff::encode(request, &tooMuch).empty())
        return failed(tooMuch, "Too many files to hand to Framelux at once");

    // The running app.
    const InstanceHandoff::Outcome sent = InstanceHandoff::forward(request, ways.timeoutMs, ways.socketPath);
    if (sent.kind == InstanceHandoff::Outcome::forwarded) return delivered("handed to the running Framelux");
    if (sent.kind != InstanceHandoff::Outcome::absent) return failed(sent.message);

    // Nobody listens: `framelux` with the links becomes the app, or hands
    // them to one that is starting.
    std::vector<std::string> arguments = links(paths, kArgumentLink);
    size_t size = 0;
    for (const std::string& a : arguments) size += a.size() + 1 + sizeof(char*);
    const bool fits = size <= argumentRoom();
    if (!fits) arguments = {"--background"};
    std::string error;
    if (!startDetached(ways.appProgram, arguments, ways.timeoutMs, &error)) return failed(error);
    if (fits) return delivered("started " + ways.appProgram);

    // Too much for a command line: over the socket once the app listens.
    const long long deadline = InstanceHandoff::nowMs() + ways.timeoutMs;
    for (;;) {
        const long long left = deadline - InstanceHandoff::nowMs();
        if (left <= 0) return failed("Framelux did not start listening within the time limit");
        const InstanceHandoff::Outcome later = InstanceHandoff::forward(request, int(left), ways.socketPath);
        if (later.kind == InstanceHandoff::Outcome::forwarded) return delivered("handed to the Framelux just started");
        if (later.kind != InstanceHandoff::Outcome::absent) return failed(later.message);
        ::usleep(20 * 1000);
    }
}

} // namespace ShareHandoff
