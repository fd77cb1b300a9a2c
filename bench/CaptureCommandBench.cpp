// Times the full-screen capture command from the call to a complete PNG in
// the History folder (grab, encode off the GUI thread, name, write), against
// scrot writing a PNG of the same display, alternating ours and scrot. A
// Quick Access thumbnail stays on screen, as after any earlier capture, so
// ours also pays for leaving its own windows out. Run through
// bench/capture-command.sh, which provides a 1920x1080 Xvfb display.

#include "BenchSupport.h"
#include "Capture/CaptureCoordinator.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

// A screen full of detail in another process, so our capture does not
// leave it out: a noisy picture shown by ImageMagick's display.
QString busyPictureFile(const QSize& size, const QString& folder) {
    const QString path = folder + "/busy.png";
    BenchSupport::busyPicture(size).save(path);
    return path;
}

// Whether the file ends with a PNG's closing chunk: all of it is written.
bool completePng(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 12) return false;
    f.seek(f.size() - 12);
    return f.read(12).mid(4, 4) == "IEND";
}

// Whether the file decodes to a picture of the given size (checked after the
// clock has stopped).
bool decodes(const QString& path, QSize size) {
    QImageReader reader(path);
    const QImage image = reader.read();
    return !image.isNull() && image.size() == size;
}

void settle(int ms) { BenchSupport::spin(ms); }

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchSupport::useTemporaryHome(home.path());
    QApplication app(argc, argv);
    Prefs::registerDefaults();
    Defaults::shared().set("captureSound", false);
    Defaults::shared().set("showQuickAccess", true);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();

    QProcess viewer;
    viewer.start("display", {"-geometry", "+0+0", "-borderwidth", "0", busyPictureFile(screen, home.path())});
    QThread::msleep(1500);
    QCoreApplication::processEvents();

    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    const QString history = HistoryManager::shared().directory();
    // One capture first, so its Quick Access thumbnail is on screen.
    coordinator.captureFullscreen();
    settle(1500);

    int failures = 0;
    auto ours = [&]() -> double {
        const QStringList before = QDir(history).entryList(QDir::Files);
        QElapsedTimer t;
        t.start();
        coordinator.captureFullscreen();
        QString made;
        while (t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (made.isEmpty())
                for (const QString& name : QDir(history).entryList(QDir::Files))
                    if (!before.contains(name) && name.endsWith(".png")) made = history + "/" + name;
            if (!made.isEmpty() && completePng(made)) break;
        }
        const double ms = t.nsecsElapsed() / 1e6;
        // Let the capture task finish (clipboard, thumbnail) before the next run.
        settle(300);
        if (made.isEmpty() || !decodes(made, screen)) return ++failures, -1;
        return ms;
    };
    const QString scrotFile = home.path() + "/scrot.png";
    auto scrot = [&]() -> double {
        QFile::remove(scrotFile);
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start("scrot", {"-o", scrotFile});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) return ++failures, -1;
        while (!completePng(scrotFile) && t.elapsed() < 10000) QThread::usleep(200);
        const double ms = t.nsecsElapsed() / 1e6;
        settle(300);
        if (!decodes(scrotFile, screen)) return ++failures, -1;
        return ms;
    };
    const auto result = BenchSupport::alternate(15, ours, scrot);
    viewer.kill();
    viewer.waitForFinished();

    std::printf("display %dx%d, runs alternating; median [25th-75th percentile]\n", screen.width(), screen.height());
    BenchSupport::printComparison("full-screen command -> complete PNG", "scrot", result);
    std::printf("(ours/theirs below 1 means framelux is faster; %d failed runs)\n", failures);
    return failures ? 1 : 0;
}
