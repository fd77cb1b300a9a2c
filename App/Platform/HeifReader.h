#pragma once
// Reads HEIC/HEIF pictures through libheif (Qt on Debian 12 has no plugin
// for them). Orientation is applied, as the file asks.

#include <QImage>
#include <QSize>
#include <QString>

namespace HeifReader {

// Whether a file starts like a HEIF container (an ISO "ftyp" box naming a
// HEIF brand).
bool looksLikeHeif(const QString& path);
// The primary picture, fitted within maxSize when that is not empty (never
// enlarged). Null when it cannot be read or when its full size holds more
// than maxDecodedBytes of 32-bit pixels.
QImage read(const QString& path, QSize maxSize = {}, qint64 maxDecodedBytes = qint64(1) << 30);

} // namespace HeifReader
