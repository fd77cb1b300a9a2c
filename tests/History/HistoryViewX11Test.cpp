// The history view on a real X server with a large history: clicks with
// real modifier keys (xdotool), the keyboard, search, deletion, Keep, and
// the cells' own actions.

#include "Editor/ProjectStore.h"
#include "Editor/EditorWindowController.h"
#include "History/HistoryCell.h"
#include "History/HistoryGrid.h"
#include "History/HistoryIndex.h"
#include "History/HistoryView.h"
#include "History/LargeHistory.h"
#include "LogCapture.h"
#include "Main/ThumbnailStore.h"
#include "Platform/Presenters.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace inHistoryViewX11Test {

namespace {

using TestSupport::waitUntil;

void xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(10000);
}

// Clicks a cell with real keys held, so the view reads them from the server.
void clickCell(HistoryView& view, int index, const QString& key = {}) {
    HistoryGrid* grid = view.grid();
    grid->scrollToCell(index);
    const QRectF r = grid->cellRect(index).translated(0, -grid->verticalScrollBar()->value());
    const QPoint at = grid->viewport()->mapToGlobal(QPoint(int(r.center().x()), int(r.bottom() - 14)));
    QStringList args{"mousemove", QString::number(at.x()), QString::number(at.y())};
    if (!key.isEmpty()) args << "keydown" << key << "sleep" << "0.1";
    args << "click" << "1";
    if (!key.isEmpty()) args << "sleep" << "0.2" << "keyup" << key;
    xdotool(args);
}

struct HistoryViewX11 : ::testing::Test {
    ScriptedAlertPresenter alerts;
    ScriptedFileDialogPresenter dialogs;
    void SetUp() override {
        AlertPresenter::setCurrent(&alerts);
        FileDialogPresenter::setCurrent(&dialogs);
    }
    void TearDown() override {
        AlertPresenter::setCurrent(nullptr);
        FileDialogPresenter::setCurrent(nullptr);
    }
    void show(HistoryView& view) {
        view.resize(1000, 700);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(waitUntil([&] { return !view.items().isEmpty(); }, 10000));
    }
};

TEST_F(HistoryViewX11, TwentyThousandCapturesSelectSearchDeleteAndKeep) {
    REQUIRE_X_SERVER();
    const QStringList paths = LargeHistory::make(20000);
    HistoryView view;
    show(view);
    ASSERT_EQ(view.items().size(), 20000);
    EXPECT_EQ(view.items().front(), paths.back()); // newest first
    EXPECT_EQ(view.items().back(), paths.front());
    EXPECT_EQ(view.statusLine(), "20000 captures, stored locally, never uploaded");
    EXPECT_LT(view.grid()->paintedRange().second, 60); // only the cells in view are painted

    // Click, Shift-click, Ctrl-click.
    clickCell(view, 0);
    ASSERT_TRUE(waitUntil([&] { return view.selection().size() == 1; }));
    clickCell(view, 1, "shift");
    ASSERT_TRUE(waitUntil([&] { return view.selection().size() == 2; }));
    clickCell(view, 4, "ctrl");
    ASSERT_TRUE(waitUntil([&] { return view.selection().size() == 3; }));
    EXPECT_EQ(view.statusLine(), "3 of 20000 selected");
    EXPECT_EQ(view.orderedSelection(), (QStringList{view.items()[0], view.items()[1], view.items()[4]}));

    // Escape clears; with nothing selected it passes on.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.grid(), &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(view.selection().isEmpty());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.grid(), &again);
    EXPECT_FALSE(again.isAccepted());

    // Search narrows with snippets; Ctrl+A takes what is visible.
    view.setQuery("invoice total");
    const int found = int(view.visible().size());
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 20000);
    EXPECT_EQ(qsizetype(found), HistoryIndex::shared().search("invoice total").size());
    const auto snippet = HistoryIndex::shared().snippet(view.visible()[0], "invoice total");
    ASSERT_TRUE(snippet);
    EXPECT_TRUE(snippet->contains("invoice", Qt::CaseInsensitive));
    EXPECT_EQ(view.statusLine(), QString("%1 of 20000 captures").arg(found));
    view.focusGrid();
    QTest::keyClick(view.grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selection().size(), found);
    QTest::keyClick(view.grid(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return view.findChild<QLineEdit*>()->hasFocus(); }));
    QTest::keyClick(view.findChild<QLineEdit*>(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return view.grid()->hasFocus(); }));
    view.setQuery("zzzz nothing");
    EXPECT_EQ(view.noMatchesText(), "Nothing in your history matches “zzzz nothing”.");
    EXPECT_EQ(view.selection().size(), found); // hidden items stay selected
    view.setQuery("");
    view.deselectAll();

    // Keep on a mixed selection keeps all, then the entry reads "Don't Keep".
    HistoryIndex::shared().setKeep(true, view.items()[0]);
    view.toggle(view.items()[0]);
    view.toggle(view.items()[1]);
    EXPECT_EQ(view.actionTitles().back(), "Keep (never auto-delete)");
    view.toggleKeepSelection();
    EXPECT_TRUE(HistoryIndex::shared().isKept(view.items()[1]));
    EXPECT_EQ(view.actionTitles().back(), "Don't Keep");

    // Deleting two asks first (Cancel keeps them); one does not ask.
    const QString first = view.items()[0], second = view.items()[1];
    alerts.answers.push_back({1, {}});
    QTest::keyClick(view.grid(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return alerts.asked.size() == 1; }));
    EXPECT_EQ(alerts.asked[0].message, "Delete 2 captures?");
    TestSupport::spin(100);
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(view.selection().size(), 2);
    alerts.answers.push_back({0, {}});
    QTest::keyClick(view.grid(), Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return view.items().size() == 19998; }, 10000));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(view.selection().isEmpty());
    view.deletePaths({view.items()[0]});
    ASSERT_TRUE(waitUntil([&] { return view.items().size() == 19997; }, 10000));
    EXPECT_EQ(alerts.asked.size(), 2u);
}

