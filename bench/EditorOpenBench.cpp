// Opening a recording in the video editor, on a 1080p30 movie in History,
// without a sidecar and with the sidecar of a one-hour studio recording
// (bench/StudioHour.h, about 20 MB):
//  1. with the application running, `framelux MOVIE` to the editor window
//     on screen showing the movie's first frame, against `ffplay MOVIE` to
//     its window showing that frame, alternating;
//  2. the editor opened in this process (VideoEditorWindowController::open,
//     what the running application does with the path): GUI stalls over
//     50 ms (bench/StallSampler.h) and the GUI thread's processor time,
//     from the open until a second after the first frame is shown.
//     FRAMELUX_BENCH_PART=2 runs only this part.
// The movie carries a large magenta box in every frame: a window shows the
// movie once its grab holds that colour.
// Run through bench/editor-open.sh, which provides a 1920 x 1080 display.
//   EditorOpenBench [runs]   (default 7 a side)

#include "BenchSupport.h"
#include "BusyHistory.h"
#include "ClientWindows.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "StallSampler.h"
#include "StudioHour.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* kConfig = R"({"onboarded":true,"showHomeAtLaunch":false,"captureSound":false,"showQuickAccess":false})";

// 10 s of 1080p30 (the test pattern, a key frame every 2 s as recordings
// have) with the magenta box over its middle.
bool makeMovie(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=s=1920x1080:r=30:d=10,drawbox=x=480:y=270:w=960:h=540:c=0xFF00FF:t=fill", "-c:v",
                       "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", path});
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// Milliseconds from starting `program` to a new window of the display
// showing the movie; -1 when none within 30 s. The window comes back in
// `window`.
double toFirstFrame(const ClientWindows& windows, QProcess& process, const QString& program,
                    const QStringList& args, xcb_window_t& window) {
    QElapsedTimer clock;
    clock.start();
    if (startToWindow(windows, process, program, args, false, &window) < 0) return -1;
    while (clock.elapsed() < 30000) {
        if (windows.showsMagenta(window)) return double(clock.nsecsElapsed()) / 1e6;
        QThread::usleep(2000);
    }
    return -1;
}

// Closes the window and waits until the window manager no longer lists it.
void closeWindow(const ClientWindows& windows, xcb_window_t window) {
    windows.close(window);
    QElapsedTimer clock;
    clock.start();
    while (windows.all().contains(window) && clock.elapsed() < 10000) BenchSupport::spin(20);
    BenchSupport::spin(200);
}

// Profiling only the opens: with FRAMELUX_BENCH_PERF_CTL (and
// FRAMELUX_BENCH_PERF_ACK) naming the control (and answer) FIFOs of
// `perf record --control fifo:CTL,ACK -D -1`, the events count from each
// open of part 2 to a second after its first frame, and nowhere else.
void perfControl(const char* command) {
    static const int ctl = qEnvironmentVariableIsSet("FRAMELUX_BENCH_PERF_CTL")
                               ? ::open(qgetenv("FRAMELUX_BENCH_PERF_CTL").constData(), O_WRONLY)
                               : -1;
    static const int ack = qEnvironmentVariableIsSet("FRAMELUX_BENCH_PERF_ACK")
                               ? ::open(qgetenv("FRAMELUX_BENCH_PERF_ACK").constData(), O_RDONLY)
                               : -1;
    if (ctl < 0) return;
    const std::string line = std::string(command) + "\n";
    if (::write(ctl, line.data(), line.size()) != ssize_t(line.size())) return;
    char answer[16];
    if (ack >= 0) (void)::read(ack, answer, sizeof answer);
}

// Processor time of the calling thread, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// 2. Stalls while the editor opens in this process, from the open to a
// second after the first frame shown: their count, the longest (ms), and
// the GUI thread's processor time over that span (ms; less sensitive to a
// busy machine than the stalls, which also hold the time it waited for a
// processor).
struct OpenStalls {
    int count = 0;
    double longest = 0;
    double busyMs = 0;
};

