// PNG encoding of a busy 3840 x 2160 screenshot: Framelux's encoder against
// ImageMagick's convert writing the same pixels to PNG. Prints both times,
// both sizes and the ratio (how many times faster Framelux is).

#include "BenchSupport.h"
#include "Support/ImageUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Windows, text, gradients and a photograph-like area: what a full-screen
// capture of a working desktop looks like to the encoder.
QImage busyScreenshot() {
    QImage img(3840, 2160, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient bg(0, 0, 3840, 2160);
    bg.setColorAt(0, QColor(30, 60, 110));
    bg.setColorAt(1, QColor(140, 60, 120));
    p.fillRect(img.rect(), bg);
    QRandomGenerator rng(42);
    // A photo-like region: smooth colour with grain.
    for (int y = 1200; y < 2100; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 2000; x < 3700; ++x) {
            const int n = int(rng.bounded(24));
            row[x] = qRgb((x / 8 + n) & 255, (y / 6 + n) & 255, ((x + y) / 12 + n) & 255);
        }
    }
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    p.setFont(font);
    const QRect windows[] = {{80, 80, 1800, 1900}, {1950, 80, 1800, 1050}};
    for (const QRect& w : windows) {
        p.fillRect(w, QColor(250, 250, 252));
        p.fillRect(w.x(), w.y(), w.width(), 44, QColor(228, 228, 232));
        for (int y = w.y() + 70; y < w.bottom() - 30; y += 30) {
            p.setPen(QColor(int(rng.bounded(90)), int(rng.bounded(90)), int(rng.bounded(160))));
            QString line;
            const int words = 8 + int(rng.bounded(10));
            for (int i = 0; i < words; ++i) {
                const int len = 2 + int(rng.bounded(9));
                for (int c = 0; c < len; ++c) line += QChar('a' + int(rng.bounded(26)));
                line += ' ';
            }
            p.drawText(w.x() + 24, y, line);
        }
    }
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect(int(rng.bounded(3700)), int(rng.bounded(2000)), 60, 60),
                   QColor::fromHsv(int(rng.bounded(360)), 180, 230));
    p.end();
    return img;
}
} // namespace

using BenchSupport::bestOf;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage shot = busyScreenshot();
    QTemporaryDir dir;

    // The peer reads the same pixels from an uncompressed PPM.
    const QString ppm = dir.filePath("shot.ppm"), peerPng = dir.filePath("peer.png");
    if (!shot.save(ppm, "PPM")) return 1;

    QByteArray ours;
    const double oursMs = bestOf(3, [&] { ours = *ImageUtils::pngData(shot); });
    const double peerMs = bestOf(3, [&] {
        QProcess convert;
        convert.start("convert", {ppm, peerPng});
        convert.waitForFinished(-1);
    });
    const qint64 peerSize = QFile(peerPng).size();
    std::printf("framelux: %8.1f ms  %9lld bytes\n", oursMs, static_cast<long long>(ours.size()));
    std::printf("convert:  %8.1f ms  %9lld bytes\n", peerMs, static_cast<long long>(peerSize));
    std::printf("ratio (convert / framelux): %.2fx faster, size ratio %.2f\n", peerMs / oursMs,
                double(ours.size()) / double(peerSize));
    return 0;
}
