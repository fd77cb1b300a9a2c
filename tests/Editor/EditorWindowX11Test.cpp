// The annotation editor window on a real X server: sizes read back with
// xwininfo, pointer and keys sent through XTest (xdotool) to the window.

#include "Editor/AnnotationCanvasView.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Shell/ItemServices.h"
#include "EditorX11TestSupport.h"
#include "TestSupport.h"
#include "Platform/X11Clients.h"

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace inEditorWindowX11Test {

namespace {

using namespace EditorX11Test;
using TestSupport::spin;
using TestSupport::waitUntil;

class EditorWindowX11 : public ::testing::Test {
protected:
    void TearDown() override {
        EditorWindowController::closeAll();
        spin(50);
        xdotool({"keyup", "shift", "ctrl", "alt", "space"});
    }

    // The model of the window opened last, kept beyond its window.
    std::shared_ptr<EditorModel> model;

    EditorWindow* open(const QImage& image, double scale = 1) {
        model = std::make_shared<EditorModel>(image, scale);
        model->setSmartHighlight(false);
        EditorWindowController::present(model);
        EditorWindow* w = EditorWindowController::windows().back();
        EXPECT_TRUE(waitUntil([&] {
            return w->windowHandle() && w->windowHandle()->isExposed() && w->isActiveWindow() &&
                   xFrame(w).width() > 0;
        }, 10000));
        spin(150);
        return w;
    }

    // The global point of an image point of the window's canvas.
    static QPoint global(EditorWindow* w, QPointF imagePoint) {
        AnnotationCanvasView* c = w->canvas();
        c->recomputeTransform();
        return c->mapToGlobal(c->viewPoint(imagePoint)).toPoint();
    }

    // A press at `from`, moves through a few points to `to`, a release;
    // `key` is held throughout.
    static void drag(EditorWindow* w, QPointF from, QPointF to, const QString& key = {}) {
        QStringList args;
        if (!key.isEmpty()) args << "keydown" << key << "sleep" << "0.1";
        args << at(global(w, from)) << "mousedown" << "1";
        for (double t : {0.25, 0.5, 0.75, 1.0}) args << "sleep" << "0.03" << at(global(w, from + (to - from) * t));
        args << "sleep" << "0.05" << "mouseup" << "1";
        if (!key.isEmpty()) args << "sleep" << "0.1" << "keyup" << key;
        xdotool(args);
    }

    static void click(EditorWindow* w, QPointF p, int count = 1) {
        xdotool(at(global(w, p)) << "click" << "--repeat" << QString::number(count) << "--delay" << "60" << "1");
    }
    static void keys(const QStringList& names) { xdotool(QStringList{"key", "--delay", "40"} + names); }
};

} // namespace

TEST(EditorWindowRules, ContentSizeAndTitle) {
    const QRect screen(0, 28, 1440, 875);
    struct Case {
        QSize pixels;
        double scale;
        QSize expected;
    };
    for (const Case& c : {Case{{400, 300}, 1, {1000, 500}}, Case{{3000, 2000}, 1, {1296, 770}},
                          Case{{2880, 1800}, 2, {1296, 770}}, Case{{1000, 600}, 2, {1000, 500}},
                          Case{{700, 400}, 1, {1020, 510}}}) {
        EXPECT_EQ(EditorWindowController::contentSize(c.pixels, c.scale, screen), c.expected)
            << c.pixels.width() << "x" << c.pixels.height() << " at " << c.scale;
    }
    // Points, not pixels: a Retina capture counts as half its pixels.
    EXPECT_EQ(EditorWindowController::contentSize({2880, 1800}, 2, QRect(0, 0, 3000, 2000)), QSize(1760, 1010));

    EditorModel model(picture(10, 10), 1);
    EXPECT_EQ(EditorWindowController::title(model), QStringLiteral("Framelux · Annotate"));
    model.sourcePath = QStringLiteral("/h/History/shot.png");
    EXPECT_EQ(EditorWindowController::title(model), QStringLiteral("Framelux · Annotate"));
    model.openedFromProject = true;
    EXPECT_EQ(EditorWindowController::title(model), QStringLiteral("Annotate · shot.png"));
    model.projectFilePath = QStringLiteral("/elsewhere/Trip notes.framelux");
    EXPECT_EQ(EditorWindowController::title(model), QStringLiteral("Annotate · Trip notes.framelux"));
}

TEST_F(EditorWindowX11, WindowSizesFollowTheImageAndTheScreen) {
    REQUIRE_X_SERVER();
    // The test display's tray panel reserves its strip soon after start.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!X11Clients::run("pgrep", {"-x", "trayer"}).isEmpty())
        waitUntil([&] { return screen->availableGeometry() != screen->geometry(); }, 3000);
    const QRect visible = screen->availableGeometry();
    struct Case {
        QSize pixels;
        double scale;
    };
    for (const Case& c : {Case{{400, 300}, 1}, Case{{3000, 2000}, 1}, Case{{2880, 1800}, 2}}) {
        EditorWindow* w = open(picture(c.pixels.width(), c.pixels.height()), c.scale);
        const QSize expected = EditorWindowController::contentSize(c.pixels, c.scale, visible);
        const QRect frame = xFrame(w);
        EXPECT_EQ(frame.size(), expected) << c.pixels.width() << "x" << c.pixels.height();
        EXPECT_NEAR(frame.center().x(), visible.center().x(), 40);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Framelux · Annotate"));
        EXPECT_TRUE(X11Clients::waitForWindow(QStringLiteral("Framelux · Annotate")).has_value());
        EXPECT_EQ(w->sidebarSlot()->width(), 252);
        w->close();
        spin(50);
    }
    EXPECT_TRUE(EditorWindowController::windows().isEmpty());
    // A 400 x 300 image needs no scaling: it is drawn pixel for pixel.
    EXPECT_EQ(EditorWindowController::contentSize({400, 300}, 1, visible), QSize(1000, 500));
}

TEST_F(EditorWindowX11, EachPresentOpensAWindowAndClosingLeavesTheList) {
    REQUIRE_X_SERVER();
    auto model = std::make_shared<EditorModel>(picture(300, 200), 1);
    EditorWindowController::present(model);
    EditorWindowController::present(model);
    ASSERT_EQ(EditorWindowController::windows().size(), 2);
    EditorWindow* first = EditorWindowController::windows().front();
    EditorWindow* second = EditorWindowController::windows().back();
    ASSERT_TRUE(waitUntil([&] { return second->isVisible() && xFrame(second).width() > 0; }));
    first->close();
    EXPECT_EQ(EditorWindowController::windows(), QList<EditorWindow*>{second});
    EXPECT_TRUE(second->isVisible());
    // Done (the model's callback) closes the window that set it last.
    ASSERT_TRUE(model->onDone);
    model->onDone();
    EXPECT_TRUE(EditorWindowController::windows().isEmpty());
}

TEST_F(EditorWindowX11, PointerDrawsArrowsAndShapesWithShiftConstraints) {
    REQUIRE_X_SERVER();
    EditorWindow* w = open(picture(400, 300));
    EditorModel& m = w->model();
    ASSERT_DOUBLE_EQ(w->canvas()->viewScale(), 1);

    m.setTool(EditorTool::arrow);
    drag(w, {50, 50}, {150, 90}, "shift");
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 1; }));
    const Annotation arrow = m.annotations().back();
    EXPECT_EQ(arrow.tool, EditorTool::arrow);
    // Pointer positions land on whole view points, which may sit half a
    // pixel off the image grid.
    EXPECT_NEAR(arrow.p1.x(), 50, 1);
    EXPECT_NEAR(arrow.p2.x() - arrow.p1.x(), std::hypot(100, 40), 1.5);
    EXPECT_NEAR(arrow.p2.y(), arrow.p1.y(), 1e-9);
    EXPECT_EQ(m.selectedID(), arrow.id);
    EXPECT_FALSE(m.draft().has_value());

    m.setTool(EditorTool::rect);
    drag(w, {210, 60}, {200, 100}, "shift");
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 2; }));
    const Annotation rect = m.annotations().back();
    EXPECT_EQ(rect.tool, EditorTool::rect);
    EXPECT_NEAR(rect.p2.x(), 170, 1.5);
    EXPECT_NEAR(rect.p2.y(), 100, 1.5);

    // A click adds nothing; two undo steps exist.
    click(w, {300, 250});
    spin(200);
    EXPECT_EQ(m.annotations().size(), 2);
    EXPECT_EQ(m.undoCount(), 2);

    // A look at the window, for review by eye.
    if (qEnvironmentVariableIsSet("FRAMELUX_SHOT"))
        QProcess::execute("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT")});

    // The canvas shows what the output holds, at one view point per pixel.
    m.setSelectedID(std::nullopt);
    spin(100);
    const QImage shown = w->canvas()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage final = m.renderFinal()->convertToFormat(QImage::Format_ARGB32);
    const QPoint origin = w->canvas()->contentOrigin().toPoint();
    const double dpr = shown.devicePixelRatio();
    ASSERT_DOUBLE_EQ(dpr, 1);
    double total = 0;
    for (int y = 0; y < final.height(); ++y)
        for (int x = 0; x < final.width(); ++x) {
            const QRgb a = final.pixel(x, y), b = shown.pixel(x + origin.x(), y + origin.y());
            total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(total / (3.0 * final.width() * final.height()), 2.0);
    // Around the content: the canvas's dark grey.
    EXPECT_EQ(QColor(shown.pixel(5, 5)).red(), 41);
}

