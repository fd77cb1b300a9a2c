// Studio frames on one core: a 2880 × 1800 screen-like source drawn into a
// 1920 × 1080 `wide` output with the full look (glass background, padding,
// corners, shadow, a zoom, the redrawn pointer, click ripples, a caption),
// against ffmpeg doing the movie's pixel work on the same raw frames (crop
// to the zoomed view, bilinear scale into the movie's rectangle, pad to the
// output) with one thread. Ours: p50 and p95 per frame; ffmpeg: seconds per
// frame from the difference of a long and a short run (start-up cancels).
// The sides alternate `runs` times; the median and spread are printed.
//   StudioFrameBench [--runs N]

#include "BenchSupport.h"
#include "Recording/Studio/StudioScene.h"
#include "Formats/ImageUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSourceFrames = 4;  // distinct raw frames, looped
constexpr int kLongRun = 120;     // frames per timed run
constexpr int kShortRun = 20;

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// Seconds of one ffmpeg run over `frames` frames of the raw file.
double ffmpegSeconds(const QString& raw, int frames, const QString& filter) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "2880x1800",
                       "-stream_loop", "-1", "-i", raw, "-frames:v", QString::number(frames), "-vf", filter,
                       "-threads", "1", "-filter_threads", "1", "-f", "null", "-"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString(argv[i]) == "--runs") runs = std::max(1, QString(argv[i + 1]).toInt());

    // Source frames: a busy desktop, shifted a little from frame to frame.
    const QImage desk = BenchSupport::busyScreenshot().scaled(2880, 1800, Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation);
    std::vector<QImage> sources;
    QTemporaryDir dir;
    const QString raw = dir.filePath("source.bgra");
    QFile file(raw);
    file.open(QIODevice::WriteOnly);
    for (int i = 0; i < kSourceFrames; ++i) {
        QImage frame = desk.copy(i * 8, 0, 2880, 1800).convertToFormat(QImage::Format_RGB32);
        file.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
        sources.push_back(std::move(frame));
    }
    file.close();

    // The full look: clicks with their zooms, a studio pointer, a caption.
    StudioStyle style;
    style.background = "glassOcean";
    style.shape = VideoShape::wide;
    style.captions = true;
    RecordingTimeline timeline;
    timeline.studio = true;
    timeline.areaWidth = 1440;
    timeline.areaHeight = 900;
    timeline.clicks = {{0.5, 0.7, 0.3}, {2.5, 0.3, 0.6}};
    for (int i = 0; i <= 40; ++i) timeline.cursor.push_back({i * 0.1, 0.2 + 0.015 * i, 0.3 + 0.01 * i, 0});
    QImage arrow(64, 64, QImage::Format_ARGB32);
    arrow.fill(QColor(20, 20, 20, 230));
    timeline.cursorShapes = {{*ImageUtils::pngData(arrow), 32, 32, 2, 2}};
    timeline.captions = {{QUuid::createUuid(), 0, 10, "Click Export, then pick where the movie goes"}};
    const ZoomTrack zoom = ZoomTrack::automatic(timeline.clicks, 2, 1.5, 4);
    const QSize render = style.renderSize(QSizeF(2880, 1800), 1920);
    const StudioScene scene(style, QSizeF(2880, 1800), render, zoom, timeline, 4, 30, 0,
                            style.backgroundImage(render));

    // ffmpeg's filter for the same movie geometry at the held zoom.
    const double held = 1.2;
    const QRectF v = scene.visibleRect(held, QRectF(0, 0, 2880, 1800));
    const QRectF r = scene.videoRect();
    const QString filter = QString("crop=%1:%2:%3:%4,scale=%5:%6:flags=bilinear,pad=%7:%8:%9:%10")
                               .arg(int(v.width()))
                               .arg(int(v.height()))
                               .arg(int(v.x()))
                               .arg(int(1800 - v.y() - v.height()))
                               .arg(int(r.width()))
                               .arg(int(r.height()))
                               .arg(render.width())
                               .arg(render.height())
                               .arg(int(r.x()))
                               .arg(int(render.height() - r.y() - r.height()));
    std::printf("output %dx%d, movie %gx%g at %g,%g; ffmpeg -vf \"%s\"\n", render.width(), render.height(),
                r.width(), r.height(), r.x(), r.y(), filter.toUtf8().constData());

    std::vector<double> p50s, p95s, theirs, ratios;
    for (int run = 0; run < runs; ++run) {
        // Ours: the frames of a 4-second stretch, zoom in and out included.
        std::vector<double> ms;
        for (int i = 0; i < kLongRun; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QImage out = scene.frame(sources[size_t(i % kSourceFrames)], std::nullopt, 4.0 * i / kLongRun);
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (out.size() != render) return 1;
        }
        const double p50 = percentile(ms, 0.5), p95 = percentile(ms, 0.95);
        // Theirs.
        const double perFrame =
            (ffmpegSeconds(raw, kLongRun, filter) - ffmpegSeconds(raw, kShortRun, filter)) / (kLongRun - kShortRun) *
            1000;
        p50s.push_back(p50);
        p95s.push_back(p95);
        theirs.push_back(perFrame);
        ratios.push_back(p50 / perFrame);
        std::printf("run %d: ours p50 %.2f ms p95 %.2f ms; ffmpeg %.2f ms/frame; ratio %.2f\n", run + 1, p50, p95,
                    perFrame, p50 / perFrame);
        std::fflush(stdout);
    }
    std::printf("median of %d: ours p50 %.2f ms [%.2f-%.2f], p95 %.2f ms [%.2f-%.2f]; ffmpeg %.2f ms [%.2f-%.2f]; "
                "ours/ffmpeg %.2f [%.2f-%.2f]\n",
                runs, median(p50s), *std::min_element(p50s.begin(), p50s.end()),
                *std::max_element(p50s.begin(), p50s.end()), median(p95s),
                *std::min_element(p95s.begin(), p95s.end()), *std::max_element(p95s.begin(), p95s.end()),
                median(theirs), *std::min_element(theirs.begin(), theirs.end()),
                *std::max_element(theirs.begin(), theirs.end()), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
