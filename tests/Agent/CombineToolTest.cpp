// combine_images in process: the canvas, placement, fill and gap of a join,
// the items it reads, and its refusals, with the new capture read back from
// the real history folder (offscreen).

#include "ImageToolsFixture.h"
#include "PdfFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <sys/stat.h>

namespace inCombineToolTest {

namespace {

class CombineToolTest : public ImageToolsFixture {
protected:
    QString picture(const QString& name, QSize size, QColor color, const char* format = "PNG") {
        const QString path = scratch + "/" + name;
        EXPECT_TRUE(solid(size.width(), size.height(), color).save(path, format)) << name.toStdString();
        return path;
    }
    ToolOutput combine(Json args) { return awaitTask(AnnotateActions::combine(ToolArgs(std::move(args)), context())); }
};

Json list(const QStringList& items) {
    Json out = Json::array();
    for (const QString& item : items) out.push_back(item.toStdString());
    return out;
}

QString pathOf(const ToolOutput& out) { return QString::fromStdString(out.json.at("path").get<std::string>()); }

} // namespace

TEST_F(CombineToolTest, JoinsInOrderOnTheFill) {
    const QString big = picture("big.png", {800, 600}, Qt::red);
    const QString small = picture("small.png", {400, 300}, Qt::blue);
    QFile pdf(scratch + "/page.PDF");
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(PdfFixtures::make({{200, 100}})); // 400 x 200 pixels at 2x
    pdf.close();

    struct Case {
        const char* label;
        Json args; // beside captures [big, small]
        QSize size;
        QPoint second;         // a pixel of the second image
        QPoint gap;            // a pixel between or beside them
        QRgb gapColour;
        QStringList items = {}; // instead of [big, small]
        QByteArray format = "png";
    };
    const std::vector<Case> cases{
        {"vertical, 24 on white", Json::object(), {800, 924}, {400, 624 + 150}, {10, 610}, qRgb(255, 255, 255)},
        {"horizontal, no gap", {{"direction", "horizontal"}, {"spacing", 0}}, {1200, 600}, {1000, 300}, {1000, 50},
         qRgb(255, 255, 255)},
        {"Horizontal stacks vertically", {{"direction", "Horizontal"}}, {800, 924}, {400, 700}, {100, 700},
         qRgb(255, 255, 255)},
        {"TRANSPARENT", {{"fill", "TRANSPARENT"}}, {800, 924}, {400, 700}, {10, 610}, qRgba(0, 0, 0, 0)},
        {"a colour", {{"fill", " Green "}}, {800, 924}, {400, 700}, {10, 610}, qRgb(52, 199, 89)},
        {"no colour: white", {{"fill", "brand"}}, {800, 924}, {400, 700}, {10, 610}, qRgb(255, 255, 255)},
        {"spacing as text", {{"spacing", "10"}}, {800, 910}, {400, 700}, {10, 605}, qRgb(255, 255, 255)},
        {"a PDF page", Json::object(), {800, 824}, {400, 700}, {10, 610}, qRgb(255, 255, 255),
         {big, scratch + "/page.PDF"}},
        {"jpg", {{"format", "jpg"}}, {800, 924}, {400, 700}, {10, 610}, qRgb(255, 255, 255), {}, "jpeg"},
        {"replace is a new capture", {{"save", "replace"}}, {800, 924}, {400, 700}, {10, 610}, qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json args = c.args;
        args["captures"] = list(c.items.isEmpty() ? QStringList{big, small} : c.items);
        const QStringList before = captures();
        const ToolOutput out = combine(args);
        const QString stored = pathOf(out);
        EXPECT_EQ(QFileInfo(stored).absolutePath(), history);
        EXPECT_EQ(captures().size(), before.size() + 1);
        EXPECT_TRUE(out.summary && out.summary->startsWith("Combined 2 images \u2192 ")) << out.summary->toStdString();
        EXPECT_TRUE(out.notes.isEmpty()) << out.notes.join('|').toStdString();
        QImageReader reader(stored);
        EXPECT_EQ(reader.format(), c.format);
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), c.size);
        EXPECT_GT(qRed(image.pixel(400, 300)), 245); // the first at the top or left
        if (c.items.isEmpty()) EXPECT_GT(qBlue(image.pixel(c.second)), 200);
        if (c.format == "png") EXPECT_EQ(image.pixel(c.gap), c.gapColour);
        else EXPECT_GT(qGray(image.pixel(c.gap)), 245);
    }
    // The source files are untouched.
    EXPECT_EQ(QImage(big).size(), QSize(800, 600));
}