TEST_F(EditorWindowX11, SelectionMovesOnOneAxisAsOneUndoStep) {
    REQUIRE_X_SERVER();
    EditorWindow* w = open(picture(400, 300));
    EditorModel& m = w->model();
    m.addAnnotation(Annotation(EditorTool::rect, {100, 100}, {160, 140}));
    m.setTool(EditorTool::select);
    m.setSelectedID(std::nullopt);
    const int steps = m.undoCount();

    drag(w, {130, 120}, {160, 130}, "shift");
    ASSERT_TRUE(waitUntil([&] { return m.annotations().front().p1.x() > 120; }));
    EXPECT_NEAR(m.annotations().front().p1.x(), 130, 1);
    EXPECT_DOUBLE_EQ(m.annotations().front().p1.y(), 100);
    EXPECT_EQ(m.undoCount(), steps + 1);

    // A click on it selects without an undo step; a click beside it
    // (within 8 pixels) still hits; one far off clears the selection.
    m.setSelectedID(std::nullopt);
    click(w, {196, 145});
    ASSERT_TRUE(waitUntil([&] { return m.selectedID().has_value(); }));
    EXPECT_EQ(m.undoCount(), steps + 1);
    click(w, {350, 260});
    ASSERT_TRUE(waitUntil([&] { return !m.selectedID().has_value(); }));

    // Delete removes the selection; Ctrl+Z brings it back, one step at a time.
    click(w, {140, 120});
    ASSERT_TRUE(waitUntil([&] { return m.selectedID().has_value(); }));
    keys({"Delete"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().isEmpty(); }));
    keys({"ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 1; }));
    EXPECT_NEAR(m.annotations().front().p1.x(), 130, 1);
    keys({"ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().front().p1.x() == 100; }));
    keys({"ctrl+shift+z"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().front().p1.x() > 120; }));

    // Alt+drag leaves the annotation in place and moves a copy of it; one
    // undo removes the copy.
    const Annotation original = m.annotations().front();
    const int beforeCopy = m.undoCount();
    drag(w, {150, 120}, {150, 170}, "alt");
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 2 && m.annotations().back().p1.y() > 140; }));
    EXPECT_EQ(m.annotations().front().p1, original.p1);
    EXPECT_NE(m.annotations().back().id, original.id);
    EXPECT_NEAR(m.annotations().back().p1.y(), 150, 1);
    EXPECT_EQ(m.selectedID(), m.annotations().back().id);
    EXPECT_EQ(m.undoCount(), beforeCopy + 1);
    keys({"ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 1; }));
}

TEST_F(EditorWindowX11, InlineTextCommitsCancelsAndReEdits) {
    REQUIRE_X_SERVER();
    EditorWindow* w = open(picture(400, 300));
    EditorModel& m = w->model();
    AnnotationCanvasView* canvas = w->canvas();
    m.setTool(EditorTool::text);

    click(w, {60, 70});
    ASSERT_TRUE(waitUntil([&] { return canvas->editingField() && canvas->editingField()->hasFocus(); }));
    EXPECT_GE(canvas->editingField()->width(), 220);
    xdotool({"type", "--delay", "30", " hello "});
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 1; }));
    const Annotation text = m.annotations().front();
    EXPECT_EQ(text.text, QStringLiteral("hello"));
    EXPECT_NEAR(text.p1.x(), 60, 1);
    EXPECT_NEAR(text.p1.y(), 70, 1);
    EXPECT_EQ(text.color, m.color());
    EXPECT_TRUE(waitUntil([&] { return canvas->hasFocus(); }));
    EXPECT_EQ(m.undoCount(), 1);

    // Escape drops the typing: nothing added, no undo step.
    click(w, {200, 220});
    ASSERT_TRUE(waitUntil([&] { return canvas->editingField() != nullptr; }));
    xdotool({"type", "--delay", "30", "gone"});
    keys({"Escape"});
    ASSERT_TRUE(waitUntil([&] { return canvas->editingField() == nullptr; }));
    spin(100);
    EXPECT_EQ(m.annotations().size(), 1);
    EXPECT_EQ(m.undoCount(), 1);

    // A double click on the text opens it again; new words replace the old.
    m.setTool(EditorTool::select);
    click(w, text.bounds().center(), 2);
    ASSERT_TRUE(waitUntil([&] { return canvas->editingField() != nullptr; }));
    EXPECT_EQ(canvas->editingField()->text(), QStringLiteral("hello"));
    keys({"ctrl+a"});
    xdotool({"type", "--delay", "30", "bye"});
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().front().text == QStringLiteral("bye"); }));
    EXPECT_EQ(m.annotations().front().id, text.id);
    keys({"ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().front().text == QStringLiteral("hello"); }));

    // Emptied, it goes; one undo brings it back.
    click(w, m.annotations().front().bounds().center(), 2);
    ASSERT_TRUE(waitUntil([&] { return canvas->editingField() != nullptr; }));
    keys({"ctrl+a", "BackSpace", "Return"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().isEmpty(); }));
    keys({"ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 1; }));

    // Text still in the field when the window closes is kept.
    m.setTool(EditorTool::text);
    click(w, {250, 150});
    ASSERT_TRUE(waitUntil([&] { return canvas->editingField() != nullptr; }));
    xdotool({"type", "--delay", "30", "last"});
    ASSERT_TRUE(waitUntil([&] { return canvas->editingField()->text() == QStringLiteral("last"); }));
    if (qEnvironmentVariableIsSet("FRAMELUX_SHOT"))
        QProcess::execute("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT")});
    w->close();
    EXPECT_TRUE(EditorWindowController::windows().isEmpty());
    ASSERT_EQ(model->annotations().size(), 2);
    EXPECT_EQ(model->annotations().back().text, QStringLiteral("last"));
}

