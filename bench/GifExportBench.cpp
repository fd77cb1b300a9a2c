// GIFs of a movie against ffmpeg doing the same, on a 60 s 1080p30
// screen-like movie. The sides alternate `runs` times; medians, spreads
// (25th-75th percentile), ours / ffmpeg, bytes and the SSIM of each GIF's
// frames (decoded at 10 fps) against the source frames it was made from are
// printed:
//   (a) 10 s at 10 fps within 1200 px, at each quality, against
//       fps=10,scale=1200:-1 with palettegen (stats_mode=diff) and
//       paletteuse (diff_mode=rectangle). Each GIF's reference frames are
//       scaled as that GIF's frames were: ours by the decoder's bilinear
//       filter, ffmpeg's by its scale filter's default, bicubic. Beside
//       that, each GIF against the other side's scaler and frame times;
//   (b) the studio GIF of the whole movie (four clicks, so with zooms and
//       ripples) against scale, pad and x264 to a styled movie, then (a)'s
//       graph on it.
//   GifExportBench [--runs N] [--only ab]

#include "BenchSupport.h"
#include "Platform/MovieDecoder.h"
#include "Platform/Task.h"
#include "Recording/RecordingOptions.h"
#include "Recording/StudioGIF.h"
#include "Recording/VideoEditorModel.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

using namespace BenchSupport;

