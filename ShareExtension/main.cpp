// framelux-share [FILE|URI|-]...: hands files to Framelux the way a file
// manager's "send to" does. Files in temporary folders are copied to the
// share's inbox first (their senders delete them), "-" reads an image from
// standard input. Exits 0 once Framelux has the files, else 1 with the
// reason on standard error. With a display, a small window says what is
// going on when that takes more than half a second, and names each file
// that was not opened with the reason.

#include "ShareCollector.h"
#include "ShareHandoff.h"
#include "ShareInbox.h"
#include "ShareQt.h"

#include <chrono>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(500);
constexpr int kFailureShownMs = 10000;

struct Run {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool delivered = false;
    std::string message;
};

void say(const std::string& line) { std::fprintf(stderr, "framelux-share: %s\n", line.c_str()); }

std::string ownFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    const std::string exe(buf, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// The Qt module, loaded on first use: beside this program (a build) or in
// lib/framelux (an installation). Nothing when it cannot be loaded.
const ShareQtApi* qtModule() {
    static std::once_flag once;
    static const ShareQtApi* api = nullptr;
    std::call_once(once, [] {
        std::string error;
        for (const std::string& folder : {ownFolder(), ownFolder() + "/../lib/framelux"}) {
            void* module = ::dlopen((folder + "/" + kShareQtModule).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                if (error.empty()) error = ::dlerror();
                continue;
            }
            if (auto entry = reinterpret_cast<const ShareQtApi* (*)()>(::dlsym(module, kShareQtEntry))) {
                api = entry();
                return;
            }
        }
        say("cannot load " + std::string(kShareQtModule) + ": " + error);
    });
    return api;
}

bool toPng(const std::string& bytes, std::string* png, std::string* error) {
    const ShareQtApi* qt = qtModule();
    if (!qt) {
        *error = std::string("images cannot be decoded without ") + kShareQtModule;
        return false;
    }
    return qt->toPng(bytes, png, error);
}

// What the window says after the run: the headline, then a line per
// argument that was not opened, naming its file and why (at most a few).
std::string report(const std::string& headline, const std::vector<ShareCollector::Skipped>& skipped) {
    constexpr size_t kShown = 6;
    std::string text = headline;
    for (size_t i = 0; i < skipped.size() && i < kShown; ++i) {
        std::string why = skipped[i].why;
        if (!why.empty()) why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
        text += "\n" + skipped[i].name + ": " + why;
    }
    if (skipped.size() > kShown) text += "\n\u2026and " + std::to_string(skipped.size() - kShown) + " more";
    return text;
}

void share(const std::vector<std::string>& arguments, Run& run) {
    bool delivered = false;
    std::string message;
    {
        ShareInbox inbox;
        if (!inbox.isOpen()) say(inbox.error() + "; files from temporary folders cannot be copied");
        inbox.prune();
        const ShareCollector::Result collected =
            ShareCollector::collect(arguments, inbox, ShareCollector::Places::current(), STDIN_FILENO, toPng);
        for (const ShareCollector::Skipped& skipped : collected.skipped) say(skipped.line());
        if (collected.paths.empty()) {
            say("Nothing Framelux can open");
            message = report(collected.skipped.size() == 1 ? "Framelux cannot open this file"
                                                           : "Framelux cannot open these files",
                             collected.skipped);
        } else {
            const ShareHandoff::Outcome outcome = ShareHandoff::handOver(collected.paths, ShareHandoff::defaultWays());
            delivered = outcome.delivered;
            if (!delivered) {
                say(outcome.message + " (" + outcome.detail + ")");
                message = report(outcome.message, collected.skipped);
            } else if (!collected.skipped.empty()) {
                // The rest opened: the window still says which did not.
                const size_t all = collected.paths.size() + collected.skipped.size();
                message = report("Opened " + std::to_string(collected.paths.size()) + " of " + std::to_string(all) +
                                     " in Framelux. Not opened:",
                                 collected.skipped);
            }
        }
    }
    std::lock_guard lock(run.mutex);
    run.done = true;
    run.delivered = delivered;
    run.message = message;
    run.changed.notify_all();
}

bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // A full disk or a size limit must fail the copy, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::fprintf(stderr, "usage: framelux-share FILE|URI|-...\n");
        return 1;
    }

    Run run;
    std::thread worker([&] { share(arguments, run); });
    bool done;
    {
        std::unique_lock lock(run.mutex);
        done = run.changed.wait_for(lock, kQuietTime, [&] { return run.done; });
    }
    // A clean delivery within the quiet time shows nothing; anything to say
    // about a file shows the window.
    const bool windowed = haveDisplay() && !(done && run.delivered && run.message.empty());
    if (const ShareQtApi* qt = windowed ? qtModule() : nullptr) {
        qt->showWindow(
            argc, argv,
            [&run](bool* delivered, std::string* message) {
                std::lock_guard lock(run.mutex);
                *delivered = run.delivered;
                *message = run.message;
                return run.done;
            },
            kFailureShownMs);
    }
    worker.join();
    // Everything is written and handed over. The Qt module, when loaded, is
    // left to the kernel: its global objects are not torn down at exit.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(run.delivered ? 0 : 1);
}
