// GIF size, fidelity and speed on a made-up screen recording: 300 frames
// (30 s at 10 fps, 1200 px wide, JPEG as recorded) of typing, a window
// drag, scrolling and a photo-like patch. Encodes it with ours at each
// quality, with ffmpeg (palettegen stats_mode=diff + paletteuse
// diff_mode=rectangle) and, when present, with gifski (PNG frames made
// before the clock starts). Prints bytes, SSIM against the source frames
// (the GIF decoded back at 10 fps), wall and CPU seconds. Ours `sharp` and
// ffmpeg run in turn `runs` times (median [lowest-highest]); the others once.
//   GifBench [--runs N] [gifski binary]        (bench/gif.sh finds gifski)

#include "Recording/GIFEncoder.h"
#include "BenchSupport.h"
#include "Formats/ImageUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr int kFrames = 300;
const QSize kSize(1200, 750);

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One frame of the scene.
QImage frame(int i, const QImage& photo) {
    QImage image(kSize, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient desk(0, 0, 0, kSize.height());
    desk.setColorAt(0, QColor(40, 70, 110));
    desk.setColorAt(1, QColor(20, 30, 50));
    p.fillRect(image.rect(), desk);
    // A photo-like patch on the desktop.
    p.drawImage(820, 420, photo);
    // An editor window: dragged between frames 100 and 160.
    const int dx = std::clamp(i - 100, 0, 60) * 4;
    const QRect win(60 + dx, 60 + dx / 3, 700, 520);
    p.fillRect(win.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 80));
    p.fillRect(win, QColor(250, 250, 248));
    p.fillRect(QRect(win.topLeft(), QSize(win.width(), 28)), QColor(225, 225, 230));
    p.setPen(QColor(60, 60, 60));
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(win.topLeft() + QPoint(12, 19), QStringLiteral("notes.txt — Editor"));
    // Scrolling between frames 160 and 240; typing until frame 100.
    const int scroll = std::clamp(i - 160, 0, 80) * 6;
    p.setClipRect(win.adjusted(0, 30, 0, 0));
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog; recording the screen as a GIF. ");
    const int typed = std::min(i, 100) * 4;
    int shown = 0;
    for (int line = 0; line < 60; ++line) {
        const int y = win.top() + 50 + line * 18 - scroll;
        QString row = QStringLiteral("%1  ").arg(line + 1, 3) + text.mid((line * 7) % 20, 60);
        if (line >= 5) {
            // Lines below the fifth are typed in, character by character.
            const int left = std::max(0, typed - shown);
            shown += int(row.size());
            row = row.left(left);
        }
        p.drawText(win.left() + 12, y, row);
    }
    p.setClipping(false);
    // The pointer wanders.
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    const QPointF tip(300 + 200 * std::sin(i / 20.0), 400 + 120 * std::cos(i / 27.0));
    p.drawPolygon(QPolygonF({tip, tip + QPointF(0, 18), tip + QPointF(5, 14), tip + QPointF(12, 13)}));
    return image;
}

QImage photoPatch() {
    QImage image(340, 300, QImage::Format_RGB32);
    QRandomGenerator rng(7); // the same scene on every run
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int r = 120 + int(80 * std::sin(x / 31.0) * std::cos(y / 23.0)) + int(rng.bounded(24));
            const int g = 140 + int(60 * std::cos((x + y) / 40.0)) + int(rng.bounded(24));
            const int b = 90 + int(70 * std::sin(y / 17.0)) + int(rng.bounded(24));
            image.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    return image;
}

double ssim(const QString& gif, const QString& frames) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", {"-v", "info", "-nostats", "-i", gif, "-framerate", "10", "-i", frames + "/frame_%06d.jpg",
                       "-lavfi", "[0:v]fps=10,format=rgb24[a];[1:v]format=rgb24[b];[a][b]ssim=shortest=1", "-f",
                       "null", "-"});
    p.waitForFinished(600000);
    const QString out = QString::fromUtf8(p.readAll());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

struct Result {
    QString name;
    qint64 bytes = 0;
    double ssim = 0;
    std::vector<double> wall, cpu;
};

