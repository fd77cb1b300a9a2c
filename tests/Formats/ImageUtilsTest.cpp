#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "Formats/ImageFiles.h"
#include "Formats/ImageStream.h"
#include "Formats/ImageUtils.h"

#include <QColorSpace>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

namespace inImageUtilsTest {

namespace {

QImage noise(int w, int h, bool alpha, quint32 seed = 7) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = alpha ? int(rng.bounded(256)) : 255;
            img.setPixel(x, y, qPremultiply(qRgba(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256)), a)));
        }
    img.setColorSpace(QColorSpace::SRgb);
    return img;
}

// What ImageMagick, not us, reads from the bytes: "FORMAT width height".
QString identify(const QByteArray& bytes) {
    static QTemporaryDir dir;
    static int n = 0;
    const QString path = dir.filePath(QString("img%1").arg(++n));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    QProcess p;
    p.start("identify", {"-format", "%m %w %h", path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool samePixels(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) == b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct ImageUtilsTest : ::testing::Test {
    void SetUp() override { Prefs::registerDefaults(); }
};

} // namespace

TEST_F(ImageUtilsTest, FormatTokensAreExact) {
    for (const char* f : {"png", "jpg", "heic", "webp"}) EXPECT_TRUE(ImageUtils::canEncode(f)) << f;
    for (const char* f : {"jpeg", "PNG", "gif", "tiff", ""}) EXPECT_FALSE(ImageUtils::canEncode(f)) << f;
}

TEST_F(ImageUtilsTest, EachFormatIsReadBackByAnIndependentReader) {
    struct Case { QString token; QString magick; };
    const std::vector<Case> cases = {{"png", "PNG"}, {"jpg", "JPEG"}, {"heic", "HEIC"}, {"webp", "WEBP"}, {"bmp", "PNG"}};
    for (bool alpha : {false, true}) {
        const QImage img = noise(64, 48, alpha);
        for (const auto& c : cases) {
            const auto bytes = ImageUtils::data(img, c.token);
            ASSERT_TRUE(bytes) << c.token.toStdString();
            EXPECT_EQ(identify(*bytes), c.magick + " 64 48") << c.token.toStdString() << " alpha " << alpha;
        }
        // PNG is lossless, alpha included.
        EXPECT_TRUE(samePixels(QImage::fromData(*ImageUtils::data(img, "png")), img));
    }
}

TEST_F(ImageUtilsTest, PNGReadBackIsKnownWithoutEncoding) {
    QImage gray(40, 30, QImage::Format_Grayscale8);
    gray.fill(90);
    QImage untagged = noise(40, 30, false);
    untagged.setColorSpace(QColorSpace());
    const std::vector<QImage> images{noise(40, 30, false), noise(40, 30, true), untagged,
                                     noise(40, 30, false).convertToFormat(QImage::Format_RGB32),
                                     noise(40, 30, true).convertToFormat(QImage::Format_RGBA64), gray};
    for (const QImage& image : images) {
        const std::optional<QImage> known = ImageUtils::asReadFromPNG(image);
        ASSERT_TRUE(known) << image.format();
        const QImage read = QImage::fromData(*ImageUtils::pngData(image), "PNG");
        EXPECT_EQ(known->format(), read.format()) << image.format();
        EXPECT_EQ(known->colorSpace(), read.colorSpace()) << image.format();
        EXPECT_EQ(*known, read) << image.format();
    }
    // Another colour space travels as a profile: read the file back instead.
    QImage p3 = noise(40, 30, false);
    p3.setColorSpace(QColorSpace::DisplayP3);
    EXPECT_FALSE(ImageUtils::asReadFromPNG(p3));
}

TEST_F(ImageUtilsTest, OpaqueOnlyWhenEveryPixelIs) {
    // Widths around the four-pixel lanes; one translucent pixel anywhere
    // (first column, last column, a middle row) makes the image not opaque.
    for (const int w : {1, 3, 4, 7, 33}) {
        const QImage opaque = noise(w, 5, false);
        EXPECT_TRUE(ImageUtils::isOpaque(opaque)) << w;
        EXPECT_TRUE(ImageUtils::isOpaque(opaque.convertToFormat(QImage::Format_RGB32))) << w;
        for (const QPoint at : {QPoint(0, 0), QPoint(w - 1, 4), QPoint(w / 2, 2)}) {
            QImage one = opaque;
            one.setPixel(at, qPremultiply(qRgba(10, 20, 30, 254)));
            EXPECT_FALSE(ImageUtils::isOpaque(one)) << w << " " << at.x() << "," << at.y();
        }
    }
}

TEST_F(ImageUtilsTest, OpaqueJPEGIsTheCompositeOverWhite) {
    // Pixels without alpha are written in place: the same file as the
    // composite's, which carries no colour profile.
    QImage opaque = noise(64, 48, false).convertToFormat(QImage::Format_RGB32);
    opaque.setColorSpace(QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(*ImageUtils::jpegData(opaque, 0.8),
              *ImageUtils::jpegData(opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied), 0.8));
}

TEST_F(ImageUtilsTest, TallPNGIsOneValidStreamAcrossItsStrips) {
    // Tall enough to be deflated in many strips: noise above, a flat band
    // and a gradient below, so strips end inside runs as well.
    for (bool alpha : {false, true}) {
        QImage image = noise(333, 1000, alpha);
        for (int y = 400; y < 1000; ++y)
            for (int x = 0; x < 333; ++x)
                image.setPixel(x, y, y < 700 ? qRgb(30, 60, 90) : qRgb(x % 256, y % 256, (x + y) % 256));
        QByteArray pieces;
        const QByteArray png = *ImageUtils::pngData(image, [&](QByteArrayView piece) { pieces += piece; });
        // Handed on as the strips are done, in order, the pieces are the file.
        EXPECT_EQ(pieces, png);

        // The IDAT chunks joined are one zlib stream whose checksum holds.
        QByteArray stream;
        for (qsizetype at = 8; at + 8 <= png.size();) {
            const quint32 length = quint32(uchar(png[at])) << 24 | quint32(uchar(png[at + 1])) << 16 |
                                   quint32(uchar(png[at + 2])) << 8 | quint32(uchar(png[at + 3]));
            if (png.mid(at + 4, 4) == "IDAT") stream += png.mid(at + 8, length);
            at += 12 + length;
        }
        const uLong rowBytes = 333 * (alpha ? 4 : 3) + 1;
        QByteArray raw(qsizetype(rowBytes * 1000), Qt::Uninitialized);
        uLongf rawSize = uLongf(raw.size());
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                             reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size())),
                  Z_OK);
        EXPECT_EQ(rawSize, rowBytes * 1000);

        // ImageMagick decodes the same pixels, and so does Qt.
        QTemporaryDir dir;
        QFile file(dir.filePath("tall.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        QProcess convert;
        convert.start("convert", {file.fileName(), "-depth", "8", "rgba:-"});
        ASSERT_TRUE(convert.waitForFinished(30000));
        const QByteArray decoded = convert.readAllStandardOutput();
        const QImage expected = image.convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(decoded.size(), expected.sizeInBytes()) << "alpha " << alpha;
        EXPECT_TRUE(decoded == QByteArray(reinterpret_cast<const char*>(expected.constBits()), expected.sizeInBytes()))
            << "alpha " << alpha;
        EXPECT_TRUE(samePixels(QImage::fromData(png, "PNG"), image)) << "alpha " << alpha;
    }
    // Another colour space travels as its profile.
    QImage p3 = noise(40, 30, false);
    p3.setColorSpace(QColorSpace::DisplayP3);
    EXPECT_EQ(QImage::fromData(*ImageUtils::pngData(p3), "PNG").colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST_F(ImageUtilsTest, ColourSpaceConversionFollowsTheSetting) {
    QImage p3(8, 8, QImage::Format_ARGB32_Premultiplied);
    p3.fill(QColor(60, 160, 90));
    p3.setColorSpace(QColorSpace::DisplayP3);

    // Already sRGB: the very same image, not a redrawn copy.
    const QImage srgb = noise(8, 8, false);
    EXPECT_EQ(ImageUtils::convertedToSRGB(srgb).cacheKey(), srgb.cacheKey());

    const QImage converted = ImageUtils::convertedToSRGB(p3);
    EXPECT_EQ(converted.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_GT(qGreen(converted.pixel(0, 0)), 160); // the same green is more saturated in sRGB terms
    EXPECT_NE(converted.pixel(0, 0), p3.pixel(0, 0));

    Defaults::shared().set("convertToSRGB", false);
    const QImage kept = QImage::fromData(*ImageUtils::data(p3, "png"));
    EXPECT_EQ(kept.colorSpace(), QColorSpace(QColorSpace::DisplayP3)); // profile travels with the file
    EXPECT_EQ(kept.pixel(0, 0), p3.pixel(0, 0));

    Defaults::shared().set("convertToSRGB", true);
    const QImage written = QImage::fromData(*ImageUtils::data(p3, "png"));
    EXPECT_EQ(written.pixel(0, 0), converted.pixel(0, 0));
    EXPECT_EQ(written.colorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST_F(ImageUtilsTest, ScaledTruncatesToWholePixels) {
    const QImage img = noise(200, 100, false);
    struct Case { QSizeF size; QSize expected; };
    for (const Case& c : std::vector<Case>{{{0.4, 0.4}, {1, 1}}, {{99.9, 50.2}, {99, 50}}, {{400, 10}, {400, 10}}})
        EXPECT_EQ(ImageUtils::scaled(img, c.size).size(), c.expected);
    QImage flat(10, 10, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(10, 200, 30));
    EXPECT_EQ(ImageUtils::scaled(flat, {3, 7}).pixel(1, 3), QColor(10, 200, 30).rgb());
}

TEST_F(ImageUtilsTest, PixelateUsesBlocksOfAtLeastSixPixels) {
    const QImage img = noise(27, 20, false);
    for (auto [scale, block] : std::vector<std::pair<double, int>>{{2, 6}, {0, 6}, {10, 10}}) {
        const auto out = ImageUtils::pixelate(img, scale);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), img.size());
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_EQ(out->pixel(x, y), out->pixel(x / block * block, y / block * block)) << x << "," << y;
        EXPECT_NE(out->pixel(0, 0), out->pixel(block, 0));
        EXPECT_NE(out->pixel(0, 0), out->pixel(0, block));
    }
}

TEST_F(ImageUtilsTest, BlurKeepsEdgesOpaqueAndSmoothsSteps) {
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x) img.setPixel(x, y, qRgb(255, 255, 255));
    const auto out = ImageUtils::gaussianBlur(img, 4);
    ASSERT_TRUE(out);
    for (QPoint p : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39), QPoint(20, 0)})
        EXPECT_EQ(qAlpha(out->pixel(p)), 255);
    EXPECT_LT(qRed(out->pixel(0, 20)), 5);
    EXPECT_GT(qRed(out->pixel(39, 20)), 250);
    const int mid = qRed(out->pixel(19, 20));
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200);
}

