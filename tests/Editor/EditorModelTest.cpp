#include "Editor/ColorPalette.h"
#include "Editor/EditorModel.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Platform/SystemColors.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace inEditorModelTest {

namespace {

QImage picture(int w, int h, QColor c = Qt::darkCyan) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

Annotation badge(EditorTool tool, qint64 number) {
    Annotation a(tool, {10, 10}, {10, 10});
    a.number = number;
    return a;
}

// Runs a task to its end on the event loop.
void finish(QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto running = wrapper();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }));
}

struct ScriptedDialogs {
    ScriptedFileDialogPresenter presenter;
    ScriptedDialogs() { FileDialogPresenter::setCurrent(&presenter); }
    ~ScriptedDialogs() { FileDialogPresenter::setCurrent(nullptr); }
};

} // namespace

TEST(EditorModel, FreshModelDefaults) {
    Defaults::shared().remove("customColors");
    QImage hiDpi = picture(1000, 600);
    hiDpi.setDevicePixelRatio(2);
    EditorModel m(hiDpi, 2);
    EXPECT_EQ(m.scale(), 2);
    EXPECT_EQ(m.baseImage().devicePixelRatio(), 1.0);
    EXPECT_EQ(m.baseImage().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(m.imageSize(), QSizeF(1000, 600));
    EXPECT_TRUE(m.annotations().isEmpty());
    EXPECT_FALSE(m.selectedID());
    EXPECT_EQ(m.tool(), EditorTool::arrow);
    EXPECT_EQ(m.color(), SystemColors::red());
    EXPECT_FALSE(m.useBrandGradient());
    EXPECT_EQ(m.blurStyle(), BlurStyle::pixelate);
    EXPECT_EQ(m.lineWidth(), 4);
    EXPECT_EQ(m.fontSize(), 28);
    EXPECT_EQ(m.opacity(), 1);
    EXPECT_TRUE(m.objectShadow());
    EXPECT_FALSE(m.fontName());
    EXPECT_EQ(m.textStyle(), TextStyle::plain);
    EXPECT_EQ(m.emoji(), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(m.cropAspect(), CropAspect::free);
    EXPECT_TRUE(m.smartHighlight());
    EXPECT_TRUE(m.customColors().isEmpty());
    EXPECT_FALSE(m.isWindowCapture());
    EXPECT_TRUE(m.windowShadow());
    EXPECT_FALSE(m.backdropImage());
    EXPECT_FALSE(m.customBackground());
    EXPECT_EQ(m.padding(), 0);
    EXPECT_EQ(m.cornerRadius(), 0);
    EXPECT_EQ(m.background(), BackgroundStyle::none);
    EXPECT_FALSE(m.draft());
    EXPECT_EQ(m.nextCounter(), 1);
    EXPECT_EQ(m.nextStep(), 1);
    EXPECT_FALSE(m.onDone);
    EXPECT_FALSE(m.sourcePath);
    EXPECT_FALSE(m.openedFromProject);
    EXPECT_FALSE(m.canUndo());
    EXPECT_FALSE(m.canRedo());

    m.setPadding(64);
    EXPECT_EQ(m.contentSize(), QSizeF(1128, 728));
}

TEST(EditorModel, UndoKeepsSixtyStepsAndNewEditsDropRedo) {
    EditorModel m(picture(100, 100), 1);
    std::vector<QUuid> ids;
    for (int i = 0; i < 61; ++i) {
        Annotation a(EditorTool::rect, {double(i), 0}, {double(i) + 5, 5});
        ids.push_back(a.id);
        m.addAnnotation(a);
    }
    EXPECT_EQ(m.undoCount(), 60);
    while (m.canUndo()) m.undo();
    // The first edit can no longer be undone.
    ASSERT_EQ(m.annotations().size(), 1);
    EXPECT_EQ(m.annotations()[0].id, ids[0]);
    EXPECT_EQ(m.redoCount(), 60);

    m.redo();
    m.redo();
    EXPECT_EQ(m.annotations().size(), 3);
    EXPECT_FALSE(m.selectedID());
    m.undo();
    EXPECT_EQ(m.annotations().size(), 2);
    m.setSelectedID(m.annotations()[1].id);
    m.deleteSelected();
    EXPECT_FALSE(m.canRedo());
    m.redo(); // nothing to redo after a new edit
    EXPECT_EQ(m.annotations().size(), 1);
    EXPECT_LE(m.undoCount() + m.redoCount(), 60);
}

TEST(EditorModel, SnapshotsShareImagesAndAnnotations) {
    EditorModel m(picture(400, 300), 1);
    m.addAnnotation(Annotation(EditorTool::arrow, {1, 1}, {2, 2}));
    m.pushUndo();
    const EditorSnapshot& s = m.undoStack().last();
    EXPECT_EQ(s.baseImage.constBits(), m.baseImage().constBits());
    EXPECT_EQ(s.annotations.constData(), m.annotations().constData());
}

TEST(EditorModel, UndoRestoresDocumentStateOnly) {
    EditorModel m(picture(100, 80), 1);
    m.setPadding(10);
    m.setBackground(BackgroundStyle::ocean);
    m.pushUndo();
    m.setPadding(30);
    m.setCornerRadius(12);
    m.setBackground(BackgroundStyle::black);
    m.setWindowCapture(true);
    m.setWindowShadow(false);
    m.setLineWidth(9);
    m.setCustomBackground(picture(5, 5));
    m.undo();
    EXPECT_EQ(m.padding(), 10);
    EXPECT_EQ(m.cornerRadius(), 0);
    EXPECT_EQ(m.background(), BackgroundStyle::ocean);
    EXPECT_FALSE(m.isWindowCapture());
    // Not part of a step: the window shadow, style settings and the picture.
    EXPECT_FALSE(m.windowShadow());
    EXPECT_EQ(m.lineWidth(), 9);
    EXPECT_TRUE(m.customBackground());
}

TEST(EditorModel, BadgeCountersFollowDeleteAndUndo) {
    EditorModel m(picture(100, 100), 1);
    for (qint64 n : {1, 2, 5}) m.addAnnotation(badge(EditorTool::counter, n));
    m.addAnnotation(badge(EditorTool::step, 4));
    m.recalcBadgeCounters();
    EXPECT_EQ(m.nextCounter(), 6);
    EXPECT_EQ(m.nextStep(), 5);
    m.setSelectedID(m.annotations()[2].id); // the 5
    m.deleteSelected();
    EXPECT_EQ(m.nextCounter(), 3);
    EXPECT_EQ(m.nextStep(), 5);
    m.undo();
    EXPECT_EQ(m.nextCounter(), 6);
    m.setAnnotations({});
    m.recalcBadgeCounters();
    EXPECT_EQ(m.nextCounter(), 1);
    EXPECT_EQ(m.nextStep(), 1);
}

TEST(EditorModel, DuplicateAndDelete) {
    EditorModel m(picture(200, 200), 1);
    m.duplicateSelected(); // nothing selected
    m.deleteSelected();
    EXPECT_EQ(m.undoCount(), 0);

    Annotation arrow(EditorTool::arrow, {10, 10}, {50, 50});
    m.addAnnotation(arrow);
    m.duplicateSelected();
    ASSERT_EQ(m.annotations().size(), 2);
    const Annotation& copy = m.annotations()[1];
    EXPECT_NE(copy.id, arrow.id);
    EXPECT_EQ(copy.p1, QPointF(26, 26));
    EXPECT_EQ(copy.p2, QPointF(66, 66));
    EXPECT_EQ(m.selectedID(), copy.id);
    EXPECT_EQ(m.undoCount(), 2);

    // A counter copy keeps its number.
    m.addAnnotation(badge(EditorTool::counter, 7));
    m.duplicateSelected();
    EXPECT_EQ(m.annotations().last().number, 7);

    // A selection whose annotation is gone still records a step.
    m.setSelectedID(QUuid::createUuid());
    const int before = m.undoCount();
    m.deleteSelected();
    EXPECT_EQ(m.undoCount(), before + 1);
    EXPECT_EQ(m.annotations().size(), 4);
    EXPECT_FALSE(m.selectedID());
}

TEST(EditorModel, ChangeSignalsAndSmartHighlightHook) {
    EditorModel m(picture(50, 50), 1);
    std::vector<EditorModel::Property> seen;
    QObject::connect(&m, &EditorModel::changed, [&](EditorModel::Property p) { seen.push_back(p); });
    int prepared = 0;
    EditorModel::setSmartHighlightPreparer([&](EditorModel& model) {
        EXPECT_EQ(&model, &m);
        ++prepared;
    });
    m.setPadding(0); // unchanged: no signal
    m.setPadding(8);
    m.setTool(EditorTool::rect);
    EXPECT_EQ(prepared, 0);
    m.setTool(EditorTool::highlight);
    EXPECT_EQ(prepared, 1);

    // Replacing the image drops redaction patches, word boxes and a running
    // recognition, and prepares again while the highlighter is active.
    CancellationToken task;
    m.setWordBoxTask(task);
    m.setWordBoxes({QRectF(1, 1, 5, 5)});
    m.blurCache().insert(QUuid::createUuid(), BlurPatch{QRectF(0, 0, 1, 1), picture(1, 1)});
    m.setBaseImage(picture(60, 60));
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(m.wordBoxTask());
    EXPECT_TRUE(m.wordBoxes().isEmpty());
    EXPECT_TRUE(m.blurCache().isEmpty());
    EXPECT_EQ(prepared, 2);
    EditorModel::setSmartHighlightPreparer(nullptr);
    m.setBaseImage(picture(70, 70)); // no preparer: nothing happens

    EXPECT_EQ(seen, (std::vector<EditorModel::Property>{EditorModel::Property::padding, EditorModel::Property::tool,
                                                         EditorModel::Property::tool,
                                                         EditorModel::Property::baseImage,
                                                         EditorModel::Property::baseImage}));
}

TEST(EditorModel, MakeAnnotationCopiesTheStyle) {
    EditorModel m(picture(50, 50), 1);
    m.setColor(Qt::blue);
    m.setLineWidth(7);
    m.setFontName(QString("Georgia-Bold"));
    m.setTextStyle(TextStyle::filled);
    m.setObjectShadow(false);
    const Annotation a = m.makeAnnotation(EditorTool::text, {1, 2}, {3, 4});
    EXPECT_EQ(a.color, QColor(Qt::blue));
    EXPECT_EQ(a.lineWidth, 7);
    EXPECT_EQ(a.fontName, QString("Georgia-Bold"));
    EXPECT_EQ(a.textStyle, TextStyle::filled);
    EXPECT_FALSE(a.shadow);
}

TEST(EditorModel, SaveCurrentColorKeepsTwelveDistinctColours) {
    Defaults::shared().remove("customColors");
    EditorModel m(picture(10, 10), 1);
    m.setColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1));
    m.saveCurrentColor();
    // Within 0.02 per channel, any alpha: already saved.
    m.setColor(QColor::fromRgbF(0.515f, 0.49f, 0.5f, 0.2f));
    m.saveCurrentColor();
    EXPECT_EQ(m.customColors().size(), 1);
    for (int i = 1; i <= 12; ++i) {
        m.setColor(QColor(i * 20, 0, 0));
        m.saveCurrentColor();
    }
    ASSERT_EQ(m.customColors().size(), 12);
    EXPECT_EQ(m.customColors().first(), QColor(240, 0, 0));
    EXPECT_FALSE(m.customColors().contains(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1))); // the oldest went
    const QList<QColor> stored = ColorPalette::load();
    ASSERT_EQ(stored.size(), 12);
    EXPECT_EQ(stored.first(), QColor(240, 0, 0));
    // A new model starts with the saved palette.
    EXPECT_EQ(EditorModel(picture(1, 1), 1).customColors(), stored);
    Defaults::shared().remove("customColors");
}

