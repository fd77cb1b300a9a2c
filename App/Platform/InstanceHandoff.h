#pragma once
// One Framelux per user, the client side, in plain C++ (no Qt, no X): the
// `framelux` launcher runs it before anything else is loaded, so that a
// link handed to the running app costs a few milliseconds.
//
// Protocol on the socket <private folder>/instance.sock: the client sends
// JSON lines of at most kMaxLine bytes. Links and files go in batches,
// {"open":[...],"more":true} for all but the last; {"reopen":true} and
// {"service":true} stand alone. An item is a JSON string, or {"bytes":[...]}
// with the bytes of a name that is not UTF-8 (file names are bytes; they
// reach the app as they are on disk). The running app answers "ok\n" once
// it has taken the last line.
//
// Who is first is decided by an exclusive lock on instance.sock.lock, held for
// the whole life of the running app (the kernel drops it when the process
// ends, also on a crash). A socket is replaced only by the lock's holder,
// so a live app's socket is never taken over, and two launches at once
// never both start.

#include <string>
#include <vector>

namespace InstanceHandoff {

constexpr size_t kMaxLine = 1 << 20;       // one line, newline included
constexpr size_t kMaxTotal = 64u << 20;    // all lines of one hand-off
constexpr int kDefaultTimeoutMs = 5000;    // FRAMELUX_FORWARD_TIMEOUT_MS overrides

struct Request {
    bool service = false;           // --service
    std::vector<std::string> open;  // links and absolute file paths
};

// The links and files among the arguments (argv[0] excluded), in order.
// An argument is a link when it contains "://" or starts with "framelux:"
// (any case) and no file of that name exists in the working folder;
// anything else is a file, made absolute against the working folder.
// Options ("--...") are skipped.
std::vector<std::string> openItems(const std::vector<std::string>& arguments, const std::string& workingFolder);
Request requestFrom(int argc, char** argv);
// The working folder as the system names it ("/" when it cannot be named).
std::string workingFolder();

// The JSON lines for a request; empty with *error set when an item alone
// exceeds a line or the whole exceeds kMaxTotal.
std::vector<std::string> encode(const Request& request, std::string* error);

std::string socketPath();
// The lock beside a socket: "<socket>.lock".
std::string lockPathFor(const std::string& socketPath);
int timeoutMs();

struct Outcome {
    enum Kind {
        forwarded, // the running app took the request: exit 0
        failed,    // an app runs but did not take it: say message, exit non-zero
        first,     // nobody runs: this process holds lockFd and becomes the app
        absent,    // forward() only: nobody listens on the socket
    } kind = failed;
    int lockFd = -1;
    std::string message;
};

// Hands the request to the running app, or claims the lock when none runs.
// While another process holds the lock without answering (it is starting
// up) the hand-off is retried until the timeout.
Outcome forwardOrClaim(const Request& request, int timeoutMs, const std::string& socketPath = socketPath());
// Only hands over: absent when nobody listens (no socket, or a stale one).
Outcome forward(const Request& request, int timeoutMs, const std::string& socketPath = socketPath());
// Takes the lock beside the socket without waiting; the descriptor, or -1
// when another process holds it.
int claim(const std::string& socketPath);

long long nowMs();

} // namespace InstanceHandoff
