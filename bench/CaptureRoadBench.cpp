// The capture road as a user meets it, with Framelux running (launched as a
// user would) and a Quick Access thumbnail on screen, each road alternating
// with its peer in one run (ours, theirs, ours, ...):
//   hotkey   `xdotool key ctrl+shift+9` until a complete PNG is in History,
//            against `xdotool key` (an unbound key) followed by `scrot`;
//   link     `framelux framelux://capture-fullscreen` until a complete PNG is
//            in History, against `scrot` alone;
//   overlay  `framelux framelux://capture-area` until the overlay's pixels are
//            on screen, against `flameshot gui` until its own are (then Esc).
// Prints median, spread and ours / theirs (lower is better). Run it through
// bench/capture-road.sh, which provides a 1920x1080 Xvfb display.

#include "BenchSupport.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>

namespace {

bool completePng(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 12) return false;
    f.seek(f.size() - 12);
    return f.read(12).mid(4, 4) == "IEND";
}

void run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(30000);
}

// A patch of the screen's middle, where both overlays draw (dimming, or the
// crosshair through the pointer parked there).
QImage patch() {
    const QRect middle(QGuiApplication::primaryScreen()->geometry().center() - QPoint(24, 24), QSize(48, 48));
    return QGuiApplication::primaryScreen()->grabWindow(0, middle.x(), middle.y(), middle.width(), middle.height()).toImage();
}

bool differs(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return true;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum > qint64(a.width()) * a.height() * 6;
}

// Waits until the screen's middle looks (or, with `changed` false, no
// longer looks) different from `baseline`; false after timeoutMs.
bool waitForScreen(const QImage& baseline, bool changed, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (differs(patch(), baseline) == changed) return true;
        QThread::usleep(500);
    }
    return false;
}

// Ends the processes named `name` that run on this bench's display (a
// program started detached, such as flameshot's background process).
void endProgramsOnThisDisplay(const QString& name) {
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile comm("/proc/" + pid + "/comm"), environ("/proc/" + pid + "/environ");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name.toUtf8()) continue;
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(display))
            ::kill(pid.toInt(), SIGTERM);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("CaptureRoadBench")) return 1;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication qapp(argc, argv);
    // The app's own names, so History and the settings are where it keeps them.
    QApplication::setApplicationName(QStringLiteral("Framelux"));
    QApplication::setOrganizationName(QStringLiteral("Framelux"));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Prefs::registerDefaults();
    Defaults& d = Defaults::shared();
    d.set("captureSound", false);
    d.set("showQuickAccess", true);
    d.flush();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QString history = HistoryManager::shared().directory();

    QProcess viewer;
    const QString busy = home.path() + "/busy.png";
    BenchSupport::busyPicture(screen).save(busy);
    viewer.start("display", {"-geometry", "+0+0", "-borderwidth", "0", busy});
    const QString app = QCoreApplication::applicationDirPath() + "/framelux";
    QProcess framelux;
    framelux.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    framelux.start(app, {});
    framelux.waitForStarted();
    BenchSupport::spin(4000);
    const QPoint middle = QGuiApplication::primaryScreen()->geometry().center();
    run("xdotool", {"mousemove", QString::number(middle.x()), QString::number(middle.y())});

    int failures = 0;
    // Starts `program` and waits for a new complete PNG in History.
    auto toHistory = [&](const QString& program, const QStringList& arguments) -> double {
        const QStringList before = QDir(history).entryList(QDir::Files);
        QElapsedTimer t;
        t.start();
        QProcess::startDetached(program, arguments);
        QString made;
        while (t.elapsed() < 15000) {
            if (made.isEmpty())
                for (const QString& name : QDir(history).entryList(QDir::Files))
                    if (!before.contains(name) && name.endsWith(".png")) made = history + "/" + name;
            if (!made.isEmpty() && completePng(made)) break;
            QThread::usleep(500);
        }
        const double ms = t.nsecsElapsed() / 1e6;
        BenchSupport::spin(600);   // clipboard, thumbnail, index
        if (made.isEmpty() || QImageReader(made).size() != screen) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(program),
                         made.isEmpty() ? "no new capture in History" : qPrintable("unreadable " + made));
            return ++failures, -1;
        }
        return ms;
    };
    const QString scrotFile = home.path() + "/scrot.png";
    auto scrot = [&](bool keyFirst) -> double {
        QFile::remove(scrotFile);
        QElapsedTimer t;
        t.start();
        if (keyFirst) run("xdotool", {"key", "shift"});
        run("scrot", {"-o", scrotFile});
        while (!completePng(scrotFile) && t.elapsed() < 15000) QThread::usleep(200);
        const double ms = t.nsecsElapsed() / 1e6;
        BenchSupport::spin(600);
        if (QImageReader(scrotFile).size() != screen) return ++failures, -1;
        return ms;
    };

    // One capture first, so a Quick Access thumbnail is on screen.
    toHistory(app, {"framelux://capture-fullscreen"});
    BenchSupport::spin(1000);

    std::printf("display %dx%d, %d runs each, alternating; median [25th-75th percentile]\n", screen.width(),
                screen.height(), runs);
    const auto hotkey = BenchSupport::alternate(
        runs, [&] { return toHistory("xdotool", {"key", "ctrl+shift+9"}); }, [&] { return scrot(true); });
    BenchSupport::printComparison("hotkey -> complete PNG", "key+scrot", hotkey);
    const auto link = BenchSupport::alternate(
        runs, [&] { return toHistory(app, {"framelux://capture-fullscreen"}); }, [&] { return scrot(false); });
    BenchSupport::printComparison("link -> complete PNG", "scrot", link);

    if (QStandardPaths::findExecutable("flameshot").isEmpty()) {
        std::printf("overlay: flameshot is not installed\n");
    } else {
        // Time to the overlay on screen, then Esc and back to the desktop.
        auto overlay = [&](const QString& program, const QStringList& arguments) -> double {
            const QImage baseline = patch();
            QElapsedTimer t;
            t.start();
            QProcess::startDetached(program, arguments);
            const bool shown = waitForScreen(baseline, true, 15000);
            const double ms = t.nsecsElapsed() / 1e6;
            BenchSupport::spin(300);
            run("xdotool", {"key", "Escape"});
            const bool gone = waitForScreen(baseline, false, 10000);
            BenchSupport::spin(500);
            if (!shown || !gone) return ++failures, -1;
            return ms;
        };
        // flameshot starts its own background process on first use.
        overlay("flameshot", {"gui"});
        const auto area = BenchSupport::alternate(
            runs, [&] { return overlay(app, {"framelux://capture-area"}); }, [&] { return overlay("flameshot", {"gui"}); });
        BenchSupport::printComparison("link -> selection overlay on screen", "flameshot", area);
    }
    std::printf("(ours/theirs below 1 means framelux is faster; %d failed runs)\n", failures);

    framelux.terminate();
    if (!framelux.waitForFinished(10000)) {
        framelux.kill();
        framelux.waitForFinished(5000);
    }
    endProgramsOnThisDisplay("flameshot");
    viewer.kill();
    viewer.waitForFinished();
    return failures ? 1 : 0;
}
