// The editor toolbar and its transform popovers on a real X server: buttons,
// menu items and popover controls clicked with xdotool on the real window,
// the model read back.

#include "Editor/AnnotationCanvasView.h"
#include "Editor/CombinePopover.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorToolbar.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectStore.h"
#include "Editor/TransformPopovers.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Platform/PrintDialog.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "Formats/ImageUtils.h"
#include "Shell/Toast.h"
#include "EditorX11TestSupport.h"
#include "TestSupport.h"
#include "Platform/X11Clients.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace inEditorToolbarX11Test {

namespace {

using namespace EditorX11Test;
using TestSupport::spin;
using TestSupport::waitUntil;

QString toastText() { return Toast::panel() && Toast::panel()->isVisible() ? Toast::panel()->accessibleName() : QString(); }

// A program's standard output, read while this process's event loop runs
// (xclip asks this process for the clipboard).
QByteArray outputWhileServing(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000);
    return p.readAllStandardOutput();
}

class EditorToolbarX11 : public ::testing::Test {
protected:
    void TearDown() override {
        EditorWindowController::closeAll();
        FileDialogPresenter::setCurrent(nullptr);
        spin(50);
        xdotool({"keyup", "shift", "ctrl", "alt"});
    }

    std::shared_ptr<EditorModel> model;
    EditorWindow* window = nullptr;
    EditorToolbar* bar = nullptr;

    void open(const QImage& image, double scale = 1) {
        model = std::make_shared<EditorModel>(image, scale);
        model->setSmartHighlight(false);
        model->setTool(EditorTool::select);
        EditorWindowController::present(model);
        window = EditorWindowController::windows().back();
        bar = window->toolbar();
        ASSERT_TRUE(bar);
        ASSERT_TRUE(waitUntil([&] {
            return window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow() &&
                   xFrame(window).width() > 0;
        }, 10000));
        spin(150);
    }

    static void clickAt(QPoint global) { xdotool(at(global) << "click" << "1"); }
    static void click(QWidget* w, QPoint local) { clickAt(w->mapToGlobal(local)); }
    static void click(QWidget* w) { click(w, w->rect().center()); }

    // Opens a menu button's menu and clicks the item of that name.
    static void choose(QToolButton* button, QMenu* menu, const char* item) {
        QAction* action = menu->findChild<QAction*>(QLatin1String(item));
        ASSERT_TRUE(action) << item;
        click(button);
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible() && !menu->actionGeometry(action).isEmpty(); })) << item;
        spin(100);
        click(menu, menu->actionGeometry(action).center());
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); })) << item;
    }
    void transform(const char* item) { choose(bar->transformButton(), bar->transformMenu(), item); }

    // Replaces a field's text by typing, as a user would.
    static void type(QLineEdit* field, const QString& text) {
        click(field);
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        xdotool({"key", "ctrl+a", "BackSpace"});
        // xdotool would take a leading minus for an option.
        QString rest = text;
        if (rest.startsWith(QLatin1Char('-'))) {
            xdotool({"key", "minus"});
            rest.remove(0, 1);
        }
        if (!rest.isEmpty()) xdotool({"type", "--delay", "20", rest});
        ASSERT_TRUE(waitUntil([&] { return field->text() == text; }))
            << qPrintable(field->text()) << " instead of " << qPrintable(text);
    }

    // A look at the screen, for review by eye (FRAMELUX_SHOT=/path/prefix).
    static void shot(const QString& name) {
        if (qEnvironmentVariableIsSet("FRAMELUX_SHOT"))
            QProcess::execute("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT") + name + ".png"});
    }
};

} // namespace

