// How an edit leaves the editor: written back into the capture history with
// its project document, exported, saved, copied and finished. Files are
// real and read back with Python's plistlib and ImageMagick.

#include "Agent/AgentAccess.h"
#include "Agent/AgentTools.h"
#include "Agent/LibraryActions.h"
#include "Agent/MCPSession.h"
#include "Editor/EditorModel.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "Editor/RenderLimits.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "History/HistoryView.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Formats/ImageUtils.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QFontDatabase>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>

namespace inProjectPersistenceTest {

namespace {

// Stripes, so that a redaction visibly changes the pixels under it.
QImage stripes(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, (x / 2) % 2 ? 0xFF000000u : 0xFFFFFFFFu);
    return img;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString toastText() { return Toast::panel() && Toast::panel()->isVisible() ? Toast::panel()->accessibleName() : QString(); }

template <typename T>
T finish(QCoro::Task<T> task) {
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    auto running = wrapper();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }, 60000));
    return result.value_or(T{});
}

void finish(QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto running = wrapper();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, 60000));
}

QString python(const QString& script, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000)) return QStringLiteral("python did not finish");
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct ScriptedDialogs {
    ScriptedFileDialogPresenter presenter;
    ScriptedDialogs() { FileDialogPresenter::setCurrent(&presenter); }
    ~ScriptedDialogs() { FileDialogPresenter::setCurrent(nullptr); }
};

// Empty History and Projects folders, editable projects on, PNG output.
class ProjectPersistence : public ::testing::Test {
protected:
    void SetUp() override {
        history = HistoryManager::shared().directory();
        QDir(history).removeRecursively();
        QDir().mkpath(history);
        QDir(ProjectStore::directory()).removeRecursively();
        Defaults::shared().set("saveEditableProjects", true);
        Defaults::shared().set("imageFormat", QStringLiteral("png"));
        Defaults::shared().set("historyLimit", 1000);
        Defaults::shared().set("saveDirectory", saveFolder.path());
    }
    void TearDown() override {
        Defaults::shared().remove("saveEditableProjects");
        Defaults::shared().remove("imageFormat");
        Defaults::shared().remove("saveDirectory");
        Defaults::shared().remove("historyLimit");
    }
    QStringList historyFiles() const {
        QStringList l = QDir(history).entryList(QDir::Files);
        l.sort();
        return l;
    }
    QStringList projectFiles() const { return QDir(ProjectStore::directory()).entryList(QDir::Files); }

    QString history;
    QTemporaryDir saveFolder;
};

Annotation blurOver(QRectF r) {
    Annotation a(EditorTool::blur, r.topLeft(), r.bottomRight());
    return a;
}

} // namespace

TEST_F(ProjectPersistence, ClosingAnEditedCaptureRewritesItAndStoresItsProjectWithRedactionsBurnedIn) {
    const QImage base = stripes(120, 80);
    const QString capture = history + "/Shot A.png";
    writeFile(capture, encoded(base, "PNG"));
    const QByteArray before = readAll(capture);
    int changes = 0;
    QObject listening; // ends the connection with the test
    QObject::connect(&HistoryEvents::shared(), &HistoryEvents::historyChanged, &listening, [&] { ++changes; });

    EditorModel m(base, 2);
    m.sourcePath = capture;
    m.addAnnotation(Annotation(EditorTool::rect, {5, 5}, {50, 40}));
    m.addAnnotation(blurOver({60, 10, 40, 40}));
    finish(m.persistProjectOnCloseIfNeeded());

    EXPECT_TRUE(m.didPersistProject);
    EXPECT_EQ(m.sourcePath, capture);
    EXPECT_EQ(historyFiles(), QStringList({"Shot A.png"}));
    const QByteArray after = readAll(capture);
    EXPECT_TRUE(after.startsWith("\x89PNG"));
    EXPECT_NE(after, before);
    EXPECT_EQ(projectFiles(), QStringList({"Shot A.png.framelux"}));
    // Announced once the rewritten capture's text has been read again.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return changes >= 1; }, 30000));

    const QString project = ProjectStore::directory() + "/Shot A.png.framelux";
    const QString out = python(QStringLiteral(R"PY(
import plistlib, sys, subprocess
d = plistlib.load(open(sys.argv[1], 'rb'))
open(sys.argv[2], 'wb').write(d['imagePNG'])
print(d['sourceFileName'], [a['tool'] for a in d['annotations']], d['scale'],
      subprocess.run(['identify', '-format', '%m %wx%h', sys.argv[2]], capture_output=True, text=True).stdout)
)PY"), {project, saveFolder.filePath("image.png")});
    EXPECT_EQ(out, "Shot A.png ['rect'] 2.0 PNG 120x80");

    // The stored image holds the redacted pixels; outside it the base.
    const ProjectDocument d = ProjectDocument::decode(readAll(project));
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(d.imagePNG, "PNG"));
    stored = stored.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int y = 12; y < 48; ++y)
        for (int x = 62; x < 98; ++x) differing += stored.pixel(x, y) != base.pixel(x, y);
    EXPECT_GT(differing, 36 * 36 / 2);
    EXPECT_EQ(stored.pixel(10, 60), base.pixel(10, 60));

    // Closing again writes nothing more.
    const QDateTime stamp = QFileInfo(project).lastModified();
    finish(m.persistProjectOnCloseIfNeeded());
    EXPECT_EQ(QFileInfo(project).lastModified(), stamp);
}

