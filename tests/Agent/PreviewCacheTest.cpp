// The pictures agent previews start from: kept while the file stands still,
// read again when it changes in any way; JPEGs decoded at a reduced size
// give the same preview as a full decode; pictures in other colour spaces
// reach the preview converted.

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/PreviewCache.h"
#include "Platform/AwaitTask.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace inPreviewCacheTest {

namespace {

// Bands and a diagonal: a picture whose reductions are easy to compare.
QImage pattern(int w, int h, QColor tint) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int x = 0; x < w; x += w / 8) p.fillRect(x, 0, w / 16, h, tint);
    p.setPen(QPen(Qt::black, h / 20.0));
    p.drawLine(0, 0, w, h);
    return image;
}

// The mean difference per channel of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int i = 0; i < x.width(); ++i)
            sum += std::abs(qRed(p[i]) - qRed(q[i])) + std::abs(qGreen(p[i]) - qGreen(q[i])) +
                   std::abs(qBlue(p[i]) - qBlue(q[i]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// A JPEG with an orientation tag (6: turned a quarter clockwise for display).
QByteArray turnedJpeg(const QImage& stored) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(stored));
    const QByteArray exif = QByteArray::fromHex("ffe10022457869660000"
                                                "4d4d002a00000008"
                                                "0001011200030000000100060000"
                                                "00000000");
    return jpeg.left(2) + exif + jpeg.mid(2);
}

class PreviewCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestSupport::home() + "/preview-cache-" + QString::number(++counter);
        QDir().mkpath(dir);
    }
    std::optional<PreviewCache::Reduced> load(PreviewCache& cache, const QString& path) {
        return awaitTask(cache.load(path, 0.2));
    }
    static void setModified(const QString& path, const struct timespec& when) {
        const struct timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    static struct timespec modified(const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mtim;
    }

    QString dir;
    static inline int counter = 0;
};

TEST_F(PreviewCacheTest, KeptUntilTheFileChangesInAnyWay) {
    PreviewCache cache;
    // BMP: the same size in bytes whatever the pixels.
    const QString path = dir + "/capture.bmp";
    ASSERT_TRUE(pattern(3200, 1800, Qt::red).save(path));

    const auto first = load(cache, path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image.size(), QSize(1568, 882));
    EXPECT_DOUBLE_EQ(first->scale, 1568.0 / 3200);
    const auto again = load(cache, path);
    EXPECT_EQ(cache.decodes(), 1);
    EXPECT_EQ(again->image, first->image);

    // Rewritten in place with the same size and modification time: the
    // change time still tells.
    const struct timespec was = modified(path);
    const qint64 bytes = QFileInfo(path).size();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pattern(3200, 1800, Qt::blue).save(&buffer, "BMP"));
    ASSERT_EQ(data.size(), bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(data);
    file.close();
    setModified(path, was);
    const auto rewritten = load(cache, path);
    EXPECT_EQ(cache.decodes(), 2);
    EXPECT_NE(rewritten->image, first->image);
    EXPECT_GT(qBlue(rewritten->image.pixel(2, 400)), 200);

    // Replaced by another file moved onto its name.
    const QString replacement = dir + "/replacement.bmp";
    ASSERT_TRUE(pattern(1000, 500, Qt::green).save(replacement));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(replacement, path));
    const auto replaced = load(cache, path);
    EXPECT_EQ(cache.decodes(), 3);
    EXPECT_EQ(replaced->image.size(), QSize(1000, 500));
    EXPECT_DOUBLE_EQ(replaced->scale, 1);

    // Gone: nothing, and nothing kept.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(load(cache, path));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); // an empty file is no picture
    EXPECT_FALSE(load(cache, path));
    EXPECT_FALSE(load(cache, dir)); // nor is a folder
}

