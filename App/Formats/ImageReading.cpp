// Reading images from files: Qt's readers, and HEIC through HeifReader.

#include "Formats/ImageUtils.h"
#include "Platform/HeifReader.h"
#include "Platform/SafeFiles.h"

#include <QFileInfo>
#include <QImageReader>

#include <limits>
#include <memory>

namespace ImageUtils {

namespace {

bool isHeif(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == u"heic" || ext == u"heif";
}

// Within the fixed bound and the reader's allocation limit, which Qt
// applies to its own formats.
bool withinLimit(QSize size) {
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return size.width() > 0 && size.height() > 0 && !tooLarge(size) &&
           (limitBytes <= 0 || qint64(size.width()) * size.height() * 4 <= limitBytes);
}

std::optional<QImage> readHeif(const QString& path) {
    const std::optional<QSize> size = HeifReader::size(path);
    if (!size || !withinLimit(*size)) return std::nullopt;
    QImage image = HeifReader::read(path);
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace

std::optional<QString> tooLarge(QSize size) {
    const qint64 most = maxDecodedPixels;
    if (qint64(qMax(size.width(), 0)) * qMax(size.height(), 0) <= most) return std::nullopt;
    return QStringLiteral("too large (%1 \u00D7 %2; at most %3 megapixels)")
        .arg(size.width())
        .arg(size.height())
        .arg(QString::number(double(most / 100000) / 10, 'f', 1));
}

std::optional<QString> tooLarge(const QString& path) {
    const std::optional<QSize> size = imageSize(path);
    return size ? tooLarge(*size) : std::nullopt;
}

std::optional<QImage> readImage(const QString& path) {
    if (isHeif(path)) return readHeif(path);
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) return std::nullopt;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // Refused by the size it declares, before any pixels are decoded: a
    // format that packs pixels small (one bit each) would otherwise pass
    // the reader's own limit and be widened to four bytes a pixel later.
    if (const QSize declared = reader.size(); declared.isValid() && tooLarge(declared)) return std::nullopt;
    QImage image = reader.read(); // the first frame of an animation
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QSize> imageSize(const QString& path) {
    if (isHeif(path)) return HeifReader::size(path);
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) return std::nullopt;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // Orientation tags that turn the picture swap its sides.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) return size.transposed();
    return size;
}

} // namespace ImageUtils
