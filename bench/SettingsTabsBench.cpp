// The Recording, Automation and About settings tabs (run it under
// scripts/with-display --new):
// - a click on each tab until the page has painted it, with a camera lister
//   that takes 500 ms and a permission probe that takes 300 ms per answer
//   (the camera bubble on, so the Recording tab lists cameras every time);
//   p99 against the 33 ms of two frames;
// - the longest stall of the GUI thread around "Test with the newest
//   capture" with 20,000 captures in History, against the 16.7 ms of a frame.
// Usage: SettingsTabsBench [runs]

#include "BenchSupport.h"
#include "PaintWatch.h"
#include "SlowProbe.h"
#include "History/HistoryManager.h"
#include "Main/MainNavigation.h"
#include "Main/Settings/AutomationTab.h"
#include "Main/Settings/SettingsView.h"
#include "Platform/CameraSource.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class SlowCameras final : public CameraSource {
public:
    std::vector<CameraDevice> devices() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return {{"/dev/v4l/by-id/usb-Bench_Cam-video-index0", "Bench Cam", "/dev/video7"}};
    }
    void start(const QString&, FrameHandler, EndHandler) override {}
    void stop() override {}
    double fps() const override { return 30; }
};

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("SettingsTabsBench")) return 1;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    Prefs::registerDefaults();
    SlowProbe probe;
    PermissionProbe::setCurrent(&probe);
    CameraSource::setFactory([] { return std::make_unique<SlowCameras>(); });
    Defaults::shared().set("recWebcam", true);
    Defaults::shared().set("postAction", "script");
    Defaults::shared().set("postActionScript", "true");

    // 1. Tab click to painted.
    MainNavigation& nav = MainNavigation::shared();
    SettingsView page(nav);
    page.resize(1000, 900);
    page.show();
    page.winId();
    BenchSupport::spin(500);
    const SettingsTab tabs[] = {SettingsTab::recording, SettingsTab::automation, SettingsTab::about};
    const char* names[] = {"Recording", "Automation", "About"};
    // Click to painted; of it, building the page and handling the painted frame.
    std::vector<double> times[3], buildTimes[3], frameTimes[3];
    for (int run = -1; run < runs; ++run)
        for (int i = 0; i < 3; ++i) {
            page.chooseTab(SettingsTab::general);
            BenchSupport::spin(30);
            PaintWatch watch(&page);
            QElapsedTimer t0;
            t0.start();
            page.chooseTab(tabs[i]);
            const double built = double(t0.nsecsElapsed()) / 1e6;
            const double ms = untilPainted(watch, t0);
            if (run >= 0) { // the first round warms fonts and symbols
                times[i].push_back(ms);
                buildTimes[i].push_back(built);
                frameTimes[i].push_back(watch.frameMs.empty() ? 0.0 : watch.frameMs.back());
            }
            BenchSupport::spin(30);
        }
    for (int i = 0; i < 3; ++i)
        std::printf("%s tab click to painted: median %.2f ms, p99 %.2f ms [%.2f–%.2f] (budget p99 33)\n", names[i],
                    percentile(times[i], 0.5), percentile(times[i], 0.99), percentile(times[i], 0),
                    percentile(times[i], 1));
    for (int i = 0; i < 3; ++i)
        std::printf("  %s: building the page median %.2f ms, the painted frame median %.2f ms\n", names[i],
                    percentile(buildTimes[i], 0.5), percentile(frameTimes[i], 0.5));

    // 2. The test button with 20,000 captures.
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    for (int i = 0; i < 20000; ++i) {
        QFile f(history + QStringLiteral("/Framelux %1.png").arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
    page.chooseTab(SettingsTab::automation);
    BenchSupport::spin(300);
    auto* tab = qobject_cast<AutomationSettingsTab*>(page.content());
    // Alternating with the toast's window taken away before each click, so
    // that the toast makes a new window, as every toast did before.
    std::vector<double> stalls, newWindow;
    const int tests = std::min(runs, 10);
    for (int run = 0; run < 2 * tests; ++run) {
        // A new file each time, so the listing is never the cached one.
        QFile f(history + QStringLiteral("/Newest %1.png").arg(run));
        f.open(QIODevice::WriteOnly);
        f.close();
        const bool fresh = run % 2 == 1;
        if (fresh) delete Toast::panel();
        QTimer::singleShot(20, tab, [tab] { tab->testButton()->click(); });
        const double stall = BenchSupport::longestStall(2400);
        if (run >= 2) (fresh ? newWindow : stalls).push_back(stall); // the first pair makes the window
    }
    std::printf("longest GUI stall around a test with 20,000 captures: median %.2f ms, worst %.2f ms (budget 16.7), "
                "load %s\n",
                percentile(stalls, 0.5), percentile(stalls, 1), qPrintable(BenchSupport::loadAverage()));
    std::printf("  with a new toast window each time (as before): median %.2f ms, worst %.2f ms; ours / that: %.2f\n",
                percentile(newWindow, 0.5), percentile(newWindow, 1),
                percentile(stalls, 0.5) / std::max(0.01, percentile(newWindow, 0.5)));
    CameraSource::setFactory(nullptr);
    PermissionProbe::setCurrent(nullptr);
    return 0;
}
