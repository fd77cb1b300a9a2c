// framelux-share [FILE|URI|-]...: hands files to Framelux the way a file
// manager's "send to" does. Files in temporary folders are copied to the
// share's inbox first (their senders delete them), "-" reads an image from
// standard input. Exits 0 once Framelux has the files, else 1 with the
// reason on standard error. With a display, a small window says what is
// going on when that takes more than half a second, and shows a failure.

#include "ShareCollector.h"
#include "ShareHandoff.h"
#include "ShareInbox.h"
#include "ShareWindow.h"

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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

void share(const std::vector<std::string>& arguments, Run& run) {
    bool delivered = false;
    std::string message;
    {
        ShareInbox inbox;
        if (!inbox.isOpen()) say(inbox.error() + "; files from temporary folders cannot be copied");
        inbox.prune();
        const ShareCollector::Result collected =
            ShareCollector::collect(arguments, inbox, ShareCollector::Places::current(), STDIN_FILENO);
        for (const std::string& line : collected.skipped) say(line);
        if (collected.paths.empty()) {
            message = "Nothing Framelux can open";
            say(message);
        } else {
            const ShareHandoff::Outcome outcome = ShareHandoff::handOver(collected.paths, ShareHandoff::defaultWays());
            delivered = outcome.delivered;
            message = outcome.message;
            if (!delivered) say(outcome.message + " (" + outcome.detail + ")");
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
    const bool windowed = haveDisplay() && !(done && run.delivered);
    if (windowed) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb;wayland;offscreen");
        QGuiApplication app(argc, argv);
        ShareWindow window;
        window.show();
        QTimer watch;
        bool ended = false;
        QObject::connect(&watch, &QTimer::timeout, &app, [&] {
            std::lock_guard lock(run.mutex);
            if (!run.done || ended) return;
            ended = true;
            watch.stop();
            if (run.delivered) {
                app.quit();
                return;
            }
            window.setText(QString::fromStdString(run.message));
            QTimer::singleShot(kFailureShownMs, &app, &QCoreApplication::quit);
        });
        watch.start(20);
        app.exec();
    }
    worker.join();
    return run.delivered ? 0 : 1;
}
