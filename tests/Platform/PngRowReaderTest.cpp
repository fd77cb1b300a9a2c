#include "Platform/PngRowReader.h"
#include "TestSupport.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>
#include <zlib.h>

namespace inPngRowReaderTest {

namespace {

constexpr qint64 kLimit = qint64(1) << 30;

// Fine stripes, a checker and a soft gradient with a transparent corner:
// sharp edges show any shift of the sampling grid at once.
QImage pattern(QSize size) {
    QImage img(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool stripe = (x / 3) % 2 == 0, check = ((x / 17) + (y / 13)) % 2 == 0;
            const int alpha = x + y < 200 ? (x + y) : 255;
            img.setPixel(x, y, qRgba(stripe ? 230 : 20, check ? 200 : 40, (x * 255) / size.width(), alpha));
        }
    return img;
}

// One chunk: length, type, data and CRC.
QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray c;
    const quint32 length = quint32(data.size());
    for (int shift : {24, 16, 8, 0}) c.append(char(length >> shift));
    const QByteArray body = QByteArray(type, 4) + data;
    const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    c += body;
    for (int shift : {24, 16, 8, 0}) c.append(char(crc >> shift));
    return c;
}

// A PNG of 8-bit RGB or RGBA whose rows cycle through the five row filters
// (none, sub, up, average, Paeth), written here byte by byte.
QByteArray pngWithEveryFilter(const QImage& image, bool alpha) {
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bpp = alpha ? 4 : 3, n = pixels.width() * bpp;
    QByteArray filtered;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* row = pixels.constScanLine(y);
        const QByteArray zeros(n, '\0');
        const uchar* up = y > 0 ? pixels.constScanLine(y - 1) : reinterpret_cast<const uchar*>(zeros.constData());
        const int type = y % 5;
        filtered.append(char(type));
        for (int i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predictor[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            filtered.append(char(row[i] - predictor[type]));
        }
    }
    QByteArray header;
    for (quint32 v : {quint32(pixels.width()), quint32(pixels.height())})
        for (int shift : {24, 16, 8, 0}) header.append(char(v >> shift));
    header += QByteArray::fromHex(alpha ? "0806000000" : "0802000000");
    const QByteArray zipped = qCompress(filtered).mid(4); // a zlib stream
    // The data split over several IDAT chunks, as encoders do.
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
    for (qsizetype at = 0; at < zipped.size(); at += 5000) png += chunk("IDAT", zipped.mid(at, 5000));
    return png + chunk("IEND", {});
}

bool convert(const QStringList& args) {
    QProcess p;
    p.start("convert", args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The whole picture read by Qt, in the reader's format, scaled smoothly: for
// 32-bit formats Qt averages areas too (other formats it samples).
QImage wholeScaled(const QString& path, int maxPixels, QImage::Format format) {
    QImage full = QImageReader(path).read().convertToFormat(format);
    if (full.width() > maxPixels || full.height() > maxPixels)
        full = full.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return full;
}

// Largest difference of any channel, and the mean difference.
std::pair<int, double> difference(const QImage& a, const QImage& b) {
    int worst = 0;
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                worst = std::max(worst, std::abs(d));
                total += std::abs(d);
            }
        }
    return {worst, total / (4.0 * a.width() * a.height())};
}

struct PngRowReaderFixture : ::testing::Test {
    QString dir;
    QString source;
    void SetUp() override {
        dir = TestSupport::home() + "/png-rows";
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        source = dir + "/source.png";
        ASSERT_TRUE(pattern({901, 577}).save(source));
    }
};

} // namespace

TEST_F(PngRowReaderFixture, KindsOfPngMatchTheWholePictureScaled) {
    // Each kind written by ImageMagick from the same pattern.
    const struct {
        const char* name;
        QStringList options;
        bool alpha;
    } kinds[] = {
        {"rgb8", {"-alpha", "off", "PNG24:"}, false},
        {"rgba8", {"PNG32:"}, true},
        {"rgb16", {"-alpha", "off", "PNG48:"}, false},
        {"rgba16", {"PNG64:"}, true},
        {"gray8", {"-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-depth", "8", "PNG:"}, false},
        {"gray1", {"-alpha", "off", "-colorspace", "Gray", "-threshold", "50%", "-define", "png:color-type=0", "-depth", "1", "PNG:"}, false},
        {"grayalpha", {"-colorspace", "Gray", "-define", "png:color-type=4", "-depth", "8", "PNG:"}, true},
        {"palette", {"-alpha", "off", "-colors", "200", "PNG8:"}, false},
        {"palette-trns", {"-channel", "A", "-threshold", "50%", "+channel", "-colors", "60", "PNG8:"}, true},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString path = dir + "/" + kind.name + ".png";
        QStringList args{source};
        args += kind.options;
        args.last() += path;
        ASSERT_TRUE(convert(args));
        for (int maxPixels : {200, 640, 1000}) {
            SCOPED_TRACE(maxPixels);
            const std::optional<QImage> ours = PngRowReader::read(path, maxPixels, kLimit);
            ASSERT_TRUE(ours.has_value());
            ASSERT_FALSE(ours->isNull());
            EXPECT_EQ(ours->format(), kind.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            const QImage theirs = wholeScaled(path, maxPixels, ours->format());
            ASSERT_EQ(ours->size(), theirs.size());
            EXPECT_EQ(ours->colorSpace(), theirs.colorSpace());
            const auto [worst, mean] = difference(*ours, theirs);
            if (maxPixels >= 901) EXPECT_EQ(worst, 0); // not reduced: the file's own pixels
            else {
                EXPECT_LE(worst, 2);
                EXPECT_LE(mean, 0.5);
            }
        }
    }
}

TEST_F(PngRowReaderFixture, EveryRowFilterIsUndone) {
    const QImage picture = pattern({301, 97});
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        const QString path = dir + (alpha ? "/filters-rgba.png" : "/filters-rgb.png");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngWithEveryFilter(picture, alpha));
        f.close();
        const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        const std::optional<QImage> same = PngRowReader::read(path, 400, kLimit);
        ASSERT_TRUE(same && !same->isNull());
        EXPECT_EQ(difference(*same, picture.convertToFormat(format)).first, 0);
        const std::optional<QImage> reduced = PngRowReader::read(path, 100, kLimit);
        ASSERT_TRUE(reduced && !reduced->isNull());
        EXPECT_LE(difference(*reduced, wholeScaled(path, 100, format)).first, 2);
    }
}

