// The GIF encoder, read back with ImageMagick and ffprobe.

#include "Recording/GIFEncoder.h"
#include "Recording/RecordingTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

namespace inGIFEncoderTest {

namespace {

struct GifFrame {
    int delay = 0; // centiseconds
    QRect rect;    // the stored rectangle on the canvas
};

// Frame delays and stored rectangles as ImageMagick reads them.
std::vector<GifFrame> gifFrames(const QString& path) {
    QProcess p;
    p.start("identify", {"-format", "%T %w %h %X %Y\n", path});
    p.waitForFinished(20000);
    std::vector<GifFrame> frames;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 5) continue;
        frames.push_back({f[0].toInt(), QRect(f[3].toInt(), f[4].toInt(), f[1].toInt(), f[2].toInt())});
    }
    return frames;
}

int totalDelay(const std::vector<GifFrame>& frames) {
    int t = 0;
    for (const GifFrame& f : frames) t += f.delay;
    return t;
}

// The picture shown at each frame (the canvas after it), through ImageMagick.
QList<QImage> shownFrames(const QString& path, const QString& scratch) {
    QProcess::execute("convert", {path, "-coalesce", scratch + "/shown_%03d.png"});
    QList<QImage> out;
    for (const QString& name : QDir(scratch).entryList({"shown_*.png"}, QDir::Files, QDir::Name))
        out << QImage(scratch + "/" + name).convertToFormat(QImage::Format_RGB32);
    return out;
}

QImage solid(QColor colour, QSize size = {64, 48}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

void writeJpeg(const QString& path, const QImage& image) { ASSERT_TRUE(image.save(path, "JPEG", 95)); }

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class GIFEncoderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString frames() const { return dir.path() + "/frames"; }
    QString out() const { return dir.path() + "/out.gif"; }
    void SetUp() override { QDir().mkpath(frames()); }
    void addFrames(int n, std::function<QImage(int)> make) {
        for (int i = 0; i < n; ++i) writeJpeg(QString("%1/frame_%2.jpg").arg(frames()).arg(i, 6, 10, QChar('0')), make(i));
    }
};

TEST_F(GIFEncoderTest, DelaysFollowTheFrameRate) {
    // Each frame differs, so each is stored; delays add up to the recorded time.
    addFrames(6, [](int i) { return solid(QColor::fromHsv(i * 60, 255, 255)); });
    struct Case {
        int fps;
        int firstDelay;
        int total;
        int count;
    };
    for (const Case c : {Case{0, 100, 600, 6}, Case{-1, 100, 600, 6}, Case{1, 100, 600, 6}, Case{10, 10, 60, 6},
                         Case{30, 3, 20, 6}, Case{60, 2, 10, 5}}) {
        SCOPED_TRACE(c.fps);
        ASSERT_TRUE(GIFEncoder::encode(frames(), c.fps, out(), GIFQuality::sharp));
        const auto f = gifFrames(out());
        ASSERT_EQ(int(f.size()), c.count);
        EXPECT_EQ(f[0].delay, c.firstDelay);
        EXPECT_EQ(totalDelay(f), c.total);
        for (const GifFrame& g : f) EXPECT_GE(g.delay, 2);
        QFile::remove(out());
    }
    // 30 fps spreads 3 and 4 centiseconds so that a second lasts a second.
    addFrames(30, [](int i) { return solid(QColor::fromHsv(i * 12, 255, 255)); });
    ASSERT_TRUE(GIFEncoder::encode(frames(), 30, out(), GIFQuality::sharp));
    EXPECT_EQ(totalDelay(gifFrames(out())), 100);
    // ffprobe reads it as a looping GIF of that length.
    const QJsonObject probe = RecordingTest::ffprobe(out());
    EXPECT_EQ(probe["streams"].toArray()[0].toObject()["codec_name"].toString(), "gif");
    EXPECT_NEAR(probe["format"]["duration"].toString().toDouble(), 1.0, 0.02);
    // Loops forever: the application extension with a loop count of 0.
    QFile file(out());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 15)));
}

TEST_F(GIFEncoderTest, DelaysFollowAnIntervalInSeconds) {
    addFrames(6, [](int i) { return solid(QColor::fromHsv(i * 60, 255, 255)); });
    struct Case {
        double interval;
        std::vector<int> delays; // centiseconds; empty: nothing is written
    };
    // Starts are rounded, not the delays, so the whole keeps its length;
    // under 2 cs a frame shares its 2 cs slot with the one after it.
    for (const Case& c : {Case{0.1, {10, 10, 10, 10, 10, 10}}, Case{200.0 / 900, {22, 22, 23, 22, 22, 22}},
                          Case{2.5, {250, 250, 250, 250, 250, 250}}, Case{0.01, {2, 2, 2}}, Case{0, {}},
                          Case{-1, {}}, Case{NAN, {}}, Case{INFINITY, {}}}) {
        SCOPED_TRACE(c.interval);
        const bool written = GIFEncoder::encodeEvery(frames(), c.interval, out(), GIFQuality::sharp);
        ASSERT_EQ(written, !c.delays.empty());
        EXPECT_EQ(QFile::exists(out()), written);
        if (!written) continue;
        std::vector<int> delays;
        for (const GifFrame& g : gifFrames(out())) delays.push_back(g.delay);
        EXPECT_EQ(delays, c.delays);
        QFile::remove(out());
    }
}

