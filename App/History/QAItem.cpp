#include "History/QAItem.h"

#include "Formats/ImageFiles.h"

QImage QAItem::thumbnailOf(const QImage& image) {
    if (image.isNull()) return {};
    if (image.width() <= maxThumbnailPixels.width() && image.height() <= maxThumbnailPixels.height()) return image;
    // A copy of its own: the full capture's pixels are not shared with it.
    QImage small = image.scaled(maxThumbnailPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    small.setDevicePixelRatio(image.devicePixelRatio());
    return small;
}

QAItem QAItem::makeImage(const QImage& image, double scale, QString file) {
    QAItem item;
    item.kind = Kind::image;
    item.scale = scale > 0 ? scale : 1;
    item.pixelSize = image.size();
    item.fileURL = std::move(file);
    item.thumbnail = thumbnailOf(image);
    return item;
}

QImage QAItem::loadImage() const {
    QImage image = ImageUtils::read(fileURL);
    if (!image.isNull()) image.setDevicePixelRatio(scale);
    return image;
}
