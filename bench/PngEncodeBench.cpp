// PNG encoding of a busy 3840 x 2160 screenshot: Framelux's encoder against
// ImageMagick's convert writing the same pixels to PNG. Prints both times,
// both sizes and the ratio (how many times faster Framelux is).

#include "BenchSupport.h"
#include "Formats/ImageUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using BenchSupport::bestOf;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage shot = BenchSupport::busyScreenshot();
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