TEST_F(ImageUtilsTest, NotchCropRemovesTheHousingStripOnly) {
    const QImage capture(3456, 2234, QImage::Format_ARGB32_Premultiplied);
    const ImageUtils::ScreenInsets notched{1117, 32};
    EXPECT_EQ(ImageUtils::croppingNotch(capture, notched).size(), QSize(3456, 2170));
    EXPECT_EQ(ImageUtils::croppingNotch(capture, ImageUtils::ScreenInsets{1117, 0}).size(), capture.size());
    EXPECT_EQ(ImageUtils::croppingNotch(capture, std::nullopt).size(), capture.size());
    // Not when 40 rows or fewer would remain.
    EXPECT_EQ(ImageUtils::croppingNotch(QImage(10, 100, QImage::Format_RGB32), ImageUtils::ScreenInsets{100, 60}).height(), 100);
    EXPECT_EQ(ImageUtils::croppingNotch(QImage(10, 100, QImage::Format_RGB32), ImageUtils::ScreenInsets{100, 59}).height(), 41);
    // The rows kept are the bottom ones.
    QImage marked(4, 100, QImage::Format_RGB32);
    marked.fill(Qt::red);
    marked.setPixel(0, 10, qRgb(0, 0, 255));
    EXPECT_EQ(ImageUtils::croppingNotch(marked, ImageUtils::ScreenInsets{50, 5}).pixel(0, 0), qRgb(0, 0, 255));
    Defaults::shared().set("cropNotch", false);
    EXPECT_EQ(ImageUtils::croppingNotch(capture, notched).size(), capture.size());
}

