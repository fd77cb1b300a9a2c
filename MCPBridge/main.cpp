// framelux-mcp: the program MCP client apps start as a standard-input /
// standard-output MCP server. It speaks no MCP itself: it connects to the
// running Framelux's agent socket and copies bytes both ways, starts
// Framelux when nothing answers, and, when Framelux still cannot be
// reached, answers every request with a readable JSON-RPC error.
//
// Environment variables for tests only:
//   FRAMELUX_MCP_APP       program to start instead of the framelux beside this one
//   FRAMELUX_MCP_RETRIES   connection attempts after starting it (default 80)
//   FRAMELUX_MCP_RETRY_MS  pause before each attempt in milliseconds (default 250)

#include "AgentSocket.h"
#include "AppLauncher.h"
#include "Log.h"
#include "Relay.h"
#include "SessionEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char* appName = "Framelux";

long envNumber(const char* name, long fallback, long min, long max) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return (*end == '\0' && v >= min && v <= max) ? v : fallback;
}

void sleepMs(long ms) {
    timespec t {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0) {}
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const std::string line = std::string("framelux-mcp ") + FRAMELUX_BRIDGE_VERSION +
                                     ": MCP bridge for " + appName + "\n";
            return ::write(STDOUT_FILENO, line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1;
        }
    }

    const SessionEnvironment env = SessionEnvironment::load();
    const std::string path = AgentSocket::path(env);
    int fd = AgentSocket::connect(path);
    if (fd < 0) {
        Log::line(std::string("starting ") + appName + "\u2026");
        AppLauncher::launch(env);
        const long attempts = envNumber("FRAMELUX_MCP_RETRIES", 80, 1, 100000);
        const long pauseMs = envNumber("FRAMELUX_MCP_RETRY_MS", 250, 1, 60000);
        for (long i = 0; i < attempts && fd < 0; ++i) {
            sleepMs(pauseMs);
            fd = AgentSocket::connect(path);
        }
    }
    if (fd < 0)
        Relay::serveUnavailable(std::string(appName) + " isn't running and could not be started. Open " + appName +
                                ", then reconnect this MCP server.");
    Relay::run(fd);
}
