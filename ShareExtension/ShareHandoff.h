#pragma once
// Hands collected paths to Framelux as framelux://open-file links, one
// "path" item per file in order: over the running app's socket, or, when
// nobody listens there, by starting the `framelux` program beside this one
// with the links (it waits for an app that is starting and never starts a
// second). Every way has a time limit; an app that holds its socket without
// answering is reported, never bypassed.

#include <string>
#include <vector>

namespace ShareHandoff {

// Every byte but A-Z a-z 0-9 - . _ ~ / as %XX.
std::string percentEncoded(const std::string& path);
// framelux://open-file links carrying the paths in order, each at most
// maxLinkBytes long (a path too long for one link gets one of its own).
std::vector<std::string> links(const std::vector<std::string>& paths, size_t maxLinkBytes);

struct Outcome {
    bool delivered = false;
    std::string message; // for the user, when not delivered
    std::string detail;  // for standard error: what happened
};

struct Ways {
    std::string socketPath;  // the running app's
    std::string appProgram;  // the `framelux` program
    int timeoutMs = 5000;
};

// The app's socket, by the app's own rule, and the `framelux` beside this program.
Ways defaultWays();

Outcome handOver(const std::vector<std::string>& paths, const Ways& ways);

// Starts `program` with `arguments`, detached in a session of its own with
// its standard streams on /dev/null; true once exec succeeded, else false
// with *error set. Waits at most timeoutMs.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
                   std::string* error);

} // namespace ShareHandoff