TEST_F(ProjectPersistence, CapturesKeepTheirFormatAndUnwritableFormatsBecomeNewCaptures) {
    const struct {
        const char* name;
        const char* writeAs;
        QByteArray magic;
    } cases[] = {
        {"a.png", "PNG", "\x89PNG"}, {"b.jpg", "JPEG", "\xFF\xD8\xFF"}, {"c.JPG", "JPEG", "\xFF\xD8\xFF"},
        {"d.jpeg", "JPEG", "\xFF\xD8\xFF"}, {"e.webp", "WEBP", "RIFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString capture = history + '/' + c.name;
        writeFile(capture, encoded(stripes(30, 20), c.writeAs));
        EditorModel m(stripes(30, 20), 1);
        m.sourcePath = capture;
        m.setPadding(10);
        EXPECT_TRUE(finish(m.persistProject()));
        const QByteArray after = readAll(capture);
        EXPECT_TRUE(after.startsWith(c.magic));
        QImage back;
        ASSERT_TRUE(back.loadFromData(after));
        EXPECT_EQ(back.size(), QSize(50, 40)); // the padding is in the written image
        EXPECT_TRUE(ProjectStore::hasProject(capture));
    }

    // A GIF (a recording) is never overwritten: the edit becomes a capture.
    const QString gif = history + "/clip.gif";
    writeFile(gif, encoded(stripes(30, 20), "GIF"));
    const QByteArray gifBytes = readAll(gif);
    const QStringList filesBefore = historyFiles();
    EditorModel m(stripes(30, 20), 1);
    m.sourcePath = gif;
    m.setPadding(4);
    EXPECT_TRUE(finish(m.persistProject()));
    EXPECT_EQ(readAll(gif), gifBytes);
    EXPECT_EQ(historyFiles().size(), filesBefore.size() + 1);
    ASSERT_TRUE(m.sourcePath);
    EXPECT_NE(*m.sourcePath, gif);
    EXPECT_TRUE(m.sourcePath->endsWith(".png"));
    EXPECT_FALSE(ProjectStore::hasProject(gif));
    const ProjectDocument d = ProjectDocument::decode(readAll(ProjectStore::projectPath(*m.sourcePath)));
    EXPECT_EQ(d.sourceFileName, QFileInfo(*m.sourcePath).fileName());
}

TEST_F(ProjectPersistence, UntouchedEditsAndDisabledProjectsWriteNothing) {
    const QString capture = history + "/plain.png";
    writeFile(capture, encoded(stripes(20, 20), "PNG"));
    const QByteArray before = readAll(capture);

    EditorModel untouched(stripes(20, 20), 1);
    untouched.sourcePath = capture;
    finish(untouched.persistProjectOnCloseIfNeeded());
    EXPECT_FALSE(untouched.didPersistProject);

    Defaults::shared().set("saveEditableProjects", false);
    EditorModel edited(stripes(20, 20), 1);
    edited.sourcePath = capture;
    edited.addAnnotation(Annotation(EditorTool::arrow, {1, 1}, {9, 9}));
    EXPECT_FALSE(finish(edited.persistProject()));
    finish(edited.persistProjectOnCloseIfNeeded());
    EditorModel fresh(stripes(20, 20), 1); // no source: would be a new capture
    fresh.setBackground(BackgroundStyle::ocean);
    EXPECT_FALSE(finish(fresh.persistProject()));

    EXPECT_EQ(readAll(capture), before);
    EXPECT_EQ(historyFiles(), QStringList({"plain.png"}));
    EXPECT_TRUE(projectFiles().isEmpty());
}

TEST_F(ProjectPersistence, AnImageFromElsewhereBecomesANewNumberedCapture) {
    HistoryManager::setFileNamer([](const QString& ext, const QDateTime&, const CaptureContext&, double) {
        return "Edited." + ext;
    });
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("photo.png");
    writeFile(outside, encoded(stripes(20, 20), "PNG"));
    writeFile(history + "/Edited.png", "taken");
    const QByteArray outsideBytes = readAll(outside);

    EditorModel m(stripes(20, 20), 1);
    m.sourcePath = outside;
    m.addAnnotation(Annotation(EditorTool::ellipse, {1, 1}, {9, 9}));
    EXPECT_TRUE(finish(m.persistProject()));
    EXPECT_EQ(m.sourcePath, history + "/Edited (2).png");
    EXPECT_EQ(readAll(outside), outsideBytes);
    EXPECT_EQ(readAll(history + "/Edited.png"), "taken");
    EXPECT_TRUE(ProjectStore::hasProject(history + "/Edited (2).png"));

    // From then on the same capture is rewritten.
    m.addAnnotation(Annotation(EditorTool::line, {1, 1}, {9, 9}));
    EXPECT_TRUE(finish(m.persistProject()));
    EXPECT_EQ(historyFiles(), QStringList({"Edited (2).png", "Edited.png"}));
    EXPECT_EQ(ProjectDocument::decode(readAll(ProjectStore::projectPath("Edited (2).png"))).annotations.size(), 2);
    HistoryManager::setFileNamer({});
}

TEST_F(ProjectPersistence, AProjectFileKeptElsewhereIsRewrittenBesideTheStoresCopy) {
    QTemporaryDir elsewhere;
    const QString userFile = elsewhere.filePath("mine.framelux");
    ProjectDocument doc;
    doc.imagePNG = encoded(stripes(20, 20), "PNG");
    doc.sourceFileName = QStringLiteral("Shot.png"); // not consulted for a file kept elsewhere
    writeFile(userFile, doc.encode());
    writeFile(history + "/Shot.png", encoded(stripes(20, 20), "PNG"));
    const QByteArray captureBytes = readAll(history + "/Shot.png");

    auto m = EditorModel::make(ProjectDocument::decode(readAll(userFile)));
    ASSERT_TRUE(m);
    m->projectFilePath = userFile;
    m->addAnnotation(Annotation(EditorTool::rect, {1, 1}, {9, 9}));
    finish(m->persistProjectOnCloseIfNeeded());
    EXPECT_TRUE(m->didPersistProject);

    EXPECT_EQ(readAll(history + "/Shot.png"), captureBytes); // someone's capture of that name is left alone
    ASSERT_TRUE(m->sourcePath);
    const ProjectDocument rewritten = ProjectDocument::decode(readAll(userFile));
    EXPECT_EQ(rewritten.annotations.size(), 1);
    EXPECT_EQ(rewritten.sourceFileName, QFileInfo(*m->sourcePath).fileName());
    EXPECT_EQ(ProjectDocument::decode(readAll(ProjectStore::projectPath(*m->sourcePath))).annotations.size(), 1);

    // Opened from the store without changes: closing still rewrites it.
    auto reopened = EditorModel::make(rewritten);
    reopened->sourcePath = *m->sourcePath;
    const QString stored = ProjectStore::projectPath(*m->sourcePath);
    QFile::remove(stored);
    finish(reopened->persistProjectOnCloseIfNeeded());
    EXPECT_TRUE(QFile::exists(stored));
}

TEST_F(ProjectPersistence, AFailedRewriteIsReportedAndTheProjectStillSaved) {
    // A capture that links to a file in a folder nobody can create files in.
    const QString capture = history + "/linked.png";
    ASSERT_TRUE(QFile::link("/proc/version", capture));
    const QByteArray before = readAll("/proc/version");
    EditorModel m(stripes(20, 20), 1);
    m.sourcePath = capture;
    m.addAnnotation(Annotation(EditorTool::rect, {1, 1}, {9, 9}));
    EXPECT_FALSE(finish(m.persistProject()));
    EXPECT_TRUE(toastText().startsWith("Could not update the capture: ")) << qPrintable(toastText());
    EXPECT_TRUE(ProjectStore::hasProject(capture));
    EXPECT_TRUE(m.didPersistProject);
}

TEST_F(ProjectPersistence, ExportWritesTheProjectWhereTheUserChose) {
    ScriptedDialogs dialogs;
    EditorModel m(stripes(20, 20), 2);
    m.addAnnotation(Annotation(EditorTool::counter, {5, 5}, {5, 5}));

    dialogs.presenter.answers.push_back({saveFolder.filePath("export")});
    finish(m.exportProject());
    ASSERT_EQ(dialogs.presenter.asked.size(), 1u);
    EXPECT_EQ(dialogs.presenter.asked[0].nameFilters, QStringList({ProjectDocument::nameFilter()}));
    EXPECT_TRUE(dialogs.presenter.asked[0].suggestedName.endsWith(".framelux"));
    const QString file = saveFolder.filePath("export.framelux");
    EXPECT_EQ(m.projectFilePath, file);
    EXPECT_EQ(toastText(), "Editable project saved. Reopen it any time");
    EXPECT_EQ(python("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(len(d['annotations']), d['scale'], 'sourceFileName' in d)",
                     {file}),
              "1 2.0 False");
    EXPECT_FALSE(m.didPersistProject);
    EXPECT_TRUE(historyFiles().isEmpty());

    dialogs.presenter.answers.push_back({"/proc/framelux-none/x.framelux"});
    finish(m.exportProject());
    EXPECT_TRUE(toastText().startsWith("Could not save project: ")) << qPrintable(toastText());
    EXPECT_EQ(m.projectFilePath, file);

    finish(m.exportProject()); // cancelled
    EXPECT_EQ(dialogs.presenter.asked.size(), 3u);
}

TEST_F(ProjectPersistence, SavingCopyingAndFinishing) {
    ScriptedDialogs dialogs;
    EditorModel m(stripes(40, 20), 2);
    m.setPadding(5);

    // Names carry the time to the second: two saves that straddle a second
    // get two names and show nothing of the clash; they are tried again.
    std::optional<QString> first, second;
    for (int attempt = 0; attempt < 3; ++attempt) {
        first = finish(m.saveToDefaultLocation());
        second = finish(m.saveToDefaultLocation());
        ASSERT_TRUE(first && second);
        if (second->endsWith(" (2).png")) break;
        QFile::remove(*first);
        QFile::remove(*second);
    }
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(second->endsWith(" (2).png")) << qPrintable(*second);
    QImage saved(*first);
    EXPECT_EQ(saved.size(), QSize(50, 30));

    dialogs.presenter.answers.push_back({"/proc/framelux-none/x.png"});
    finish(m.saveViaPanel());
    EXPECT_TRUE(toastText().startsWith("Save failed: ")) << qPrintable(toastText());
    dialogs.presenter.answers.push_back({saveFolder.filePath("chosen.png")});
    finish(m.saveViaPanel());
    EXPECT_EQ(QImage(saveFolder.filePath("chosen.png")).size(), QSize(50, 30));

    finish(m.copyToClipboard());
    EXPECT_EQ(toastText(), "Copied");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat("image/png"));
    QImage copied;
    ASSERT_TRUE(copied.loadFromData(data->data("image/png"), "PNG"));
    EXPECT_EQ(copied.size(), QSize(50, 30));
    EXPECT_NEAR(copied.dotsPerMeterX() * 0.0254, 144, 1); // 72 dpi per point, scale 2

    bool closed = false;
    m.onDone = [&] { closed = true; };
    m.sourcePath.reset();
    finish(m.done());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(m.didPersistProject);
    EXPECT_TRUE(toastText().startsWith("Saved to ")) << qPrintable(toastText());
    EXPECT_EQ(historyFiles().size(), 1);
    EXPECT_EQ(QDir(saveFolder.path()).entryList({"*.png"}, QDir::Files).size(), 4); // two, chosen, done
}

