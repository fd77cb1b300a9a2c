// Batch export of captures: PDF, ZIP and beautified copies, checked with
// pdfinfo, pdfimages, Python's zipfile and ImageMagick; the share menu's
// application list and command lines.

#include "History/HistoryBatch.h"
#include "History/HistoryTestSupport.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopApps.h"
#include "Platform/Presenters.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace inHistoryBatchTest {

using namespace HistoryTest;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage noisy(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, ((x ^ y) * 3) & 255));
    return image;
}

QString toast() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

template <typename T> T await(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

struct Batch : ::testing::Test {
    QTemporaryDir dir;
    ScriptedFileDialogPresenter dialogs;
    void SetUp() override { FileDialogPresenter::setCurrent(&dialogs); }
    void TearDown() override { FileDialogPresenter::setCurrent(nullptr); }
    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QStringList leftovers(const QString& folder) {
        return QDir(folder).entryList({"*.part", ".*.part", "*.zip.*"}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(Batch, PdfHasAPagePerImageAtPixelSizeLosslessAndSkipsTheRest) {
    const QString a = put("A.png", encoded(noisy(2880, 1800), "PNG"));
    const QString b = put("B.png", encoded(noisy(1200, 800), "PNG"));
    const QString tall = put("Tall.png", encoded(noisy(60, 28800), "PNG")); // past what readers take
    const QString movie = put("Clip.mp4", "not looked at");
    const QString broken = put("Broken.png", "not a picture");
    const QString pdf = dir.filePath("Framelux captures.pdf");
    dialogs.answers.push_back({pdf});
    await(HistoryBatch::exportPDF({a, movie, broken, b, tall}));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].suggestedName, "Framelux captures.pdf");
    EXPECT_EQ(toast(), "Saved 3 pages to Framelux captures.pdf");

    QByteArray info;
    ASSERT_EQ(run("pdfinfo", {"-f", "1", "-l", "3", pdf}, &info), 0);
    const QString pages = QString::fromUtf8(info).simplified();
    EXPECT_TRUE(pages.contains("Pages: 3")) << info.constData();
    EXPECT_TRUE(pages.contains("Page 1 size: 2880 x 1800 pts")) << info.constData();
    EXPECT_TRUE(pages.contains("Page 2 size: 1200 x 800 pts")) << info.constData();
    EXPECT_TRUE(pages.contains("Page 3 size: 30 x 14400 pts")) << info.constData();
    QByteArray images;
    ASSERT_EQ(run("pdfimages", {"-list", pdf}, &images), 0);
    EXPECT_FALSE(images.contains("jpeg")) << images.constData();
    // Every pixel kept, the tall one too.
    EXPECT_TRUE(QString(images).contains(QRegularExpression(" 2880 +1800 ")));
    EXPECT_TRUE(QString(images).contains(QRegularExpression(" 60 +28800 ")));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

// Pictures are read a few pages ahead of the page being written: the pages
// still follow the list, and what does not read is left out in its place.
TEST_F(Batch, PdfPagesFollowTheListWhileReadAhead) {
    QStringList files, broken;
    QStringList sizes;
    for (int i = 0; i < 14; ++i) {
        if (i % 4 == 2) {
            broken << put(QStringLiteral("Broken %1.png").arg(i), "not a picture");
            files << broken.last();
            continue;
        }
        const int w = 40 + i, h = 30 + 2 * i;
        files << put(QStringLiteral("Shot %1.png").arg(i), encoded(noisy(w, h), "PNG"));
        sizes << QStringLiteral("%1 x %2 pts").arg(w).arg(h);
    }
    const QString pdf = dir.filePath("ahead.pdf");
    QStringList skipped;
    std::vector<std::pair<int, int>> ticks;
    const int pages = HistoryBatch::writePDF(files, pdf, [&](int done, int total) { ticks.emplace_back(done, total); },
                                             &skipped);
    ASSERT_EQ(pages, sizes.size());
    EXPECT_EQ(skipped, broken);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.back(), std::make_pair(14, 14));
    QByteArray info;
    ASSERT_EQ(run("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf}, &info), 0);
    const QString text = QString::fromUtf8(info).simplified();
    for (int page = 0; page < sizes.size(); ++page)
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 size: %2").arg(page + 1).arg(sizes[page])))
            << "page " << page + 1 << ": " << info.constData();
}

TEST_F(Batch, PdfFailuresLeaveTheDestinationAsItWas) {
    const QString broken = put("Broken.png", "not a picture");
    const QString existing = put("Old.pdf", "old contents");
    dialogs.answers.push_back({existing});
    await(HistoryBatch::exportPDF({broken}));
    EXPECT_EQ(toast(), "Could not write the PDF");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old contents");

    const QString good = put("A.png", png());
    for (const QString& bad : {dir.path(), dir.filePath("Old.pdf/inside.pdf"), dir.filePath("missing/x.pdf")}) {
        dialogs.answers.push_back({bad});
        await(HistoryBatch::exportPDF({good}));
        EXPECT_EQ(toast(), "Could not write the PDF") << bad.toStdString();
    }
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());

    // No image at all: nothing is asked.
    const size_t asked = dialogs.asked.size();
    for (const auto& task : {&HistoryBatch::exportPDF, &HistoryBatch::beautifyAndExport}) {
        Toast::show("-", 1);
        await(task({dir.filePath("a.gif"), dir.filePath("b.MOV"), dir.filePath("c.m4v")}));
        EXPECT_EQ(toast(), "Select some screenshots first");
    }
    EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(Batch, ZipHoldsTheFolderWithEveryFileAndReplacesTheDestination) {
    const QString a = put("Shot \"one\".png", png());
    const QString b = put("Café – Ärger.txt", QByteArray(5000, 'x'));
    const QString c = put("Clip 1.mp4", QByteArray(3000, 'm'));
    const QString dest = dir.filePath("Framelux captures.zip");
    writeFile(dest, "an older archive");
    dialogs.answers.push_back({dest});
    await(HistoryBatch::exportZIP({a, b, c, dir.filePath("gone.png")}));
    EXPECT_EQ(toast(), "Zipped 3 captures");
    EXPECT_TRUE(leftovers(dir.path()).isEmpty()) << leftovers(dir.path()).join(", ").toStdString();

    const QString check = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    print(i.filename, i.compress_type, i.file_size)
)";
    QByteArray out;
    ASSERT_EQ(run("python3", {"-c", check, dest}, &out), 0);
    const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{"Framelux captures/ 0 0", "Framelux captures/Shot \"one\".png 0 " + QString::number(png().size()),
                                  "Framelux captures/Café – Ärger.txt 8 5000", "Framelux captures/Clip 1.mp4 0 3000"}));

    // A folder at the destination is refused and left alone.
    const QString folder = dir.filePath("Folder.zip");
    QDir().mkpath(folder + "/keep");
    dialogs.answers.push_back({folder});
    await(HistoryBatch::exportZIP({a}));
    EXPECT_EQ(toast(), "Could not create the archive");
    EXPECT_TRUE(QFileInfo(folder + "/keep").isDir());
    // An empty list asks nothing.
    const size_t asked = dialogs.asked.size();
    await(HistoryBatch::exportZIP({}));
    EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(Batch, BeautifiedCopiesAreNamedAfterTheirSourceInTheChosenFormat) {
    const QString a = put("Shot A.png", png(40, 30));
    const QString b = put("Shot B.jpeg", encoded(noisy(20, 10), "JPEG"));
    const QString broken = put("Broken.png", "nope");
    QTemporaryDir out;
    OutputPipeline::setBeautifier([](const QImage& image, double, const BeautifyPreset&, bool) {
        QImage padded(image.width() + 20, image.height() + 20, QImage::Format_ARGB32_Premultiplied);
        padded.fill(Qt::blue);
        return padded;
    });
    Defaults::shared().set("imageFormat", "jpg");
    dialogs.answers.push_back({out.path()});
    await(HistoryBatch::beautifyAndExport({a}));
    EXPECT_EQ(dialogs.asked.back().kind, FileDialogRequest::Kind::openFolder);
    EXPECT_EQ(toast(), "Exported 1 styled image");
    QByteArray identify;
    ASSERT_EQ(run("identify", {"-format", "%m %w %h", out.filePath("Shot A styled.jpg")}, &identify), 0);
    EXPECT_EQ(identify, "JPEG 60 50");

    Defaults::shared().set("imageFormat", "bogus");
    dialogs.answers.push_back({out.path()});
    await(HistoryBatch::beautifyAndExport({a, broken, b, dir.filePath("x.gif")}));
    EXPECT_EQ(toast(), "Exported 2 styled images");
    EXPECT_TRUE(QFileInfo(out.filePath("Shot A styled.png")).isFile());
    EXPECT_TRUE(QFileInfo(out.filePath("Shot B styled.png")).isFile());

    // Without a beautifier the images are written as they are; a folder
    // that cannot take files gives no count.
    OutputPipeline::setBeautifier({});
    EXPECT_EQ(HistoryBatch::beautifyInto({a}, out.path(), "png", {}, {}), 1);
    ASSERT_EQ(run("identify", {"-format", "%w %h", out.filePath("Shot A styled.png")}, &identify), 0);
    EXPECT_EQ(identify, "40 30");
    EXPECT_EQ(HistoryBatch::beautifyInto({a}, dir.filePath("missing"), "png", {}, {}), 0);
    dialogs.answers.push_back({dir.filePath("missing")});
    await(HistoryBatch::beautifyAndExport({a}));
    EXPECT_EQ(toast(), "Exported 0 styled images");
    Defaults::shared().remove("imageFormat");
}

TEST(ShareMenu, AppsForTheFilesTypesAndTheirCommandLines) {
    QTemporaryDir apps;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", apps.path().toUtf8());
    const auto entry = [&](const QString& id, const QString& body) {
        writeFile(apps.filePath("applications/" + id + ".desktop"), ("[Desktop Entry]\nType=Application\n" + body).toUtf8());
    };
    entry("viewer", "Name=Viewer\nExec=/bin/true --view %F\nMimeType=image/png;image/jpeg;\n");
    entry("anyimage", "Name=Any Image\nExec=/bin/true %u\nMimeType=image/*;\n");
    entry("player", "Name=Player\nExec=/bin/true %U\nMimeType=video/mp4;\n");
    entry("hidden", "Name=Hidden\nExec=/bin/true %F\nNoDisplay=true\nMimeType=image/png;\n");
    const DesktopAppIndex index = DesktopAppIndex::load();
    const auto names = [&](const QStringList& types) {
        QStringList out;
        for (const DesktopApp& a : index.forMimeTypes(types))
            if (a.entryPath.startsWith(apps.path())) out << a.name;
        return out;
    };
    EXPECT_EQ(names({"image/png"}), (QStringList{"Any Image", "Viewer"}));
    EXPECT_EQ(names({"image/png", "video/mp4"}), QStringList{});
    EXPECT_EQ(names({"video/mp4"}), QStringList{"Player"});
    qputenv("XDG_DATA_HOME", saved);

    const QStringList files{"/h/a b.png", "/h/c'd.png"};
    struct Case {
        QString exec;
        QStringList expected;
    };
    const Case cases[] = {
        {"viewer --view %F", {"viewer", "--view", "/h/a b.png", "/h/c'd.png"}},
        {"viewer %f", {"viewer", "/h/a b.png"}},
        {"viewer %U", {"viewer", "file:///h/a%20b.png", "file:///h/c'd.png"}},
        {"viewer %i --name=%c 100%%", {"viewer", "--name=", "100%", "/h/a b.png", "/h/c'd.png"}},
        {"viewer", {"viewer", "/h/a b.png", "/h/c'd.png"}},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopAppIndex::commandLine(c.exec, files), c.expected) << c.exec.toStdString();
}

} // namespace

} // namespace inHistoryBatchTest