TEST_F(GIFEncoderTest, NameOrderOnlyLowerCaseJpgAndFoldedStills) {
    // String order: "frame_10" comes before "frame_2".
    writeJpeg(frames() + "/frame_2.jpg", solid(Qt::red));
    writeJpeg(frames() + "/frame_10.jpg", solid(Qt::blue));
    writeJpeg(frames() + "/frame_3.JPG", solid(Qt::green));
    writeJpeg(frames() + "/frame_4.jpeg", solid(Qt::green));
    QFile(frames() + "/notes.txt").open(QIODevice::WriteOnly);
    ASSERT_TRUE(GIFEncoder::encode(frames(), 10, out(), GIFQuality::sharp));
    const QList<QImage> shown = shownFrames(out(), dir.path());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_LE(channelDistance(shown[0].pixel(10, 10), qRgb(0, 0, 255)), 8);
    EXPECT_LE(channelDistance(shown[1].pixel(10, 10), qRgb(255, 0, 0)), 8);
}

TEST_F(GIFEncoderTest, LinkedFramesAreNotFollowedOutOfTheFolder) {
    writeJpeg(frames() + "/frame_1.jpg", solid(Qt::red));
    writeJpeg(frames() + "/frame_3.jpg", solid(Qt::blue));
    writeJpeg(dir.path() + "/elsewhere.jpg", solid(Qt::green));
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere.jpg", frames() + "/frame_2.jpg"));
    ASSERT_TRUE(GIFEncoder::encode(frames(), 10, out(), GIFQuality::sharp));
    const QList<QImage> shown = shownFrames(out(), dir.path());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_LE(channelDistance(shown[0].pixel(10, 10), qRgb(255, 0, 0)), 8);
    EXPECT_LE(channelDistance(shown[1].pixel(10, 10), qRgb(0, 0, 255)), 8);
}

TEST_F(GIFEncoderTest, StillsFoldAndOnlyTheChangedRectangleIsStored) {
    // Frames 0–2 equal, frame 3 changes a small square, frame 4 equals frame 3.
    addFrames(5, [](int i) {
        QImage image = solid(QColor(40, 90, 160), {200, 120});
        QPainter p(&image);
        p.fillRect(10, 10, 40, 20, Qt::white);
        if (i >= 3) p.fillRect(120, 60, 16, 16, Qt::yellow);
        return image;
    });
    ASSERT_TRUE(GIFEncoder::encode(frames(), 10, out(), GIFQuality::sharp));
    const auto f = gifFrames(out());
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].delay, 30);
    EXPECT_EQ(f[1].delay, 20);
    EXPECT_EQ(f[0].rect, QRect(0, 0, 200, 120));
    // JPEG blurs a few pixels around the square; the stored part stays near it.
    EXPECT_TRUE(QRect(104, 44, 48, 48).contains(f[1].rect)) << f[1].rect.x() << "," << f[1].rect.y() << " "
                                                           << f[1].rect.width() << "x" << f[1].rect.height();
    const QList<QImage> shown = shownFrames(out(), dir.path());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_LE(channelDistance(shown[1].pixel(128, 68), qRgb(255, 255, 0)), 12);
    EXPECT_LE(channelDistance(shown[1].pixel(20, 15), qRgb(255, 255, 255)), 12);
    EXPECT_LE(channelDistance(shown[1].pixel(180, 100), qRgb(40, 90, 160)), 12);
}