TEST_F(CombineToolTest, TheFirstTwelveOfMore) {
    QStringList items;
    for (int i = 0; i < 15; ++i) items << picture(QString("strip %1.png").arg(i), {50, 20}, QColor::fromHsv(i * 20, 200, 200));
    const ToolOutput out = combine({{"captures", list(items)}, {"spacing", 0}});
    EXPECT_TRUE(out.summary->startsWith("Combined 12 images \u2192 "));
    EXPECT_EQ(out.notes, QStringList{"Only the first 12 captures were combined."});
    EXPECT_EQ(QImage(pathOf(out)).size(), QSize(50, 240));
}

TEST_F(CombineToolTest, RefusalsStoreNothing) {
    const QString a = picture("a.png", {800, 600}, Qt::red);
    const QString tall = picture("tall.png", {100, 15000}, Qt::blue);
    QFile movie(scratch + "/clip.mp4");
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write(QByteArray(4000, 'm'));
    movie.close();
    QFile text(scratch + "/notes.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture here\n");
    text.close();
    const QString fifo = scratch + "/fifo.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString theirs = history + "/Theirs.png";
    ASSERT_TRUE(solid(40, 30, Qt::green).save(theirs, "PNG"));

    struct Case {
        Json args;
        QString error;
        bool denied = false;
    };
    const std::vector<Case> cases{
        {{{"captures", list({a})}}, "Pass at least two `captures` (ids or paths)."},
        {{{"captures", a.toStdString()}}, "Pass at least two `captures` (ids or paths)."},
        {{{"captures", list({a, scratch + "/clip.mp4"})}}, "Could not read clip.mp4 as an image."},
        {{{"captures", list({a, scratch + "/notes.png"})}}, "Could not read notes.png as an image."},
        {{{"captures", list({a, fifo})}}, "File not found: " + fifo},
        {{{"captures", list({a, scratch})}}, "File not found: " + scratch},
        {{{"captures", list({a, "../a.png"})}}, "Invalid capture id \u201C../a.png\u201D."},
        {{{"captures", list({a, tall, tall})}},
         "The combined image would be 800 \u00D7 30648 pixels; at most 20000 on a side."},
        {{{"captures", list({a, a})}, {"spacing", 1e300}},
         "The combined image would be 800 \u00D7 1e+300 pixels; at most 20000 on a side."},
        {{{"captures", list({a, a})}, {"spacing", -2000}},
         "The combined image would be 800 \u00D7 -800 pixels; at least 1 on a side."},
        {{{"captures", list({a, a})}, {"spacing", "NaN"}}, "`spacing` must be a finite number, not \u201CNaN\u201D."},
        {{{"captures", list({a, a})}, {"spacing", "-inf"}}, "`spacing` must be a finite number, not \u201C-inf\u201D."},
        {{{"captures", list({a, "Theirs.png"})}}, "", true},
    };
    AgentAccess::shared().setPolicy(AgentAccess::Policy::off, AgentAccess::Category::history);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const QStringList before = captures();
        bool denied = false;
        QString error;
        try {
            combine(c.args);
        } catch (const ToolError& e) {
            error = e.message();
            denied = e.denied();
        }
        EXPECT_FALSE(error.isEmpty());
        if (!c.error.isEmpty()) EXPECT_EQ(error, c.error);
        EXPECT_EQ(denied, c.denied);
        EXPECT_EQ(captures(), before);
    }
}

} // namespace inCombineToolTest