TEST(EditorToolbarTexts, HelpTextsAndKeyLabels) {
    EXPECT_EQ(EditorToolbar::toolHelp(EditorTool::arrow), QStringLiteral("Arrow (A)"));
    EXPECT_EQ(EditorToolbar::toolHelp(EditorTool::blur), QStringLiteral("Blur / Pixelate: hide sensitive parts (B)"));
    EXPECT_EQ(CanvasFills::label(CanvasFill::transparent), QStringLiteral("Transparent"));
    EXPECT_EQ(fromRaw<CanvasFill>(QStringLiteral("black")), CanvasFill::black);
    EXPECT_FALSE(fromRaw<CanvasFill>(QStringLiteral("Black")).has_value());
    const QColor black = *CanvasFills::color(CanvasFill::black);
    EXPECT_EQ(QColor(black.rgba()), QColor(26, 26, 28));
    EXPECT_FALSE(CanvasFills::color(CanvasFill::transparent).has_value());
}

TEST_F(EditorToolbarX11, ToolButtonsUndoRedoAndTheirLabels) {
    REQUIRE_X_SERVER();
    auto preparations = std::make_shared<int>(0);
    EditorModel::setSmartHighlightPreparer([preparations](EditorModel&) { ++*preparations; });
    struct Restore {
        ~Restore() { EditorModel::setSmartHighlightPreparer(EditorModel::recognizeWordBoxes); }
    } restore;
    open(picture(400, 300));
    model->setSmartHighlight(true);

    // The strip: every tool in order, 30 x 27, with its help text.
    ASSERT_EQ(bar->tools().size(), 14u);
    EXPECT_EQ(bar->toolButton(EditorTool::arrow)->size(), QSize(30, 27));
    EXPECT_EQ(bar->toolButton(EditorTool::arrow)->toolTip(), QStringLiteral("Arrow (A)"));
    EXPECT_EQ(bar->undoButton()->toolTip(), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_EQ(bar->redoButton()->toolTip(), QStringLiteral("Redo (Shift+Ctrl+Z)"));
    EXPECT_EQ(bar->transformButton()->width(), 40);
    EXPECT_EQ(bar->saveButton()->width(), 64);
    QStringList saveItems;
    for (QAction* a : bar->saveMenu()->actions())
        saveItems << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') + a->shortcut().toString());
    EXPECT_EQ(saveItems, (QStringList{"Save Image As…|Ctrl+S", "Save Editable Project…|Ctrl+Shift+S", "-",
                                      "Print…|Ctrl+P", "-",
                                      "Projects keep every object editable. Reopen them from History.|"}));
    EXPECT_FALSE(bar->saveMenu()->actions().back()->isEnabled());
    EXPECT_TRUE(bar->doneButton()->isDefault());

    // A click checks only its tool; highlight prepares the word boxes.
    for (EditorTool tool : {EditorTool::rect, EditorTool::crop, EditorTool::highlight, EditorTool::select}) {
        click(bar->toolButton(tool));
        ASSERT_TRUE(waitUntil([&] { return model->tool() == tool; })) << qPrintable(toRaw(tool));
        for (EditorTool other : bar->tools())
            EXPECT_EQ(bar->toolButton(other)->isChecked(), other == tool) << qPrintable(toRaw(other));
    }
    EXPECT_EQ(*preparations, 1);

    // Undo and Redo follow the stacks: an edit, its undo and its redo.
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());
    model->addAnnotation(Annotation(EditorTool::rect, {10, 10}, {60, 60}));
    EXPECT_TRUE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());
    click(bar->undoButton());
    ASSERT_TRUE(waitUntil([&] { return model->annotations().isEmpty(); }));
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    EXPECT_TRUE(bar->redoButton()->isEnabled());
    click(bar->redoButton());
    ASSERT_TRUE(waitUntil([&] { return model->annotations().size() == 1; }));
    EXPECT_TRUE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());
    shot("tools");
}