TEST_F(EditorWindowX11, ToolKeysAndCommandKeys) {
    REQUIRE_X_SERVER();
    EditorWindow* w = open(picture(400, 300));
    EditorModel& m = w->model();
    // A menu shortcut on the same key must not run as well.
    int menuUndo = 0;
    QAction menuAction(QStringLiteral("Undo"));
    menuAction.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    menuAction.setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(&menuAction, &QAction::triggered, [&] { ++menuUndo; });
    w->addAction(&menuAction);

    struct Case {
        QString keys;
        EditorTool expected;
    };
    m.setTool(EditorTool::arrow);
    for (const Case& c : {Case{"r", EditorTool::rect}, Case{"v", EditorTool::select}, Case{"shift+e", EditorTool::ellipse},
                          Case{"alt+a", EditorTool::ellipse}, Case{"ctrl+r", EditorTool::ellipse},
                          Case{"t", EditorTool::text}, Case{"c", EditorTool::crop},
                          Case{"n", EditorTool::counter}}) {
        keys({c.keys});
        spin(150);
        EXPECT_EQ(m.tool(), c.expected) << qPrintable(c.keys);
    }
    // Caps Lock on: letters are not tool keys.
    keys({"Caps_Lock", "r", "Caps_Lock"});
    spin(150);
    EXPECT_EQ(m.tool(), EditorTool::counter);

    // Badges count up; after undoing the third, the next is 3 again.
    for (double x : {50.0, 100.0, 150.0}) click(w, {x, 50});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 3; }));
    EXPECT_EQ(m.annotations().back().number, 3);
    keys({"ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 2; }));
    EXPECT_EQ(menuUndo, 0);
    click(w, {200, 50});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 3; }));
    EXPECT_EQ(m.annotations().back().number, 3);

    // Ctrl+D duplicates the selection; Ctrl+BackSpace deletes like Delete.
    keys({"ctrl+d"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 4; }));
    keys({"ctrl+BackSpace"});
    ASSERT_TRUE(waitUntil([&] { return m.annotations().size() == 3; }));
    // Escape clears the selection.
    m.setSelectedID(m.annotations().front().id);
    keys({"Escape"});
    ASSERT_TRUE(waitUntil([&] { return !m.selectedID().has_value(); }));

    // Ctrl+P prints the output under the capture job name.
    QString job;
    QSize printed;
    const auto realPrint = ItemServices::hooks().print;
    ItemServices::hooks().print = [&](QImage image, QString name) {
        job = name;
        printed = image.size();
    };
    keys({"ctrl+p"});
    ASSERT_TRUE(waitUntil([&] { return !job.isEmpty(); }));
    EXPECT_EQ(job, QStringLiteral("Framelux capture"));
    EXPECT_EQ(printed, QSize(400, 300));
    ItemServices::hooks().print = realPrint;
    EXPECT_EQ(menuUndo, 0);
}

