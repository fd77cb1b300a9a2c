// Times a full-display capture of a busy screen to a PNG file, in process,
// against the scrot and maim command-line tools on the same X display.
// Run through bench/capture.sh, which provides a 1920×1080 Xvfb display.
//
// For other benches that set this one beside their own:
//   --save-picture FILE  writes a busy picture the size of the display, exits
//   --picture FILE       shows that picture instead of a new random one
//   --ours-only N        N captures to PNG, each time printed as "run <ms>",
//                        and no peers

#include "BenchSupport.h"
#include "Platform/ScreenSource.h"
#include "Formats/ImageUtils.h"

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
    const QStringList args = QCoreApplication::arguments();
    auto option = [&](const char* name) {
        const qsizetype at = args.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    const int oursOnly = option("--ours-only").toInt();
    const int runs = oursOnly > 0 ? oursOnly : 15;
    ScreenSource& source = systemScreenSource();
    const DisplayInfo display = source.displays().front();

    QImage picture;
    if (const QString file = option("--picture"); !file.isEmpty()) picture.load(file);
    if (picture.isNull()) picture = BenchSupport::busyPicture(display.frame.size().toSize(), true);
    if (const QString file = option("--save-picture"); !file.isEmpty()) return picture.save(file) ? 0 : 1;

    QLabel busy;
    busy.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    busy.setPixmap(QPixmap::fromImage(picture));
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
    if (oursOnly > 0) {
        for (const double ms : totalMs) std::printf("run %.3f\n", ms);
        return 0;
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