TEST(EditorModel, CustomBackgroundPaddingAndUndo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("back.png");
    picture(40, 30, Qt::yellow).save(path);
    ScriptedDialogs dialogs;

    for (double padding : {0.0, 48.0}) {
        EditorModel m(picture(100, 100), 1);
        m.setPadding(padding);
        m.setBackground(BackgroundStyle::sunset);
        dialogs.presenter.answers.push_back({path});
        finish(m.chooseCustomBackground());
        EXPECT_EQ(m.background(), BackgroundStyle::customImage);
        EXPECT_EQ(m.padding(), padding == 0 ? 64 : 48);
        ASSERT_TRUE(m.customBackground());
        EXPECT_EQ(m.customBackground()->size(), QSize(40, 30));
        m.undo();
        EXPECT_EQ(m.background(), BackgroundStyle::sunset);
        EXPECT_EQ(m.padding(), padding);
        EXPECT_TRUE(m.customBackground()); // the picture stays
    }
    ASSERT_FALSE(dialogs.presenter.asked.empty());
    EXPECT_EQ(dialogs.presenter.asked[0].title, "Pick a background image");
    EXPECT_FALSE(dialogs.presenter.asked[0].multiple);

    // Cancelled: nothing.
    EditorModel m(picture(100, 100), 1);
    finish(m.chooseCustomBackground());
    EXPECT_EQ(m.undoCount(), 0);
}

