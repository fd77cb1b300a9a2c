#pragma once
// A raw agent-socket client for tests: plain POSIX, newline-framed JSON.
// Reads spin the Qt event loop, so a server in this process keeps running.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <optional>
#include <string>
#include <vector>

class SocketClient {
public:
    SocketClient() = default;
    explicit SocketClient(const QString& path) { connectTo(path); }
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;
    SocketClient(SocketClient&& other) noexcept;

    bool connectTo(const QString& path);
    bool isConnected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Writes raw bytes (add the line feed yourself), all of them.
    bool write(const std::string& bytes);
    bool sendLine(const std::string& line) { return write(line + "\n"); }
    bool send(const Json& message) { return sendLine(message.dump()); }
    // The next line, or none after timeoutMs or at the end of the stream.
    std::optional<std::string> readLine(int timeoutMs = 5000);
    std::optional<Json> readJson(int timeoutMs = 5000);
    // Whether the server closed the connection (end of stream) within timeoutMs.
    bool closedByPeer(int timeoutMs = 5000);
    // Sends ping with a sentinel id and returns every line before its reply.
    std::vector<Json> repliesBeforeSentinel(int timeoutMs = 5000);
    void close();

private:
    bool fill(int timeoutMs);
    int m_fd = -1;
    std::string m_buffer;
    bool m_eof = false;
};




inline SocketClient::~SocketClient() { close(); }

inline SocketClient::SocketClient(SocketClient&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_buffer(std::move(other.m_buffer)), m_eof(other.m_eof) {}

inline bool SocketClient::connectTo(const QString& path) {
    close();
    const auto address = AgentSocket::address(path);
    if (!address) return false;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        close();
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

inline void SocketClient::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_eof = false;
}

inline bool SocketClient::write(const std::string& bytes) {
    size_t done = 0;
    QDeadlineTimer deadline(30000);
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 5);
            continue;
        }
        return false;
    }
    return true;
}

inline bool SocketClient::fill(int timeoutMs) {
    // Reads whatever is there; true when a complete line or the end is buffered.
    return TestSupport::waitUntil([&] {
        if (m_buffer.find('\n') != std::string::npos || m_eof) return true;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buffer.append(chunk, size_t(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) m_eof = true;
            break;
        }
        return m_buffer.find('\n') != std::string::npos || m_eof;
    }, timeoutMs);
}

inline std::optional<std::string> SocketClient::readLine(int timeoutMs) {
    if (m_fd < 0) return std::nullopt;
    fill(timeoutMs);
    const size_t at = m_buffer.find('\n');
    if (at == std::string::npos) return std::nullopt;
    std::string line = m_buffer.substr(0, at);
    m_buffer.erase(0, at + 1);
    return line;
}

inline std::optional<Json> SocketClient::readJson(int timeoutMs) {
    const auto line = readLine(timeoutMs);
    if (!line) return std::nullopt;
    Json value = Json::parse(*line, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

inline bool SocketClient::closedByPeer(int timeoutMs) {
    fill(timeoutMs);
    return m_eof && m_buffer.find('\n') == std::string::npos;
}

inline std::vector<Json> SocketClient::repliesBeforeSentinel(int timeoutMs) {
    send(Json{{"jsonrpc", "2.0"}, {"id", "sentinel"}, {"method", "ping"}});
    std::vector<Json> replies;
    while (auto reply = readJson(timeoutMs)) {
        if (reply->value("id", Json()) == "sentinel") break;
        replies.push_back(*reply);
    }
    return replies;
}
