// The HEIF module: reading and writing HEIC pictures with libheif (Qt on
// Debian 12 has no plugin for them).

#include "Platform/Engines.h"
#include "Platform/HeifModule.h"

#include <QFile>
#include <cstring>
#include <libheif/heif.h>
#include <memory>

namespace {

struct HeifFile {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context{heif_context_alloc(), heif_context_free};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle{nullptr, heif_image_handle_release};

    bool open(const QString& path) {
        if (!context) return false;
        if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code !=
            heif_error_Ok)
            return false;
        heif_image_handle* raw = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) return false;
        handle.reset(raw);
        return true;
    }
    QSize size() const { return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())); }
};

class Libheif final : public HeifModule {
public:
    bool supportedHead(const QByteArray& head) override {
        return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size())) ==
               heif_filetype_yes_supported;
    }

    std::optional<QSize> size(const QString& path) override {
        HeifFile file;
        if (!file.open(path)) return std::nullopt;
        return file.size();
    }

    // The primary picture, orientation applied (libheif's default).
    QImage read(const QString& path, QSize maxSize, qint64 maxDecodedBytes) override {
        HeifFile file;
        if (!file.open(path)) return {};
        const QSize size = file.size();
        if (size.width() <= 0 || size.height() <= 0 || qint64(size.width()) * size.height() * 4 > maxDecodedBytes)
            return {};
        heif_image* raw = nullptr;
        if (heif_decode_image(file.handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
            heif_error_Ok)
            return {};
        std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, heif_image_release);
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!plane || w <= 0 || h <= 0) return {};
        QImage out =
            QImage(plane, w, h, stride, QImage::Format_RGBA8888).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!maxSize.isEmpty() && (out.width() > maxSize.width() || out.height() > maxSize.height()))
            out = out.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return out;
    }

    bool canEncode() override {
        std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
        if (!ctx) return false;
        const heif_encoder_descriptor* found[1] = {nullptr};
        return heif_context_get_encoder_descriptors(ctx.get(), heif_compression_HEVC, nullptr, found, 1) > 0;
    }

    std::optional<QByteArray> encode(const QImage& pixels, int quality, const QByteArray& icc) override {
        const bool alpha = pixels.format() == QImage::Format_RGBA8888;
        const int w = pixels.width(), h = pixels.height();
        const int bpp = alpha ? 4 : 3;
        std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
        if (!ctx) return std::nullopt;
        heif_encoder* rawEncoder = nullptr;
        if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
            return std::nullopt;
        std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, heif_encoder_release);
        heif_image* rawImage = nullptr;
        if (heif_image_create(w, h, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              &rawImage)
                .code != heif_error_Ok)
            return std::nullopt;
        std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
        if (heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 8).code != heif_error_Ok)
            return std::nullopt;
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y) std::memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(w) * bpp);
        if (!icc.isEmpty()) heif_image_set_raw_color_profile(image.get(), "prof", icc.constData(), size_t(icc.size()));
        heif_encoder_set_lossy_quality(encoder.get(), quality);
        if (heif_context_encode_image(ctx.get(), image.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok)
            return std::nullopt;
        QByteArray out;
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
            static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
        };
        if (heif_context_write(ctx.get(), &writer, &out).code != heif_error_Ok) return std::nullopt;
        return out;
    }
};

} // namespace

FRAMELUX_MODULE_ENTRY(Libheif)