// A file saved where the user chose (Save Image As, Done into the save
// folder, an exported project) takes the mode their umask gives any new
// file, so that others read what the user shares as with every other
// program's files.
TEST_F(ProjectPersistence, FilesSavedForTheUserTakeTheirUmask) {
    ScriptedDialogs dialogs;
    EditorModel m(stripes(40, 20), 1);
    m.onDone = [] {};
    struct Case {
        const char* what;
        std::function<QString()> save; // the file written
    };
    const Case cases[] = {
        {"Save Image As", [&] {
             const QString path = saveFolder.filePath("chosen.png");
             QFile::remove(path);
             dialogs.presenter.answers.push_back({path});
             finish(m.saveViaPanel());
             return path;
         }},
        {"Done", [&] {
             for (const QString& f : QDir(saveFolder.path()).entryList({"*.png"}, QDir::Files))
                 QFile::remove(saveFolder.filePath(f));
             finish(m.done());
             const QStringList made = QDir(saveFolder.path()).entryList({"*.png"}, QDir::Files);
             return made.isEmpty() ? QString() : saveFolder.filePath(made.first());
         }},
        {"Export Editable Project", [&] {
             const QString path = saveFolder.filePath("chosen.framelux");
             QFile::remove(path);
             dialogs.presenter.answers.push_back({path});
             finish(m.exportProject());
             return path;
         }},
    };
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mask == 022 ? ", umask 022" : ", umask 077"));
            std::optional<TestSupport::ScopedUmask> masked(std::in_place, mask);
            const QString path = c.save();
            masked.reset();
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        }
    }
}

