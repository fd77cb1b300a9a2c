// Studio export through the frame pump: a screen-like 1080p30 clip with a
// sidecar (a click every 3 s, the pointer at 60 Hz, captions) and a 640 ×
// 480 camera, drawn with the full look (glass, `wide`, zoom, pointer,
// ripples, captions, bubble) and encoded with x264 veryfast CRF 23, against
// ffmpeg re-encoding the same clip with the same settings. The sides
// alternate `runs` times; medians and spreads of wall time, the real-time
// factor, CPU seconds and peak RSS are printed; again without a background.
// Then the preview: frameAt at a 1600 pixel long edge at random times, p50
// and p99 (on that clip, and on one with a key frame every 2 s as the
// recorder writes them); a little back from where it stands; and a new look at the same
// time, with the last look's decoders and with its own. Run it under `taskset -c 0,1` for the two-core figures
// (bench/studio.sh does both).
//   StudioPumpBench [--runs N] [--seconds S] [--preview-only | --export-only]

#include "BenchSupport.h"
#include "Platform/Task.h"
#include "Recording/Studio/FramePump.h"
#include "Formats/ImageUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>

using namespace BenchSupport;

namespace {

// Runs ffmpeg; with `peak`, under /usr/bin/time, which reports its peak
// RSS in kB (this process's own figure for children would count the pages
// a child shares with it before it starts ffmpeg).
bool ffmpeg(const QStringList& args, long* peak = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList ff = QStringList{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"} + args;
    if (peak) p.start("/usr/bin/time", QStringList{"-f", "maxrss=%M"} + ff);
    else p.start(ff.first(), ff.mid(1));
    if (!p.waitForFinished(3600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
        return false;
    }
    if (peak) {
        const QString out = QString::fromUtf8(p.readAll());
        *peak = std::max(*peak, out.mid(out.lastIndexOf("maxrss=") + 7).trimmed().toLong());
    }
    return true;
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

RecordingTimeline sidecar(double seconds) {
    RecordingTimeline timeline;
    timeline.studio = true;
    timeline.areaWidth = 1920;
    timeline.areaHeight = 1080;
    timeline.clicksTracked = true;
    for (double t = 1; t < seconds; t += 3) timeline.clicks.push_back({t, 0.2 + 0.6 * std::fmod(t, 7) / 7, 0.5});
    for (int i = 0; i <= int(seconds * 60); ++i) {
        const double t = i / 60.0;
        timeline.cursor.push_back({t, 0.5 + 0.3 * std::sin(t / 3), 0.5 + 0.3 * std::cos(t / 4), 0});
    }
    QImage arrow(64, 64, QImage::Format_ARGB32);
    arrow.fill(QColor(20, 20, 20, 230));
    timeline.cursorShapes = {{*ImageUtils::pngData(arrow), 32, 32, 2, 2}};
    for (double t = 0; t < seconds; t += 4)
        timeline.captions.push_back({QUuid::createUuid(), t, t + 3.5, "Click Export, then pick where the movie goes"});
    timeline.webcam = WebcamInfo{{WebcamPlacement{0, 0.75, 0.7, 0.2}}, false};
    return timeline;
}

struct Figures {
    std::vector<double> wall, cpu;
    long peak = 0;
};

void print(const char* what, double clip, const Figures& ours, const Figures& theirs) {
    const Summary o = summarize(ours.wall), t = summarize(theirs.wall);
    const Summary oc = summarize(ours.cpu), tc = summarize(theirs.cpu);
    std::printf("%s\n  wall    ours %.2f s [%.2f-%.2f]  ffmpeg %.2f s [%.2f-%.2f]  ours/ffmpeg %.2f\n", what, o.median,
                o.low, o.high, t.median, t.low, t.high, t.median > 0 ? o.median / t.median : 0);
    std::printf("  speed   ours %.2f× real time  ffmpeg %.2f× real time\n", clip / o.median, clip / t.median);
    std::printf("  cpu     ours %.1f s  ffmpeg %.1f s\n", oc.median, tc.median);
    std::printf("  peak    ours %ld MB (whole bench process)  ffmpeg %ld MB\n", ours.peak / 1024, theirs.peak / 1024);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 3;
    double seconds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--runs") runs = std::max(1, QString(argv[i + 1]).toInt());
        if (QString(argv[i]) == "--seconds") seconds = std::max(3.0, QString(argv[i + 1]).toDouble());
    }
    QTemporaryDir dir;
    const QString screen = dir.filePath("screen.mp4"), camera = dir.filePath("camera.mp4");
    const QString len = QString::number(seconds);
    // Screen-like: the test pattern moving under a grid of thin lines and a
    // window-sized box, nearly lossless so the source costs little to read.
    if (!ffmpeg({"-f", "lavfi", "-i",
                 "testsrc2=s=1920x1080:r=30:d=" + len +
                     ",drawgrid=w=96:h=24:t=1:c=white@0.5,drawbox=x=400:y=200:w=900:h=600:c=0xf0f0f0@0.9:t=fill",
                 "-c:v", "libx264", "-preset", "veryfast", "-crf", "12", "-pix_fmt", "yuv420p", screen}) ||
        !ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x480:r=30:d=" + len, "-c:v", "libx264", "-preset", "veryfast",
                 "-pix_fmt", "yuv420p", camera}))
        return 1;
    const RecordingTimeline timeline = sidecar(seconds);
    const ZoomTrack zoom = ZoomTrack::automatic(timeline.clicks, 2, 1.5, 4);
    MovieAsset asset = MovieAsset::load(screen);
    asset.add(MovieAsset::load(camera));
    const int cameraId = asset.tracks.back().id;

    const auto scene = [&](bool background, std::optional<double> longEdge) {
        StudioStyle style;
        if (background) style.background = "glassOcean";
        style.shape = VideoShape::wide;
        style.captions = true;
        style.framing = VideoFraming::follow;
        QCoro::Task<std::shared_ptr<const StudioScene>> task =
            StudioScene::make(screen, style, zoom, timeline, 0, longEdge);
        std::optional<std::shared_ptr<const StudioScene>> made;
        auto wait = [](QCoro::Task<std::shared_ptr<const StudioScene>> t,
                       std::optional<std::shared_ptr<const StudioScene>>& out) -> QCoro::Task<> {
            out = co_await std::move(t);
        };
        QCoro::Task<> waiting = wait(std::move(task), made);
        while (!made) app.processEvents(QEventLoop::AllEvents, 10);
        return *made;
    };

    const bool previewOnly = app.arguments().contains("--preview-only");
    for (const bool background : {true, false}) {
        if (previewOnly) break;
        const VideoComposition composition = VideoComposition::make(scene(background, std::nullopt), asset, cameraId);
        Figures ours, theirs;
        for (int i = 0; i < runs; ++i) {
            {
                const double cpu = cpuSeconds(RUSAGE_SELF);
                QElapsedTimer t;
                t.start();
                EncoderSettings settings;
                settings.path = dir.filePath("ours.mp4");
                settings.crf = 23;
                FramePump(composition).encode(settings, CancellationToken());
                ours.wall.push_back(double(t.nsecsElapsed()) / 1e9);
                ours.cpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
                ours.peak = peakKb();
                // FRAMELUX_BENCH_KEEP=<folder> keeps the first movie of each look
                // (to compare two builds' output byte for byte).
                const QString keep = qEnvironmentVariable("FRAMELUX_BENCH_KEEP");
                if (i == 0 && !keep.isEmpty()) {
                    const QString kept = keep + (background ? "/full-look.mp4" : "/without-background.mp4");
                    QFile::remove(kept);
                    QFile::copy(settings.path, kept);
                }
            }
            {
                const double cpu = cpuSeconds(RUSAGE_CHILDREN);
                QElapsedTimer t;
                t.start();
                if (!ffmpeg({"-i", screen, "-c:v", "libx264", "-preset", "veryfast", "-crf", "23",
                             dir.filePath("theirs.mp4")},
                            &theirs.peak))
                    return 1;
                theirs.wall.push_back(double(t.nsecsElapsed()) / 1e9);
                theirs.cpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
            }
        }
        print(background ? "full look, 1080p30" : "full look without background, 1080p30", seconds, ours, theirs);
        std::printf("  load average %s\n", qPrintable(loadAverage()));
        std::fflush(stdout);
    }
    if (app.arguments().contains("--export-only")) return 0;

    // The preview: frames at random times at a 1600 pixel long edge.
    const auto percentiles = [](std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        return std::pair(ms[ms.size() / 2], ms[size_t(double(ms.size() - 1) * 0.99)]);
    };
    const auto clocked = [](auto&& fn) {
        QElapsedTimer clock;
        clock.start();
        fn();
        return double(clock.nsecsElapsed()) / 1e6;
    };
    const VideoComposition look = VideoComposition::make(scene(true, 1600), asset, cameraId);
    FramePump preview(look);
    preview.setRecentFrames(128LL << 20); // as the player's preview keeps
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        const double t = QRandomGenerator::global()->bounded(seconds);
        ms.push_back(clocked([&] { preview.frameAt(t); }));
    }
    auto [p50, p99] = percentiles(ms);
    std::printf("preview frameAt at 1600 px, random times: p50 %.1f ms  p99 %.1f ms\n", p50, p99);
    {
        // The same on a clip made as the recorder makes its movies: a key
        // frame every 2 s and no B-frames (the clip above has x264's own
        // 250-frame interval).
        const QString recording = dir.filePath("recording.mp4");
        if (!ffmpeg({"-i", screen, "-c:v", "libx264", "-preset", "veryfast", "-crf", "12", "-g", "60", "-bf", "0",
                     "-sc_threshold", "0", "-pix_fmt", "yuv420p", recording}))
            return 1;
        MovieAsset recorded = MovieAsset::load(recording);
        recorded.add(MovieAsset::load(camera));
        FramePump pump(VideoComposition::make(look.scene, recorded, recorded.tracks.back().id));
        pump.setRecentFrames(128LL << 20);
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const double t = QRandomGenerator::global()->bounded(seconds);
            times.push_back(clocked([&] { pump.frameAt(t); }));
        }
        const auto [r50, r99] = percentiles(times);
        std::printf("  the same on a clip with a key frame every 2 s, as recordings have: p50 %.1f ms  p99 %.1f ms\n",
                    r50, r99);
    }

    // What the editor asks of it: scrubbing back a little from where it
    // stands (up to 20 frames), and a new look at the time it stands on,
    // with the last look's decoders or (as before) with decoders of its own.
    std::vector<double> back;
    for (int i = 0; i < 50; ++i) {
        const double t = 1 + QRandomGenerator::global()->bounded(seconds - 2);
        preview.frameAt(t);
        for (int k = 1; k <= 4; ++k) {
            const double earlier = t - double(QRandomGenerator::global()->bounded(1, 21)) / 30;
            back.push_back(clocked([&] { preview.frameAt(earlier); }));
        }
    }
    std::tie(p50, p99) = percentiles(back);
    std::printf("preview frameAt up to 20 frames back: p50 %.1f ms  p99 %.1f ms\n", p50, p99);
    std::vector<double> taken, own;
    for (int i = 0; i < 40; ++i) {
        const double t = QRandomGenerator::global()->bounded(seconds);
        auto last = std::make_unique<FramePump>(look);
        last->setRecentFrames(128LL << 20);
        last->frameAt(t);
        taken.push_back(clocked([&] {
            FramePump next(look);
            next.setRecentFrames(128LL << 20);
            next.adoptDecoders([&](const QString& file, int stream) { return last->takeDecoder(file, stream); });
            next.frameAt(t);
        }));
        own.push_back(clocked([&] {
            FramePump next(look);
            next.frameAt(t);
        }));
    }
    std::tie(p50, p99) = percentiles(taken);
    std::printf("preview of a new look at the same time, decoders taken over: p50 %.1f ms  p99 %.1f ms\n", p50, p99);
    std::tie(p50, p99) = percentiles(own);
    std::printf("  the same with decoders of its own (before): p50 %.1f ms  p99 %.1f ms\n", p50, p99);
    std::printf("load average %s\n", qPrintable(loadAverage()));
    return 0;
}
