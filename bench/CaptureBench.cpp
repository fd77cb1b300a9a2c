// Times a full-display capture of a busy screen to a PNG file, in process,
// against the scrot and maim command-line tools on the same X display.
// Run through bench/capture.sh, which provides a 1920×1080 Xvfb display.

#include "Platform/ScreenSource.h"
#include "Support/ImageUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the task to its end on the event loop.
template <typename T> T await(QCoro::Task<T> task) {
    std::optional<T> value;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> { value.emplace(co_await std::move(t)); };
    auto running = runner(std::move(task));
    while (!value) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::move(*value);
}

// A screen full of detail: photographs compress poorly, so noise, gradients and text.
QImage busyPicture(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(220, 120, 40));
    p.fillRect(image.rect(), g);
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < 4000; ++i) {
        p.setPen(QColor::fromRgb(rng->generate()));
        p.drawText(rng->bounded(size.width()), rng->bounded(size.height()), QStringLiteral("Framelux %1").arg(i));
    }
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width() / 3; ++x)
            image.setPixel(x, y, 0xff000000u | (rng->generate() & 0x3f3f3f) | image.pixel(x, y));
    return image;
}

double timeCommand(const QString& program, const QStringList& args, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
            return -1;
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = 15;
    ScreenSource& source = systemScreenSource();
    const DisplayInfo display = source.displays().front();

    QLabel busy;
    busy.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    busy.setPixmap(QPixmap::fromImage(busyPicture(display.frame.size().toSize())));
    busy.setGeometry(display.frame.toRect());
    busy.show();
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }

    QTemporaryDir dir;
    const QString ours = dir.filePath("ours.png");
    std::vector<double> grabMs, totalMs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage image = await(source.grabArea(display, display.frame, false, {}));
        grabMs.push_back(t.nsecsElapsed() / 1e6);
        // The application's own encoder, as captures are stored.
        const std::optional<QByteArray> png = ImageUtils::pngData(image);
        QFile file(ours);
        if (!png || !file.open(QIODevice::WriteOnly) || file.write(*png) != png->size()) return 1;
        file.close();
        totalMs.push_back(t.nsecsElapsed() / 1e6);
    }
    const double total = median(totalMs);
    const double scrot = timeCommand("scrot", {"-o", "-z", dir.filePath("scrot.png")}, runs);
    const double maim = timeCommand("maim", {dir.filePath("maim.png")}, runs);
    auto kb = [&](const QString& file) { return QFileInfo(dir.filePath(file)).size() / 1024; };

    std::printf("display %dx%d, median of %d runs\n", int(display.frame.width()), int(display.frame.height()), runs);
    std::printf("%-26s %8.2f ms\n", "framelux capture only", median(grabMs));
    std::printf("%-26s %8.2f ms   %6lld KiB\n", "framelux capture + PNG", total, kb("ours.png"));
    std::printf("%-26s %8.2f ms   %6lld KiB   ratio %.2f\n", "scrot", scrot, kb("scrot.png"), scrot / total);
    std::printf("%-26s %8.2f ms   %6lld KiB   ratio %.2f\n", "maim", maim, kb("maim.png"), maim / total);
    std::printf("(ratio = peer time / framelux time; above 1 means framelux is faster)\n");
    return 0;
}
