// export_captures in process: files copied or converted, one PDF, one ZIP,
// the names they take, and the refusals that leave the destination as it
// was. Outputs are read back with ImageMagick, pdfinfo and Python's zipfile
// (offscreen).

#include "ImageToolsFixture.h"
#include "PdfFixtures.h"
#include "Agent/AgentFiles.h"
#include "Platform/Paths.h"
#include "Settings/Prefs.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <sys/stat.h>

namespace inExportToolTest {

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) return -1;
    if (out) *out = p.readAllStandardOutput();
    return p.exitCode();
}

// Every entry under the folder with the hash of its bytes (links as links).
QStringList tree(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString hash = info.isSymLink() ? "-> " + info.symLinkTarget() : info.isDir() ? "dir" : "";
        if (hash.isEmpty())
            hash = QCryptographicHash::hash(bytesOf(path), QCryptographicHash::Sha256).toHex();
        out << path.mid(folder.size()) + " " + hash;
    }
    out.sort();
    return out;
}

Json list(const QStringList& items) {
    Json out = Json::array();
    for (const QString& item : items) out.push_back(item.toStdString());
    return out;
}

QStringList writtenOf(const ToolOutput& out) {
    QStringList paths;
    for (const Json& p : out.json.at("written")) paths << QString::fromStdString(p.get<std::string>());
    return paths;
}

class ExportToolTest : public ImageToolsFixture {
protected:
    void SetUp() override {
        ImageToolsFixture::SetUp();
        for (const char* tool : {"ffmpeg", "convert", "pdfinfo", "python3"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
        in = scratch + "/in";
        out = scratch + "/out";
        QDir().mkpath(in);
        photo = in + "/photo.png";
        ASSERT_TRUE(solid(1600, 1000, Qt::red).save(photo, "PNG"));
        clear = in + "/clear.png";
        ASSERT_TRUE(solid(100, 80, Qt::transparent).save(clear, "PNG"));
        upper = in + "/Snap.JPG";
        ASSERT_TRUE(solid(1000, 500, Qt::blue).save(upper, "JPEG"));
        movie = in + "/clip.mp4";
        ASSERT_EQ(run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1", "-pix_fmt",
                                 "yuv420p", movie}),
                  0);
        gif = in + "/loop.gif";
        ASSERT_EQ(run("convert", {"-size", "30x20", "xc:green", gif}), 0);
        pdf = in + "/pages.pdf";
        writeFile(pdf, PdfFixtures::make({{200, 100}, {300, 300}, {100, 50}}));
        sameA = in + "/a/same.png";
        sameB = in + "/b/same.png";
        QDir().mkpath(in + "/a");
        QDir().mkpath(in + "/b");
        ASSERT_TRUE(solid(10, 10, Qt::red).save(sameA, "PNG"));
        ASSERT_TRUE(solid(20, 20, Qt::blue).save(sameB, "PNG"));
    }
    ToolOutput exportWith(Json args) {
        return awaitTask(AnnotateActions::exportCaptures(ToolArgs(std::move(args)), context()));
    }
    QString in, out, photo, clear, upper, movie, gif, pdf, sameA, sameB;
};

} // namespace

