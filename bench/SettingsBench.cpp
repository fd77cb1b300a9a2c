// The settings page (run it through bench/settings.sh, which provides a
// 1920 x 1080 display with a window manager):
// 1. `framelux framelux://settings` to the page painted on screen, cold (no
//    Framelux running) and warm (handed to the running app), beside
//    `flameshot config` with its daemon running, alternating;
// 2. "screen recording" typed into the search field key by key through the
//    X server (xdotool): each key's arrival to the end of the frame that
//    shows its results, beside SettingsSearch::results alone for the same
//    text (the floor), and the GUI thread's own CPU time per key, which a
//    loaded machine does not inflate as much as the wall clock.
// Usage: SettingsBench [runs] [open|typing]  (both parts without the second)

#include "BenchSupport.h"
#include "ClientWindows.h"
#include "PaintWatch.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/SettingsSearch.h"
#include "Main/Settings/SettingsSearchViews.h"
#include "Settings/Prefs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {

const char* kConfig = R"({"onboarded":true,"showHomeAtLaunch":false,"captureSound":false,"showQuickAccess":false})";

// Closes a window through its window manager and waits until it is gone.
void closeAndWait(const ClientWindows& windows, xcb_window_t window) {
    windows.close(window);
    QElapsedTimer t;
    t.start();
    while (windows.all().contains(window) && t.elapsed() < 5000) QThread::usleep(1000);
}

// 1. The command to the painted page, ours cold and warm against the peer.
void commandToPage(int runs) {
    const QString framelux = QCoreApplication::applicationDirPath() + "/framelux";
    const QString flameshot = QStandardPaths::findExecutable("flameshot");
    const QStringList url{QStringLiteral("framelux://settings")};
    ClientWindows windows;
    QProcess daemon;
    if (!flameshot.isEmpty()) {
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(flameshot, {});
        daemon.waitForStarted();
        BenchSupport::spin(1500); // its tray icon and its bus name
    } else {
        std::printf("flameshot is not installed (scripts/setup installs it): only framelux runs\n");
    }

    std::vector<double> cold, warm, peer;
    for (int i = 0; i <= runs; ++i) { // the first round fills the file caches and is not counted
        // Cold: a fresh process shows the page; it then stays as the running app.
        QProcess app;
        xcb_window_t window = 0;
        const double c = startToWindow(windows, app, framelux, url, true, &window);
        if (c >= 0) closeAndWait(windows, window);
        BenchSupport::spin(300);
        // Warm: a second process hands the link to the first one and ends.
        QProcess handOff;
        const double w = startToWindow(windows, handOff, framelux, url, true, &window);
        if (w >= 0) closeAndWait(windows, window);
        handOff.waitForFinished(5000);
        stop(app);
        double f = -1;
        if (!flameshot.isEmpty()) {
            QProcess config;
            f = startToWindow(windows, config, flameshot, {"config"}, true, &window);
            if (f >= 0) closeAndWait(windows, window);
            if (!config.waitForFinished(5000)) stop(config);
        }
        BenchSupport::spin(300);
        if (i == 0) continue;
        if (c >= 0) cold.push_back(c);
        if (w >= 0) warm.push_back(w);
        if (f >= 0) peer.push_back(f);
    }
    if (!flameshot.isEmpty()) stop(daemon);
    BenchSupport::printComparison("framelux://settings cold -> page painted", "flameshot", {cold, peer});
    BenchSupport::printComparison("framelux://settings warm -> page painted", "flameshot", {warm, peer});
    std::printf("  (aims: < 250 ms and ours/theirs <= 1.0), load %s\n", qPrintable(BenchSupport::loadAverage()));
}

// Records when the next key press reaches the application.
class KeyWatch : public QObject {
public:
    explicit KeyWatch(const QElapsedTimer& clock) : m_clock(clock) { qApp->installEventFilter(this); }
    ~KeyWatch() override { qApp->removeEventFilter(this); }
    qint64 arrivedNs = -1;
    int paintedBefore = 0;
    PaintWatch* paints = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && arrivedNs < 0) {
            arrivedNs = m_clock.nsecsElapsed();
            paintedBefore = paints->painted;
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// 2. Key by key through the X server, against the search alone.
void typing(int runs) {
    const QString text = QStringLiteral("screen recording");
    MainWindowController::show(MainSection::settings);
    QWidget* window = MainWindowController::current();
    window->winId();
    BenchSupport::spin(1500);
    auto* search = window->findChild<SettingsSearchField*>();
    if (!search) {
        std::printf("no search field on the settings page\n");
        return;
    }
    QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(window->winId())});
    search->field()->setFocus(Qt::OtherFocusReason);
    BenchSupport::spin(300);

    std::vector<double> keys, cpu, floor;
    size_t found = 0; // keeps the floor's searches from being left out
    for (int round = 0; round < runs; ++round) {
        search->setText(QString());
        BenchSupport::spin(100);
        for (const QChar c : text) {
            PaintWatch paints(window);
            paints.clock.start();
            KeyWatch key(paints.clock);
            key.paints = &paints;
            QProcess xdotool;
            xdotool.start("xdotool", {"type", "--delay", "0", QString(c)});
            while (key.arrivedNs < 0 && paints.clock.elapsed() < 5000) pump();
            const double cpu0 = threadCpuMs();
            while (key.arrivedNs >= 0 && paints.painted == key.paintedBefore && paints.clock.elapsed() < 5000) pump();
            if (key.arrivedNs >= 0 && paints.painted > key.paintedBefore) {
                keys.push_back(double(paints.lastPaintEndNs - key.arrivedNs) / 1e6);
                cpu.push_back(threadCpuMs() - cpu0);
            }
            xdotool.waitForFinished(5000);
            BenchSupport::spin(20);
        }
        if (search->text() != text)
            std::printf("round %d typed \"%s\" (keys were lost)\n", round, qPrintable(search->text()));
        // The floor: the search alone over the same texts, as many times.
        for (int i = 1; i <= text.size(); ++i) {
            QElapsedTimer t;
            t.start();
            found += SettingsSearch::results(text.left(i)).size();
            floor.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    delete window;
    std::printf("(%zu results seen)\n", found);
    std::printf("key to results repainted (%zu keys): median %.2f ms, p99 %.2f ms, max %.2f ms (aim p99 < 16.7 ms), "
                "load %s\n"
                "  GUI thread CPU from the key to that frame: median %.2f ms, p99 %.2f ms\n"
                "SettingsSearch::results alone (the floor): median %.3f ms, p99 %.3f ms\n",
                keys.size(), percentile(keys, 0.5), percentile(keys, 0.99), percentile(keys, 1),
                qPrintable(BenchSupport::loadAverage()), percentile(cpu, 0.5), percentile(cpu, 0.99),
                percentile(floor, 0.5), percentile(floor, 0.99));
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("SettingsBench")) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    BenchSupport::writeFile(home.path() + "/config/Framelux/Framelux.json", kConfig);
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0); // the field's caret paints only when text changes
    Prefs::registerDefaults();
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    const QByteArray part = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (part != "typing") commandToPage(runs);
    if (part != "open") typing(std::max(3, runs / 2));
    return 0;
}