TEST_F(EditorWindowX11, CropKeepsItsAspectSnapsToEdgesAndReturnsToSelect) {
    REQUIRE_X_SERVER();
    EditorWindow* w = open(picture(400, 300));
    EditorModel& m = w->model();
    AnnotationCanvasView* canvas = w->canvas();

    // The end a drag gives, at view scale 1 (snapping within 10 pixels).
    Annotation crop(EditorTool::crop, {0, 0}, {0, 0});
    m.setCropAspect(CropAspect::wide);
    const QPointF wide = canvas->constrainedEnd(crop, {100, 100}, false);
    EXPECT_NEAR(wide.x(), 177.78, 0.01);
    EXPECT_NEAR(wide.y(), 100, 0.01);
    m.setCropAspect(CropAspect::free);
    EXPECT_EQ(canvas->constrainedEnd(Annotation(EditorTool::crop, {50, 50}, {50, 50}), {394, 292}, false),
              QPointF(400, 300));
    EXPECT_EQ(canvas->constrainedEnd(Annotation(EditorTool::crop, {50, 50}, {50, 50}), {388, 288}, false),
              QPointF(388, 288));
    const QPointF diagonal = canvas->constrainedEnd(Annotation(EditorTool::line, {0, 0}, {0, 0}), {100, 80}, true);
    EXPECT_NEAR(diagonal.x(), 90.55, 0.01);
    EXPECT_NEAR(diagonal.y(), 90.55, 0.01);

    // A crop under 10 pixels changes nothing but still ends the crop tool.
    m.setTool(EditorTool::crop);
    drag(w, {100, 100}, {106, 105});
    ASSERT_TRUE(waitUntil([&] { return m.tool() == EditorTool::select; }));
    EXPECT_EQ(m.baseImage().size(), QSize(400, 300));

    m.setTool(EditorTool::crop);
    // The far corner snaps to the image's corner; the near one is made
    // whole outwards.
    drag(w, {100, 50}, {396, 294});
    ASSERT_TRUE(waitUntil([&] { return m.baseImage().size() != QSize(400, 300); }));
    EXPECT_EQ(m.baseImage().size(), QSize(300, 250));
    EXPECT_EQ(m.tool(), EditorTool::select);
}

