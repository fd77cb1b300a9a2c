// The encoders behind ImageUtils::data: PNG through libpng, JPEG through Qt,
// HEIC through libheif and WebP through libwebp; and ImageUtils::read, which
// reads their files back.

#include "Support/ImageUtils.h"
#include "Support/ImageFiles.h"
#include "Platform/Defaults.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>
#include <csetjmp>

namespace ImageUtils {
namespace {

bool isOpaque(const QImage& image) {
    if (!image.hasAlphaChannel()) return true;
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255) return false;
    }
    return true;
}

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

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void pngFlush(png_structp) {}

// The primary image of a HEIC file, its orientation applied; null when it
// is no HEIC file or libheif has no decoder for it.
QImage heicImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    if (heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), int(std::min<qsizetype>(bytes.size(), 64))) ==
        heif_filetype_no)
        return {};
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* decoded = nullptr;
    QImage out;
    if (ctx && heif_context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code == heif_error_Ok) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(decoded, heif_channel_interleaved);
        const int h = heif_image_get_height(decoded, heif_channel_interleaved);
        if (plane && w > 0 && h > 0) out = QImage(plane, w, h, stride, QImage::Format_RGBA8888).copy();
    }
    if (decoded) heif_image_release(decoded);
    if (handle) heif_image_handle_release(handle);
    if (ctx) heif_context_free(ctx);
    return out;
}

bool hasHevcEncoder() {
    heif_context* ctx = heif_context_alloc();
    if (!ctx) return false;
    const heif_encoder_descriptor* found[1] = {nullptr};
    const int n = heif_context_get_encoder_descriptors(ctx, heif_compression_HEVC, nullptr, found, 1);
    heif_context_free(ctx);
    return n > 0;
}

} // namespace

bool canEncode(const QString& format) {
    if (format == u"png" || format == u"jpg") return true;
    if (format == u"heic") {
        static const bool heic = hasHevcEncoder();
        return heic;
    }
    if (format == u"webp") return WebPGetEncoderVersion() > 0;
    return false;
}

std::optional<QByteArray> data(const QImage& input, const QString& format) {
    const QImage image = Defaults::shared().boolean(QStringLiteral("convertToSRGB")) ? convertedToSRGB(input) : input;
    if (format == u"jpg") return jpegData(image, jpegQualitySetting());
    if (format == u"heic" || format == u"webp") {
        std::optional<QByteArray> out;
        if (canEncode(format))
            out = format == u"heic" ? heicData(image, jpegQualitySetting()) : webpData(image, jpegQualitySetting());
        if (out) return out;
    }
    return pngData(image);
}

std::optional<QByteArray> pngData(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    bool alpha = false;
    const QImage pixels = bytesForFile(image, alpha);
    if (pixels.isNull()) return std::nullopt;

    QByteArray out;
    out.reserve(qsizetype(pixels.sizeInBytes() / 3));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    // Screenshots are large and full of flat runs: the fast zlib levels with
    // the Up filter alone keep nearly all of the compression of the slow
    // adaptive settings at a fraction of their time.
    png_set_compression_level(png, 2);
    png_set_compression_mem_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(pixels.width()), png_uint_32(pixels.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    const QByteArray icc = foreignProfile(image);
    if (icc.isEmpty())
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, reinterpret_cast<png_const_bytep>(icc.constData()),
                     png_uint_32(icc.size()));
    png_write_info(png, info);
    for (int y = 0; y < pixels.height(); ++y) png_write_row(png, const_cast<png_bytep>(pixels.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::optional<QImage> asReadFromPNG(const QImage& image) {
    if (image.isNull() || !foreignProfile(image).isEmpty()) return std::nullopt;
    QImage out;
    const QImage::Format format = image.format();
    if ((format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied) &&
        isOpaque(image)) {
        // Opaque 32-bit pixels are already the RGB the file holds.
        out = image.copy();
        out.reinterpretAsFormat(QImage::Format_RGB32);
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
    // pixels turn black.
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
    const QImage pixels = bytesForFile(image, alpha);
    const int w = pixels.width(), h = pixels.height();
    const int bpp = alpha ? 4 : 3;

    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* himg = nullptr;
    std::optional<QByteArray> result;
    auto cleanup = [&] {
        if (himg) heif_image_release(himg);
        if (encoder) heif_encoder_release(encoder);
        if (ctx) heif_context_free(ctx);
    };
    if (!ctx) return std::nullopt;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok ||
        heif_image_create(w, h, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &himg)
                .code != heif_error_Ok ||
        heif_image_add_plane(himg, heif_channel_interleaved, w, h, 8).code != heif_error_Ok) {
        cleanup();
        return std::nullopt;
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(himg, heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y) memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(w) * bpp);
    if (const QByteArray icc = foreignProfile(image); !icc.isEmpty())
        heif_image_set_raw_color_profile(himg, "prof", icc.constData(), size_t(icc.size()));
    heif_encoder_set_lossy_quality(encoder, percent(quality));
    if (heif_context_encode_image(ctx, himg, encoder, nullptr, nullptr).code == heif_error_Ok) {
        QByteArray out;
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
            static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
        };
        if (heif_context_write(ctx, &writer, &out).code == heif_error_Ok) result = out;
    }
    cleanup();
    return result;
}

QImage read(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) image = heicImage(path);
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