TEST_F(PngRowReaderFixture, LeavesOrRefusesWhatItShould) {
    const QString interlaced = dir + "/interlaced.png", jpeg = dir + "/photo.jpg", cut = dir + "/cut.png",
                  damaged = dir + "/damaged.png", damagedTail = dir + "/damaged-tail.png",
                  missing = dir + "/missing.png", oriented = dir + "/oriented.png",
                  damagedNote = dir + "/damaged-note.png";
    ASSERT_TRUE(convert({source, "-interlace", "PNG", interlaced}));
    ASSERT_TRUE(pattern({300, 200}).save(jpeg, "jpg"));
    {
        QFile whole(source), part(cut);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && part.open(QIODevice::WriteOnly));
        const QByteArray bytes = whole.readAll();
        part.write(bytes.chopped(bytes.size() / 2));
        QByteArray flipped = bytes;
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(flipped) == flipped.size());
        // Inside the last chunk of pixel data (before its CRC and the 12-byte end chunk).
        QByteArray tail = bytes;
        tail[tail.size() - 20] = char(tail[tail.size() - 20] ^ 0x10);
        QFile outTail(damagedTail);
        ASSERT_TRUE(outTail.open(QIODevice::WriteOnly) && outTail.write(tail) == tail.size());
        // Chunks put in after the header (8 + 25 bytes): an orientation
        // (rotated a quarter turn), and a note whose CRC is wrong.
        const QByteArray exif = QByteArray::fromHex("4d4d002a000000080001011200030000000100060000000000");
        QFile outOriented(oriented);
        const QByteArray withExif = bytes.left(33) + chunk("eXIf", exif) + bytes.mid(33);
        ASSERT_TRUE(outOriented.open(QIODevice::WriteOnly) && outOriented.write(withExif) == withExif.size());
        QByteArray note = chunk("tEXt", QByteArray("Comment\0hello", 13));
        note[note.size() - 1] = char(note[note.size() - 1] ^ 1);
        const QByteArray withNote = bytes.left(33) + note + bytes.mid(33);
        QFile outNote(damagedNote);
        ASSERT_TRUE(outNote.open(QIODevice::WriteOnly) && outNote.write(withNote) == withNote.size());
    }
    EXPECT_FALSE(PngRowReader::read(interlaced, 200, kLimit).has_value()); // another reader takes it
    EXPECT_FALSE(PngRowReader::read(jpeg, 200, kLimit).has_value());
    EXPECT_FALSE(PngRowReader::read(missing, 200, kLimit).has_value());
    EXPECT_FALSE(PngRowReader::read(oriented, 200, kLimit).has_value());
    // A damaged note is skipped: the picture is read as it is.
    const std::optional<QImage> noted = PngRowReader::read(damagedNote, 1000, kLimit);
    ASSERT_TRUE(noted && !noted->isNull());
    EXPECT_EQ(difference(*noted, wholeScaled(source, 1000, noted->format())).first, 0);
    for (const QString& broken : {cut, damaged, damagedTail}) {
        const std::optional<QImage> image = PngRowReader::read(broken, 200, kLimit);
        ASSERT_TRUE(image.has_value()) << qPrintable(broken);
        EXPECT_TRUE(image->isNull()) << qPrintable(broken);
    }
    // Larger than allowed once decoded: nothing, without decoding.
    const std::optional<QImage> tooLarge = PngRowReader::read(source, 200, 901 * 577 * 4 - 1);
    ASSERT_TRUE(tooLarge.has_value());
    EXPECT_TRUE(tooLarge->isNull());
}

} // namespace inPngRowReaderTest
