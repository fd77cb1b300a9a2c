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

// Whether every pixel is fully opaque (at once for formats without alpha).
bool isOpaque(const QImage& image);
// The same pixels read as another format of the same layout (RGB32 for
// opaque ARGB32 pixels), kept alive by a reference rather than copied.
QImage sharedAs(const QImage& image, QImage::Format format);

// The image that the file pngData makes of this image reads back as (RGB32
// when opaque, else ARGB32; sRGB; one pixel per point), made without
// encoding. None when that file would carry another colour space.
std::optional<QImage> asReadFromPNG(const QImage& image);

} // namespace ImageUtils