TEST_F(ExportToolTest, FilesCopiedOrConverted) {
    // Plain copies: the same bytes under the same names.
    const ToolOutput copies = exportWith({{"captures", list({photo, upper, movie, gif, pdf})}, {"destination", (out + "/copies").toStdString()}});
    EXPECT_EQ(copies.json.at("count"), 5);
    EXPECT_EQ(copies.json.at("as"), "files");
    EXPECT_EQ(*copies.summary, "Exported 5 captures as files");
    const QStringList copied = writtenOf(copies);
    ASSERT_EQ(copied.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QString source = QStringList{photo, upper, movie, gif, pdf}[i];
        EXPECT_EQ(copied[i], out + "/copies/" + QFileInfo(source).fileName());
        EXPECT_EQ(bytesOf(copied[i]), bytesOf(source)) << source.toStdString();
    }

    struct Case {
        const char* label;
        Json args;
        QString source;
        QString name;     // of the written file
        QByteArray format; // as QImageReader reads it; empty: a copy
        QSize size;
    };
    const std::vector<Case> cases{
        {"png converts", {{"format", "png"}}, upper, "Snap.png", "png", {1000, 500}},
        {"png copies movies", {{"format", "png"}}, movie, "clip.mp4", "", {}},
        {"png copies GIFs", {{"format", "png"}}, gif, "loop.gif", "", {}},
        {"a PDF's first page", {{"format", "png"}}, pdf, "pages.png", "png", {400, 200}},
        {"max_width shrinks", {{"max_width", 800}}, photo, "photo.png", "png", {800, 500}},
        {"max_width as text", {{"max_width", "800.4"}}, photo, "photo.png", "png", {800, 500}},
        {"max_width above the width", {{"max_width", 2000}}, photo, "photo.png", "png", {1600, 1000}},
        {".JPG stays JPEG", {{"max_width", 500}}, upper, "Snap.JPG", "jpeg", {500, 250}},
        {"a PDF re-encoded is a PNG", {{"max_width", 100}}, pdf, "pages.png", "png", {100, 50}},
        {"jpg over white", {{"format", "JPG"}}, clear, "clear.jpg", "jpeg", {100, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = out + "/" + QString(c.label).replace(' ', '-');
        Json args = c.args;
        args["captures"] = list({c.source});
        args["destination"] = folder.toStdString();
        const ToolOutput result = exportWith(args);
        EXPECT_EQ(*result.summary, "Exported 1 capture as files");
        ASSERT_EQ(writtenOf(result), QStringList{folder + "/" + c.name});
        const QString written = folder + "/" + c.name;
        if (c.format.isEmpty()) {
            EXPECT_EQ(bytesOf(written), bytesOf(c.source));
            continue;
        }
        QImageReader reader(written);
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), c.format);
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), c.size);
        if (c.source == clear) EXPECT_GT(qGray(image.pixel(5, 5)), 245);
    }
}

TEST_F(ExportToolTest, SameNamesTakeNumbersOrReplace) {
    const ToolOutput numbered = exportWith({{"captures", list({sameA, sameB})}, {"destination", out.toStdString()}});
    EXPECT_EQ(writtenOf(numbered), (QStringList{out + "/same.png", out + "/same (2).png"}));
    EXPECT_EQ(bytesOf(out + "/same (2).png"), bytesOf(sameB));

    const QString again = out + "/again";
    const ToolOutput replaced =
        exportWith({{"captures", list({sameA, sameB})}, {"destination", again.toStdString()}, {"overwrite", true}});
    EXPECT_EQ(writtenOf(replaced), (QStringList{again + "/same.png", again + "/same.png"}));
    EXPECT_EQ(bytesOf(again + "/same.png"), bytesOf(sameB));
    EXPECT_EQ(QDir(again).entryList(QDir::Files | QDir::Hidden), QStringList{"same.png"});

    // An input of the export itself is never replaced.
    const ToolOutput beside = exportWith({{"captures", list({sameA})}, {"destination", (in + "/a").toStdString()}, {"overwrite", true}});
    EXPECT_EQ(writtenOf(beside), QStringList{in + "/a/same (2).png"});
}