TEST_F(EditorToolbarX11, CopyPutsThePixelsOnTheClipboardAndTurnsUndoInTwoSteps) {
    REQUIRE_X_SERVER();
    open(picture(400, 300), 2);
    model->addAnnotation(Annotation(EditorTool::arrow, {50, 40}, {300, 100}));

    click(bar->copyButton());
    ASSERT_TRUE(waitUntil([] { return toastText() == QStringLiteral("Copied"); }, 10000));
    QImage pasted;
    ASSERT_TRUE(pasted.loadFromData(outputWhileServing("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"}),
                                    "PNG"));
    EXPECT_EQ(pasted.size(), QSize(400, 300));

    const int steps = model->undoCount();
    ASSERT_NO_FATAL_FAILURE(transform("rotateRight"));
    ASSERT_TRUE(waitUntil([&] { return model->baseImage().size() == QSize(300, 400); }));
    EXPECT_EQ(model->annotations().front().p1, QPointF(260, 50));
    ASSERT_NO_FATAL_FAILURE(transform("rotateLeft"));
    ASSERT_TRUE(waitUntil([&] { return model->baseImage().size() == QSize(400, 300); }));
    EXPECT_EQ(model->annotations().front().p1, QPointF(50, 40));
    EXPECT_EQ(model->annotations().front().p2, QPointF(300, 100));
    EXPECT_EQ(model->undoCount(), steps + 2);
}

TEST_F(EditorToolbarX11, EachTransformItemOpensOnlyItsPopoverAndAClickOutsideClearsIt) {
    REQUIRE_X_SERVER();
    open(picture(600, 400));
    struct Case {
        const char* item;
        ToolbarPopover* popover;
    };
    for (const Case& c : {Case{"resizeImage", bar->resizePopover()}, Case{"expandCanvas", bar->expandPopover()},
                          Case{"combineImages", bar->combinePopover()}}) {
        ASSERT_NO_FATAL_FAILURE(transform(c.item));
        ASSERT_TRUE(waitUntil([&] { return c.popover->isVisible(); })) << c.item;
        const std::array<bool, 3> flags{bar->showResize(), bar->showExpand(), bar->showCombine()};
        EXPECT_EQ(flags, (std::array<bool, 3>{c.popover == bar->resizePopover(), c.popover == bar->expandPopover(),
                                              c.popover == bar->combinePopover()}))
            << c.item;
        // Hanging below the transform button.
        const QRect anchor(bar->transformButton()->mapToGlobal(QPoint(0, 0)), bar->transformButton()->size());
        EXPECT_GE(c.popover->geometry().top(), anchor.bottom()) << c.item;
        EXPECT_LE(std::abs(c.popover->geometry().center().x() - anchor.center().x()), 2) << c.item;
        if (qEnvironmentVariableIsSet("FRAMELUX_SHOT")) {
            spin(400);
            shot(QLatin1String(c.item));
        }
        click(window->canvas(), QPoint(window->canvas()->width() - 20, window->canvas()->height() - 20));
        ASSERT_TRUE(waitUntil([&] { return !c.popover->isVisible(); })) << c.item;
        EXPECT_FALSE(bar->showResize() || bar->showExpand() || bar->showCombine()) << c.item;
    }
    EXPECT_EQ(model->undoCount(), 0);
}