void print(const Result& r) {
    const BenchSupport::Summary w = BenchSupport::summarize(r.wall), c = BenchSupport::summarize(r.cpu);
    const auto [wl, wh] = std::minmax_element(r.wall.begin(), r.wall.end());
    const auto [cl, ch] = std::minmax_element(r.cpu.begin(), r.cpu.end());
    std::printf("%-20s %9lld bytes  SSIM %.4f  wall %6.2f s [%.2f-%.2f]  CPU %6.2f s [%.2f-%.2f]  n=%zu\n",
                qPrintable(r.name), static_cast<long long>(r.bytes), r.ssim, w.median, *wl, *wh, c.median, *cl, *ch,
                r.wall.size());
    std::fflush(stdout);
}

// One timed run of ours into `out`; false when the encoder failed.
bool runOurs(Result& r, const QString& frames, GIFQuality quality, const QString& out) {
    QFile::remove(out);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    const bool ok = GIFEncoder::encode(frames, 10, out, quality);
    r.wall.push_back(t.nsecsElapsed() / 1e9);
    r.cpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu0);
    r.bytes = ok ? QFileInfo(out).size() : 0;
    return ok;
}

// One timed run of a peer program that writes `out`.
bool runTool(Result& r, const QString& program, const QStringList& args, const QString& out) {
    QFile::remove(out);
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    p.waitForFinished(-1);
    r.wall.push_back(t.nsecsElapsed() / 1e9);
    r.cpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu0);
    r.bytes = QFileInfo(out).size();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && r.bytes > 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 3;
    if (args.size() >= 2 && args[0] == "--runs") {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    const QString gifski = args.value(0);
    QTemporaryDir dir;
    const QString frames = dir.path() + "/frames", pngs = dir.path() + "/png";
    QDir().mkpath(frames);
    QDir().mkpath(pngs);
    const QImage photo = photoPatch();
    QStringList pngList;
    for (int i = 0; i < kFrames; ++i) {
        const QImage f = frame(i, photo);
        const QString name = QString("frame_%1").arg(i, 6, 10, QChar('0'));
        QFile jpg(frames + "/" + name + ".jpg");
        jpg.open(QIODevice::WriteOnly);
        jpg.write(*ImageUtils::jpegData(f, 0.85));
        jpg.close();
        if (!gifski.isEmpty()) {
            // gifski reads PNG: the recorded JPEG frames, converted before timing.
            QImage(frames + "/" + name + ".jpg").save(pngs + "/" + name + ".png");
            pngList << pngs + "/" + name + ".png";
        }
    }
    std::printf("%d frames, %dx%d, 10 fps; ours sharp and ffmpeg in turn, %d runs each\n", kFrames, kSize.width(),
                kSize.height(), runs);

    const QString ours = dir.path() + "/ours.gif", ff = dir.path() + "/ffmpeg.gif";
    const QStringList ffArgs = {"-v", "error", "-framerate", "10", "-i", frames + "/frame_%06d.jpg", "-vf",
                                "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle",
                                "-loop", "0", "-y", ff};
    Result sharp{"ours sharp"}, ffmpeg{"ffmpeg palette diff"};
    bool sharpOk = true, ffOk = true;
    for (int i = 0; i < runs; ++i) {
        sharpOk = runOurs(sharp, frames, GIFQuality::sharp, ours) && sharpOk;
        ffOk = runTool(ffmpeg, "ffmpeg", ffArgs, ff) && ffOk;
    }
    sharp.ssim = sharpOk ? ssim(ours, frames) : -1;
    ffmpeg.ssim = ffOk ? ssim(ff, frames) : -1;
    print(sharp);
    for (auto [quality, name] : {std::pair{GIFQuality::balanced, "ours balanced"}, std::pair{GIFQuality::small, "ours small"}}) {
        Result r{name};
        r.ssim = runOurs(r, frames, quality, ours) ? ssim(ours, frames) : -1;
        print(r);
    }
    print(ffmpeg);
    if (!gifski.isEmpty()) {
        const QString gs = dir.path() + "/gifski.gif";
        Result r{"gifski"};
        const bool ok = runTool(r, gifski,
                                QStringList{"--quiet", "--fps", "10", "--width", QString::number(kSize.width()), "-o", gs} +
                                    pngList,
                                gs);
        r.ssim = ok ? ssim(gs, frames) : -1;
        print(r);
    }
    return sharpOk && ffOk ? 0 : 1;
}