// A picture whose header reads but whose pixels do not (cut off inside its
// image data) is left out and listed; the rest are written. When nothing
// could be written the call fails.
TEST_F(ExportToolTest, UnreadablePicturesAreSkipped) {
    QImage noise(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x ^ y) & 0xff));
    const QString whole = in + "/noise.png";
    ASSERT_TRUE(noise.save(whole, "PNG"));
    const QString cut = in + "/cut.png";
    writeFile(cut, bytesOf(whole).left(int(QFileInfo(whole).size() / 2)));
    ASSERT_TRUE(QImageReader(cut).size().isValid()) << "the fixture's header must read";

    const QString folder = out + "/skipping";
    const ToolOutput result =
        exportWith({{"captures", list({whole, cut, movie})}, {"destination", folder.toStdString()}, {"format", "jpg"}});
    EXPECT_EQ(writtenOf(result), (QStringList{folder + "/noise.jpg", folder + "/clip.mp4"}));
    EXPECT_EQ(result.json.at("count"), 2);
    EXPECT_EQ(result.json.at("skipped"), list({cut}));
    EXPECT_EQ(result.notes, QStringList{"Skipped 1 capture whose picture could not be read or encoded: cut.png."});
    EXPECT_EQ(*result.summary, "Exported 3 captures as files");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"clip.mp4", "noise.jpg"}));

    const QString none = out + "/none";
    EXPECT_EQ(errorOf([&] { exportWith({{"captures", list({cut, cut})}, {"destination", none.toStdString()}, {"max_width", 100}}); }),
              "Nothing was exported: no picture could be read from cut.png or the others.");
    EXPECT_EQ(QDir(none).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// Re-encodes run several at a time: what is written, skipped and named
// still follows the list, and each file holds its own capture's picture.
TEST_F(ExportToolTest, ManyReEncodesKeepTheListsOrder) {
    QStringList captures, expected, unreadable;
    const QString folder = out + "/many";
    for (int i = 0; i < 23; ++i) {
        const QString path = in + QString("/many/shot%1.png").arg(i, 2, 10, QChar('0'));
        QDir().mkpath(in + "/many");
        QImage noise(40 + i, 30, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729 + i) % 251, (x * y) % 253, (x ^ y) & 0xff));
        ASSERT_TRUE(noise.save(path, "PNG"));
        if (i % 5 == 3) { // the header reads, the pixels do not
            writeFile(path, bytesOf(path).left(int(QFileInfo(path).size() / 2)));
            unreadable << path;
        } else {
            expected << folder + QString("/shot%1.jpg").arg(i, 2, 10, QChar('0'));
        }
        captures << path;
        if (i == 9) { // a copy and a PDF page between the pictures
            captures << movie << pdf;
            expected << folder + "/clip.mp4" << folder + "/pages.jpg";
        }
    }
    const ToolOutput result =
        exportWith({{"captures", list(captures)}, {"destination", folder.toStdString()}, {"format", "jpg"}});
    EXPECT_EQ(writtenOf(result), expected);
    EXPECT_EQ(result.json.at("skipped"), list(unreadable));
    for (const QString& file : expected) {
        if (!file.contains("/shot")) continue;
        const int i = QFileInfo(file).baseName().mid(4).toInt();
        QImageReader reader(file);
        EXPECT_EQ(reader.format(), "jpeg") << file.toStdString();
        EXPECT_EQ(reader.size(), QSize(40 + i, 30)) << file.toStdString();
    }
    QStringList names = expected;
    for (QString& name : names) name = QFileInfo(name).fileName();
    names.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), names); // nothing left beside them
}