TEST(EditorModel, CustomBackgroundThatIsNoImage) {
    QTemporaryDir dir;
    // Not an image; a PNG cut short; a PNG whose header claims 100000 x 100000.
    QFile(dir.filePath("notes.png")).open(QIODevice::WriteOnly);
    {
        QFile f(dir.filePath("notes.png"));
        f.open(QIODevice::WriteOnly);
        f.write("just some text, no pixels");
    }
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        picture(300, 300, Qt::red).save(&b, "PNG");
    }
    {
        QFile f(dir.filePath("cut.png"));
        f.open(QIODevice::WriteOnly);
        f.write(png.left(60));
    }
    {
        QByteArray huge = png;
        const uchar side[4] = {0x00, 0x01, 0x86, 0xA0}; // 100000
        huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
        huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
        QFile f(dir.filePath("huge.png"));
        f.open(QIODevice::WriteOnly);
        f.write(huge);
    }
    ScriptedDialogs dialogs;
    for (const char* name : {"notes.png", "cut.png", "huge.png", "missing.png"}) {
        EXPECT_FALSE(EditorModel::readPicture(dir.filePath(name))) << name;
        EditorModel m(picture(100, 100), 1);
        dialogs.presenter.answers.push_back({dir.filePath(name)});
        finish(m.chooseCustomBackground());
        EXPECT_EQ(m.background(), BackgroundStyle::none) << name;
        EXPECT_EQ(m.padding(), 0) << name;
        EXPECT_EQ(m.undoCount(), 0) << name;
        ASSERT_TRUE(Toast::panel());
        EXPECT_EQ(Toast::panel()->accessibleName(), "Could not read that image");
    }
}

TEST(EditorModel, CustomBackgroundAfterTheModelIsGone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("back.png");
    picture(4, 4).save(path);
    // A presenter that answers only when told to, like a real dialog.
    struct LatePresenter final : FileDialogPresenter {
        QStringList answer;
        bool released = false;
        QCoro::Task<QStringList> present(FileDialogRequest) override {
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            released = true;
            co_return answer;
        }
    } late;
    late.answer = {path};
    FileDialogPresenter::setCurrent(&late);
    auto* m = new EditorModel(picture(10, 10), 1);
    auto task = m->chooseCustomBackground();
    delete m;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return late.released; }));
    TestSupport::spin(20);
    FileDialogPresenter::setCurrent(nullptr);
}

} // namespace inEditorModelTest
