#pragma once
// The two ways the bridge serves its client: relaying bytes unchanged
// between standard input/output and the agent socket, or, when Framelux
// cannot be reached, answering every request with a JSON-RPC error.

#include <string>
#include <string_view>

namespace Relay {

// The same limits as the application's agent socket: a line incomplete past
// maxLineBytes cannot be framed, and a message nested deeper than maxDepth
// is refused before it is built.
inline constexpr size_t maxLineBytes = size_t(64) * 1024 * 1024;
inline constexpr int maxDepth = 128;

// Whether the objects and arrays in text nest deeper than maxDepth (strings
// skipped); one pass, no recursion.
bool nestsTooDeep(std::string_view text);

// Cuts standard input into lines, searching every byte once.
class LineBuffer {
public:
    // Appends bytes and calls onLine(std::string_view) for each complete
    // line without its line feed. False when the incomplete rest is longer
    // than maxLineBytes.
    template <typename OnLine> bool feed(const char* data, size_t size, OnLine&& onLine) {
        m_pending.append(data, size);
        size_t start = 0;
        for (size_t lf; (lf = m_pending.find('\n', m_scanned)) != std::string::npos; m_scanned = lf + 1) {
            onLine(std::string_view(m_pending).substr(start, lf - start));
            start = lf + 1;
        }
        m_pending.erase(0, start);
        m_scanned = m_pending.size();
        return m_pending.size() <= maxLineBytes;
    }

private:
    std::string m_pending;
    size_t m_scanned = 0;
};

// Copies standard input to the socket on a second thread and the socket to
// standard output on this one. Exits with 0 when the socket side ends or
// standard output fails or loses its reader (the client has gone: the
// server then cancels what it still runs for it); the end of standard
// input half-closes the socket, and the server's end of file that follows,
// once it has answered what was sent, ends the program.
[[noreturn]] void run(int socketFD);

// Answers each request line on standard input with error -32000 and
// message; notifications, blank and malformed lines get no answer, a
// message nested too deep gets error -32600 ("Invalid request", id null).
// Exits with 1 when standard input ends or a line grows past the cap.
[[noreturn]] void serveUnavailable(const std::string& message);

// The reply to one input line in unavailable mode, without its line feed;
// empty when the line gets no answer.
std::string unavailableReply(std::string_view line, const std::string& message);

} // namespace Relay