TEST_F(ImageUtilsTest, DropShadowAddsMarginAndShadowBelow) {
    QImage window(1000, 600, QImage::Format_ARGB32_Premultiplied);
    window.fill(QColor(200, 220, 240));
    const QImage out = ImageUtils::withDropShadow(window, 2);
    ASSERT_EQ(out.size(), QSize(1192, 792));
    EXPECT_EQ(ImageUtils::withDropShadow(QImage(100, 50, QImage::Format_RGB32), 1).size(), QSize(196, 146));
    EXPECT_EQ(out.pixel(96, 96), window.pixel(0, 0));
    EXPECT_EQ(out.pixel(1095, 695), window.pixel(0, 0));
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    const int below = qAlpha(out.pixel(596, 700)), above = qAlpha(out.pixel(596, 91));
    EXPECT_GT(below, 40);
    EXPECT_LT(below, 103); // never darker than 40 %
    EXPECT_GT(below, above);
    EXPECT_EQ(qRed(out.pixel(596, 700)), 0);
}

TEST_F(ImageUtilsTest, QuarterTurnsAndMirrorsComeBackToTheStart) {
    const QImage img = noise(5, 3, true);
    QImage r = img;
    for (int i = 0; i < 4; ++i) r = *ImageUtils::rotated90(r, true);
    EXPECT_TRUE(samePixels(r, img));
    const QImage cw = *ImageUtils::rotated90(img, true);
    EXPECT_EQ(cw.size(), QSize(3, 5));
    EXPECT_EQ(cw.pixel(2, 0), img.pixel(0, 0)); // clockwise: top-left goes to top-right
    const QImage ccw = *ImageUtils::rotated90(img, false);
    EXPECT_EQ(ccw.pixel(0, 4), img.pixel(0, 0)); // counter-clockwise: to bottom-left
    EXPECT_TRUE(samePixels(*ImageUtils::rotated90(cw, false), img));
    for (bool horizontal : {true, false}) {
        const QImage once = *ImageUtils::flipped(img, horizontal);
        EXPECT_EQ(once.pixel(0, 0), horizontal ? img.pixel(4, 0) : img.pixel(0, 2));
        EXPECT_TRUE(samePixels(*ImageUtils::flipped(once, horizontal), img));
    }
    EXPECT_FALSE(ImageUtils::rotated90(QImage(), true));
    EXPECT_FALSE(ImageUtils::flipped(QImage(), true));
}

} // namespace inImageUtilsTest
