// The annotation editor on a 5120 x 2880 capture with 100 annotations
// (blurs, texts, freehand strokes, highlights, badges, shapes), in a real
// editor window on the display:
//  1. a 300-move arrow drag, fitted and at zoom 4: each move's repaint
//     (move event to the end of the paint), alternating every 30 moves with
//     as many repaints of the floor, a widget over the canvas that paints a
//     cached view-size copy of the image alone;
//  2. present() to the end of the canvas's first paint;
//  3. the command to a mapped window: `framelux FILE` against
//     `ksnip --edit FILE`, cold starts, alternating.
// Run through bench/editor.sh, which provides a 1920 x 1080 Xvfb display.

#include "BenchSupport.h"
#include "ClientWindows.h"
#include "EditorBenchSupport.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char* kConfig = R"({"onboarded":true,"showHomeAtLaunch":false,"saveEditableProjects":false,)"
                      R"("captureSound":false,"showQuickAccess":false})";

// 2. present() of a fresh model to the end of its canvas's first paint.
double presentToFirstPaint() {
    auto model = EditorBenchSupport::model();
    struct PaintWatch : QObject {
        QWidget* canvas = nullptr;
        bool painted = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && watched == canvas) painted = true;
            return false;
        }
    } watch;
    QElapsedTimer clock;
    clock.start();
    EditorWindowController::present(model);
    EditorWindow* window = EditorWindowController::windows().last();
    watch.canvas = window->canvas();
    window->canvas()->installEventFilter(&watch);
    // The paint runs inside processEvents; the clock stops when it is done.
    while (!watch.painted && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = clock.nsecsElapsed() / 1e6;
    window->canvas()->removeEventFilter(&watch);
    EditorBenchSupport::close(window);
    return watch.painted ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("EditorBench")) return 2;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    BenchSupport::writeFile(home.path() + "/config/Framelux/Framelux.json", kConfig);
    QApplication app(argc, argv);
    Prefs::registerDefaults();
    Defaults::shared().set("saveEditableProjects", false);
    const QStringList args = app.arguments();
    const bool quick = args.contains("--quick"); // the drags only

    std::printf("5120 x 2880 capture, 100 annotations; median [25th-75th percentile]\n");
    EditorWindow* window = EditorBenchSupport::open(EditorBenchSupport::model());
    std::printf("editor window %dx%d, canvas %dx%d\n", window->width(), window->height(), window->canvas()->width(),
                window->canvas()->height());
    // Warm: fonts, shadows and redaction patches made once.
    (void)EditorBenchSupport::arrowDrag(*window, 30, 1);
    (void)EditorBenchSupport::arrowDrag(*window, 30, 4);

    // 1. Arrow drags.
    for (double zoom : {1.0, 4.0}) {
        const BenchSupport::SideBySide r = EditorBenchSupport::dragAgainstFloor(*window, 300, zoom);
        const QByteArray what = QStringLiteral("arrow drag, 300 moves, zoom %1").arg(zoom).toUtf8();
        EditorBenchSupport::printRepaints(what.constData(), r.ours, "floor", r.theirs);
        std::printf("  (aim: median <= 8 ms)\n");
    }
    EditorBenchSupport::close(window);
    if (quick) return 0;

    // 2. present() to the first paint.
    std::vector<double> presents;
    for (int i = 0; i < 6; ++i)
        if (const double ms = presentToFirstPaint(); ms >= 0 && i > 0) presents.push_back(ms);
    const BenchSupport::Summary p = BenchSupport::summarize(presents);
    std::printf("present() to the end of the first paint: median %.1f ms [%.1f-%.1f] (aim < 300 ms, n=%zu)\n", p.median,
                p.low, p.high, presents.size());

    // 3. Command to mapped window, cold starts.
    const QString file = home.path() + "/capture.png";
    EditorBenchSupport::model()->baseImage().save(file, "PNG", 100);
    const QString framelux = QCoreApplication::applicationDirPath() + "/framelux";
    const QString ksnip = QStandardPaths::findExecutable("ksnip");
    ClientWindows windows;
    if (ksnip.isEmpty()) {
        std::printf("ksnip is not installed (scripts/setup installs it): only framelux runs\n");
        std::vector<double> ours;
        for (int i = 0; i < 6; ++i)
            if (const double ms = commandToMappedWindow(windows, framelux, {file}); ms >= 0 && i > 0) ours.push_back(ms);
        const BenchSupport::Summary o = BenchSupport::summarize(ours);
        std::printf("framelux FILE -> mapped window: median %.1f ms [%.1f-%.1f]\n", o.median, o.low, o.high);
        return 0;
    }
    // A first run of each fills the file caches.
    (void)commandToMappedWindow(windows, framelux, {file});
    (void)commandToMappedWindow(windows, ksnip, {"--edit", file});
    const BenchSupport::SideBySide r = BenchSupport::alternate(
        5, [&] { return commandToMappedWindow(windows, framelux, {file}); },
        [&] { return commandToMappedWindow(windows, ksnip, {"--edit", file}); });
    BenchSupport::printComparison("command -> mapped window", "ksnip", r);
    std::printf("(aim: ours/theirs <= 1; failed runs: %zu ours, %zu ksnip)\n", 5 - r.ours.size(), 5 - r.theirs.size());
    return 0;
}
