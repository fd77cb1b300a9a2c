// Opening a 4K PNG in the annotation editor of the running application,
// from `framelux FILE` to the editor's window showing the picture, against
// `ksnip -e FILE` to its window showing it, alternating. The picture is a
// 3840 x 2160 screen full of text with a magenta box over its middle: a
// window shows the picture once its grab holds that colour. With
// BENCH_BUSY_HISTORY=N (12 unless set; 0 for none) the app first takes N
// full-screen captures, so their text is read in the background while the
// editor opens, as after a burst of captures.
// Run through bench/editor-warm.sh, which provides a 1920 x 1080 display.
//   EditorWarmBench [runs]   (default 5 a side)

#include "BenchSupport.h"
#include "BusyHistory.h"
#include "ClientWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char* kConfig = R"({"onboarded":true,"showHomeAtLaunch":false,"captureSound":false,"showQuickAccess":false,"copyToClipboard":false})";

// Milliseconds from starting `program` to a new window showing the
// picture; -1 when none within 30 s. The program is ended afterwards (the
// launcher ends by itself; its editor window is closed).
double toPicture(const ClientWindows& windows, const QString& program, const QStringList& args, bool closeWindow) {
    QProcess process;
    xcb_window_t window = 0;
    QElapsedTimer clock;
    clock.start();
    double ms = -1;
    if (startToWindow(windows, process, program, args, false, &window) >= 0) {
        while (clock.elapsed() < 30000) {
            if (windows.showsMagenta(window)) {
                ms = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
            QThread::usleep(2000);
        }
    }
    if (closeWindow && window) {
        windows.close(window);
        QElapsedTimer closing;
        closing.start();
        while (windows.all().contains(window) && closing.elapsed() < 10000) BenchSupport::spin(20);
    }
    if (closeWindow) process.waitForFinished(10000);
    else stop(process);
    BenchSupport::spin(300);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("EditorWarmBench")) return 2;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    BenchSupport::writeFile(home.path() + "/config/Framelux/Framelux.json", kConfig);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString ksnip = QStandardPaths::findExecutable("ksnip");
    if (ksnip.isEmpty()) {
        std::fprintf(stderr, "ksnip is not installed (scripts/setup installs it)\n");
        return 1;
    }
    const QString file = home.path() + "/picture.png";
    {
        QImage picture = BenchSupport::busyPicture(QSize(3840, 2160));
        // Magenta where a viewer shows the middle of its window, whether it
        // fits the picture in (ours) or shows it at 100 % from the top left
        // (ksnip).
        QPainter(&picture).fillRect(QRect(300, 200, 2640, 1560), QColor(255, 0, 255));
        picture.save(file, "PNG");
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const QString framelux = QCoreApplication::applicationDirPath() + "/framelux";
    QProcess running;
    running.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&running, &QProcess::readyRead, [&] { log += running.readAll(); });
    running.start(framelux, {"--background"});
    QElapsedTimer up;
    up.start();
    while (!log.contains("activation policy") && up.elapsed() < 30000) BenchSupport::spin(20);
    if (!log.contains("activation policy")) {
        std::fprintf(stderr, "framelux did not start: %s\n", log.constData());
        return 1;
    }
    ClientWindows windows;
    // A first open of each fills the file caches (and loads the editor's code).
    (void)toPicture(windows, framelux, {file}, true);
    (void)toPicture(windows, ksnip, {"-e", file}, false);
    const int busy = qEnvironmentVariableIsSet("BENCH_BUSY_HISTORY") ? qEnvironmentVariableIntValue("BENCH_BUSY_HISTORY") : 12;
    if (!BusyHistory::fill(framelux, busy)) {
        std::fprintf(stderr, "the captures did not arrive: %s\n", log.constData());
        return 1;
    }
    std::printf("load average %s\n", qPrintable(BenchSupport::loadAverage()));
    const BenchSupport::SideBySide r = BenchSupport::alternate(
        runs, [&] { return toPicture(windows, framelux, {file}, true); },
        [&] { return toPicture(windows, ksnip, {"-e", file}, false); });
    BenchSupport::printComparison("warm open of a 4K PNG -> picture shown", "ksnip -e", r);
    std::printf("(aim: ours/theirs <= 1; failed runs: %zu ours, %zu ksnip; load average %s)\n", size_t(runs) - r.ours.size(),
                size_t(runs) - r.theirs.size(), qPrintable(BenchSupport::loadAverage()));
    running.terminate();
    running.waitForFinished(10000);
    return 0;
}
