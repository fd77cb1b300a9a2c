// Times the area selection overlay on a 1920×1080 display: from the command
// to the frozen picture on screen (read back from the X server), and the
// repaint of one mouse movement with the magnifier on (the area repainted
// and the time it takes). Run through bench/selection.sh.

#include "Capture/AreaSelectionController.h"
#include "Capture/SelectionOutcomes.h"
#include "Overlay/SelectionView.h"
#include "Platform/ScreenSource.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QImage screenNow(const DisplayInfo& d) {
    std::optional<QImage> image;
    auto grab = [&]() -> QCoro::Task<> { image = co_await systemScreenSource().grabArea(d, d.frame, false, {}); };
    auto running = grab();
    while (!image) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return *image;
}

// Sums the painted area of the selection views.
struct PaintMeter : QObject {
    qint64 pixels = 0;
    int paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && qobject_cast<SelectionView*>(o)) {
            const QRect r = static_cast<QPaintEvent*>(e)->region().boundingRect();
            pixels += qint64(r.width()) * r.height();
            ++paints;
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Prefs::registerDefaults();
    QProcess::execute("xsetroot", {"-solid", "#5080c0"});
    const DisplayInfo d = systemScreenSource().displays().front();
    const QPoint probe(int(d.frame.width()) - 20, int(d.frame.height()) - 20);

    std::vector<double> toScreen, moveMs, moveShare;
    for (int round = 0; round < 10; ++round) {
        QProcess::execute("xdotool", {"mousemove", "300", "300"});
        QElapsedTimer timer;
        timer.start();
        SelectionOutcomes::Request request;
        request.freeze = true;
        request.hint = QStringLiteral("Drag to select an area. Esc cancels");
        SelectionOutcomes::beginAreaSelection(request, [](const AreaSelectionController::Outcome&) {});
        // The root colour dimmed by the overlay: the overlay is on screen.
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!SelectionOutcomes::selection() || SelectionOutcomes::selection()->selectionViews().empty()) continue;
            const QColor c(screenNow(d).pixel(probe));
            if (c.blue() < 0xc0 - 20 && c.blue() > 0x40) break;
        }
        toScreen.push_back(timer.nsecsElapsed() / 1e6);

        SelectionView* view = SelectionOutcomes::selection()->selectionViews().front();
        PaintMeter meter;
        view->installEventFilter(&meter);
        for (int i = 0; i < 20; ++i) {
            QCursor::setPos(400 + i * 7, 400 + i * 3);
            QElapsedTimer move;
            move.start();
            const int before = meter.paints;
            while (meter.paints == before && move.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            moveMs.push_back(move.nsecsElapsed() / 1e6);
        }
        moveShare.push_back(100.0 * double(meter.pixels) / std::max(1, meter.paints) /
                            (d.frame.width() * d.frame.height()));
        view->removeEventFilter(&meter);
        SelectionOutcomes::selection()->finish(AreaSelectionController::Outcome::cancelled());
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("command to frozen overlay on screen: median %.1f ms (target under 150 ms)\n", median(toScreen));
    std::printf("mouse move to loupe repainted:        median %.2f ms\n", median(moveMs));
    std::printf("area repainted per move:              median %.2f %% of the display\n", median(moveShare));
    QProcess::execute("xsetroot", {"-solid", "black"});
    return 0;
}
