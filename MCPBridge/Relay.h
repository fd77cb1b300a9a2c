#pragma once
// The two ways the bridge serves its client: relaying bytes unchanged
// between standard input/output and the agent socket, or, when Framelux
// cannot be reached, answering every request with a JSON-RPC error.

#include <string>

namespace Relay {

// Copies standard input to the socket on a second thread and the socket to
// standard output on this one. Exits with 0 when the socket side ends or
// standard output fails; the end of standard input half-closes the socket,
// and the server's end of file that follows ends the program.
[[noreturn]] void run(int socketFD);

// Answers each request line on standard input with error -32000 and
// message; notifications, blank and malformed lines get no answer. Exits
// with 1 when standard input ends.
[[noreturn]] void serveUnavailable(const std::string& message);

// The reply to one input line in unavailable mode, without its line feed;
// empty when the line gets no answer.
std::string unavailableReply(std::string_view line, const std::string& message);

} // namespace Relay
