// remove_background in process: generated scenes with known subjects cut
// out by the real masker, on transparency, a style, colours and pictures
// from History and a PDF, with the clamps and the refusals.

#include "Agent/AgentColors.h"
#include "Editor/CutOutScenes.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "ImageToolsFixture.h"
#include "PdfFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QFileInfo>

namespace inRemoveBackgroundToolTest {

namespace {

using namespace CutOutScenes;

class RemoveBackgroundToolTest : public ImageToolsFixture {};

QRgb opaque(QColor c) { return c.rgba(); }

} // namespace

TEST_F(RemoveBackgroundToolTest, CutsOutAndPutsOnBackdrops) {
    const Scene one = make(Backdrop::flat, Subject::texturedShape, {400, 300});
    const Scene two = make(Backdrop::flat, Subject::twoShapes, {400, 300});
    const Scene none = make(Backdrop::flat, Subject::none, {400, 300});
    auto stored = [&](const Scene& s) {
        const QString path = scratch + "/" + s.name + ".png";
        EXPECT_TRUE(s.image.save(path, "PNG"));
        return path;
    };
    const QString onePath = stored(one), twoPath = stored(two), nonePath = stored(none);
    ASSERT_TRUE(solid(200, 100, Qt::blue).save(history + "/Backdrop.png", "PNG"));
    // A page with a red square over its top-left quarter, on white.
    const QString pdf = scratch + "/backdrop.PDF";
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PdfFixtures::make({{200, 100}}));
    }
    const QString notAnImage = scratch + "/notes.png";
    {
        QFile f(notAnImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture here\n");
    }

    // Backdrops that are no pictures: a FIFO, a truncated PNG and a PNG
    // claiming 100000 x 100000 pixels.
    const QString fifo = scratch + "/fifo.png", truncated = scratch + "/truncated.png", bomb = scratch + "/bomb.png";
    ASSERT_EQ(QProcess::execute("mkfifo", {fifo}), 0);
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        solid(300, 200, Qt::blue).save(&buffer, "PNG");
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png.left(png.size() / 2));
    }
    ASSERT_EQ(QProcess::execute("python3", {"-c", "import struct,zlib,sys\n"
                                                  "ihdr=struct.pack('>IIBBBBB',100000,100000,8,6,0,0,0)\n"
                                                  "c=lambda t,d: struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
                                                  "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',ihdr)"
                                                  "+c(b'IDAT',zlib.compress(b'\\0'*4096))+c(b'IEND',b''))\n",
                                            bomb}),
              0);
    const QString unknown = "Unknown background \u201C%1\u201D. Use transparent, a style id (list_styles), a color, or image.";
    struct Case {
        const char* label;
        Json args;
        QSize size;                // of the result
        QString background;        // the result's "background"
        std::optional<QRgb> topLeft, bottomRight; // backdrop pixels
        int subjects = 1;
        QString error;
        double radius = 14;
    };
    const QSize wide(528, 428);
    const QRgb red = AgentColors::parse(QString("red"))->rgba();
    const std::vector<Case> cases{
        {"transparent", {{"path", onePath.toStdString()}}, {400, 300}, "transparent", qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0), 1, "", 0},
        {"None", {{"path", onePath.toStdString()}, {"background", " None "}}, {400, 300}, "transparent", qRgba(0, 0, 0, 0), {}, 1, "", 0},
        {"style", {{"path", onePath.toStdString()}, {"background", "ocean"}}, wide, "ocean", {}, {}},
        {"red", {{"path", onePath.toStdString()}, {"background", "Red"}}, wide, "Red", red, red},
        {"hex", {{"path", onePath.toStdString()}, {"background", "#00ff00"}}, wide, "#00ff00", opaque(Qt::green), opaque(Qt::green)},
        {"capture", {{"path", onePath.toStdString()}, {"background", "IMAGE"}, {"background_capture_id", "Backdrop.png"},
                     {"background_path", notAnImage.toStdString()}},
         wide, "IMAGE", opaque(Qt::blue), opaque(Qt::blue)},
        {"pdf", {{"path", onePath.toStdString()}, {"background", "image"}, {"background_path", pdf.toStdString()}}, wide, "image",
         qRgb(255, 0, 0), opaque(Qt::white)},
        {"crop", {{"path", onePath.toStdString()}, {"background", "red"}, {"crop_to_subject", true}, {"padding", 10}},
         one.extent.size() + QSize(20, 20), "red", red, red},
        {"two", {{"path", twoPath.toStdString()}, {"background", "red"}, {"padding", -5}}, {400, 300},
         "red", {}, {}, 2},
        {"clamped", {{"path", onePath.toStdString()}, {"background", "red"}, {"padding", "1e300"}, {"corner_radius", 1e300}},
         {1600, 1500}, "red", red, {}, 1, "", 200},
        {"no subject", {{"path", nonePath.toStdString()}}, {}, "", {}, {}, 0,
         "No clear subject found. Background removal works best on photos of people, products or objects."},
        {"desktop", {{"path", onePath.toStdString()}, {"background", "desktop"}}, {}, "", {}, {}, 0, unknown.arg("desktop")},
        {"customImage", {{"path", onePath.toStdString()}, {"background", "customImage"}}, {}, "", {}, {}, 0, unknown.arg("customImage")},
        {"image alone", {{"path", onePath.toStdString()}, {"background", "image"}}, {}, "", {}, {}, 0,
         "background \"image\" needs background_capture_id or background_path."},
        {"not an image", {{"path", onePath.toStdString()}, {"background", "image"}, {"background_path", notAnImage.toStdString()}}, {}, "", {}, {},
         0, "Could not read notes.png as an image."},
        {"fifo", {{"path", onePath.toStdString()}, {"background", "image"}, {"background_path", fifo.toStdString()}},
         {}, "", {}, {}, 0, "File not found: " + fifo},
        {"truncated", {{"path", onePath.toStdString()}, {"background", "image"}, {"background_path", truncated.toStdString()}},
         {}, "", {}, {}, 0, "Could not read truncated.png as an image."},
        {"bomb", {{"path", onePath.toStdString()}, {"background", "image"}, {"background_path", bomb.toStdString()}},
         {}, "", {}, {}, 0, "bomb.png is too large (100000 \u00D7 100000; at most 268.4 megapixels)."},
        {"folder", {{"path", onePath.toStdString()}, {"background", "image"}, {"background_path", scratch.toStdString()}}, {}, "", {}, {}, 0,
         "File not found: " + scratch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        const QStringList before = captures();
        ToolOutput out;
        EXPECT_EQ(errorOf([&] { out = awaitTask(AnnotateActions::removeBackground(ToolArgs(c.args), context())); }),
                  c.error);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(captures(), before);
            continue;
        }
        const QString path = QString::fromStdString(out.json.at("path"));
        EXPECT_EQ(out.summary, QString("Removed the background (%1 subject%2) \u2192 ")
                                   .arg(c.subjects)
                                   .arg(c.subjects == 1 ? "" : "s") +
                                   QFileInfo(path).fileName());
        EXPECT_EQ(out.json.at("subjects_found"), c.subjects);
        EXPECT_EQ(out.json.at("background"), c.background.toStdString());
        const QImage result = QImage(path).convertToFormat(QImage::Format_ARGB32);
        // The masker's own extent may differ from the drawn one by its feathered edge.
        const int slack = QString(c.label) == "crop" ? 6 : 0;
        EXPECT_LE(std::abs(result.width() - c.size.width()), slack) << result.width();
        EXPECT_LE(std::abs(result.height() - c.size.height()), slack) << result.height();
        if (c.topLeft) EXPECT_EQ(result.pixel(1, 1), *c.topLeft);
        if (c.bottomRight) EXPECT_EQ(result.pixel(result.width() - 2, result.height() - 2), *c.bottomRight);
        QFile project(ProjectStore::projectPath(QFileInfo(path).fileName()));
        ASSERT_TRUE(project.open(QIODevice::ReadOnly));
        const ProjectDocument document = ProjectDocument::decode(project.readAll());
        EXPECT_EQ(document.cornerRadius, c.radius);
        EXPECT_TRUE(document.annotations.isEmpty());
        if (QString(c.label) != "transparent") continue;
        // The subject whole, nothing around it: no padding and no shadow.
        const QPoint centre = one.extent.center();
        EXPECT_EQ(qAlpha(result.pixel(centre)), 255);
        EXPECT_EQ(qAlpha(result.pixel(centre.x(), std::min(299, one.extent.bottom() + 12))), 0);
        EXPECT_EQ(qAlpha(result.pixel(result.width() - 2, 1)), 0);
    }
}

} // namespace inRemoveBackgroundToolTest
