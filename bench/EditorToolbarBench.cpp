// The editor toolbar's transforms on a 5120 x 2880 capture with 100
// annotations, in a real editor window: from the command (the menu item,
// the popover's button) to the end of the canvas's next paint, beside
// ImageMagick doing the same pixel work on the same PNG (`convert in.png OP
// null:` minus `convert in.png null:`, both run each round). Medians of 5,
// runs alternating; every command is undone off the clock.
// ImageMagick's append has no gap; ours puts 16 pixels between the images.
// Then the toolbar's cost during an arrow drag: the canvas repainted for
// each move of the draft, with the toolbar in the window and with it gone.
//
// Run: scripts/with-display build/bin/EditorToolbarBench [name]
// With a name, only the commands whose name contains it run (no drag).

#include "BenchSupport.h"
#include "Editor/AnnotationCanvasView.h"
#include "Editor/CombinePopover.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorToolbar.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Editor/TransformPopovers.h"
#include "Platform/Presenters.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kRuns = 5;

double ms(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

double convertMs(const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

QList<Annotation> annotations(QSize size) {
    QList<Annotation> list;
    for (int i = 0; i < 100; ++i) {
        const EditorTool tool = i % 4 == 0 ? EditorTool::freehand : i % 4 == 1 ? EditorTool::rect
                                : i % 4 == 2 ? EditorTool::text : EditorTool::arrow;
        Annotation a(tool, {double(i * 53 % (size.width() - 300)), double(i * 29 % (size.height() - 200))},
                     {double(i * 53 % (size.width() - 300) + 250), double(i * 29 % (size.height() - 200) + 150)});
        if (tool == EditorTool::freehand)
            for (int k = 0; k < 30; ++k) a.points << a.p1 + QPointF(k * 6.0, (k % 5) * 9.0);
        if (tool == EditorTool::text) a.text = QStringLiteral("Note %1").arg(i);
        list << a;
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("EditorToolbarBench")) return 2;
    QTemporaryDir home;
    BenchSupport::useTemporaryHome(home.path());
    QApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    const QSize size(5120, 2880);
    const QImage source = BenchSupport::busyPicture(size, true);
    const QString in = home.filePath("in.png"), second = home.filePath("second.png");
    source.save(in, "PNG", 1);
    BenchSupport::busyPicture(size).save(second, "PNG", 1);

    auto model = std::make_shared<EditorModel>(source, 2);
    model->setSmartHighlight(false);
    model->setAnnotations(annotations(size));
    EditorWindowController::present(model);
    EditorWindow* window = EditorWindowController::windows().back();
    EditorToolbar* bar = window->toolbar();
    AnnotationCanvasView* canvas = window->canvas();
    BenchSupport::spin(1500);

    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    auto item = [bar](const char* name) { return bar->transformMenu()->findChild<QAction*>(QLatin1String(name)); };

    struct Op {
        const char* name;
        std::function<void()> command;
        QStringList magick; // the operation's arguments between the input and null:
        QStringList extraInputs;
    };
    const std::vector<Op> ops = {
        {"Rotate Right", [&] { item("rotateRight")->trigger(); }, {"-rotate", "90"}, {}},
        {"Flip Horizontal", [&] { item("flipHorizontal")->trigger(); }, {"-flop"}, {}},
        {"Resize 50 %",
         [&] {
             ResizePopover* p = bar->resizePopover();
             p->setWidth(p->presetWidth(50));
             p->apply();
         },
         {"-resize", "50%"}, {}},
        {"Expand 80 px", [&] { bar->expandPopover()->expand(); }, {"-bordercolor", "white", "-border", "80"}, {}},
        {"Combine with a 5120 x 2880 PNG",
         [&] {
             dialogs.answers.push_back({second});
             bar->combinePopover()->chooseImages();
         },
         {"-background", "white", "-gravity", "center", "-append"}, {second}},
    };

    std::printf("5120 x 2880, 100 annotations; command to end of next paint; median [25th-75th] of %d\n", kRuns);
    for (const Op& op : ops) {
        if (!QLatin1String(op.name).contains(only, Qt::CaseInsensitive)) continue;
        const int steps = model->undoCount();
        std::vector<double> paints;
        const auto result = BenchSupport::alternate(
            kRuns,
            [&]() -> double {
                double paint = 0;
                const double t = ms([&] {
                    op.command();
                    // The combine's dialog answers on the next turn of the loop.
                    while (model->undoCount() == steps) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                    paint = ms([&] { canvas->repaint(); });
                });
                paints.push_back(paint);
                model->undo();
                canvas->repaint();
                return t;
            },
            [&]() -> double {
                const double base = convertMs(QStringList{in, "null:"});
                const double with = convertMs(QStringList{in} + op.extraInputs + op.magick + QStringList{"null:"});
                return base < 0 || with < 0 ? -1 : std::max(0.0, with - base);
            });
        BenchSupport::printComparison(op.name, "convert", result);
        std::printf("%-40s of which the canvas's first paint of the new image: %.1f ms\n", "",
                    BenchSupport::summarize(paints).median);
    }

    if (!only.isEmpty()) {
        FileDialogPresenter::setCurrent(nullptr);
        return 0;
    }
    // An arrow drag: 60 moves of the draft, each painted.
    auto drag = [&] {
        const double t = ms([&] {
            for (int i = 0; i < 60; ++i) {
                model->setDraft(Annotation(EditorTool::arrow, {400, 400}, {400.0 + i * 30, 500.0 + i * 10}));
                canvas->repaint();
            }
        });
        model->setDraft(std::nullopt);
        return t / 60;
    };
    std::vector<double> with, without;
    for (int round = 0; round < 7; ++round) with.push_back(drag());
    // Without the toolbar: the same window and canvas size, its slot empty.
    QWidget* slot = window->toolbarSlot();
    slot->setFixedHeight(slot->height());
    delete bar;
    BenchSupport::spin(300);
    for (int round = 0; round < 7; ++round) without.push_back(drag());
    const BenchSupport::Summary w = BenchSupport::summarize(with), wo = BenchSupport::summarize(without);
    std::printf("%-40s with toolbar %.2f ms [%.2f-%.2f]  without %.2f ms [%.2f-%.2f]  with/without %.3f\n",
                "Arrow drag, per move (median of 7 x 60)", w.median, w.low, w.high, wo.median, wo.low, wo.high,
                w.median / wo.median);
    FileDialogPresenter::setCurrent(nullptr);
    return 0;
}
