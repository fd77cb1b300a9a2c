// Opening a recording in the video editor, on a 1080p30 movie in History,
// without a sidecar and with the sidecar of a one-hour studio recording
// (bench/StudioHour.h, about 20 MB):
//  1. with the application running, `framelux MOVIE` to the editor window
//     on screen showing the movie's first frame, against `ffplay MOVIE` to
//     its window showing that frame, alternating;
//  2. the editor opened in this process (VideoEditorWindowController::open,
//     what the running application does with the path): GUI stalls over
//     50 ms (bench/StallSampler.h) from the open until a second after the
//     first frame is shown.
// The movie carries a large magenta box in every frame: a window shows the
// movie once its grab holds that colour.
// Run through bench/editor-open.sh, which provides a 1920 x 1080 display.
//   EditorOpenBench [runs]   (default 7 a side)

#include "BenchSupport.h"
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
#include <cstdio>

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

// Reads windows' pictures on a connection of its own.
class Grabber {
public:
    Grabber() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~Grabber() { xcb_disconnect(m_connection); }

    // Whether the window's middle half shows the movie: at least 8 of a
    // 32 x 24 grid of samples there are magenta.
    bool showsMovie(xcb_window_t window) const {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!g) return false;
        const int w = g->width / 2, h = g->height / 2, x0 = g->width / 4, y0 = g->height / 4;
        free(g);
        if (w <= 0 || h <= 0) return false;
        xcb_get_image_reply_t* img = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x0), int16_t(y0), uint16_t(w),
                          uint16_t(h), ~0u),
            nullptr);
        if (!img) return false;
        int magenta = 0;
        if (xcb_get_image_data_length(img) >= w * h * 4) {
            const uint8_t* data = xcb_get_image_data(img);
            for (int gy = 0; gy < 24; ++gy)
                for (int gx = 0; gx < 32; ++gx) {
                    const uint8_t* p = data + (size_t((2 * gy + 1) * h / 48) * size_t(w) + size_t((2 * gx + 1) * w / 64)) * 4;
                    if (p[2] > 200 && p[1] < 60 && p[0] > 200) ++magenta; // B G R
                }
        }
        free(img);
        return magenta >= 8;
    }

private:
    xcb_connection_t* m_connection;
};

// Milliseconds from starting `program` to a new window of the display
// showing the movie; -1 when none within 30 s. The window comes back in
// `window`.
double toFirstFrame(const ClientWindows& windows, const Grabber& grab, QProcess& process, const QString& program,
                    const QStringList& args, xcb_window_t& window) {
    QElapsedTimer clock;
    clock.start();
    if (startToWindow(windows, process, program, args, false, &window) < 0) return -1;
    while (clock.elapsed() < 30000) {
        if (grab.showsMovie(window)) return double(clock.nsecsElapsed()) / 1e6;
        QThread::usleep(500);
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

// 2. Stalls while the editor opens in this process: their count and the
// longest (ms), from the open to a second after the first frame shown.
std::pair<int, double> stallsWhileOpening(const QString& movie) {
    StallSampler::start(50);
    const qint64 since = StallSampler::nowNs();
    VideoEditorWindowController::open(movie);
    VideoEditorWindow* window = nullptr;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        BenchSupport::spin(5);
        if (!window && !VideoEditorWindowController::windows().isEmpty())
            window = VideoEditorWindowController::windows().back();
        if (window && !window->model().player().currentFrame().isNull()) break;
    }
    BenchSupport::spin(1000);
    std::map<qint64, qint64> stalls; // beat -> last sample
    for (int i = 0; i < StallSampler::g_count; ++i)
        stalls[StallSampler::g_samples[size_t(i)].beat] = StallSampler::g_samples[size_t(i)].at;
    double longest = 0;
    for (const auto& [beat, at] : stalls) longest = std::max(longest, double(at - beat) / 1e6);
    StallSampler::report(since, 2);
    VideoEditorWindowController::closeAll();
    BenchSupport::spin(500);
    return {int(stalls.size()), longest};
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
    std::printf("1080p30 movie, 10 s; the studio sidecar: %.1f MB; load average %s\n", double(sidecar) / 1e6,
                qPrintable(BenchSupport::loadAverage()));

    // 1. Through the running application, against ffplay.
    const QString framelux = QCoreApplication::applicationDirPath() + "/framelux";
    QProcess running;
    running.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&running, &QProcess::readyRead, [&] { log += running.readAll(); });
    running.start(framelux, {"--background"});
    QElapsedTimer up;
    up.start();
    while (!log.contains("activation policy") && up.elapsed() < 30000) BenchSupport::spin(20);
    if (!log.contains("activation policy")) {
        std::fprintf(stderr, "framelux did not start: %s\n", log.constData());
        return 1;
    }
    ClientWindows windows;
    Grabber grab;
    for (const QString& movie : {plain, studio}) {
        const bool withSidecar = movie == studio;
        auto ours = [&] {
            QProcess second;
            xcb_window_t window = 0;
            const double ms = toFirstFrame(windows, grab, second, framelux, {movie}, window);
            second.waitForFinished(10000);
            if (window) closeWindow(windows, window);
            return ms;
        };
        auto theirs = [&] {
            QProcess ffplay;
            xcb_window_t window = 0;
            const double ms = toFirstFrame(windows, grab, ffplay, "ffplay", {"-v", "quiet", "-an", movie}, window);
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

    // 2. Stalls in this process.
    for (const QString& movie : {plain, studio}) {
        int count = 0;
        double longest = 0;
        for (int i = 0; i < 3; ++i) {
            const auto [n, ms] = stallsWhileOpening(movie);
            count += n;
            longest = std::max(longest, ms);
        }
        std::printf("GUI stalls over 50 ms opening the editor%s, 3 opens: %d, longest %.0f ms (aim: none)\n",
                    movie == studio ? " with the 20 MB sidecar" : "", count, longest);
    }
    return 0;
}
