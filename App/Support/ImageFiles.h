#pragma once
// Reading image files back: the counterpart of ImageUtils::data.

#include <QImage>
#include <QString>

namespace ImageUtils {

// The image in a file of any format ImageUtils::data writes (HEIC through
// libheif), turned upright by its orientation tag, as ARGB32 premultiplied;
// null when the file cannot be read. Decoding a large file takes a while.
QImage read(const QString& path);

} // namespace ImageUtils