TEST_F(EditorWindowX11, ZoomKeepsThePointUnderThePointerAndSpaceDragPans) {
    REQUIRE_X_SERVER();
    EditorWindow* w = open(picture(2400, 1600));
    AnnotationCanvasView* canvas = w->canvas();
    const QPointF image(800, 500);
    const QPoint pointer = global(w, image);

    xdotool(at(pointer) << "keydown" << "ctrl" << "click" << "4" << "click" << "4" << "keyup" << "ctrl");
    ASSERT_TRUE(waitUntil([&] { return canvas->zoom() > 1.2; }));
    canvas->recomputeTransform();
    const QPointF after = canvas->imagePoint(canvas->mapFromGlobal(QPointF(pointer)));
    EXPECT_NEAR(after.x(), image.x(), 2 / canvas->viewScale());
    EXPECT_NEAR(after.y(), image.y(), 2 / canvas->viewScale());

    // Zoomed in, a plain wheel pans.
    const QPointF pan = canvas->panOffset();
    xdotool({"click", "5"});
    ASSERT_TRUE(waitUntil([&] { return canvas->panOffset() != pan; }));
    EXPECT_DOUBLE_EQ(canvas->panOffset().y(), pan.y() - 15);

    // Space held (with its key repeat) and a drag: the content follows.
    const QPointF before = canvas->panOffset();
    const QPoint start = canvas->mapToGlobal(QPoint(300, 300));
    xdotool({"keydown", "space", "sleep", "0.6"});
    ASSERT_TRUE(waitUntil([&] { return canvas->spaceDown(); }));
    xdotool(at(start) << "mousedown" << "1" << "sleep" << "0.05" << at(start + QPoint(40, 25)) << "sleep" << "0.05"
                      << at(start + QPoint(80, 50)) << "sleep" << "0.1" << "mouseup" << "1" << "keyup" << "space");
    ASSERT_TRUE(waitUntil([&] { return !canvas->spaceDown(); }));
    EXPECT_NEAR(canvas->panOffset().x() - before.x(), 80, 1);
    EXPECT_NEAR(canvas->panOffset().y() - before.y(), 50, 1);
    EXPECT_TRUE(w->model().annotations().isEmpty());
    EXPECT_FALSE(w->model().draft().has_value());

    // Ctrl+0 re-centres; zoom keys step by 1.3 and stop at 1.
    keys({"ctrl+0"});
    ASSERT_TRUE(waitUntil([&] { return canvas->zoom() == 1 && canvas->panOffset().isNull(); }));
    keys({"ctrl+equal"});
    ASSERT_TRUE(waitUntil([&] { return std::abs(canvas->zoom() - 1.3) < 1e-9; }));
    keys({"ctrl+minus", "ctrl+minus"});
    ASSERT_TRUE(waitUntil([&] { return canvas->zoom() == 1 && canvas->panOffset().isNull(); }));

    // Not zoomed in, the wheel leaves the canvas as it is.
    xdotool({"click", "5"});
    spin(150);
    EXPECT_TRUE(canvas->panOffset().isNull());
}

TEST_F(EditorWindowX11, FirstClickIntoAnInactiveEditorActs) {
    REQUIRE_X_SERVER();
    EditorWindow* first = open(picture(300, 200));
    std::shared_ptr<EditorModel> firstModel = model;
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    first->move(visible.topLeft());
    EditorWindow* second = open(picture(300, 200));
    second->move(visible.topRight() - QPoint(second->width(), 0));
    ASSERT_TRUE(waitUntil([&] { return xFrame(second).x() > xFrame(first).right() - 100 && second->isActiveWindow(); }));
    spin(150);

    firstModel->setTool(EditorTool::rect);
    drag(first, {40, 40}, {120, 100});
    ASSERT_TRUE(waitUntil([&] { return firstModel->annotations().size() == 1; }));
    EXPECT_TRUE(model->annotations().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return first->isActiveWindow(); }));
}

} // namespace inEditorWindowX11Test
