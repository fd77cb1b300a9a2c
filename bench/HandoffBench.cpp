// `framelux LINK` while Framelux runs: the time from starting the command
// until it exits, having handed the link to the running app (what a
// desktop shortcut or a script waits for). Ours is the `framelux`
// launcher; the peers are the application binary doing the same hand-off
// (`framelux-app`, which loads every library first) and, with --peer PATH,
// any other build's `framelux` (for example the previous release). Runs
// alternate (ours, peer, ours, ...); prints median, spread (10th to 90th
// percentile) and ours / peer (lower is better).
//
// usage: HandoffBench [--runs N] [--peer PATH]   (needs DISPLAY for the app)

#include "BenchSupport.h"
#include "Platform/InstanceHandoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char** environ;

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs the program to its end; milliseconds, negative when it failed.
double timed(const std::string& program, const std::string& arg) {
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()), nullptr};
    const double start = nowMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = nowMs() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double idx = p * double(v.size() - 1);
    const size_t lo = size_t(idx);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (idx - double(lo));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 30;
    QStringList peers{QCoreApplication::applicationDirPath() + "/framelux-app"};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size()) runs = args[++i].toInt();
        else if (args[i] == "--peer" && i + 1 < args.size()) peers << args[++i];
    }
    if (!BenchSupport::needsDisplay("HandoffBench")) return 2;

    // A private profile shared by this process, the app and every launcher.
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());

    QProcess running;
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.setStandardOutputFile(QProcess::nullDevice());
    running.start(QCoreApplication::applicationDirPath() + "/framelux-app", {"--background"});
    const double until = nowMs() + 30000;
    while (InstanceHandoff::forward({}, 500).kind != InstanceHandoff::Outcome::forwarded) {
        if (nowMs() > until || running.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "the app did not start\n");
            return 1;
        }
        QThread::msleep(50);
    }

    // A file that does not exist: the app takes it and says it cannot open
    // it, so nothing piles up on screen.
    const std::string link = (home.path() + "/nothing-here.txt").toStdString();
    const std::string ours = (QCoreApplication::applicationDirPath() + "/framelux").toStdString();
    std::vector<std::vector<double>> times(size_t(peers.size()) + 1);
    std::vector<double> floor; // starting a process that does nothing, for scale on a busy machine
    for (int r = 0; r < runs + 2; ++r) {
        const bool warmUp = r < 2;
        const double idle = timed("/bin/true", link);
        if (!warmUp && idle >= 0) floor.push_back(idle);
        for (int p = 0; p < peers.size(); ++p) {
            const double a = timed(ours, link);
            const double b = timed(peers[p].toStdString(), link);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "a hand-off failed (ours %.1f, %s %.1f)\n", a, qPrintable(peers[p]), b);
                return 1;
            }
            if (warmUp) continue;
            times[0].push_back(a);
            times[size_t(p) + 1].push_back(b);
        }
    }
    running.terminate();
    running.waitForFinished(5000);

    const auto row = [](const char* name, const std::vector<double>& t) {
        std::printf("%-44s median %7.2f ms   spread %7.2f - %7.2f ms   (%zu runs)\n", name, percentile(t, 0.5),
                    percentile(t, 0.1), percentile(t, 0.9), t.size());
    };
    std::printf("framelux LINK with Framelux running (start of the command to its exit)\n");
    row("floor: /bin/true (process start alone)", floor);
    row("ours: framelux (plain socket launcher)", times[0]);
    for (int p = 0; p < peers.size(); ++p) {
        row(qPrintable(peers[p].section('/', -3)), times[size_t(p) + 1]);
        std::printf("  ours / %s: %.3f (lower is better)\n", qPrintable(peers[p].section('/', -1)),
                    percentile(times[0], 0.5) / percentile(times[size_t(p) + 1], 0.5));
    }
    return 0;
}