TEST_F(EditorToolbarX11, ResizeFieldPreviewPresetsAndApply) {
    REQUIRE_X_SERVER();
    open(picture(1600, 900));
    ResizePopover* p = bar->resizePopover();
    ASSERT_NO_FATAL_FAILURE(transform("resizeImage"));
    ASSERT_TRUE(waitUntil([&] { return p->isVisible(); }));
    EXPECT_EQ(p->currentLabel()->text(), QStringLiteral("Current: 1600 × 900 px"));
    EXPECT_EQ(p->width(), 1600);
    EXPECT_EQ(p->widthField()->text(), QLocale().toString(1600));
    EXPECT_EQ(p->previewHeight(), 900);
    EXPECT_EQ(p->previewLabel()->text(), QStringLiteral("× ") + QLocale().toString(900) + QStringLiteral(" px"));

    click(p->presetButton(50));
    ASSERT_TRUE(waitUntil([&] { return p->width() == 800; }));
    EXPECT_EQ(p->previewHeight(), 450);
    EXPECT_EQ(p->widthField()->text(), QLocale().toString(800));

    // Below 20 Apply is off; text that is no number keeps the last width.
    ASSERT_NO_FATAL_FAILURE(type(p->widthField(), "19"));
    EXPECT_EQ(p->width(), 19);
    EXPECT_FALSE(p->applyButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(type(p->widthField(), "20"));
    EXPECT_TRUE(p->applyButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(type(p->widthField(), "abc"));
    EXPECT_EQ(p->width(), 20);
    EXPECT_TRUE(p->applyButton()->isEnabled());
    // Far past any image: no overflow, and the model refuses it.
    ASSERT_NO_FATAL_FAILURE(type(p->widthField(), "9223372036854775807"));
    EXPECT_GT(p->previewHeight(), 5e18);
    ASSERT_NO_FATAL_FAILURE(type(p->widthField(), "2147483648"));
    EXPECT_EQ(p->previewHeight(), 1207959552);
    click(p->applyButton());
    ASSERT_TRUE(waitUntil([&] { return !p->isVisible(); }));
    EXPECT_EQ(model->baseImage().size(), QSize(1600, 900));
    EXPECT_EQ(model->undoCount(), 0);

    // Opened again, the field shows the image's width; unchanged, Apply
    // closes and adds no step.
    ASSERT_NO_FATAL_FAILURE(transform("resizeImage"));
    ASSERT_TRUE(waitUntil([&] { return p->isVisible(); }));
    EXPECT_EQ(p->width(), 1600);
    click(p->applyButton());
    ASSERT_TRUE(waitUntil([&] { return !p->isVisible(); }));
    EXPECT_EQ(model->undoCount(), 0);

    // 50 % applied: one step, half the size.
    ASSERT_NO_FATAL_FAILURE(transform("resizeImage"));
    ASSERT_TRUE(waitUntil([&] { return p->isVisible(); }));
    click(p->presetButton(50));
    ASSERT_TRUE(waitUntil([&] { return p->width() == 800; }));
    click(p->applyButton());
    ASSERT_TRUE(waitUntil([&] { return model->baseImage().size() == QSize(800, 450); }));
    EXPECT_EQ(model->undoCount(), 1);
    EXPECT_FALSE(bar->showResize());

    // 25 % of 1000 x 333 truncates the preview.
    EditorWindowController::closeAll();
    open(picture(1000, 333));
    p = bar->resizePopover();
    ASSERT_NO_FATAL_FAILURE(transform("resizeImage"));
    ASSERT_TRUE(waitUntil([&] { return p->isVisible(); }));
    click(p->presetButton(25));
    ASSERT_TRUE(waitUntil([&] { return p->width() == 250; }));
    EXPECT_EQ(p->previewHeight(), 83);
}

TEST_F(EditorToolbarX11, ExpandCanvasMarginsAndFills) {
    REQUIRE_X_SERVER();
    open(picture(1000, 500));
    model->addAnnotation(Annotation(EditorTool::rect, {100, 50}, {200, 150}));
    model->setSelectedID(std::nullopt);
    ExpandCanvasPopover* p = bar->expandPopover();
    const int base = model->undoCount();
    auto expandWith = [&](const std::function<void()>& setUp) {
        ASSERT_NO_FATAL_FAILURE(transform("expandCanvas"));
        ASSERT_TRUE(waitUntil([&] { return p->isVisible(); }));
        setUp();
        click(p->expandButton());
        ASSERT_TRUE(waitUntil([&] { return !p->isVisible(); }));
        EXPECT_FALSE(bar->showExpand());
    };

    // Defaults: 80 pixels of white on every side, annotations moved along.
    expandWith([] {});
    ASSERT_EQ(model->baseImage().size(), QSize(1160, 660));
    EXPECT_EQ(model->baseImage().pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(model->baseImage().pixel(1155, 655), qRgb(255, 255, 255));
    EXPECT_EQ(model->annotations().front().p1, QPointF(180, 130));
    model->undo();

    expandWith([&] { click(p->fillPicker()->segment(1)); });
    ASSERT_EQ(model->baseImage().size(), QSize(1160, 660));
    EXPECT_EQ(QColor(model->baseImage().pixel(26, 26)), QColor(26, 26, 28));
    model->undo();

    expandWith([&] { click(p->fillPicker()->segment(2)); });
    ASSERT_EQ(model->baseImage().size(), QSize(1160, 660));
    EXPECT_EQ(qAlpha(model->baseImage().pixel(26, 26)), 0);
    EXPECT_EQ(qAlpha(model->baseImage().pixel(580, 330)), 255);
    model->undo();
    EXPECT_EQ(model->undoCount(), base);

    // Per side: four zeros change nothing; 12.5 rounds to 13, -5 counts as 0.
    expandWith([&] {
        click(p->sidesPicker()->segment(1));
        ASSERT_TRUE(waitUntil([&] { return p->sideField(0)->isVisible() && !p->allField()->isVisible(); }));
        for (int side = 0; side < 4; ++side) type(p->sideField(side), "0");
    });
    EXPECT_EQ(model->baseImage().size(), QSize(1000, 500));
    EXPECT_EQ(model->undoCount(), base);
    expandWith([&] {
        ASSERT_NO_FATAL_FAILURE(type(p->sideField(0), QLocale().toString(12.5)));
        ASSERT_NO_FATAL_FAILURE(type(p->sideField(1), "-5"));
        ASSERT_NO_FATAL_FAILURE(type(p->sideField(2), "abc"));
    });
    EXPECT_EQ(model->baseImage().size(), QSize(1000, 513));
    EXPECT_EQ(model->annotations().front().p1, QPointF(100, 63));
    EXPECT_EQ(model->undoCount(), base + 1);
}

TEST_F(EditorToolbarX11, CombineWithChosenFiles) {
    REQUIRE_X_SERVER();
    QTemporaryDir files;
    // The loader goes by content: a HEIC file, and a GIF named .jpg.
    const QString second = files.filePath("second.PNG"), third = files.filePath("third.heic");
    const QString text = files.filePath("notes.png"), fourth = files.filePath("fourth.jpg");
    ASSERT_TRUE(picture(600, 400, Qt::blue).save(second, "PNG"));
    // Qt writes no GIF; ImageMagick does.
    ASSERT_EQ(QProcess::execute("convert", {"-size", "50x50", "xc:#00ff00", "gif:" + fourth}), 0);
    {
        const auto heic = ImageUtils::data(picture(100, 100, Qt::red), "heic");
        ASSERT_TRUE(heic);
        QFile f(third);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*heic);
    }
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all\n");
    }
    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    open(picture(1000, 500));
    model->addAnnotation(Annotation(EditorTool::rect, {100, 50}, {200, 150}));
    CombinePopover* p = bar->combinePopover();
    auto chooseFiles = [&](const QStringList& chosen, const std::function<void()>& setUp = {}) {
        ASSERT_NO_FATAL_FAILURE(transform("combineImages"));
        ASSERT_TRUE(waitUntil([&] { return p->isVisible(); }));
        if (setUp) setUp();
        dialogs.answers.push_back(chosen);
        const size_t asked = dialogs.asked.size();
        click(p->chooseButton());
        ASSERT_TRUE(waitUntil([&] { return dialogs.asked.size() == asked + 1 && !toastText().isEmpty(); }));
    };

    // Defaults: vertical, 16 pixels of white between, centred across.
    chooseFiles({second});
    ASSERT_TRUE(waitUntil([&] { return !p->isVisible(); }));
    EXPECT_EQ(toastText(), QStringLiteral("Combined 2 images"));
    EXPECT_FALSE(bar->showCombine());
    ASSERT_EQ(model->baseImage().size(), QSize(1000, 916));
    EXPECT_EQ(model->baseImage().pixel(500, 508), qRgb(255, 255, 255));
    EXPECT_EQ(model->baseImage().pixel(199, 700), qRgb(255, 255, 255));
    EXPECT_EQ(model->baseImage().pixel(200, 700), qRgb(0, 0, 255));
    EXPECT_EQ(model->annotations().front().p1, QPointF(100, 50));
    const FileDialogRequest& request = dialogs.asked.back();
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::openFiles);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.title, QStringLiteral("Pick the screenshots to add"));
    EXPECT_EQ(request.directory, HistoryManager::shared().directory());
    ASSERT_EQ(request.nameFilters.size(), 1);
    for (const char* pattern : {"*.png", "*.PNG", "*.jpg", "*.jpeg", "*.heic", "*.tiff", "*.gif", "*.GIF"})
        EXPECT_TRUE(request.nameFilters.front().split(QRegularExpression("[ ()]")).contains(QLatin1String(pattern)))
            << pattern;
    // One undo brings back the image and the annotations as they were.
    model->undo();
    EXPECT_EQ(model->baseImage().size(), QSize(1000, 500));
    EXPECT_EQ(model->annotations().front().p1, QPointF(100, 50));

    // Side by side with no gap; the values are those of the click.
    chooseFiles({second}, [&] {
        click(p->directionPicker()->segment(1));
        ASSERT_NO_FATAL_FAILURE(type(p->gapField(), "0"));
    });
    ASSERT_EQ(model->baseImage().size(), QSize(1600, 500));
    EXPECT_EQ(model->baseImage().pixel(1300, 49), qRgb(255, 255, 255));
    EXPECT_EQ(model->baseImage().pixel(1300, 50), qRgb(0, 0, 255));
    model->undo();

    // Three readable files and a text file: four images.
    chooseFiles({second, text, third, fourth}, [&] { click(p->directionPicker()->segment(0)); });
    EXPECT_EQ(toastText(), QStringLiteral("Combined 4 images"));
    EXPECT_EQ(model->baseImage().size(), QSize(1000, 500 + 400 + 100 + 50));
    model->undo();
    const int steps = model->undoCount();

    // Nothing readable: said so, the popover stays, nothing changes.
    chooseFiles({text, files.filePath("missing.png")});
    EXPECT_EQ(toastText(), QStringLiteral("Could not read those images"));
    spin(200);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(bar->showCombine());
    EXPECT_EQ(model->undoCount(), steps);

    // A result past 20000 pixels is refused the same way.
    ASSERT_NO_FATAL_FAILURE(type(p->gapField(), "19500"));
    Toast::panel()->hide();
    dialogs.answers.push_back({second});
    click(p->chooseButton());
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QStringLiteral("Could not combine: the result would be over 20000 pixels"));
    spin(200);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(model->baseImage().size(), QSize(1000, 500));
    EXPECT_EQ(model->undoCount(), steps);

    // Cancelled: nothing at all.
    Toast::panel()->hide();
    dialogs.answers.push_back({});
    click(p->chooseButton());
    spin(300);
    EXPECT_TRUE(toastText().isEmpty());
    EXPECT_TRUE(p->isVisible());
}

