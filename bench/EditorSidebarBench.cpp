// The editor's inspector column against the canvas's frame budget, on a
// 5120 x 2880 capture with 100 annotations in a real editor window:
// - an arrow drag (the draft moved, the canvas repainted) with the inspector
//   attached, side by side with a bare canvas on an identical model;
// - the Padding slider dragged from 0 to 240 under Tarnwick Glass through
//   the inspector's own slider, each step's repaint timed;
// - canvas repaints of the arrow drag while a sensitive-data scan of the
//   capture runs (the scan works off the GUI thread).
// Medians in milliseconds; the padding drag is also given as a ratio to the
// arrow drag. Run through scripts/with-display.

#include "BenchSupport.h"
#include "Editor/AnnotationCanvasView.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorSidebar.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Editor/SensitiveScanner.h"
#include "Editor/SidebarBackgroundSections.h"
#include "Editor/SidebarWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QWindow>

namespace {

QImage capture() {
    return BenchSupport::busyScreenshot().scaled(5120, 2880).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QList<Annotation> hundredAnnotations() {
    QList<Annotation> list;
    const EditorTool kinds[] = {EditorTool::arrow, EditorTool::rect,    EditorTool::ellipse,
                                EditorTool::line,  EditorTool::counter, EditorTool::highlight};
    for (int i = 0; i < 100; ++i) {
        const double x = 200 + (i % 10) * 480, y = 200 + (i / 10) * 260;
        Annotation a(kinds[i % 6], {x, y}, {x + 300, y + 160});
        if (i % 6 == 4) a.number = i / 6 + 1;
        list << a;
    }
    for (int i = 0; i < 8; ++i) {
        Annotation t(EditorTool::text, {300.0 + i * 600, 2700}, {});
        t.text = QStringLiteral("Note %1").arg(i);
        list[90 + i] = t;
    }
    return list;
}

double median(std::vector<double> v) { return BenchSupport::summarize(std::move(v)).median; }

double ms(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// One arrow drag over the canvas: the draft follows the pointer; each step
// is the model change and the repaint it causes.
std::vector<double> arrowDrag(EditorModel& model, AnnotationCanvasView& canvas, int steps) {
    std::vector<double> out;
    for (int i = 0; i < steps; ++i) {
        Annotation draft(EditorTool::arrow, {400, 400}, {600.0 + i * 30, 500.0 + i * 12});
        out.push_back(ms([&] {
            model.setDraft(draft);
            canvas.repaint();
        }));
    }
    model.setDraft(std::nullopt);
    return out;
}

bool waitExposed(QWidget* w) {
    for (int i = 0; i < 200 && !(w->windowHandle() && w->windowHandle()->isExposed()); ++i) BenchSupport::spin(25);
    return w->windowHandle() && w->windowHandle()->isExposed();
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("EditorSidebarBench")) return 2;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const QImage image = capture();
    const QList<Annotation> annotations = hundredAnnotations();

    auto model = std::make_shared<EditorModel>(image, 1);
    model->setSmartHighlight(false);
    model->setAnnotations(annotations);
    EditorWindowController::present(model);
    EditorWindow* window = EditorWindowController::windows().back();
    if (!waitExposed(window)) return 1;
    AnnotationCanvasView* canvas = window->canvas();

    // The same model, shown by a bare canvas of the same size.
    auto bareModel = std::make_shared<EditorModel>(image, 1);
    bareModel->setAnnotations(annotations);
    AnnotationCanvasView bare(bareModel);
    bare.resize(canvas->size());
    bare.show();
    if (!waitExposed(&bare)) return 1;
    BenchSupport::spin(300);

    // Warm both (redaction patches, glyph caches), then alternate rounds.
    arrowDrag(*model, *canvas, 10);
    arrowDrag(*bareModel, bare, 10);
    std::vector<double> with, without;
    for (int round = 0; round < 6; ++round) {
        for (double v : arrowDrag(*model, *canvas, 30)) with.push_back(v);
        for (double v : arrowDrag(*bareModel, bare, 30)) without.push_back(v);
    }
    const double arrow = median(with), arrowBare = median(without);
    std::printf("arrow drag repaint median: %.2f ms with the inspector, %.2f ms bare canvas (%+.1f %%)\n", arrow,
                arrowBare, 100.0 * (arrow / arrowBare - 1));

    // The Padding slider, 0 to 240, under Tarnwick Glass.
    model->setBackground(BackgroundStyle::glassTarnwick);
    model->setCornerRadius(24);
    QSlider* padding = window->sidebar()->backgroundSections()->paddingSlider()->slider();
    std::vector<double> paddingSteps;
    for (int round = 0; round < 3; ++round) {
        for (int position = 0; position <= padding->maximum(); position += padding->maximum() / 60) {
            paddingSteps.push_back(ms([&] {
                padding->setValue(position);
                canvas->repaint();
            }));
        }
    }
    const double pad = median(paddingSteps);
    std::printf("padding drag 0-240 under Tarnwick Glass repaint median: %.2f ms (ratio to arrow drag %.2f)\n", pad,
                pad / arrow);

    // Repaints while the capture is scanned for sensitive text.
    SensitiveScanner::setScanner(&SensitiveScanner::recognizeAndScan);
    model->setBackground(BackgroundStyle::none);
    model->setPadding(0);
    model->scanForSensitive();
    std::vector<double> during;
    QElapsedTimer scan;
    scan.start();
    while (model->scanningSensitive()) {
        for (double v : arrowDrag(*model, *canvas, 5)) during.push_back(v);
        QCoreApplication::processEvents();
        BenchSupport::spin(5);
    }
    std::printf("scan took %.0f ms; %zu repaints during it, median %.2f ms\n", double(scan.elapsed()), during.size(),
                during.empty() ? 0.0 : median(during));
    EditorWindowController::closeAll();
    return 0;
}
