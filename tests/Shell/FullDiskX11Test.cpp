// Every write that finds the disk full, on one small file system that holds
// the app's data folder and the save folder: the editor stays open with its
// edit, a capture says it could not be stored, exports and saves name the
// system's reason ("No space left on device"), and nothing is left under a
// final name or as a temporary file.

#include "Capture/CaptureTestSupport.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "OCR/TextResultWindowController.h"
#include "Platform/AwaitTask.h"
#include "Platform/Error.h"
#include "Platform/Paths.h"
#include "Platform/Presenters.h"
#include "Platform/SafeFiles.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/VideoEditorModel.h"
#include "Shell/URLCommands.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace inFullDiskX11Test {

namespace {

using CaptureTest::toastText;

QImage noise(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// Every file under the folder (hidden ones too), by path from it.
QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

void xdotool(const QStringList& args) { TestSupport::output("xdotool", args); }

QString run(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

QString waitForToast(const QString& part) {
    TestSupport::waitUntil([&] { return toastText().contains(part); }, 20000);
    return toastText();
}

} // namespace

TEST(FullDiskX11, EveryWriteWithoutRoomKeepsTheWorkAndSaysWhy) {
    REQUIRE_X_SERVER();
    CaptureTest::freshSettings();
    Defaults::shared().set("showQuickAccess", false);
    Defaults::shared().set("copyToClipboard", true);
    // A movie to export, outside the small file system.
    const QString movie = TestSupport::home() + "/source.mp4";
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2",
                                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", movie}),
              0)
        << "ffmpeg could not make the source movie";

    const QString data = Paths::dataFolder();
    RecordingTest::Tmpfs disk(data, "16m");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system to fill: " << disk.why;
    const QString saves = data + "/Saved";
    QDir().mkpath(saves);
    Defaults::shared().set("saveDirectory", saves);

    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);

    struct Case {
        const char* what;
        qint64 room;                          // bytes left free
        std::function<QString()> act;         // what the user reads
        const char* expected;                 // part of it
        std::function<void()> check = nullptr; // the work kept
    };

    // The editor's Done, clicked on the real window.
    std::shared_ptr<EditorModel> model;
    QPointer<EditorWindow> window;
    auto openEditor = [&] {
        model = std::make_shared<EditorModel>(noise(800, 600), 1);
        model->addAnnotation(Annotation(EditorTool::arrow, {20, 20}, {300, 200}));
        EditorWindowController::present(model);
        window = EditorWindowController::windows().back();
        TestSupport::waitUntil([&] {
            return window && window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow();
        }, 10000);
        TestSupport::spin(150);
    };

    const Case cases[] = {
        {"editor Done", 16 << 10,
         [&] {
             openEditor();
             QPushButton* done = nullptr;
             for (QPushButton* b : window->findChildren<QPushButton*>())
                 if (b->text() == "Done" && b->isVisible()) done = b;
             if (!done) return QStringLiteral("<no Done button>");
             const QPoint at = done->mapToGlobal(done->rect().center());
             xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
             return waitForToast("Save failed");
         },
         "Save failed: No space left on device",
         [&] {
             TestSupport::spin(300);
             ASSERT_TRUE(window) << "the editor closed";
             EXPECT_TRUE(window->isVisible()) << "the editor closed";
             EXPECT_EQ(model->annotations().size(), 1);
             if (window) window->close();
             // Closing stores the edit as a project, in the background: it
             // ends (failing for want of room) before the next case frees
             // and fills the disk again, which would otherwise let it in.
             EXPECT_TRUE(TestSupport::waitUntil([&] { return !window && model.use_count() == 1; }, 60000))
                 << "the closed editor's work never ended";
         }},
        {"Save Image As", 16 << 10,
         [&] {
             dialogs.answers.push_back({saves + "/chosen.png"});
             RecordingTest::awaitVoid(model->saveViaPanel(), 30000);
             return toastText();
         },
         "Save failed: No space left on device"},
        {"capture-fullscreen", 0,
         [&] {
             QGuiApplication::clipboard()->setText("before");
             URLCommands::handle(QStringLiteral("framelux://capture-fullscreen"));
             return waitForToast("Could not store the capture");
         },
         "Could not store the capture: No space left on device. It is on the clipboard",
         [&] {
             EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());
             EXPECT_TRUE(CaptureTest::historyFiles().isEmpty()) << CaptureTest::historyFiles().join(", ").toStdString();
         }},
        {"GIF export", 16 << 10,
         [&] {
             return run([&] { VideoEditorModel::gifFromVideoNow(movie, 0, 2, 15, 640, GIFQuality::balanced); });
         },
         "No space left on device"},
        {"movie export", 16 << 10,
         [&] {
             return run([&] {
                 VideoEditorModel::exportTrimmedNow(movie, 0, 2, true, 1, "1280x720", nullptr, std::nullopt);
             });
         },
         "No space left on device"},
        {"Save as Text", 0,
         [&] {
             // The text window's button, clicked on the real window.
             TextResultWindowController::show(QString(4000, u'w'), {});
             TextResultView* view = TextResultWindowController::controllers().back()->view();
             QPushButton* button = nullptr;
             for (QPushButton* b : view->findChildren<QPushButton*>())
                 if (b->text() == "Save as Text" && b->objectName().isEmpty()) button = b;
             if (!button) return QStringLiteral("<no Save as Text button>");
             TestSupport::waitUntil([&] {
                 QWindow* w = button->window()->windowHandle();
                 return w && w->isExposed() && button->isVisible();
             }, 10000);
             TestSupport::spin(150);
             const QPoint at = button->mapToGlobal(button->rect().center());
             xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
             TestSupport::waitUntil([] { return toastText().contains("Saved as") || toastText().contains("save"); }, 10000);
             return toastText();
         },
         "Could not save the text: No space left on device"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk.fill("filler", c.room);
        const QStringList before = filesUnder(data);
        const QString said = c.act();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.expected))) << said.toStdString();
        EXPECT_FALSE(said.contains("Unknown error")) << said.toStdString();
        if (c.check) c.check();
        // Nothing under a final name, no temporary file left.
        TestSupport::spin(100);
        EXPECT_EQ(filesUnder(data), before);
        EXPECT_TRUE(QDir(saves).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(saves).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    }
    FileDialogPresenter::setCurrent(nullptr);
    for (auto* c : TextResultWindowController::controllers()) c->window()->close();
    EditorWindowController::closeAll();
    TestSupport::spin(50);
}

} // namespace inFullDiskX11Test