TEST_F(HistoryViewX11, CellsOpenCopyAndSaveByTheirType) {
    REQUIRE_X_SERVER();
    // A stand-in default application that notes what it was asked to open.
    QTemporaryDir bin;
    const QString opened = bin.filePath("opened");
    {
        QFile script(bin.filePath("xdg-open"));
        script.open(QIODevice::WriteOnly);
        script.write(("#!/bin/sh\necho \"$@\" >> '" + opened + "'\n").toUtf8());
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    qputenv("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));

    const LargeHistory::Samples samples = LargeHistory::samples();
    const QString dir = HistoryManager::shared().directory();
    QDir(dir).removeRecursively();
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QDir().mkpath(dir);
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return dir + "/" + name;
    };
    const QString png = put("Shot.png", samples.bytes["png"]);
    const QString heic = put("Photo.heic", samples.bytes.value("heic"));
    const QString m4v = put("Clip.m4v", samples.bytes["mp4"]);
    const QString mp4 = put("Clip.mp4", samples.bytes["mp4"]);
    QDir().mkpath(ProjectStore::directory());
    QFile project(ProjectStore::projectPath(png));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.close();

    HistoryView view;
    show(view);
    ASSERT_EQ(view.items().size(), 4);

    // The PNG with a project: "Edit Annotations" first; discarding removes the badge.
    const int at = int(view.visible().indexOf(png));
    HistoryCell::State state;
    state.path = png;
    state.editable = view.grid()->editable(png);
    ASSERT_TRUE(state.editable);
    bool discarded = false;
    QMenu* menu = HistoryCell::contextMenu(state, {{}, {}, {}, [&] { discarded = true; }}, nullptr);
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_EQ(titles.mid(0, 5), (QStringList{"Edit Annotations", "Open Flattened Image", "Discard Editable Project",
                                             "Copy", "Save As…"}));
    EXPECT_EQ(titles[5], "Show in Files");
    menu->actions()[2]->trigger();
    EXPECT_TRUE(discarded);
    EXPECT_FALSE(ProjectStore::hasProject(png));
    delete menu;
    view.grid()->refreshFiles();
    EXPECT_FALSE(view.grid()->editable(png));
    (void)at;

    // HEIC gets a thumbnail through the store.
    if (samples.bytes.contains("heic")) {
        const int pixels = HistoryCell::thumbnailPixels(view.grid()->layout().cellWidth, view.devicePixelRatioF());
        EXPECT_TRUE(waitUntil([&] { return !ThumbnailStore::shared().cached(heic, pixels).isNull(); }, 10000));
    }

    // m4v opens the default application, mp4 the video editor.
    LogCapture log;
    HistoryCell::open(m4v);
    HistoryCell::open(mp4);
    EXPECT_TRUE(log.contains("Framelux: open movie " + mp4));
    EXPECT_FALSE(log.contains("Framelux: open movie " + m4v));
    EXPECT_TRUE(waitUntil([&] { return QFile(opened).size() > 0; }, 5000));
    QFile openedFile(opened);
    openedFile.open(QIODevice::ReadOnly);
    EXPECT_TRUE(openedFile.readAll().contains("Clip.m4v"));
    HistoryCell::open(png);
    EXPECT_TRUE(log.contains("Framelux: open image 160x100 in the editor from " + png));
    ASSERT_EQ(EditorWindowController::windows().size(), 1);
    EditorWindowController::closeAll();

    // Save As onto the capture leaves it intact; onto another file replaces it.
    const QByteArray before = samples.bytes["png"];
    dialogs.answers.push_back({png});
    QCoro::waitFor(HistoryCell::saveAs(png));
    QFile same(png);
    same.open(QIODevice::ReadOnly);
    EXPECT_EQ(same.readAll(), before);
    const QString other = dir + "/../elsewhere.png";
    put("../elsewhere.png", "old");
    dialogs.answers.push_back({other});
    QCoro::waitFor(HistoryCell::saveAs(png));
    QFile replaced(other);
    replaced.open(QIODevice::ReadOnly);
    EXPECT_EQ(replaced.readAll(), before);
}

} // namespace

} // namespace inHistoryViewX11Test