TEST_F(GIFEncoderTest, EveryShownFrameMatchesItsSource) {
    // A text window dragged over a gradient, with a still in the middle: the
    // stored rectangles, their see-through pixels and the writer's idea of
    // what is shown must add up to each recorded picture. A pixel left
    // stale or drawn from the wrong palette is off by far more than the
    // colour reduction allows.
    const auto make = [](int i) {
        QImage image(240, 160, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient desk(0, 0, 240, 160);
        desk.setColorAt(0, QColor(30, 60, 120));
        desk.setColorAt(1, QColor(200, 120, 60));
        p.fillRect(image.rect(), desk);
        const int step = std::min(i, 5); // frames 5–7 are the same picture
        const QRect window(20 + step * 14, 20 + step * 5, 110, 80);
        p.fillRect(window, QColor(250, 250, 248));
        p.fillRect(window.adjusted(0, 0, 0, -66), QColor(60, 110, 200));
        p.setPen(Qt::black);
        p.drawText(window.adjusted(6, 18, 0, 0), QStringLiteral("frame %1\nsome text").arg(step));
        return image;
    };
    addFrames(8, make);
    ASSERT_TRUE(GIFEncoder::encode(frames(), 10, out(), GIFQuality::sharp));

    // ffprobe decodes it cleanly: six stored frames (the still folded), 0.8 s.
    EXPECT_TRUE(RecordingTest::decodeErrors(out()).isEmpty());
    const QJsonObject probe = RecordingTest::ffprobe(out(), {"-count_frames"});
    const QJsonObject video = probe["streams"].toArray()[0].toObject();
    EXPECT_EQ(video["codec_name"].toString(), "gif");
    EXPECT_EQ(video["width"].toInt(), 240);
    EXPECT_EQ(video["height"].toInt(), 160);
    EXPECT_EQ(video["nb_read_frames"].toString(), "6");
    EXPECT_NEAR(probe["format"]["duration"].toString().toDouble(), 0.8, 0.02);
    std::vector<int> delays;
    for (const GifFrame& f : gifFrames(out())) delays.push_back(f.delay);
    EXPECT_EQ(delays, (std::vector<int>{10, 10, 10, 10, 10, 30}));

    // ImageMagick's composited frames against the recorded JPEG frames.
    const QList<QImage> shown = shownFrames(out(), dir.path());
    ASSERT_EQ(shown.size(), 6);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const QImage source =
            QImage(QString("%1/frame_%2.jpg").arg(frames()).arg(k, 6, 10, QChar('0'))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown[k].size(), source.size());
        int worst = 0;
        double total = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const int d = channelDistance(shown[k].pixel(x, y), source.pixel(x, y));
                worst = std::max(worst, d);
                total += d;
            }
        EXPECT_LE(total / (source.width() * source.height()), 4.0);
        EXPECT_LE(worst, 64);
        // The title bar of the window where this frame put it.
        const int step = std::min(k, 5);
        EXPECT_LE(channelDistance(shown[k].pixel(20 + step * 14 + 50, 20 + step * 5 + 6), qRgb(60, 110, 200)), 12);
    }
}

TEST_F(GIFEncoderTest, QualityPosterizesBeforeThePalette) {
    // A smooth ramp: `small` keeps 12 levels a channel, `balanced` 24.
    addFrames(1, [](int) {
        QImage image(256, 8, QImage::Format_RGB32);
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 8; ++y) image.setPixel(x, y, qRgb(x, x, x));
        return image;
    });
    for (auto [quality, levels] : {std::pair{GIFQuality::small, 12}, std::pair{GIFQuality::balanced, 24}}) {
        ASSERT_TRUE(GIFEncoder::encode(frames(), 10, out(), quality));
        const QImage shown = QImage(out()).convertToFormat(QImage::Format_RGB32);
        QSet<int> greys;
        for (int x = 0; x < 256; ++x) greys.insert(qRed(shown.pixel(x, 4)));
        EXPECT_LE(greys.size(), levels);
        EXPECT_GE(greys.size(), levels - 2);
        QFile::remove(out());
    }
    EXPECT_EQ(GIFEncoder::posterized(solid(QColor(200, 100, 3)), 12).pixel(0, 0), qRgb(209, 93, 0));
    EXPECT_EQ(GIFEncoder::posterizeLevels(GIFQuality::sharp), 0);
}

TEST_F(GIFEncoderTest, BadFramesAreSkippedAndNothingDecodableWritesNothing) {
    // No frames at all, and a folder that does not exist.
    EXPECT_FALSE(GIFEncoder::encode(frames(), 10, out(), GIFQuality::sharp));
    EXPECT_FALSE(GIFEncoder::encode(dir.path() + "/missing", 10, out(), GIFQuality::sharp));
    // Only junk and a truncated JPEG: false, and no file.
    QFile junk(frames() + "/frame_000000.jpg");
    junk.open(QIODevice::WriteOnly);
    junk.write("not a picture");
    junk.close();
    QByteArray jpeg;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        solid(Qt::red).save(&b, "JPEG");
    }
    QFile cut(frames() + "/frame_000001.jpg");
    cut.open(QIODevice::WriteOnly);
    cut.write(jpeg.left(20));
    cut.close();
    EXPECT_FALSE(GIFEncoder::encode(frames(), 10, out(), GIFQuality::balanced));
    EXPECT_FALSE(QFile::exists(out()));
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.gif*", ".*gif*"}, QDir::Files | QDir::Hidden).isEmpty());
    // A good frame among them is encoded alone; a frame of another size is skipped.
    writeJpeg(frames() + "/frame_000002.jpg", solid(Qt::green));
    writeJpeg(frames() + "/frame_000003.jpg", solid(Qt::blue, {32, 32}));
    ASSERT_TRUE(GIFEncoder::encode(frames(), 10, out(), GIFQuality::balanced));
    const auto f = gifFrames(out());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].rect.size(), QSize(64, 48));
    EXPECT_TRUE(RecordingTest::decodeErrors(out()).isEmpty());
}

TEST_F(GIFEncoderTest, AnUnwritableOutputLeavesNothing) {
    addFrames(2, [](int i) { return solid(i ? Qt::red : Qt::blue); });
    EXPECT_FALSE(GIFEncoder::encode(frames(), 10, dir.path() + "/no/such/folder/out.gif", GIFQuality::sharp));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/no"));
}

} // namespace

} // namespace inGIFEncoderTest
