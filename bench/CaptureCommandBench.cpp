// Times the full-screen capture command from the call to the file in the
// History folder (grab, encode off the GUI thread, name, write, clipboard),
// against scrot writing a PNG of the same display. Run through
// bench/capture-command.sh, which provides a 1920x1080 Xvfb display.

#include "BenchSupport.h"
#include "Capture/CaptureCoordinator.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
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

// A screen full of detail in another process, so our capture does not
// leave it out: a noisy picture shown by ImageMagick's display.
QString busyPictureFile(const QSize& size, const QString& folder) {
    const QString path = folder + "/busy.png";
    BenchSupport::busyPicture(size).save(path);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QApplication app(argc, argv);
    Prefs::registerDefaults();
    Defaults::shared().set("captureSound", false);
    Defaults::shared().set("showQuickAccess", false);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();

    QProcess viewer;
    viewer.start("display", {"-geometry", "+0+0", "-borderwidth", "0", busyPictureFile(screen, home.path())});
    QThread::msleep(1500);
    QCoreApplication::processEvents();

    const int runs = 15;
    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    const QString history = HistoryManager::shared().directory();
    std::vector<double> ours;
    for (int i = 0; i < runs; ++i) {
        const qsizetype before = QDir(history).entryList(QDir::Files).size();
        QElapsedTimer t;
        t.start();
        coordinator.captureFullscreen();
        while (QDir(history).entryList(QDir::Files).size() == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ours.push_back(t.nsecsElapsed() / 1e6);
        // Let the capture task finish (clipboard, toasts) before the next.
        for (int k = 0; k < 20; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::vector<double> scrot;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start("scrot", {"-o", home.path() + "/scrot.png"});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            std::fprintf(stderr, "scrot failed\n");
            return 1;
        }
        scrot.push_back(t.nsecsElapsed() / 1e6);
    }
    viewer.kill();
    viewer.waitForFinished();

    std::printf("display %dx%d, median of %d runs\n", screen.width(), screen.height(), runs);
    std::printf("%-34s %8.2f ms\n", "framelux command -> History file", median(ours));
    std::printf("%-34s %8.2f ms   ratio %.2f\n", "scrot -> file", median(scrot), median(scrot) / median(ours));
    std::printf("(ratio = scrot time / framelux time; above 1 means framelux is faster)\n");
    return 0;
}
