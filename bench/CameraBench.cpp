// A whole-display movie recording with the fake camera (1280 × 720 at
// 30 fps) and its live bubble, beside the same recording without the
// camera, and the camera's added CPU against ffmpeg encoding the same
// camera picture alone: testsrc2 at 1280 × 720, 30 fps, read in real time,
// scaled to 720 × 404 and encoded with x264 (veryfast, 2.5 Mb/s), as the
// camera movie is. The three run in turn (without, with, ffmpeg), `runs`
// times; medians and spreads are printed.
//
// Figures: CPU seconds of this process + the X server for both recordings,
// and their difference (the camera's added CPU) against ffmpeg's; frames
// in the delivered screen movie and in the camera movie (ffprobe) against
// the recorded time × 30; the live bubble's own CPU on the GUI thread (the
// events it handles: paints, and their flushes to the X server) per second
// of recording. Run through bench/camera.sh, which provides the display and
// a changing picture.
//   CameraBench [seconds] [runs]
//   CameraBench --draw      only the fake camera's drawing cost per frame
//
// The camera is not drawn into the screen movie here (no burn-in step is
// installed): the recording ends with the camera movie kept beside it.

#include "BenchSupport.h"
#include "Platform/CameraSource.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Platform/ScreenSource.h"
#include "Recording/RecordingOptions.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/WebcamOverlay.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFps = 30;

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The application, timing on the GUI thread every event the live bubble
// handles (its paints run inside them).
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    double bubbleCpu = 0, paintCpu = 0;
    qint64 paints = 0;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!qobject_cast<WebcamOverlay*>(receiver)) return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint) {
            ++paints;
            const double t0 = threadCpu();
            const bool handled = QApplication::notify(receiver, event);
            paintCpu += threadCpu() - t0;
            return handled;
        }
        if (m_depth > 0) return QApplication::notify(receiver, event);
        ++m_depth;
        const double t0 = threadCpu();
        const bool handled = QApplication::notify(receiver, event);
        bubbleCpu += threadCpu() - t0;
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double low(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double high(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// CPU seconds a process has used (user + system), from /proc.
double processCpu(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

double usage(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
           double(u.ru_stime.tv_usec) / 1e6;
}

// The X server of this display: the one scripts/with-display started, else
// the newest Xvfb.
qint64 xServerPid() {
    if (const qint64 pid = qEnvironmentVariableIntValue("FRAMELUX_XSERVER_PID")) return pid;
    QProcess p;
    p.start("pgrep", {"-n", "Xvfb"});
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed().toLongLong();
}

using BenchSupport::loadAverage;
using BenchSupport::VideoSpan;

// A movie's video frames at the camera's rate.
VideoSpan videoSpan(const QString& movie) { return BenchSupport::videoSpan(movie, kFps); }

// Ticks without a frame in a movie's first two seconds: where the camera's
// start-up would show.
double earlyGaps(const VideoSpan& span) {
    const qint64 window = std::min<qint64>(2 * kFps, span.ticks);
    std::vector<bool> seen(size_t(std::max<qint64>(window, 0)), false);
    for (double t : span.times)
        if (const qint64 tick = std::llround((t - span.first) * kFps); tick >= 0 && tick < window) seen[size_t(tick)] = true;
    return double(std::count(seen.begin(), seen.end(), false));
}

struct Recorded {
    bool ok = false;
    double cpu = 0;             // this process + the X server
    double seconds = 0;         // the recorder's elapsed time at the stop
    double screenExpected = 0;  // seconds × fps
    VideoSpan screen, camera;
    double bubbleCpu = 0;       // GUI-thread CPU of the live bubble
    double paintCpu = 0;        // of which its paints
    qint64 paints = 0;
};

Recorded record(TimingApplication& app, const DisplayInfo& display, qint64 xPid, int seconds, bool webcam) {
    Recorded r;
    ScreenRecorder recorder;
    RecordingOptions o = RecordingOptions::fromPreferences();
    o.fps = kFps;
    o.systemAudio = false;
    o.microphone = false;
    o.showClicks = false;
    o.showKeystrokes = false;
    o.maxResolution = RecordingResolution::native;
    o.webcam = webcam;
    o.delivery.showQuickAccess = false;
    o.delivery.copyToClipboard = false;
    o.delivery.playSound = false;
    o.delivery.autoSave = false;
    const double x0 = processCpu(xPid), c0 = usage(RUSAGE_SELF), b0 = app.bubbleCpu, p0 = app.paintCpu;
    const qint64 n0 = app.paints;
    BenchSupport::runTask([&]() -> QCoro::Task<bool> {
        co_await recorder.start(ScreenRecorder::Source::ofDisplay(display), false, {}, o);
        co_return true;
    }());
    BenchSupport::spin(seconds * 1000);
    r.seconds = recorder.elapsed();
    const std::optional<QString> movie = BenchSupport::runTask(recorder.stopAndWait());
    r.cpu = usage(RUSAGE_SELF) - c0 + processCpu(xPid) - x0;
    r.bubbleCpu = app.bubbleCpu - b0;
    r.paintCpu = app.paintCpu - p0;
    r.paints = app.paints - n0;
    r.screenExpected = r.seconds * kFps;
    if (!movie) {
        std::fprintf(stderr, "the recording%s delivered no movie\n", webcam ? " with the camera" : "");
        return r;
    }
    r.ok = true;
    r.screen = videoSpan(*movie);
    const std::optional<QString> camera = TimelineStore::existing(TimelineStore::Companion::camera, *movie);
    if (webcam) {
        if (camera) r.camera = videoSpan(*camera);
        else {
            std::fprintf(stderr, "the recording with the camera has no camera movie\n");
            r.ok = false;
        }
    }
    // Movie, companions and sidecar go: a 60 s 1080p movie is large.
    const QFileInfo info(*movie);
    for (const QFileInfo& f : info.dir().entryInfoList({info.completeBaseName() + "*"}, QDir::Files)) QFile::remove(f.filePath());
    if (camera) QFile::remove(*camera);
    return r;
}

// The thread CPU of drawing one fake camera frame, in ms (best of 5 × 30).
double fakeDrawMs(QSize size) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double t0 = threadCpu();
        for (int i = 0; i < kFps; ++i) FakeCameraSource::draw(round * kFps + i, size);
        best = std::min(best, (threadCpu() - t0) * 1000 / kFps);
    }
    return best;
}

struct Peer {
    bool ok = false;
    double cpu = 0;
    qint64 frames = 0;
};

Peer peer(const QString& folder, int seconds) {
    Peer p;
    const QString out = folder + "/peer-camera.mp4";
    const double before = usage(RUSAGE_CHILDREN); // earlier children (ffprobe) are not ffmpeg's
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-re", "-f", "lavfi", "-i",
                            QString("testsrc2=size=1280x720:rate=%1").arg(kFps), "-vf", "scale=720:404", "-c:v",
                            "libx264", "-preset", "veryfast", "-b:v", "2500k", "-t", QString::number(seconds), out});
    if (!ffmpeg.waitForFinished(seconds * 1000 + 600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return p;
    }
    p.cpu = usage(RUSAGE_CHILDREN) - before;
    p.frames = videoSpan(out).frames;
    p.ok = true;
    QFile::remove(out);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchSupport::useTemporaryHome(home.path());
    TimingApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--draw") {
        std::printf("fake camera drawing one 1280x720 frame: %.2f ms of CPU\n", fakeDrawMs(QSize(1280, 720)));
        return 0;
    }
    if (!BenchSupport::needsDisplay("CameraBench")) return 2;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    Prefs::registerDefaults();
    for (const char* key : {"captureSound", "showQuickAccess", "copyToClipboard"}) Defaults::shared().set(key, false);
    Defaults::shared().set("recWebcam", true);
    // The fake camera, and every device check answering yes.
    auto shared = std::make_shared<FakeCameraSource::Shared>();
    shared->size = QSize(1280, 720);
    CameraSource::setFactory([shared] { return std::make_unique<FakeCameraSource>(shared); });
    FakePermissionProbe probe;
    PermissionProbe::setCurrent(&probe);

    const DisplayInfo display = ScreenSource::current().displays().front();
    const QSize size = (display.frame.size() * display.scale).toSize();
    const qint64 xPid = xServerPid();

    std::vector<double> plainCpu, cameraCpu, added, peerCpu, ratio, screenLostPlain, screenLostCamera, screenGapsPlain,
        screenGapsCamera, earlyGapsPlain, earlyGapsCamera, cameraLost, cameraLostShare, cameraShortOfScreen, cameraGaps, cameraEndsBefore, bubbleShare,
        paintShare, peerLost;
    for (int run = 1; run <= runs; ++run) {
        const QString load = loadAverage();
        const Recorded plain = record(app, display, xPid, seconds, false);
        const Recorded withCamera = record(app, display, xPid, seconds, true);
        const Peer theirs = peer(home.path(), seconds);
        if (!plain.ok || !withCamera.ok || !theirs.ok) {
            std::printf("run %d: failed (see above)\n", run);
            continue;
        }
        plainCpu.push_back(plain.cpu);
        cameraCpu.push_back(withCamera.cpu);
        added.push_back(withCamera.cpu - plain.cpu);
        peerCpu.push_back(theirs.cpu);
        ratio.push_back(added.back() / theirs.cpu);
        screenLostPlain.push_back(plain.screenExpected - double(plain.screen.frames));
        screenLostCamera.push_back(withCamera.screenExpected - double(withCamera.screen.frames));
        cameraLost.push_back(withCamera.screenExpected - double(withCamera.camera.frames));
        cameraLostShare.push_back(100 * cameraLost.back() / withCamera.screenExpected);
        screenGapsPlain.push_back(double(plain.screen.ticks - plain.screen.frames));
        screenGapsCamera.push_back(double(withCamera.screen.ticks - withCamera.screen.frames));
        earlyGapsPlain.push_back(earlyGaps(plain.screen));
        earlyGapsCamera.push_back(earlyGaps(withCamera.screen));
        cameraShortOfScreen.push_back(100 * double(withCamera.screen.ticks - withCamera.camera.frames) /
                                      double(withCamera.screen.ticks));
        cameraGaps.push_back(double(withCamera.camera.ticks - withCamera.camera.frames));
        cameraEndsBefore.push_back(withCamera.screen.last - withCamera.camera.last);
        bubbleShare.push_back(100 * withCamera.bubbleCpu / withCamera.seconds);
        paintShare.push_back(100 * withCamera.paintCpu / withCamera.seconds);
        peerLost.push_back(double(seconds * kFps - theirs.frames));
        std::printf("run %d (load %s): without camera %.1f CPU s, with %.1f, added %.1f; ffmpeg %.1f; added/ffmpeg %.2f\n"
                    "  screen frames: without %lld of %.0f (%.0f gaps inside, %.0f in its first 2 s), with %lld of %.0f (%.0f gaps inside, %.0f in its first 2 s); "
                    "camera frames %lld of %.0f (%.2f%% lost, %.0f gaps inside, first at %.3f s, last %.3f s before "
                    "the screen's); ffmpeg %lld of %d\n"
                    "  live bubble %.3f CPU s over %.1f s (%.2f%% of a core; paints %.2f%%, %lld of them)\n",
                    run, qPrintable(load), plain.cpu, withCamera.cpu, added.back(), theirs.cpu, ratio.back(),
                    static_cast<long long>(plain.screen.frames), plain.screenExpected, screenGapsPlain.back(), earlyGapsPlain.back(),
                    static_cast<long long>(withCamera.screen.frames), withCamera.screenExpected, screenGapsCamera.back(),
                    earlyGapsCamera.back(),
                    static_cast<long long>(withCamera.camera.frames), withCamera.screenExpected, cameraLostShare.back(),
                    cameraGaps.back(), withCamera.camera.first, cameraEndsBefore.back(),
                    static_cast<long long>(theirs.frames), seconds * kFps, withCamera.bubbleCpu, withCamera.seconds,
                    bubbleShare.back(), paintShare.back(), static_cast<long long>(withCamera.paints));
        std::fflush(stdout);
    }
    if (added.empty()) return 1;
    std::printf("%dx%d at %d fps with the fake camera at %dx%d, %d s, %zu runs; load now %s\n", size.width(),
                size.height(), kFps, shared->size.width(), shared->size.height(), seconds, added.size(),
                qPrintable(loadAverage()));
    auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
        std::printf("  %-44s median %7.2f%s [%.2f-%.2f]\n", what, median(v), unit, low(v), high(v));
    };
    line("CPU s without the camera (app + X)", plainCpu, "");
    line("CPU s with the camera (app + X)", cameraCpu, "");
    line("added CPU s (with - without)", added, "");
    line("ffmpeg CPU s (the camera alone)", peerCpu, "");
    line("added / ffmpeg, per run", ratio, "");
    std::printf("  %-44s %.2f (aim <= 1.30)\n", "ours/theirs (median added / median ffmpeg)", median(added) / median(peerCpu));
    line("screen frames lost, without the camera", screenLostPlain, "");
    line("screen frames lost, with the camera", screenLostCamera, " (aim 0)");
    line("  of them gaps inside the movie, without", screenGapsPlain, "");
    line("  of them gaps inside the movie, with", screenGapsCamera, "");
    line("  gaps in the first 2 s, without", earlyGapsPlain, "");
    line("  gaps in the first 2 s, with", earlyGapsCamera, "");
    line("camera frames lost (of recorded s x 30)", cameraLost, "");
    line("camera frames lost, % of recorded s x 30", cameraLostShare, "% (aim <= 1%)");
    line("camera frames short of the screen movie's, %", cameraShortOfScreen, "%");
    line("  gaps inside the camera movie", cameraGaps, "");
    line("  camera's last frame before the screen's, s", cameraEndsBefore, "");
    line("live bubble, % of a core", bubbleShare, "% (aim <= 3%)");
    line("  of which its paints, % of a core", paintShare, "%");
    line("ffmpeg frames short of seconds x 30", peerLost, "");
    std::printf("  fake camera drawing one 1280x720 frame: %.2f ms of CPU (%.2f%% of a core at 30 fps; part of the added "
                "CPU, where a real camera would cost its decoding)\n",
                fakeDrawMs(shared->size), fakeDrawMs(shared->size) * kFps / 10);
    return 0;
}
