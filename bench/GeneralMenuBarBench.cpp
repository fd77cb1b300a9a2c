// The General and tray settings tabs (run it under scripts/with-display --new,
// where a tray panel runs):
// - the General tab created, shown and painted, with 20,000 files in
//   History against none, alternating the two;
// - the longest stall of the GUI thread while the permissions card reads a
//   probe that takes 300 ms per answer, against the 16.7 ms of a frame;
// - a glyph tile clicked until the tray's icon in the panel has changed
//   (a pixel probe of the panel strip).
// Usage: GeneralMenuBarBench [runs]

#include "BenchSupport.h"
#include "PaintWatch.h"
#include "SlowProbe.h"
#include "History/HistoryManager.h"
#include "Main/Settings/GeneralTab.h"
#include "Main/Settings/MenuBarPickers.h"
#include "Main/Settings/MenuBarTab.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Settings/Prefs.h"
#include "StatusBar/StatusBarController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double paintGeneralTab() {
    QElapsedTimer t0;
    t0.start();
    GeneralSettingsTab tab;
    tab.resize(700, 1500);
    tab.show();
    tab.winId();
    PaintWatch watch(&tab);
    const double ms = untilPainted(watch, t0);
    // The count lands after the first paint: wait for it, so runs do not overlap.
    while (tab.libraryCountReads() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return ms;
}

void fillHistory(const QString& folder, int files) {
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile f(folder + QStringLiteral("/Framelux %1.png").arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
}

QImage panelStrip() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect all = screen->geometry();
    return screen->grabWindow(0, all.width() * 3 / 4, 0, all.width() / 4, 40).toImage();
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("GeneralMenuBarBench")) return 1;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    Prefs::registerDefaults();
    FakePermissionProbe probe;
    PermissionProbe::setCurrent(&probe);

    // 1. Click to painted, 20,000 History files against none.
    const QString history = HistoryManager::shared().directory();
    const QString aside = home.path() + "/aside";
    fillHistory(aside, 20000);
    std::vector<double> none, full;
    paintGeneralTab(); // fonts and symbols warmed for both sides
    for (int i = 0; i < runs; ++i) {
        QDir(history).removeRecursively();
        QDir().mkpath(history);
        none.push_back(paintGeneralTab());
        QDir(history).removeRecursively();
        QDir().rename(aside, history);
        full.push_back(paintGeneralTab());
        QDir().rename(history, aside);
    }
    std::printf("General tab to painted: none %.2f ms [%.2f–%.2f], 20,000 files %.2f ms [%.2f–%.2f], "
                "difference of medians %.2f ms (budget 16.7)\n",
                percentile(none, 0.5), percentile(none, 0), percentile(none, 1), percentile(full, 0.5),
                percentile(full, 0), percentile(full, 1), percentile(full, 0.5) - percentile(none, 0.5));

    // 2. A probe taking 300 ms per answer, read every 2 s.
    {
        SlowProbe slow;
        PermissionProbe::setCurrent(&slow);
        GeneralSettingsTab tab;
        tab.resize(700, 1500);
        tab.show();
        BenchSupport::spin(200);
        const double stall = BenchSupport::longestStall(5000);
        std::printf("longest GUI stall over 5 s with a 300 ms probe: %.2f ms (budget 16.7)\n", stall);
        PermissionProbe::setCurrent(&probe);
    }

    // 3. A glyph tile click until the panel's tray icon changed.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::printf("no system tray on this display: glyph to tray skipped\n");
        return 0;
    }
    StatusBarController bar(nullptr);
    MenuBarSettingsTab tab;
    tab.setFixedWidth(640);
    tab.show();
    BenchSupport::spin(1000);
    ChoiceTiles* icons = tab.iconPicker();
    std::vector<double> clicks;
    for (int i = 0; i < runs; ++i) {
        const int index = 1 + i % 6; // another glyph each time
        const QImage before = panelStrip();
        const QPointF at = icons->tile(index).center();
        QElapsedTimer t;
        t.start();
        QMouseEvent release(QEvent::MouseButtonRelease, at, icons->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(icons, &release);
        while (panelStrip() == before && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        clicks.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("glyph tile click to changed tray pixels: median %.2f ms [%.2f–%.2f] (budget 100)\n",
                percentile(clicks, 0.5), percentile(clicks, 0), percentile(clicks, 1));
    PermissionProbe::setCurrent(nullptr);
    return 0;
}
