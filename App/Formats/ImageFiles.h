#pragma once
// Reading image files back: the counterpart of ImageUtils::data.

#include <QImage>
#include <QString>
#include <optional>

namespace ImageUtils {

// The image in a file of any format ImageUtils::data writes (HEIC through
// libheif), turned upright by its orientation tag, as ARGB32 premultiplied;
// null when the file cannot be read. Decoding a large file takes a while.
QImage read(const QString& path);

// The image that the file pngData makes of this image reads back as (RGB32
// when opaque, else ARGB32; sRGB; one pixel per point), made without
// encoding. None when that file would carry another colour space.
std::optional<QImage> asReadFromPNG(const QImage& image);

} // namespace ImageUtils
