// The encoders behind ImageUtils::data: PNG written here (the rows deflated
// in strips on several cores with zlib, the chunks laid out by hand; see
// below), JPEG through Qt, HEIC through HeifWriter and WebP through libwebp;
// and ImageUtils::read, which reads their files back.

#include "Formats/ImageUtils.h"
#include "Formats/ImageFiles.h"
#include "Formats/ImageStream.h"
#include "Platform/Defaults.h"
#include "Platform/HeifReader.h"
#include "Platform/Parallel.h"
#include "Platform/SafeFiles.h"

#include <QBuffer>
#include <QFileInfo>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <webp/encode.h>
#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ImageUtils {
namespace {

// Straight (not premultiplied) 8-bit RGB or RGBA, as the file formats want.
QImage bytesForFile(const QImage& image, bool& hasAlpha) {
    hasAlpha = !isOpaque(image);
    return image.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

// The ICC profile of an image that is not in sRGB, so other programs show
// its colours right; empty for sRGB and untagged images.
QByteArray foreignProfile(const QImage& image) {
    const QColorSpace cs = image.colorSpace();
    if (!cs.isValid() || cs == QColorSpace(QColorSpace::SRgb)) return {};
    return cs.iccProfile();
}

int percent(double quality) { return qBound(0, int(std::lround(quality * 100.0)), 100); }

double jpegQualitySetting() { return Defaults::shared().real(QStringLiteral("jpegQuality")); }

// PNG files are written here rather than through libpng so that the one
// costly step, deflating the pixels, runs on several cores: the rows are
// cut into strips, each strip is filtered and deflated on its own (ending
// on a byte boundary with a sync flush), and the pieces are joined into the
// one zlib stream the IDAT chunks hold, their checksums combined. A strip
// starts with an empty dictionary, which costs a fraction of a percent of
// the size on screenshots.

void appendBigEndian(QByteArray& out, quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data) {
    appendBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    appendBigEndian(out, quint32(crc));
}

// Screenshots are large and full of flat runs: the fast zlib levels with
// the Up filter alone keep nearly all of the compression of the slow
// adaptive settings at a fraction of their time.
constexpr int kPngLevel = 2;
// Rows per strip at the least, so small images stay in one piece.
constexpr int kMinimumStripRows = 64;

struct Strip {
    QByteArray deflated;
    uLong adler = 1;
    uLong length = 0;   // filtered bytes
};

// Whether the pixels go into the file converted strip by strip (the
// grab's formats) rather than converted whole first.
bool convertsInStrips(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// Filters rows [first, last) with Up (each byte less the one above it; the
// first row of the image has zeros above) and deflates them raw. Pixels not
// yet in the file's format are converted here as Qt converts whole images,
// in blocks of rows (each with the row above it) small enough for Qt to
// convert them on this thread rather than wait for its thread pool.
Strip deflateStrip(const QImage& image, QImage::Format fileFormat, int rowBytes, int first, int last, bool final) {
    const bool converting = image.format() != fileFormat;
    const int rowsPerBlock = converting ? std::max(1, 65535 / std::max(1, image.width())) : last - first;
    Strip strip;
    QByteArray filtered;
    filtered.resize(qsizetype(last - first) * (rowBytes + 1));
    auto* out = reinterpret_cast<uchar*>(filtered.data());
    for (int begin = first; begin < last; begin += rowsPerBlock) {
        const int end = std::min(last, begin + rowsPerBlock);
        const int from = converting ? std::max(0, begin - 1) : 0;
        const QImage pixels = converting ? QImage(image.constScanLine(from), image.width(), end - from,
                                                  image.bytesPerLine(), image.format())
                                               .convertToFormat(fileFormat)
                                         : image;
        for (int y = begin; y < end; ++y) {
            const uchar* row = pixels.constScanLine(y - from);
            const uchar* above = y > 0 ? pixels.constScanLine(y - 1 - from) : nullptr;
            *out++ = 2;   // Up
            if (above)
                for (int i = 0; i < rowBytes; ++i) out[i] = uchar(row[i] - above[i]);
            else
                std::memcpy(out, row, size_t(rowBytes));
            out += rowBytes;
        }
    }
    strip.length = uLong(filtered.size());
    strip.adler = adler32(1L, reinterpret_cast<const Bytef*>(filtered.constData()), uInt(filtered.size()));

    z_stream z{};
    if (deflateInit2(&z, kPngLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    strip.deflated.resize(qsizetype(deflateBound(&z, uLong(filtered.size())) + 16));
    z.next_in = reinterpret_cast<Bytef*>(filtered.data());
    z.avail_in = uInt(filtered.size());
    z.next_out = reinterpret_cast<Bytef*>(strip.deflated.data());
    z.avail_out = uInt(strip.deflated.size());
    const int status = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = final ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    strip.deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (!done) throw std::runtime_error("deflate");
    return strip;
}


} // namespace

bool canEncode(const QString& format) {
    if (format == u"png" || format == u"jpg") return true;
    if (format == u"heic") {
        static const bool heic = HeifWriter::available();
        return heic;
    }
    if (format == u"webp") return WebPGetEncoderVersion() > 0;
    return false;
}

namespace {
struct WritableFormat {
    const char* token;
    const char* filter;
    const char* otherExtension; // besides the token itself
};
constexpr WritableFormat kWritableFormats[] = {
    {"png", "PNG Image (*.png)", nullptr},
    {"jpg", "JPEG Image (*.jpg *.jpeg)", "jpeg"},
    {"heic", "HEIC Image (*.heic)", "heif"},
    {"webp", "WebP Image (*.webp)", nullptr},
};
} // namespace

QStringList saveNameFilters(const QString& first) {
    QStringList filters;
    for (const WritableFormat& f : kWritableFormats) {
        if (!canEncode(QLatin1String(f.token))) continue;
        if (first == QLatin1String(f.token)) filters.prepend(QLatin1String(f.filter));
        else filters << QLatin1String(f.filter);
    }
    return filters;
}

std::optional<QString> formatOfFileName(const QString& name) {
    const QString extension = QFileInfo(name).suffix().toLower();
    for (const WritableFormat& f : kWritableFormats)
        if ((extension == QLatin1String(f.token) || (f.otherExtension && extension == QLatin1String(f.otherExtension))) &&
            canEncode(QLatin1String(f.token)))
            return QString::fromLatin1(f.token);
    return std::nullopt;
}

std::optional<QByteArray> data(const QImage& input, const QString& format) { return data(input, format, {}); }

std::optional<QByteArray> data(const QImage& input, const QString& format,
                               const std::function<void(QByteArrayView)>& sink) {
    const QImage image = Defaults::shared().boolean(QStringLiteral("convertToSRGB")) ? convertedToSRGB(input) : input;
    const auto whole = [&](std::optional<QByteArray> out) {
        if (out && sink) sink(QByteArrayView(*out));
        return out;
    };
    if (format == u"jpg") return whole(jpegData(image, jpegQualitySetting()));
    if (format == u"heic" || format == u"webp") {
        std::optional<QByteArray> out;
        if (canEncode(format))
            out = format == u"heic" ? heicData(image, jpegQualitySetting()) : webpData(image, jpegQualitySetting());
        if (out) return whole(out);
    }
    return pngData(image, sink);
}

namespace {

void appendBigEndian(char* out, quint32 v) {
    out[0] = char(v >> 24), out[1] = char(v >> 16), out[2] = char(v >> 8), out[3] = char(v);
}

// One IDAT chunk in pieces (length and type, data, checksum), without
// copying the data into one buffer first.
void emitDataChunk(const std::function<void(QByteArrayView)>& put, QByteArrayView head, const QByteArray& data,
                   QByteArrayView tail) {
    char start[8];
    appendBigEndian(start, quint32(head.size() + data.size() + tail.size()));
    std::memcpy(start + 4, "IDAT", 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(start + 4), 4);
    // (A null buffer would restart the checksum: empty parts are skipped.)
    for (const QByteArrayView part : {head, QByteArrayView(data), tail})
        if (!part.isEmpty()) crc = crc32(crc, reinterpret_cast<const Bytef*>(part.data()), uInt(part.size()));
    char end[4];
    appendBigEndian(end, quint32(crc));
    put(QByteArrayView(start, 8));
    if (!head.isEmpty()) put(head);
    put(QByteArrayView(data));
    if (!tail.isEmpty()) put(tail);
    put(QByteArrayView(end, 4));
}

} // namespace

bool emitPNG(const QImage& image, const std::function<void(QByteArrayView)>& put) {
    if (image.isNull()) return false;
    bool alpha = false;
    const bool inStrips = convertsInStrips(image.format());
    const QImage pixels = inStrips ? image : bytesForFile(image, alpha);
    if (pixels.isNull()) return false;
    if (inStrips) alpha = !isOpaque(image);
    const QImage::Format fileFormat = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const int width = pixels.width(), height = pixels.height();
    const int rowBytes = width * (alpha ? 4 : 3);

    QByteArray head;
    head.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append(char(8));                    // bits per sample
    header.append(char(alpha ? 6 : 2));        // RGBA or RGB
    header.append(3, char(0));                 // deflate, adaptive filters, no interlace
    appendChunk(head, "IHDR", header);
    const QByteArray icc = foreignProfile(image);
    if (icc.isEmpty()) {
        // sRGB, with the gamma and chromaticities readers without sRGB
        // support fall back on.
        appendChunk(head, "sRGB", QByteArray(1, char(0)));
        QByteArray gamma;
        appendBigEndian(gamma, 45455);
        appendChunk(head, "gAMA", gamma);
        QByteArray chromaticities;
        for (quint32 v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
            appendBigEndian(chromaticities, v);
        appendChunk(head, "cHRM", chromaticities);
    } else {
        QByteArray profile("icc", 4);   // name and its terminating zero
        profile.append(char(0));          // deflate
        uLongf size = compressBound(uLong(icc.size()));
        QByteArray packed(qsizetype(size), Qt::Uninitialized);
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(icc.constData()),
                      uLong(icc.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
            return false;
        packed.resize(qsizetype(size));
        appendChunk(head, "iCCP", profile + packed);
    }
    put(QByteArrayView(head));

    // The zlib stream: its header (deflate, 32 KiB window, fastest), the
    // strips, the checksum of all the filtered bytes. Each strip goes out
    // as soon as it and every strip before it are done, from the thread
    // that finished the last of them, while the others go on deflating.
    const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    const int strips = std::clamp(height / kMinimumStripRows, 1, cores * 2);
    std::vector<Strip> pieces(size_t(strips), Strip{});
    std::unique_ptr<std::atomic_bool[]> done(new std::atomic_bool[size_t(strips)]);
    for (int i = 0; i < strips; ++i) done[size_t(i)] = false;
    std::atomic_bool emitting{false};
    // The next strip to go out: only the emitting thread moves it on, but a
    // thread that has just let go reads it again while another may hold it.
    std::atomic<size_t> next{0};
    uLong adler = 1;
    const auto emitStrip = [&](size_t i) {
        Strip& strip = pieces[i];
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.length));
        char checksum[4];
        appendBigEndian(checksum, quint32(adler));
        emitDataChunk(put, i == 0 ? QByteArrayView("\x78\x01", 2) : QByteArrayView(), strip.deflated,
                      i + 1 == pieces.size() ? QByteArrayView(checksum, 4) : QByteArrayView());
        strip.deflated = QByteArray();
    };
    // Whoever finds the emitter's place free sends what is ready; one that
    // finds it taken leaves its strip to the emitter, which looks again
    // after letting go.
    const auto emitReady = [&] {
        for (;;) {
            bool expected = false;
            if (!emitting.compare_exchange_strong(expected, true)) return;
            for (size_t i = next; i < pieces.size() && done[i]; next = ++i) emitStrip(i);
            emitting = false;
            const size_t waiting = next;
            if (!(waiting < pieces.size() && done[waiting])) return;
        }
    };
    try {
        Parallel::forEach(size_t(strips), cores, [&](size_t i) {
            const int first = int(qint64(height) * qint64(i) / strips);
            const int last = int(qint64(height) * qint64(i + 1) / strips);
            pieces[i] = deflateStrip(pixels, fileFormat, rowBytes, first, last, int(i) == strips - 1);
            done[i] = true;
            emitReady();
        });
    } catch (const std::exception&) {
        return false;
    }
    for (size_t i = next; i < pieces.size(); ++i) emitStrip(i);
    char end[12];
    appendBigEndian(end, 0);
    std::memcpy(end + 4, "IEND", 4);
    appendBigEndian(end + 8, quint32(crc32(0L, reinterpret_cast<const Bytef*>(end + 4), 4)));
    put(QByteArrayView(end, 12));
    return true;
}

std::optional<QByteArray> pngData(const QImage& image) { return pngData(image, {}); }

std::optional<QByteArray> pngData(const QImage& image, const std::function<void(QByteArrayView)>& sink) {
    // Room for the filtered rows, which the deflated ones hardly ever
    // pass: only the pages written to are ever touched.
    const qsizetype rows = qsizetype(image.height()) * (qsizetype(image.width()) * 4 + 1);
    QByteArray out;
    out.reserve(rows + rows / 500 + 64 * 1024);
    const bool made = emitPNG(image, [&](QByteArrayView piece) {
        out.append(piece);
        if (sink) sink(piece);
    });
    if (!made) return std::nullopt;
    return out;
}

QImage sharedAs(const QImage& image, QImage::Format format) {
    auto* held = new QImage(image);
    return QImage(held->constBits(), held->width(), held->height(), held->bytesPerLine(), format,
                  [](void* p) { delete static_cast<QImage*>(p); }, held);
}

bool isOpaque(const QImage& image) {
    if (!image.hasAlphaChannel()) return true;
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Every pixel of a row ANDed together, in four lanes without a branch
    // per pixel: a screen's worth is read in a fraction of a millisecond.
    const int width = argb.width();
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        quint32 lanes[4] = {~0u, ~0u, ~0u, ~0u};
        int x = 0;
        for (; x + 4 <= width; x += 4)
            for (int k = 0; k < 4; ++k) lanes[k] &= row[x + k];
        for (; x < width; ++x) lanes[0] &= row[x];
        if (((lanes[0] & lanes[1] & lanes[2] & lanes[3]) >> 24) != 0xffu) return false;
    }
    return true;
}

std::optional<QImage> asReadFromPNG(const QImage& image) {
    if (image.isNull() || !foreignProfile(image).isEmpty()) return std::nullopt;
    QImage out;
    const QImage::Format format = image.format();
    if ((format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied) &&
        isOpaque(image)) {
        // Opaque 32-bit pixels are already the RGB the file holds.
        out = sharedAs(image, QImage::Format_RGB32);
    } else {
        // The very bytes the file holds, in the reader's layout.
        bool alpha = false;
        out = bytesForFile(image, alpha).convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    if (out.isNull()) return std::nullopt;
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    out.setDevicePixelRatio(1);
    return out;
}

std::optional<QByteArray> jpegData(const QImage& image, double quality) {
    if (image.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(percent(quality));
    // JPEG has no alpha: composite onto white rather than let transparent
    // pixels turn black. Opaque 32-bit pixels are what the composite would
    // give: read in place, without the colour space, as the composite has.
    if (image.format() == QImage::Format_RGB32) {
        const QImage plain(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                           QImage::Format_RGB32);
        if (!writer.write(plain)) return std::nullopt;
        return out;
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    if (!writer.write(flat)) return std::nullopt;
    return out;
}

std::optional<QByteArray> heicData(const QImage& image, double quality) {
    if (image.isNull()) return std::nullopt;
    bool alpha = false;
    return HeifWriter::encode(bytesForFile(image, alpha), percent(quality), foreignProfile(image));
}

QImage read(const QString& path) {
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull() && HeifReader::looksLikeHeif(path)) image = HeifReader::read(path);
    if (image.isNull()) return {};
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QByteArray> webpData(const QImage& image, double quality) {
    if (image.isNull()) return std::nullopt;
    bool alpha = false;
    const QImage pixels = bytesForFile(image, alpha);
    uint8_t* encoded = nullptr;
    const float q = float(percent(quality));
    const size_t size = alpha ? WebPEncodeRGBA(pixels.constBits(), pixels.width(), pixels.height(),
                                               int(pixels.bytesPerLine()), q, &encoded)
                              : WebPEncodeRGB(pixels.constBits(), pixels.width(), pixels.height(),
                                              int(pixels.bytesPerLine()), q, &encoded);
    if (size == 0 || !encoded) return std::nullopt;
    QByteArray out(reinterpret_cast<const char*>(encoded), qsizetype(size));
    WebPFree(encoded);
    return out;
}

} // namespace ImageUtils