TEST_F(EditorToolbarX11, PrintItemPrintsTheImageOnAsManyPagesAsItNeeds) {
    REQUIRE_X_SERVER();
    ScriptedPrintDialogPresenter dialog;
    PrintDialogPresenter::setCurrent(&dialog);
    const QString dir = TestSupport::home() + "/toolbar-print";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // Printable 180 x 280 points: a 180-pixel wide image prints 1 point a pixel.
    for (auto [height, pages] : {std::pair{560, 2}, std::pair{561, 3}}) {
        open(picture(180, height));
        const QString pdf = dir + QStringLiteral("/%1.pdf").arg(height);
        ScriptedPrintDialogPresenter::Answer answer;
        answer.pdfFile = pdf;
        answer.pageLayout = QPageLayout(QPageSize(QSizeF(200, 300), QPageSize::Point), QPageLayout::Portrait,
                                        QMarginsF(10, 10, 10, 10), QPageLayout::Point);
        dialog.answers.push_back(answer);
        ASSERT_NO_FATAL_FAILURE(choose(bar->saveButton(), bar->saveMenu(), "print"));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(pdf).size() > 0 && dialog.answers.empty(); }, 20000));
        QString info;
        ASSERT_TRUE(waitUntil([&] {
            info = TestSupport::output("pdfinfo", {pdf});
            return info.contains(QStringLiteral("Pages:"));
        }, 20000));
        EXPECT_TRUE(info.contains(QRegularExpression(R"(Title:\s+Framelux capture)"))) << qPrintable(info);
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral(R"(Pages:\s+%1\b)").arg(pages))))
            << height << qPrintable(info);
        EditorWindowController::closeAll();
    }
    PrintDialogPresenter::setCurrent(nullptr);
}

