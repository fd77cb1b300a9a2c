// The camera drawn into a recording, on whatever cores it is given (the
// script pins it to one):
//  (a) one bubble (720 × 404 camera frame, mirrored, cut to a circle with
//      its rim and shadow) laid on a 1920 × 1080 frame, against ffmpeg
//      doing hflip, crop, scale, a circle mask by alphamerge and overlay on
//      the same raw frames with one thread; ffmpeg's seconds per frame come
//      from the difference of a long and a short run (start-up cancels);
//  (b) a whole burn-in frame (the scene's frame with its bubble), p50 and
//      p95, without and with the background blur;
//  (c) the burn-in of a whole movie (`--movie-seconds`, default 60, 0 for
//      none; 1080p30
//      with a camera movie) against ffmpeg's -filter_complex doing the same
//      with the export's x264 settings (CRF 18, preset medium); wall time.
// The sides alternate `runs` times; the median and spread are printed.
//   CameraBurnBench [--runs N] [--movie-seconds S]

#include "BenchSupport.h"
#include "Platform/Task.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/Studio/WebcamBubble.h"
#include "Recording/Studio/WebcamComposer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFrames = 4; // distinct raw frames, looped
constexpr int kLongRun = 150;
constexpr int kShortRun = 30;
const QSize kScreen(1920, 1080), kCamera(720, 404);
const QRect kBubble(1500, 680, 346, 346); // 0.18 of the width, as the live bubble starts

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}
// Runs the event loop until `task` ends; its value, or empty when it threw.
QString finish(QCoro::Task<QString> task) {
    std::optional<QString> out;
    bool done = false;
    auto wait = [](QCoro::Task<QString> t, std::optional<QString>& into, bool& ended) -> QCoro::Task<> {
        try {
            into = co_await std::move(t);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "burn-in failed: %s\n", e.what());
        }
        ended = true;
    };
    QCoro::Task<> waiting = wait(std::move(task), out, done);
    // Sleeps until an event comes: a busy loop would starve the pinned core.
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return out.value_or(QString());
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }
void spread(const char* what, const std::vector<double>& v, const char* unit) {
    std::printf("  %s: median %.3f%s [%.3f-%.3f]\n", what, median(v), unit, *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}

bool run(const QStringList& args, double* seconds = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(1800000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
        return false;
    }
    if (seconds) *seconds = double(clock.nsecsElapsed()) / 1e9;
    return true;
}

// ffmpeg's filter graph for the bubble: mirror, the middle square scaled to
// the bubble, the circle mask, laid over the screen.
QString bubbleGraph(const QString& screen, const QString& camera, const QString& mask) {
    const int side = std::min(kCamera.width(), kCamera.height());
    return QStringLiteral("%1hflip,crop=%2:%2,scale=%3:%3,format=rgba[c];[c]%4alphamerge[m];%5[m]overlay=%6:%7:format=rgb")
        .arg(camera).arg(side).arg(kBubble.width()).arg(mask).arg(screen).arg(kBubble.x()).arg(kBubble.y());
}

QImage cameraFrame(int i) {
    QImage frame(kCamera, QImage::Format_RGB32);
    frame.fill(QColor(90, 110, 130));
    const QImage astronaut(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    QPainter p(&frame);
    if (!astronaut.isNull())
        p.drawImage(QRect(kCamera.width() / 2 - 180 + i * 4, 20, 360, 360), astronaut);
    else
        p.fillRect(QRect(200 + i * 4, 40, 300, 300), QColor(200, 160, 140));
    return frame;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5;
    double movieSeconds = 60;
    int movieRuns = 0; // whole movies, each ours then ffmpeg's; default half the runs
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--runs") runs = std::max(1, QString(argv[i + 1]).toInt());
        if (QString(argv[i]) == "--movie-seconds") movieSeconds = QString(argv[i + 1]).toDouble();
        if (QString(argv[i]) == "--movie-runs") movieRuns = std::max(1, QString(argv[i + 1]).toInt());
    }
    if (movieRuns == 0) movieRuns = std::max(1, runs / 2);

    // Raw frames for both sides.
    QTemporaryDir dir;
    const QString rawScreen = dir.filePath("screen.bgra"), rawCamera = dir.filePath("camera.bgra"),
                  maskPng = dir.filePath("mask.png"), rawMask = dir.filePath("mask.gray");
    std::vector<QImage> screens, cameras;
    {
        const QImage desk = BenchSupport::busyScreenshot().scaled(kScreen + QSize(32, 0), Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation);
        QFile s(rawScreen), c(rawCamera);
        s.open(QIODevice::WriteOnly);
        c.open(QIODevice::WriteOnly);
        for (int i = 0; i < kFrames; ++i) {
            screens.push_back(desk.copy(i * 8, 0, kScreen.width(), kScreen.height()).convertToFormat(QImage::Format_RGB32));
            cameras.push_back(cameraFrame(i));
            s.write(reinterpret_cast<const char*>(screens.back().constBits()), screens.back().sizeInBytes());
            c.write(reinterpret_cast<const char*>(cameras.back().constBits()), cameras.back().sizeInBytes());
        }
        QImage mask(kBubble.size(), QImage::Format_Grayscale8);
        mask.fill(Qt::black);
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(kBubble.size())));
        p.end();
        mask.save(maskPng);
        QFile m(rawMask);
        m.open(QIODevice::WriteOnly);
        for (int y = 0; y < mask.height(); ++y) m.write(reinterpret_cast<const char*>(mask.constScanLine(y)), mask.width());
    }
    const auto rawInput = [](const QString& path, QSize size) {
        return QStringList{"-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                           QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-stream_loop", "-1", "-i", path};
    };
    const auto ffmpegFrames = [&](int frames) {
        double seconds = 0;
        QStringList mask = rawInput(rawMask, kBubble.size());
        mask[3] = "gray";
        const QStringList args = rawInput(rawScreen, kScreen) + rawInput(rawCamera, kCamera) + mask +
                                 QStringList{"-filter_complex",
                                             bubbleGraph("[0:v]", "[1:v]", "[2:v]"), "-frames:v",
                                             QString::number(frames), "-threads", "1", "-filter_threads", "1", "-f",
                                             "null", "-"};
        if (!run(args, &seconds)) std::exit(1);
        return seconds;
    };

    // (a) and (b).
    RecordingTimeline timeline;
    timeline.areaWidth = kScreen.width();
    timeline.areaHeight = kScreen.height();
    timeline.webcam = WebcamInfo{{{0, double(kBubble.x()) / kScreen.width(), double(kBubble.y()) / kScreen.height(),
                                   double(kBubble.width()) / kScreen.width()}},
                                 true};
    StudioStyle style = WebcamComposer::burnInStyle();
    const StudioScene plain(style, QSizeF(kScreen), kScreen, std::nullopt, timeline, 10, 30, 0, std::nullopt);
    style.webcamBlur = true;
    const StudioScene blurred(style, QSizeF(kScreen), kScreen, std::nullopt, timeline, 10, 30, 0, std::nullopt);

    std::vector<double> oursA, theirsA, ratiosA, p50s, p95s, blurP50s, blurP95s;
    for (int r = 0; r < runs; ++r) {
        std::vector<double> a, b, c;
        for (int i = 0; i < kLongRun; ++i) {
            QElapsedTimer clock;
            clock.start();
            QImage out = screens[size_t(i % kFrames)].copy();
            QPainter painter(&out);
            WebcamBubble::draw(painter, cameras[size_t(i % kFrames)], QRectF(kBubble), true, WebcamShape::circle, false);
            painter.end();
            a.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        for (int i = 0; i < kLongRun; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QImage out = plain.frame(screens[size_t(i % kFrames)], cameras[size_t(i % kFrames)], i / 30.0);
            b.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        for (int i = 0; i < kShortRun * 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QImage out = blurred.frame(screens[size_t(i % kFrames)], cameras[size_t(i % kFrames)], i / 30.0);
            c.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        const double theirs = (ffmpegFrames(kLongRun) - ffmpegFrames(kShortRun)) / (kLongRun - kShortRun) * 1000;
        oursA.push_back(percentile(a, 0.5));
        theirsA.push_back(theirs);
        ratiosA.push_back(percentile(a, 0.5) / theirs);
        p50s.push_back(percentile(b, 0.5));
        p95s.push_back(percentile(b, 0.95));
        blurP50s.push_back(percentile(c, 0.5));
        blurP95s.push_back(percentile(c, 0.95));
        std::printf("run %d: bubble p50 %.2f ms p95 %.2f ms, ffmpeg %.2f ms/frame, ratio %.2f; frame p50 %.2f p95 %.2f "
                    "ms; with blur p50 %.2f p95 %.2f ms\n",
                    r + 1, percentile(a, 0.5), percentile(a, 0.95), theirs, percentile(a, 0.5) / theirs,
                    percentile(b, 0.5), percentile(b, 0.95), percentile(c, 0.5), percentile(c, 0.95));
        std::fflush(stdout);
    }
    std::printf("(a) bubble laid on a frame, median of %d runs:\n", runs);
    spread("ours p50", oursA, " ms");
    spread("ffmpeg", theirsA, " ms");
    spread("ours/ffmpeg", ratiosA, "");
    std::printf("(b) whole burn-in frame:\n");
    spread("p50", p50s, " ms");
    spread("p95", p95s, " ms");
    spread("with blur p50", blurP50s, " ms");
    spread("with blur p95", blurP95s, " ms");
    std::fflush(stdout);

    if (movieSeconds <= 0) return 0;
    // (c) Whole movies: a screen movie and a camera movie encoded once, then
    // the burn-in against ffmpeg's graph with the export's x264 settings.
    const QString screen = dir.filePath("screen.mp4"), camera = dir.filePath("camera.mp4");
    const QString length = QString::number(movieSeconds);
    if (!run(rawInput(rawScreen, kScreen) + QStringList{"-r", "30", "-t", length, "-c:v", "libx264", "-preset",
                                                        "veryfast", "-pix_fmt", "yuv420p", screen}) ||
        !run(rawInput(rawCamera, kCamera) + QStringList{"-r", "30", "-t", length, "-c:v", "libx264", "-preset",
                                                        "veryfast", "-pix_fmt", "yuv420p", camera}))
        return 1;
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < movieRuns; ++r) {
        QElapsedTimer clock;
        clock.start();
        const QString out = finish(WebcamComposer::burnIn(screen, camera, timeline));
        if (out.isEmpty()) return 1;
        const double mine = double(clock.nsecsElapsed()) / 1e9;
        QFile::remove(out);
        double their = 0;
        if (!run(QStringList{"-i", screen, "-i", camera, "-loop", "1", "-i", maskPng, "-filter_complex",
                             bubbleGraph("[0:v]", "[1:v]", "[2:v]") + ",format=yuv420p", "-map", "0:a?", "-c:v",
                             "libx264", "-crf", "18", "-preset", "medium", "-t", length, dir.filePath("theirs.mp4")},
                 &their))
            return 1;
        ours.push_back(mine);
        theirs.push_back(their);
        ratios.push_back(mine / their);
        std::printf("movie run %d: ours %.1f s, ffmpeg %.1f s, ratio %.2f\n", r + 1, mine, their, mine / their);
        std::fflush(stdout);
    }
    std::printf("(c) burn-in of %g s 1080p30:\n", movieSeconds);
    spread("ours", ours, " s");
    spread("ffmpeg", theirs, " s");
    spread("ours/ffmpeg", ratios, "");
    return 0;
}
