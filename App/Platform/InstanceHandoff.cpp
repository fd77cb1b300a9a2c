#include "Platform/InstanceHandoff.h"
#include "Platform/PrivateFolder.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace InstanceHandoff {
namespace {

bool startsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && ::strncasecmp(s.c_str(), prefix, n) == 0;
}

// One link or file name as it goes on the wire, and its length there: a
// JSON string when it is UTF-8, else {"bytes":[...]} with its bytes as
// numbers, so that a file name in another encoding reaches the app as it
// is on disk.
struct WireItem {
    nlohmann::json value;
    size_t size = 0;
};

WireItem wireItem(const std::string& item) {
    WireItem out;
    out.value = item;
    try {
        out.size = out.value.dump().size();
    } catch (const nlohmann::json::type_error&) {
        out.value = {{"bytes", std::vector<unsigned char>(item.begin(), item.end())}};
        out.size = out.value.dump().size();
    }
    return out;
}

// "0.6 s", "5 s": to a tenth of a second.
std::string secondsText(long long ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", double((ms + 50) / 100) / 10.0);
    return buf;
}

Outcome failure(std::string message) {
    Outcome o;
    o.kind = Outcome::failed;
    o.message = std::move(message);
    return o;
}

// A connected socket, or -1 with errno set.
int connectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Waits for the socket to become ready; false at the deadline.
bool waitFor(int fd, short events, long long deadlineMs) {
    for (;;) {
        const long long left = deadlineMs - nowMs();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

} // namespace

Outcome exchange(int fd, const std::vector<std::string>& lines, long long deadlineMs, int timeoutMs);

long long nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

std::vector<std::string> openItems(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    std::vector<std::string> out;
    for (const std::string& a : arguments) {
        if (a.rfind("--", 0) == 0) continue;
        const std::string absolute =
            a.empty() || a[0] == '/' ? a : (workingFolder == "/" ? "/" + a : workingFolder + "/" + a);
        const bool linkLike = a.find("://") != std::string::npos || startsWithNoCase(a, "framelux:");
        struct stat st {};
        if (linkLike && ::stat(absolute.c_str(), &st) != 0) out.push_back(a);
        else out.push_back(absolute);
    }
    return out;
}

Request requestFrom(int argc, char** argv) {
    Request r;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
        if (args.back() == "--service") r.service = true;
    }
    r.open = openItems(args, workingFolder());
    return r;
}

std::string workingFolder() {
    std::string cwd = "/";
    if (char* c = ::getcwd(nullptr, 0)) {
        cwd = c;
        std::free(c);
    }
    return cwd;
}

std::vector<std::string> encode(const Request& request, std::string* error) {
    if (request.service) return {nlohmann::json{{"service", true}}.dump() + "\n"};
    if (request.open.empty()) return {nlohmann::json{{"reopen", true}}.dump() + "\n"};
    // Items are measured as they are written, and a line is closed before
    // the next item would take it past kMaxLine.
    const size_t frame = nlohmann::json{{"open", nlohmann::json::array()}, {"more", true}}.dump().size() + 1;
    std::vector<std::string> lines;
    nlohmann::json batch = nlohmann::json::array();
    size_t batchSize = 0;
    size_t total = 0;
    const auto flush = [&](bool more) {
        nlohmann::json line{{"open", std::move(batch)}};
        if (more) line["more"] = true;
        lines.push_back(line.dump() + "\n");
        total += lines.back().size();
        batch = nlohmann::json::array();
        batchSize = 0;
    };
    for (const std::string& item : request.open) {
        WireItem wire = wireItem(item);
        if (frame + wire.size > kMaxLine) {
            *error = "a link or file name is too long to hand over to Framelux (over 1 MiB)";
            return {};
        }
        if (!batch.empty() && frame + batchSize + 1 + wire.size > kMaxLine) flush(true);
        batchSize += wire.size + (batch.empty() ? 0 : 1);
        batch.push_back(std::move(wire.value));
        if (total > kMaxTotal) break;
    }
    flush(false);
    if (total > kMaxTotal) {
        *error = "too many links and files to hand over to Framelux at once (over 64 MiB)";
        return {};
    }
    return lines;
}

std::string socketPath() { return PrivateFolder::path() + "/instance.sock"; }
std::string lockPathFor(const std::string& socketPath) { return socketPath + ".lock"; }

int claim(const std::string& socketPath) {
    const int lock = ::open(lockPathFor(socketPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return -1;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return lock;
    ::close(lock);
    return -1;
}

Outcome forward(const Request& request, int timeout, const std::string& socketPath) {
    std::string error;
    const std::vector<std::string> lines = encode(request, &error);
    if (lines.empty()) return failure(error);
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        if (errno != ENOENT && errno != ECONNREFUSED)
            return failure("cannot reach the running Framelux at " + socketPath + ": " + std::strerror(errno));
        Outcome o = failure("Framelux is not running");
        o.kind = Outcome::absent;
        return o;
    }
    return exchange(fd, lines, nowMs() + timeout, timeout);
}

int timeoutMs() {
    if (const char* v = std::getenv("FRAMELUX_FORWARD_TIMEOUT_MS")) {
        const int ms = std::atoi(v);
        if (ms > 0) return ms;
    }
    return kDefaultTimeoutMs;
}

// Sends encoded lines over a connected socket and waits for "ok" until
// the deadline. Closes fd.
Outcome exchange(int fd, const std::vector<std::string>& lines, long long deadlineMs, int timeoutMs) {
    const auto noAnswer = [&] {
        ::close(fd);
        return failure("Framelux is running but did not answer within " + secondsText(timeoutMs) +
                       ". Try again once it responds.");
    };
    for (const std::string& line : lines) {
        size_t done = 0;
        while (done < line.size()) {
            if (!waitFor(fd, POLLOUT, deadlineMs)) return noAnswer();
            const ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                ::close(fd);
                return failure("the running Framelux closed the connection before taking everything");
            }
            done += size_t(n);
        }
    }
    std::string answer;
    char buf[64];
    while (answer.find('\n') == std::string::npos) {
        if (!waitFor(fd, POLLIN, deadlineMs)) return noAnswer();
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        answer.append(buf, size_t(n));
    }
    ::close(fd);
    if (answer.rfind("ok\n", 0) == 0) {
        Outcome o;
        o.kind = Outcome::forwarded;
        return o;
    }
    return failure("the running Framelux refused what was handed over");
}

Outcome forwardOrClaim(const Request& request, int timeout, const std::string& socket) {
    std::string error;
    const std::vector<std::string> lines = encode(request, &error);
    if (lines.empty()) return failure(error);
    const long long deadline = nowMs() + timeout;
    for (;;) {
        const int fd = connectTo(socket);
        if (fd >= 0) return exchange(fd, lines, deadline, timeout);
        if (errno != ECONNREFUSED && errno != ENOENT)
            return failure("cannot reach the running Framelux at " + socket + ": " + std::strerror(errno));
        // Nobody listens. Whoever holds the lock is the app; take it if free.
        const int lock = claim(socket);
        if (lock >= 0) {
            Outcome o;
            o.kind = Outcome::first;
            o.lockFd = lock;
            return o;
        }
        if (errno != EWOULDBLOCK)
            return failure("cannot create " + lockPathFor(socket) + ": " + std::strerror(errno));
        // The holder is starting up and not listening yet (or has lost its
        // socket): wait for it, never start a second app beside it.
        if (nowMs() >= deadline)
            return failure("Framelux is running but not accepting requests (no answer within " +
                           secondsText(timeout) + "); nothing was handed over.");
        ::usleep(10 * 1000);
    }
}

} // namespace InstanceHandoff