TEST_F(PreviewCacheTest, BoundedInBytesOldestOut) {
    const qint64 one = qint64(1568) * 882 * 4;
    PreviewCache cache(2 * one + 100);
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << dir + QString("/%1.png").arg(i);
        ASSERT_TRUE(pattern(3200, 1800, QColor::fromHsv(i * 100, 255, 255)).save(paths.last()));
    }
    load(cache, paths[0]);
    load(cache, paths[1]);
    load(cache, paths[0]); // now the most recent
    load(cache, paths[2]); // pushes out 1
    EXPECT_EQ(cache.decodes(), 3);
    EXPECT_LE(cache.bytes(), 2 * one + 100);
    load(cache, paths[0]);
    load(cache, paths[2]);
    EXPECT_EQ(cache.decodes(), 3);
    load(cache, paths[1]);
    EXPECT_EQ(cache.decodes(), 4);
}

TEST_F(PreviewCacheTest, JpegsDecodedSmallerGiveTheSamePreview) {
    struct Case {
        QString name;
        QByteArray bytes;
        QSize decoded; // by readAtLeast
        QSize preview;
    };
    auto plain = [](const QImage& image) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return jpeg;
    };
    const std::vector<Case> cases{
        {"halves.jpg", plain(pattern(3840, 2160, Qt::red)), {1920, 1080}, {1568, 882}},
        {"eighths.jpg", plain(pattern(13000, 1000, Qt::red)), {1625, 125}, {1568, 121}},
        {"whole.jpg", plain(pattern(3000, 2000, Qt::red)), {3000, 2000}, {1568, 1045}},
        {"odd.jpg", plain(pattern(4001, 2001, Qt::red)), {4001, 2001}, {1568, 784}}, // decoded whole
        // Stored 2160 wide and 3840 high, shown turned: 3840 wide.
        {"turned.jpg", turnedJpeg(pattern(2160, 3840, Qt::red)), {1920, 1080}, {1568, 882}},
        // Named as a PNG, a JPEG inside.
        {"misnamed.png", plain(pattern(3840, 2160, Qt::red)), {1920, 1080}, {1568, 882}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir + "/" + c.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();

        double fraction = 0;
        const std::optional<QImage> small = AgentImage::readAtLeast(path, 0, AgentFiles::previewMaxSide, &fraction);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->size(), c.decoded);

        PreviewCache cache;
        const auto preview = load(cache, path);
        const std::optional<QImage> full = AgentImage::read(path, 0);
        ASSERT_TRUE(preview && full);
        const auto [expected, scale] = AgentFiles::reduced(*full);
        EXPECT_EQ(preview->image.size(), c.preview);
        EXPECT_EQ(expected.size(), c.preview);
        EXPECT_NEAR(preview->scale, scale, 1e-9);
        EXPECT_LT(meanDifference(preview->image, expected), 2.0);
    }
}

TEST_F(PreviewCacheTest, OtherColourSpacesAreConverted) {
    // One colour in Display P3, large enough to be reduced: the preview holds
    // that colour in sRGB, as converting the whole picture first gives.
    QImage image(3200, 1800, QImage::Format_RGB32);
    image.fill(QColor(60, 160, 90));
    image.setColorSpace(QColorSpace::DisplayP3);
    const QImage converted = image.convertedToColorSpace(QColorSpace::SRgb);
    const auto [preview, scale] = AgentFiles::reduced(image);
    EXPECT_EQ(preview.size(), QSize(1568, 882));
    EXPECT_EQ(preview.colorSpace(), QColorSpace(QColorSpace::SRgb));
    const QRgb got = preview.pixel(700, 400), want = converted.pixel(700, 400);
    EXPECT_NE(want, image.pixel(700, 400));
    EXPECT_NEAR(qRed(got), qRed(want), 1);
    EXPECT_NEAR(qGreen(got), qGreen(want), 1);
    EXPECT_NEAR(qBlue(got), qBlue(want), 1);
}

} // namespace

} // namespace inPreviewCacheTest