TEST_F(ExportToolTest, OnePDF) {
    const QString folder = out + "/pdf";
    QDir().mkpath(folder);
    auto pages = [](const QString& file) {
        QByteArray info;
        EXPECT_EQ(run("pdfinfo", {file}, &info), 0);
        const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    struct Case {
        Json destination;
        QString written;
        Json overwrite = false;
    };
    const std::vector<Case> cases{
        {folder.toStdString(), folder + "/Framelux captures.pdf"},
        {folder.toStdString(), folder + "/Framelux captures (2).pdf"},
        {(folder + "/Framelux captures.pdf").toStdString(), folder + "/Framelux captures.pdf", true},
        {(folder + "/new/deeper/Shots.PDF").toStdString(), folder + "/new/deeper/Shots.PDF"},
        {(folder + "/notes.txt").toStdString(), folder + "/notes.txt.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.dump());
        const ToolOutput result = exportWith(
            {{"captures", list({photo, movie, pdf})}, {"as", "pdf"}, {"destination", c.destination}, {"overwrite", c.overwrite}});
        EXPECT_EQ(writtenOf(result), QStringList{c.written});
        EXPECT_EQ(result.json.at("count"), 1);
        EXPECT_EQ(*result.summary, "Exported 3 captures as pdf");
        EXPECT_EQ(pages(c.written), 2);
    }
    QByteArray sizes;
    ASSERT_EQ(run("pdfinfo", {"-f", "1", "-l", "2", folder + "/Framelux captures.pdf"}, &sizes), 0);
    EXPECT_TRUE(sizes.contains("1600 x 1000 pts")) << sizes.toStdString();
    EXPECT_TRUE(sizes.contains("400 x 200 pts")) << sizes.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3); // nothing left beside them

    // "PDF" is no PDF: files, named as given.
    const ToolOutput upperCase = exportWith({{"captures", photo.toStdString()}, {"as", "PDF"}, {"destination", (out + "/PDF").toStdString()}});
    EXPECT_EQ(upperCase.json.at("as"), "PDF");
    EXPECT_EQ(*upperCase.summary, "Exported 1 capture as PDF");
    EXPECT_EQ(writtenOf(upperCase), QStringList{out + "/PDF/photo.png"});
}

TEST_F(ExportToolTest, OneZIP) {
    const QString target = out + "/zip/Shots.zip";
    const QStringList captures{photo, movie, sameA, sameB};
    const ToolOutput first = exportWith({{"captures", list(captures)}, {"as", "zip"}, {"destination", target.toStdString()}});
    EXPECT_EQ(writtenOf(first), QStringList{target});
    const QString check = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print("|".join(i.filename for i in z.infolist()))
)";
    QByteArray names;
    ASSERT_EQ(run("python3", {"-c", check, target}, &names), 0);
    EXPECT_EQ(names.trimmed(), "Framelux captures/|Framelux captures/photo.png|Framelux captures/clip.mp4|"
                               "Framelux captures/same.png|Framelux captures/same (2).png");
    const ToolOutput second = exportWith({{"captures", list({photo})}, {"as", "zip"}, {"destination", target.toStdString()}});
    EXPECT_EQ(writtenOf(second), QStringList{out + "/zip/Shots (2).zip"});
    const ToolOutput replaced =
        exportWith({{"captures", list({movie})}, {"as", "zip"}, {"destination", target.toStdString()}, {"overwrite", "yes"}});
    EXPECT_EQ(writtenOf(replaced), QStringList{target});
    ASSERT_EQ(run("python3", {"-c", check, target}, &names), 0);
    EXPECT_EQ(names.trimmed(), "Framelux captures/|Framelux captures/clip.mp4");
    EXPECT_EQ(QDir(out + "/zip").entryList(QDir::Files | QDir::Hidden), (QStringList{"Shots (2).zip", "Shots.zip"}));
}