OpenStalls stallsWhileOpening(const QString& movie, bool stacks) {
    perfControl("enable");
    StallSampler::start(50);
    const double cpuAtOpen = threadCpuMs();
    const qint64 since = StallSampler::nowNs();
    if (qEnvironmentVariableIsSet("FRAMELUX_BENCH_PERF_CTL")) // perf record -k mono: the same clock
        std::fprintf(stderr, "  open at %.6f s\n", double(since) / 1e9);
    VideoEditorWindowController::open(movie);
    VideoEditorWindow* window = nullptr;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        BenchSupport::spin(5);
        if (!window && !VideoEditorWindowController::windows().isEmpty()) {
            window = VideoEditorWindowController::windows().back();
            std::fprintf(stderr, "  window made %.0f ms after the open\n", double(StallSampler::nowNs() - since) / 1e6);
        }
        if (window && !window->model().player().currentFrame().isNull()) break;
    }
    std::fprintf(stderr, "  first frame %.0f ms after the open\n", double(StallSampler::nowNs() - since) / 1e6);
    BenchSupport::spin(1000);
    perfControl("disable");
    OpenStalls out;
    out.busyMs = threadCpuMs() - cpuAtOpen;
    std::fprintf(stderr, "  GUI thread busy %.0f ms\n", out.busyMs);
    std::map<qint64, qint64> stalls; // beat -> last sample
    for (int i = 0; i < StallSampler::g_count; ++i)
        stalls[StallSampler::g_samples[size_t(i)].beat] = StallSampler::g_samples[size_t(i)].at;
    for (const auto& [beat, at] : stalls) {
        out.longest = std::max(out.longest, double(at - beat) / 1e6);
        std::fprintf(stderr, "  stall of %.0f ms, %.0f ms after the open\n", double(at - beat) / 1e6,
                     double(beat - since) / 1e6);
    }
    if (stacks) {
        StallSampler::report(since, 1); // symbolized: slow
    } else {
        StallSampler::g_running = false;
        if (StallSampler::g_watchdog.joinable()) StallSampler::g_watchdog.join();
        delete StallSampler::g_timer;
        StallSampler::g_timer = nullptr;
    }
    VideoEditorWindowController::closeAll();
    BenchSupport::spin(500);
    out.count = int(stalls.size());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("EditorOpenBench")) return 2;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    BenchSupport::writeFile(home.path() + "/config/Framelux/Framelux.json", kConfig);
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    if (QStandardPaths::findExecutable("ffplay").isEmpty()) {
        std::fprintf(stderr, "ffplay is not installed\n");
        return 1;
    }

    QDir().mkpath(Paths::historyFolder());
    const QString plain = Paths::historyFolder() + "/Plain.mp4", studio = Paths::historyFolder() + "/Studio.mp4";
    if (!makeMovie(plain) || !QFile::copy(plain, studio)) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    TimelineStore::save(studioHour(), studio);
    const qint64 sidecar = QFileInfo(TimelineStore::sidecarPath(studio)).size();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines as they come, also into a file
    std::printf("1080p30 movie, 10 s; the studio sidecar: %.1f MB; load average %s\n", double(sidecar) / 1e6,
                qPrintable(BenchSupport::loadAverage()));

    // FRAMELUX_BENCH_PART=2: only part 2 (to profile the opens).
    const bool onlyStalls = qEnvironmentVariableIntValue("FRAMELUX_BENCH_PART") == 2;

    // 1. Through the running application, against ffplay.
    const QString framelux = QCoreApplication::applicationDirPath() + "/framelux";
    QProcess running;
    running.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&running, &QProcess::readyRead, [&] { log += running.readAll(); });
    if (!onlyStalls) running.start(framelux, {"--background"});
    QElapsedTimer up;
    up.start();
    while (!onlyStalls && !log.contains("activation policy") && up.elapsed() < 30000) BenchSupport::spin(20);
    if (!onlyStalls && !log.contains("activation policy")) {
        std::fprintf(stderr, "framelux did not start: %s\n", log.constData());
        return 1;
    }
    ClientWindows windows;
    // BENCH_BUSY_HISTORY=N: the app first takes N full-screen captures,
    // whose text it reads in the background while the editor opens.
    if (const int busy = qEnvironmentVariableIntValue("BENCH_BUSY_HISTORY"); busy > 0 && !onlyStalls)
        if (!BusyHistory::fill(framelux, busy)) {
            std::fprintf(stderr, "the captures did not arrive: %s\n", log.constData());
            return 1;
        }
    for (const QString& movie : {plain, studio}) {
        if (onlyStalls) break;
        const bool withSidecar = movie == studio;
        auto ours = [&] {
            QProcess second;
            xcb_window_t window = 0;
            const double ms = toFirstFrame(windows, second, framelux, {movie}, window);
            second.waitForFinished(10000);
            if (window) closeWindow(windows, window);
            return ms;
        };
        auto theirs = [&] {
            QProcess ffplay;
            xcb_window_t window = 0;
            const double ms = toFirstFrame(windows, ffplay, "ffplay", {"-v", "quiet", "-an", movie}, window);
            stop(ffplay);
            BenchSupport::spin(200);
            return ms;
        };
        (void)ours(); // the file caches and the app's first editor
        (void)theirs();
        const BenchSupport::SideBySide r = BenchSupport::alternate(runs, ours, theirs);
        BenchSupport::printComparison(withSidecar ? "open to first frame, 20 MB sidecar" : "open to first frame",
                                      "ffplay", r);
        std::printf("  (aim: ours/theirs <= %s; failed runs: %zu ours, %zu ffplay; load average %s)\n",
                    withSidecar ? "2" : "1.5", size_t(runs) - r.ours.size(), size_t(runs) - r.theirs.size(),
                    qPrintable(BenchSupport::loadAverage()));
    }
    running.terminate();
    running.waitForFinished(10000);

    // 2. Stalls in this process (FRAMELUX_BENCH_STACKS=1: the longest of
    // each first open with its stack).
    const bool stacks = qEnvironmentVariableIntValue("FRAMELUX_BENCH_STACKS") == 1;
    // The first open of the movie without a sidecar is the process's first
    // editor window: it also pays for what a process does once.
    for (const QString& movie : {plain, studio}) {
        int count = 0;
        double longest = 0;
        std::vector<OpenStalls> opens;
        for (int i = 0; i < 3; ++i) {
            opens.push_back(stallsWhileOpening(movie, i == 0 && stacks));
            count += opens.back().count;
            longest = std::max(longest, opens.back().longest);
        }
        std::printf("GUI stalls over 50 ms opening the editor%s, 3 opens: %d, longest %.0f ms (aim: none)\n",
                    movie == studio ? " with the 20 MB sidecar" : "", count, longest);
        std::printf("  by open: longest stall %.0f, %.0f, %.0f ms; GUI thread busy %.0f, %.0f, %.0f ms; load "
                    "average %s\n",
                    opens[0].longest, opens[1].longest, opens[2].longest, opens[0].busyMs, opens[1].busyMs,
                    opens[2].busyMs, qPrintable(BenchSupport::loadAverage()));
    }
    return 0;
}
