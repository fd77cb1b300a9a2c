#include "Editor/EditorWindowController.h"
#include "Editor/ProjectDocument.h"
#include "LogCapture.h"
#include "Shell/ClipboardOpener.h"
#include "Shell/ServicesProvider.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace inClipboardOpenerTest {

namespace {

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

class ClipboardOpenerTest : public ::testing::Test {
protected:
    // Opened images are real editor windows: none outlives its test.
    void TearDown() override { EditorWindowController::closeAll(); }
    void SetUp() override {
        if (Toast::panel()) delete Toast::panel();
        QImage image(6, 5, QImage::Format_ARGB32);
        image.fill(Qt::red);
        for (const char* name : {"Photo.PNG", "pic.bmp", "pic.webp", "pic.jpeg", "jpeg-inside.png"})
            image.save(dir.filePath(name), QString::fromLatin1(name).endsWith("inside.png") ? "JPG" : nullptr);
        image.save(dir.filePath("photo.tif"), "TIFF");
        for (const char* name : {"clip.m4v", "noext", "notes.txt"}) touch(name);
        // A project of the same picture, and an empty file that claims to be one.
        ProjectDocument project;
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        project.imagePNG = png.data();
        QFile doc(dir.filePath("doc.framelux"));
        doc.open(QIODevice::WriteOnly);
        doc.write(project.encode());
        doc.close();
        touch("empty.framelux");
        QFile broken(dir.filePath("fake.png"));
        broken.open(QIODevice::WriteOnly);
        broken.write("not an image");
    }
    void touch(const char* name) { QFile(dir.filePath(name)).open(QIODevice::WriteOnly); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    LogCapture log;
};

} // namespace

TEST_F(ClipboardOpenerTest, RoutesFilesByExtension) {
    // 30000 x 30000 pixels of one bit each: a file of 150 kB.
    ASSERT_EQ(QProcess::execute("python3", {TestSupport::fixture("huge_png.py"), path("huge.png"), "30000", "30000"}), 0);
    const QString image = "Framelux: open image 6x5 in the editor";
    const struct { const char* name; bool opened; QString line; QString toast; } rows[] = {
        {"Photo.PNG", true, image, {}},
        {"pic.bmp", true, image, {}},
        {"pic.webp", true, image, {}},
        {"pic.jpeg", true, image, {}},
        {"jpeg-inside.png", true, image, {}}, // the contents decide
        {"photo.tif", false, {}, {}},         // "tif" is not on the list
        {"clip.m4v", true, "Framelux: open movie " + path("clip.m4v"), {}},
        {"doc.framelux", true, image, {}},
        {"noext", false, {}, {}},
        {"notes.txt", false, {}, {}},
        {"fake.png", false, {}, "Could not read fake.png"},
        // Refused by the size it declares, before any pixel is decoded.
        {"huge.png", false, {}, "huge.png is too large (30000 \u00D7 30000; at most 268.4 megapixels)"},
        {"gone.gif", false, {}, "Could not read gone.gif"},
        {"empty.framelux", false, {}, "Not a Framelux project file"},
    };
    for (const auto& r : rows) {
        log.clear();
        if (Toast::panel()) delete Toast::panel();
        EXPECT_EQ(ClipboardOpener::open(path(r.name)), r.opened) << r.name;
        QStringList lines = log.lines();
        // Refused projects log why; the toast says what the user sees.
        lines.removeIf([](const QString& l) { return l.startsWith("Framelux: not opening the project"); });
        EXPECT_EQ(lines, r.line.isEmpty() ? QStringList() : QStringList{r.line}) << r.name;
        EXPECT_EQ(toastText(), r.toast) << r.name << ": " << toastText().toStdString() << " / " << r.toast.toStdString();
    }
    EXPECT_FALSE(ClipboardOpener::open(QUrl("https://example.com/a.png")));
}

TEST_F(ClipboardOpenerTest, OpensFileUrlsOfThisMachineOnly) {
    const struct { const char* url; const char* path; } rows[] = {
        {"file:///a%20b%23.png", "/a b#.png"},
        {"file://localhost/x/%C3%A9.png", "/x/\u00e9.png"},
        {"file://LOCALHOST/x.png", "/x.png"},
        // Another machine's path names some other file here.
        {"file://otherhost/x.png", ""},
        {"file://otherhost/home/u/a.png", ""},
        {"https://h/x.png", ""},
        {"x.png", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ClipboardOpener::localFile(QUrl(QString::fromUtf8(r.url))), QString::fromUtf8(r.path)) << r.url;

    auto* files = new QMimeData;
    QUrl elsewhere = QUrl::fromLocalFile(path("pic.bmp"));
    elsewhere.setHost("otherhost");
    QUrl here = QUrl::fromLocalFile(path("Photo.PNG"));
    here.setHost("localhost");
    files->setUrls({elsewhere, here});
    EXPECT_TRUE(ClipboardOpener::openFiles(*files));
    EXPECT_EQ(log.lines(), QStringList{"Framelux: open image 6x5 in the editor"});
    delete files;
}

TEST_F(ClipboardOpenerTest, OpensClipboardFilesThenImage) {
    QClipboard* clipboard = QGuiApplication::clipboard();

    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(path("notes.txt")), QUrl::fromLocalFile(path("Photo.PNG"))});
    clipboard->setMimeData(files);
    EXPECT_TRUE(ClipboardOpener::openClipboard());
    EXPECT_EQ(log.lines(), QStringList{"Framelux: open image 6x5 in the editor"});

    // Files that fail give way to the picture the clipboard also holds.
    log.clear();
    auto* both = new QMimeData;
    both->setUrls({QUrl::fromLocalFile(path("fake.png"))});
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.setDevicePixelRatio(2.0);
    both->setImageData(picture);
    clipboard->setMimeData(both);
    EXPECT_TRUE(ClipboardOpener::openClipboard());
    EXPECT_EQ(toastText(), "Could not read fake.png");
    EXPECT_EQ(log.lines(), QStringList{"Framelux: open image 3x2 in the editor"});

    log.clear();
    clipboard->clear();
    EXPECT_FALSE(ClipboardOpener::openClipboard());
    EXPECT_EQ(toastText(), "Clipboard has no image or file to open");
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ClipboardOpenerTest, ServiceOpensWhatItIsSentOrSaysWhy) {
    ServicesProvider services;
    QString error;
    QMimeData nothing;
    nothing.setText("just words");
    nothing.setUrls({QUrl::fromLocalFile(path("notes.txt"))});
    services.openWithFramelux(nothing, QString(), &error);
    EXPECT_EQ(error, "Nothing Framelux can open");
    EXPECT_EQ(Toast::panel(), nullptr);
    services.openWithFramelux(nothing, QString(), nullptr); // no place for the error: fine

    error.clear();
    QMimeData movie;
    movie.setUrls({QUrl::fromLocalFile(path("clip.m4v"))});
    services.openWithFramelux(movie, QString(), &error);
    EXPECT_TRUE(error.isEmpty());

    QMimeData picture;
    picture.setImageData(QImage(2, 2, QImage::Format_RGB32));
    services.openWithFramelux(picture, QString(), &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(log.lines(), (QStringList{"Framelux: open movie " + path("clip.m4v"),
                                        "Framelux: open image 2x2 in the editor"}));
}

} // namespace inClipboardOpenerTest