TEST_F(ExportToolTest, RefusalsLeaveTheDestinationAsItWas) {
    const QString dest = out + "/dest";
    QDir().mkpath(dest + "/folder.png");
    writeFile(dest + "/file", "a file");
    writeFile(dest + "/notes.png", "not a picture");
    writeFile(in + "/truncated.png", bytesOf(photo).left(60));
    QDir().mkpath(Paths::configFolder());
    ASSERT_TRUE(QFile::link(photo, dest + "/link.pdf"));
    ASSERT_TRUE(QFile::link(dest + "/folder.png", dest + "/linked"));
    writeFile(in + "/run.desktop", "[Desktop Entry]\nExec=sh\n");
    writeFile(in + "/picture.desktop", bytesOf(photo));
    const QString fifo = in + "/fifo.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QStringList many;
    for (int i = 0; i < 501; ++i) many << photo;

    struct Case {
        Json args;
        QString error;
    };
    const std::string d = dest.toStdString();
    const auto outsideOf = [](const QString& path) {
        return "`destination` must lie inside your home folder, a drive you mounted (" +
               AgentFiles::WritablePlaces::current().drives.front() + ") or the save folder (" + Prefs::saveDirectory() +
               "); " + path + " does not.";
    };
    const std::vector<Case> cases{
        {{{"captures", Json::array()}}, "Pass `captures` (ids or paths)."},
        {{{"captures", list(many)}, {"destination", d}}, "Pass at most 500 `captures` at a time; this call has 501."},
        {{{"captures", list({photo, "gone.png"})}, {"destination", d}},
         "No capture \u201Cgone.png\u201D in Framelux's history. It may have been deleted. Use search_history to find captures."},
        {{{"captures", list({photo, fifo})}, {"destination", d}}, "File not found: " + fifo},
        {{{"captures", list({photo, in})}, {"destination", d}}, "File not found: " + in},
        {{{"captures", list({photo, in + "/run.desktop"})}, {"destination", d}},
         "run.desktop is not an image, PDF, movie or GIF file; only those are exported."},
        {{{"captures", list({in + "/picture.desktop"})}, {"destination", d}},
         "picture.desktop is not an image, PDF, movie or GIF file; only those are exported."},
        {{{"captures", list({photo})}, {"destination", d}, {"format", "png/../../x"}},
         "Unknown `format` \u201Cpng/../../x\u201D. Use original, png, jpg, heic or webp."},
        {{{"captures", list({photo})}, {"destination", d}, {"format", "tiff"}},
         "Unknown `format` \u201Ctiff\u201D. Use original, png, jpg, heic or webp."},
        {{{"captures", list({photo})}, {"destination", d}, {"max_width", "NaN"}},
         "`max_width` must be a finite number, not \u201CNaN\u201D."},
        {{{"captures", list({photo})}, {"destination", d}, {"max_width", 1e300}},
         "`max_width` must be a number of pixels from 16 to 100000."},
        {{{"captures", list({photo})}, {"destination", d}, {"max_width", 15}},
         "`max_width` must be a number of pixels from 16 to 100000."},
        {{{"captures", list({photo})}, {"destination", d + "/file"}},
         dest + "/file is a file. `destination` names a folder when exporting files."},
        {{{"captures", list({photo})}, {"destination", d + "/file/deeper"}},
         "Could not make the folder " + dest + "/file/deeper: " + dest + "/file is a file."},
        {{{"captures", list({photo})}, {"destination", d + "/new\nline"}},
         "`destination` can't contain line breaks or other control characters."},
        {{{"captures", list({photo})}, {"destination", "/"}}, outsideOf("/")},
        {{{"captures", list({photo})}, {"destination", "/proc/self"}}, outsideOf("/proc/self")},
        {{{"captures", list({photo})}, {"as", "pdf"}, {"destination", "/"}}, outsideOf("/")},
        {{{"captures", list({photo})}, {"destination", "relative/out"}},
         "`destination` must be an absolute path (or start with \"~/\"): \u201Crelative/out\u201D."},
        {{{"captures", list({photo})}, {"destination", d + "/linked/deeper"}},
         "`destination` can't pass through a symbolic link: " + dest + "/linked is one. Name the folder it stands for."},
        {{{"captures", list({photo})}, {"destination", Paths::dataFolder().toStdString() + "/out"}},
         "Framelux doesn't save copies into its own folder " + QFileInfo(Paths::dataFolder()).canonicalFilePath() +
             ". Choose another place."},
        {{{"captures", list({photo})}, {"as", "zip"}, {"destination", Paths::configFolder().toStdString()}},
         "Framelux doesn't save copies into its own folder " + QFileInfo(Paths::configFolder()).canonicalFilePath() +
             ". Choose another place."},
        {{{"captures", list({photo})}, {"as", "pdf"}, {"destination", d + "/link.pdf"}, {"overwrite", true}},
         "`destination` can't pass through a symbolic link: " + dest + "/link.pdf is one. Name the folder it stands for."},
        {{{"captures", list({photo})}, {"destination", d}, {"format", "png"}, {"overwrite", true}}, ""},
        {{{"captures", list({movie, gif})}, {"as", "pdf"}, {"destination", d}}, "A PDF can only hold images."},
        {{{"captures", list({in + "/truncated.png"})}, {"destination", d}, {"max_width", 100}},
         "truncated.png is not an image, PDF, movie or GIF file; only those are exported."},
    };
    // A folder named like the target is never replaced.
    QDir().mkpath(dest + "/photo.png");
    const QStringList before = tree(dest);
    const QStringList configBefore = tree(Paths::configFolder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const QString error = errorOf([&] { exportWith(c.args); });
        if (c.error.isEmpty()) EXPECT_FALSE(error.isEmpty());
        else EXPECT_EQ(error, c.error);
        EXPECT_EQ(tree(dest), before);
    }
    EXPECT_EQ(tree(Paths::configFolder()), configBefore);
    EXPECT_FALSE(QFileInfo::exists(Paths::dataFolder() + "/out"));
    // The link was never written through.
    EXPECT_EQ(QImage(photo).size(), QSize(1600, 1000));
}

} // namespace inExportToolTest
