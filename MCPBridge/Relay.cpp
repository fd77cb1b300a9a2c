#include "Relay.h"

#include "Log.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Relay {
namespace {

constexpr size_t kInputChunk = 64 * 1024;
constexpr size_t kOutputChunk = 256 * 1024;

// Writes all bytes, continuing after partial writes. A descriptor in
// non-blocking mode is waited on rather than spun on.
bool writeAll(int fd, const char* data, size_t size, bool toSocket) {
    while (size > 0) {
        const ssize_t n = toSocket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p {fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

ssize_t readSome(int fd, char* buf, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0 || errno != EINTR) {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p {fd, POLLIN, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            return n;
        }
    }
}

void copyInputToSocket(int socketFD) {
    auto chunk = std::make_unique<char[]>(kInputChunk);
    for (;;) {
        const ssize_t n = readSome(STDIN_FILENO, chunk.get(), kInputChunk);
        if (n <= 0 || !writeAll(socketFD, chunk.get(), size_t(n), true)) break;
    }
    // The server takes the half-close as the end of this client.
    ::shutdown(socketFD, SHUT_WR);
}

// Waits until the socket has something to read; false when the client has
// gone meanwhile: nothing reads standard output any more (a pipe's reader
// or a socket's peer closed, as when the client was killed). Its calls
// still waiting, on the user's answer say, then end with the connection.
// Standard output that never reports that (a file, a terminal) is not
// watched.
bool waitForReplies(int socketFD) {
    static bool watchOutput = true;
    for (;;) {
        pollfd p[2] = {{socketFD, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        const int n = ::poll(p, watchOutput ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true; // the read reports what is wrong
        if (watchOutput && (p[1].revents & POLLNVAL)) watchOutput = false;
        else if (watchOutput && (p[1].revents & (POLLERR | POLLHUP))) return false;
        if (p[0].revents) return true;
    }
}

} // namespace

void run(int socketFD) {
    // A reply with a preview is most of a megabyte: a pipe that takes it
    // whole saves the client and the relay a wake-up per 64 KiB. Anything
    // but a pipe keeps its size.
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    std::thread(copyInputToSocket, socketFD).detach();
    auto chunk = std::make_unique<char[]>(kOutputChunk);
    for (;;) {
        if (!waitForReplies(socketFD)) break;
        const ssize_t n = readSome(socketFD, chunk.get(), kOutputChunk);
        if (n <= 0 || !writeAll(STDOUT_FILENO, chunk.get(), size_t(n), false)) break;
    }
    // The input thread may still wait on standard input: end without
    // unwinding anything it uses.
    std::_Exit(0);
}

bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string unavailableReply(std::string_view line, const std::string& message) {
    if (nestsTooDeep(line))
        return R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})";
    // A NUL byte is never JSON, though the library's reader would stop at it
    // and take the text before it for the whole line.
    if (line.find('\0') != std::string_view::npos) return {};
    const auto request = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) return {};
    const auto id = request.find("id");
    if (id == request.end()) return {};
    const nlohmann::json reply = {
        {"jsonrpc", "2.0"},
        {"id", *id},
        {"error", {{"code", -32000}, {"message", message}}},
    };
    try {
        return reply.dump();
    } catch (const nlohmann::json::exception&) {
        return {}; // an id that cannot be written back (invalid UTF-8)
    }
}

void serveUnavailable(const std::string& message) {
    Log::line(message);
    auto chunk = std::make_unique<char[]>(kInputChunk);
    LineBuffer lines;
    for (;;) {
        const ssize_t n = readSome(STDIN_FILENO, chunk.get(), kInputChunk);
        if (n <= 0) std::_Exit(1);
        const bool framed = lines.feed(chunk.get(), size_t(n), [&](std::string_view line) {
            std::string reply = unavailableReply(line, message);
            if (reply.empty()) return;
            reply.push_back('\n');
            (void)writeAll(STDOUT_FILENO, reply.data(), reply.size(), false);
        });
        if (!framed) {
            Log::line("a message longer than 64 MiB arrived; closing");
            std::_Exit(1);
        }
    }
}

} // namespace Relay