TEST_F(EditorToolbarX11, DoneSavesPersistsOnceAndCloses) {
    REQUIRE_X_SERVER();
    // A folder in the home, shown with a tilde.
    QTemporaryDir saveFolder(TestSupport::home() + "/Saved-XXXXXX");
    Defaults::shared().set("saveDirectory", saveFolder.path());
    Defaults::shared().set("saveEditableProjects", true);
    Defaults::shared().set("imageFormat", QStringLiteral("png"));
    QDir(ProjectStore::directory()).removeRecursively();
    open(picture(400, 300));
    model->addAnnotation(Annotation(EditorTool::rect, {10, 10}, {100, 100}));
    QPointer<EditorWindow> weak(window);

    // Return in the inline text field ends the text, not the edit.
    model->setTool(EditorTool::text);
    window->canvas()->recomputeTransform();
    click(window->canvas(), window->canvas()->viewPoint({200, 200}).toPoint());
    ASSERT_TRUE(waitUntil([&] { return window->canvas()->editingField() != nullptr; }));
    xdotool({"type", "--delay", "30", "note"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitUntil([&] { return model->annotations().size() == 2; }));
    spin(300);
    EXPECT_TRUE(weak && weak->isVisible());
    // Nor does Return in a popover's field.
    ASSERT_NO_FATAL_FAILURE(transform("resizeImage"));
    ASSERT_TRUE(waitUntil([&] { return bar->resizePopover()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(type(bar->resizePopover()->widthField(), "300"));
    xdotool({"key", "Return"});
    spin(300);
    EXPECT_TRUE(weak && weak->isVisible());
    bar->setShowResize(false);
    ASSERT_TRUE(waitUntil([&] { return !bar->showResize(); }));
    EXPECT_EQ(model->baseImage().width(), 400);
    EXPECT_TRUE(QDir(saveFolder.path()).entryList(QDir::Files).isEmpty());

    click(bar->doneButton());
    ASSERT_TRUE(waitUntil([&] { return weak.isNull() || !weak->isVisible(); }, 15000));
    EXPECT_TRUE(EditorWindowController::windows().isEmpty());
    const QStringList saved = QDir(saveFolder.path()).entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(QImage(saveFolder.filePath(saved.front())).size(), QSize(400, 300));
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Saved to ~/Saved-"))) << qPrintable(toastText());
    spin(500);
    EXPECT_FALSE(EditorModel::persistRunning());
    EXPECT_EQ(QDir(ProjectStore::directory()).entryList(QDir::Files).size(), 1);

    // Return on the canvas of another editor is Done as well.
    open(picture(300, 200));
    weak = window;
    window->canvas()->setFocus();
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitUntil([&] { return weak.isNull() || !weak->isVisible(); }, 15000));
    EXPECT_EQ(QDir(saveFolder.path()).entryList({"*.png"}, QDir::Files).size(), 2);

    Defaults::shared().remove("saveDirectory");
    Defaults::shared().remove("saveEditableProjects");
    Defaults::shared().remove("imageFormat");
}

} // namespace inEditorToolbarX11Test
