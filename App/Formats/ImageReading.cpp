// Reading images from files: Qt's readers, and HEIC through libheif.

#include "Formats/ImageUtils.h"

#include <QFileInfo>
#include <QImageReader>

#include <libheif/heif.h>

#include <memory>

namespace ImageUtils {

namespace {

bool isHeif(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == u"heic" || ext == u"heif";
}

struct HeifImage {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context{heif_context_alloc(), heif_context_free};
    heif_image_handle* handle = nullptr;
    ~HeifImage() {
        if (handle) heif_image_handle_release(handle);
    }
    bool open(const QString& path) {
        if (!context) return false;
        const QByteArray name = QFile::encodeName(path);
        if (heif_context_read_from_file(context.get(), name.constData(), nullptr).code != heif_error_Ok) return false;
        return heif_context_get_primary_image_handle(context.get(), &handle).code == heif_error_Ok;
    }
};

// The reader's allocation limit, which Qt applies to its own formats.
bool withinLimit(QSize size) {
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return size.width() > 0 && size.height() > 0 &&
           (limitBytes <= 0 || qint64(size.width()) * size.height() * 4 <= limitBytes);
}

std::optional<QImage> readHeif(const QString& path) {
    HeifImage source;
    if (!source.open(path)) return std::nullopt;
    const QSize size(heif_image_handle_get_width(source.handle), heif_image_handle_get_height(source.handle));
    if (!withinLimit(size)) return std::nullopt;
    heif_image* decoded = nullptr;
    if (heif_decode_image(source.handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    std::optional<QImage> out;
    if (plane) {
        const int w = heif_image_get_width(decoded, heif_channel_interleaved);
        const int h = heif_image_get_height(decoded, heif_channel_interleaved);
        out = QImage(plane, w, h, stride, QImage::Format_RGBA8888).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    heif_image_release(decoded);
    return out;
}

} // namespace

std::optional<QImage> readImage(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    if (isHeif(path)) return readHeif(path);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read(); // the first frame of an animation
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QSize> imageSize(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    if (isHeif(path)) {
        HeifImage source;
        if (!source.open(path)) return std::nullopt;
        return QSize(heif_image_handle_get_width(source.handle), heif_image_handle_get_height(source.handle));
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // Orientation tags that turn the picture swap its sides.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) return size.transposed();
    return size;
}

} // namespace ImageUtils