// Save Image As offers every format that can be written, the preferred one
// first, and writes the one the chosen name asks for.
TEST_F(ProjectPersistence, SaveAsOffersTheWritableFormatsAndWritesTheNamedOne) {
    ScriptedDialogs dialogs;
    Defaults::shared().set("imageFormat", QStringLiteral("jpg"));
    EditorModel m(stripes(40, 20), 1);
    struct Case {
        const char* chosen;
        const char* written; // the file that appears
        QByteArray magic;    // how it starts
    };
    std::vector<Case> cases{{"a.png", "a.png", "\x89PNG"},
                            {"b", "b.jpg", "\xff\xd8\xff"},
                            {"c.JPEG", "c.JPEG", "\xff\xd8\xff"},
                            {"d.txt", "d.txt.jpg", "\xff\xd8\xff"}};
    if (ImageUtils::canEncode("webp")) cases.push_back({"e.webp", "e.webp", "RIFF"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialogs.presenter.answers.push_back({saveFolder.filePath(c.chosen)});
        finish(m.saveViaPanel());
        QFile file(saveFolder.filePath(c.written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(c.magic.size()) == c.magic);
    }
    const QStringList filters = dialogs.presenter.asked.back().nameFilters;
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.first(), "JPEG Image (*.jpg *.jpeg)");
    EXPECT_TRUE(filters.contains("PNG Image (*.png)"));
    EXPECT_EQ(filters.contains("WebP Image (*.webp)"), ImageUtils::canEncode("webp"));
    EXPECT_EQ(filters.contains("HEIC Image (*.heic)"), ImageUtils::canEncode("heic"));
    EXPECT_FALSE(filters.join(' ').contains("(*)"));
}

TEST_F(ProjectPersistence, APersistStoresTheEditAsItWasWhenItStartedWhileEditingGoesOn) {
    // The output is made on the pool from the state at the call: edits
    // made while it runs belong to the next persist.
    HistoryManager::setFileNamer([](const QString& ext, const QDateTime&, const CaptureContext&, double) {
        return "Busy." + ext;
    });
    EditorModel m(stripes(40, 30), 1);
    m.setPadding(5);
    m.addAnnotation(blurOver(QRectF(0, 0, 20, 30)));
    m.addAnnotation(Annotation(EditorTool::arrow, {2, 2}, {30, 20}));
    QCoro::Task<bool> persisting = m.persistProject();
    m.setAnnotations({});
    m.setPadding(0);
    m.setBaseImage(stripes(10, 10));
    EXPECT_TRUE(finish(std::move(persisting)));

    ASSERT_EQ(historyFiles(), QStringList({"Busy.png"}));
    EXPECT_EQ(QImage(history + "/Busy.png").size(), QSize(50, 40));
    const ProjectDocument stored = ProjectDocument::decode(readAll(ProjectStore::projectPath("Busy.png")));
    ASSERT_EQ(stored.annotations.size(), 1);
    EXPECT_EQ(stored.annotations[0].tool, EditorTool::arrow);
    EXPECT_EQ(stored.padding, 5);
    QImage baked;
    ASSERT_TRUE(baked.loadFromData(stored.imagePNG, "PNG"));
    ASSERT_EQ(baked.size(), QSize(40, 30));
    // The blurred half no longer holds the stripes; the other half does.
    EXPECT_NE(baked.pixel(4, 10), stripes(40, 30).pixel(4, 10));
    EXPECT_EQ(baked.pixel(30, 10), stripes(40, 30).pixel(30, 10));
    EXPECT_EQ(m.sourcePath, history + "/Busy.png");
    EXPECT_TRUE(m.annotations().isEmpty());
    // Nothing half-written stays behind.
    EXPECT_EQ(QDir(history).entryList(QDir::Files | QDir::Hidden), QStringList({"Busy.png"}));
    HistoryManager::setFileNamer({});
}

TEST_F(ProjectPersistence, AResultPastTheSizeLimitsIsRefusedBeforeAnythingIsMade) {
    ScriptedDialogs dialogs;
    const auto refusals = [&](EditorModel& m) {
        bool closed = false;
        m.onDone = [&] { closed = true; };
        struct Output {
            const char* action;
            std::function<void()> run;
        };
        const Output outputs[] = {
            {"copy", [&] { finish(m.copyToClipboard()); }},
            {"save", [&] { finish(m.saveToDefaultLocation()); }},
            {"save", [&] { finish(m.saveViaPanel()); }},
            {"save", [&] { finish(m.done()); }},
        };
        for (const Output& output : outputs) {
            Toast::show("before");
            output.run();
            EXPECT_EQ(toastText(), RenderLimits::tooLargeText(output.action)) << output.action;
        }
        EXPECT_FALSE(closed) << "the editor stays open with the edit";
        EXPECT_TRUE(dialogs.presenter.asked.empty());
        EXPECT_TRUE(QDir(saveFolder.path()).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(historyFiles().isEmpty());
    };
    // One side past 20000 pixels (a small result otherwise).
    EditorModel wide(stripes(20001, 1), 1);
    EXPECT_FALSE(wide.renderFinal());
    refusals(wide);
    ASSERT_FALSE(HasFailure()) << "the crafted project would need gigabytes";

    // A crafted project: a 4 x 4 image with padding 20000 opens, and every
    // output refuses its 40004 x 40004 result without allocating it.
    ProjectDocument document;
    document.imagePNG = encoded(stripes(4, 4), "PNG");
    document.padding = 20000;
    auto crafted = EditorModel::make(ProjectDocument::decode(document.encode()));
    ASSERT_TRUE(crafted);
    EXPECT_EQ(crafted->padding(), 20000);
    QElapsedTimer timer;
    timer.start();
    refusals(*crafted);
    EXPECT_LT(timer.elapsed(), 5000);

    // Within the limits it renders.
    crafted->setPadding(1000);
    ASSERT_TRUE(RenderLimits::fits(*crafted));
    EXPECT_EQ(crafted->renderFinal()->size(), QSize(2004, 2004));
}

// A capture showing a card number, read by the real text reader, redacted in
// the editor and written back into itself: by the time the rewrite is
// announced its text is what the new pixels show, and neither the History
// window's search nor search_history finds the number.
TEST_F(ProjectPersistence, ARedactedCaptureIsFoundByNothingItHides) {
    if (!QFontDatabase::families().contains("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
    QImage shot(900, 220, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    {
        QPainter p(&shot);
        QFont font("DejaVu Sans");
        font.setPixelSize(34);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(30, 75), "Card 4111 1111 1111 1111");
        p.drawText(QPointF(30, 175), "Marmalade order shipped");
    }
    AgentAccess& access = AgentAccess::shared();
    const AgentAccess::Policy policy = access.policy(AgentAccess::Category::history);
    access.setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
    // With sensitive data hidden from agents they never match the number at
    // all; shown, they find it until the redacted save took it out of the
    // index.
    const bool redacting = access.redactForAgents();
    access.setRedactForAgents(false);
    const auto agentFinds = [session = std::make_shared<MCPSession>(nullptr, PeerIdentity{})](const QString& query) {
        return awaitTask(LibraryActions::search(ToolArgs(Json{{"query", query.toStdString()}}), ToolContext{session}))
            .json["total"]
            .get<qint64>();
    };
    HistoryIndex& index = HistoryIndex::shared();
    HistoryView view;

    struct Case {
        const char* how;
        std::function<void(EditorModel&, const QString& capture)> save;
    };
    const Case cases[] = {
        {"Done", [](EditorModel& m, const QString&) { finish(m.done()); }},
        {"Save As over the capture",
         [](EditorModel& m, const QString& capture) {
             ScriptedDialogs dialogs;
             dialogs.presenter.answers.push_back({capture});
             finish(m.saveViaPanel());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::optional<QString> capture = HistoryManager::shared().store(encoded(shot, "PNG"), "png", CaptureContext{});
        ASSERT_TRUE(capture);
        const QString name = QFileInfo(*capture).fileName();
        // Stored within the same second, the second capture may take the
        // name the first one's redacted save freed: its record is new once
        // it reads the number.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return index.pending() == 0 && index.record(name) && index.record(name)->width > 0 &&
                   index.record(name)->text.contains("4111");
        }, 60000)) << (index.record(name) ? qPrintable(index.record(name)->text) : "no record");
        view.reload();
        view.setQuery("4111");
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view.visible().indexOf(*capture) >= 0; }, 20000));
        ASSERT_EQ(agentFinds("4111"), 1);

        EditorModel m(shot, 1);
        m.sourcePath = *capture;
        m.scanForSensitive();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.scanningSensitive(); }, 60000));
        ASSERT_FALSE(m.sensitiveHits().isEmpty());
        m.redactDetected();
        std::optional<QString> announced; // the record's text when the rewrite was announced
        const QMetaObject::Connection watching =
            QObject::connect(&HistoryEvents::shared(), &HistoryEvents::historyChanged, [&] {
                if (!announced) announced = index.record(name) ? index.record(name)->text : QStringLiteral("no record");
            });
        c.save(m, *capture);
        EXPECT_FALSE(index.record(name)->text.contains("4111"));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return announced.has_value(); }, 60000));
        QObject::disconnect(watching);
        EXPECT_FALSE(announced->contains("4111") || announced->contains("1111")) << qPrintable(*announced);
        EXPECT_TRUE(announced->contains("armalade")) << qPrintable(*announced);

        EXPECT_TRUE(index.search("4111").isEmpty());
        EXPECT_FALSE(index.snippet(*capture, "marmalade").value_or(QString()).contains("1111"));
        EXPECT_EQ(agentFinds("4111"), 0);
        EXPECT_EQ(agentFinds("marmalade"), 1);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return view.searchReady() && view.visible().indexOf(*capture) < 0; }, 20000));
        HistoryManager::shared().remove(*capture);
    }
    access.setPolicy(policy, AgentAccess::Category::history);
    access.setRedactForAgents(redacting);
}

} // namespace inProjectPersistenceTest