namespace {

QString ffmpegRun(const QStringList& args, bool* ok = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", QStringList{"-hide_banner", "-nostats", "-y"} + args);
    const bool done = p.waitForFinished(3600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok) *ok = done;
    const QString out = QString::fromUtf8(p.readAll());
    if (!done) std::fprintf(stderr, "ffmpeg failed: %s\n", qPrintable(out.right(2000)));
    return out;
}
bool ffmpeg(const QStringList& args) {
    bool ok = false;
    ffmpegRun(QStringList{"-loglevel", "error"} + args, &ok);
    return ok;
}

// A screen-like movie: a busy desktop picture scrolling slowly.
bool makeSource(const QString& path, const QString& picture, double seconds) {
    return ffmpeg({"-loop", "1", "-framerate", "30", "-t", QString::number(seconds), "-i", picture, "-vf",
                   "scale=iw*1.2:ih*1.2,crop=1920:1080:x='mod(t*24,iw-1920)':y='mod(t*12,ih-1080)',format=yuv420p",
                   "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "60", "-bf", "0", path});
}

// SSIM of `gif` (at 10 fps) against `reference` from `from` for `length`
// seconds, at 10 fps and the GIF's size. `rounding` is the fps filter's: each
// GIF is set against the source frames it was made from. Ours shows at each
// frame's start time (k / 10 s) the source frame shown then ("up": the last
// frame at or before it); ffmpeg's fps=10 (rounding "near") takes the frame
// shown half a GIF frame later, one source frame on at 30 fps. Set against
// the other's frames, a scrolling source loses about a tenth of its SSIM to
// the shift alone.
double ssim(const QString& gif, const QString& reference, double from, double length, const QString& scale,
            const QString& rounding) {
    const QString out = ffmpegRun({"-i", gif, "-ss", QString::number(from), "-t", QString::number(length), "-i",
                                   reference, "-lavfi",
                                   "[0:v]fps=10,format=rgb24[a];[1:v]fps=10:round=" + rounding + "," + scale +
                                       ",format=rgb24[b];[a][b]ssim=shortest=1",
                                   "-f", "null", "-"});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// SSIM of one picture against the source's frame at `at` seconds, scaled
// to the picture's size by `scale`.
double frameSSIM(const QString& picture, const QString& source, double at, const QString& scale) {
    const QString out = ffmpegRun({"-i", picture, "-ss", QString::number(at), "-i", source, "-lavfi",
                                   "[0:v]format=rgb24[a];[1:v]" + scale + ",format=rgb24[b];[a][b]ssim=shortest=1",
                                   "-frames:v", "1", "-f", "null", "-"});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

const QString kPalette = QStringLiteral(
    "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle");

// Bytes and SSIM against the frames the GIF was made from, and (in
// parentheses) against the other side's scaler and the other side's frames.
void printQuality(const char* what, const QString& file, double own, double otherScaler, double otherTimes) {
    std::printf("    %-12s %10lld bytes  SSIM %.4f  (against the other's scaler %.4f, the other's frame times %.4f)\n",
                what, static_cast<long long>(QFileInfo(file).size()), own, otherScaler, otherTimes);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    useTemporaryHome(dir.path());
    QGuiApplication app(argc, argv);
    int runs = 3;
    QString only = QStringLiteral("ab"); // the parts to run
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--runs") runs = std::max(1, QString(argv[i + 1]).toInt());
        if (QString(argv[i]) == "--only") only = QString(argv[i + 1]);
    }
    const QString picture = dir.filePath("desktop.png"), source = dir.filePath("source.mp4");
    if (!busyScreenshot().save(picture) || !makeSource(source, picture, 60)) return 1;
    std::printf("source: 60 s 1080p30 H.264, screen-like; %d runs a side\n", runs);
    const QString theirs = dir.filePath("theirs.gif");

    // (a) 10 s at 10 fps within 1200 px.
    const QString scale = QStringLiteral("scale=1200:-1");
    // The decoder scales the frames it gives a GIF with swscale's bilinear
    // filter, straight from the movie's pixels to BGRA.
    const QString ourScale = QStringLiteral("scale=1200:-1:flags=bilinear");
    if (only.contains('a')) {
        // How closely each reference scaler matches the decoder's own frame
        // before any palette (1 would be the very same pixels).
        const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(source);
        decoder->setOutputSize(QSize(1200, 675));
        const std::optional<DecodedFrame> frame = decoder->frameAt(10);
        const QString still = dir.filePath("still.png");
        if (frame && frame->image.save(still))
            std::printf("decoder's frame at 10 s, 1200 x 675, against ffmpeg scaled bilinear %.4f, bicubic %.4f\n",
                        frameSSIM(still, source, 10, ourScale), frameSSIM(still, source, 10, scale));
    }
    for (const GIFQuality quality : {GIFQuality::small, GIFQuality::balanced, GIFQuality::sharp}) {
        if (!only.contains('a')) break;
        QString ours;
        const QString what = "(a) 10 s, 10 fps, 1200 px, " + toRaw(quality);
        printComparison(qPrintable(what), "ffmpeg", alternate(runs, [&] {
            return timed([&] {
                QFile::remove(ours);
                ours = VideoEditorModel::gifFromVideoNow(source, 10, 20, 10, 1200, quality);
                return true;
            });
        }, [&] {
            return timed([&] {
                return ffmpeg({"-ss", "10", "-t", "10", "-i", source, "-vf", "fps=10," + scale + "," + kPalette, theirs});
            });
        }));
        printQuality("ours", ours, ssim(ours, source, 10, 10, ourScale, "up"), ssim(ours, source, 10, 10, scale, "up"),
                     ssim(ours, source, 10, 10, ourScale, "near"));
        printQuality("ffmpeg", theirs, ssim(theirs, source, 10, 10, scale, "near"),
                     ssim(theirs, source, 10, 10, ourScale, "near"), ssim(theirs, source, 10, 10, scale, "up"));
        QFile::remove(ours);
    }

    // (b) The studio GIF of the whole movie at the default GIF settings.
    if (!only.contains('b')) return 0;
    RecordingOptions options;
    options.gifFPS = 10;
    options.gifMaxWidth = 1200;
    options.gifQuality = GIFQuality::balanced;
    RecordingTimeline timeline;
    timeline.areaWidth = 1920;
    timeline.areaHeight = 1080;
    // A few clicks, as a recording has: each zooms in and ripples.
    timeline.clicksTracked = true;
    for (const double at : {8.0, 20.0, 35.0, 50.0})
        timeline.clicks.push_back(ClickMark{at, 400 + 20 * at, 300 + 8 * at});
    const QString styled = dir.filePath("styled.mp4");
    // The studio scene at twice the GIF's size: 2400 wide, the padding
    // 6 % of the shorter side around the movie.
    const QString pad = QStringLiteral("scale=2238:1260,pad=2400:1350:81:45:color=0x2563eb");
    QString ours;
    printComparison("(b) studio GIF, 60 s", "ffmpeg", alternate(runs, [&] {
        return timed([&] {
            QFile::remove(ours);
            ours = runTask(StudioGIF::make(source, timeline, options, 60));
            return true;
        });
    }, [&] {
        return timed([&] {
            return ffmpeg({"-i", source, "-vf", pad, "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-an", styled}) &&
                   ffmpeg({"-i", styled, "-vf", "fps=10," + scale + "," + kPalette, theirs});
        });
    }));
    std::printf("    ours %lld bytes, ffmpeg %lld bytes\n", static_cast<long long>(QFileInfo(ours).size()),
                static_cast<long long>(QFileInfo(theirs).size()));
    QFile::remove(ours);
    return 0;
}
