#pragma once
// HEIC/HEIF pictures through libheif (Qt on Debian 12 has no plugin for
// them), in a module loaded on first use. Orientation is applied, as the
// file asks.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace HeifReader {

// Whether a file starts like a HEIF container (an ISO "ftyp" box naming a
// HEIF brand libheif reads).
bool looksLikeHeif(const QString& path);
// The primary picture's size; none when it cannot be read.
std::optional<QSize> size(const QString& path);
// The primary picture, fitted within maxSize when that is not empty (never
// enlarged). Null when it cannot be read or when its full size holds more
// than maxDecodedBytes of 32-bit pixels.
QImage read(const QString& path, QSize maxSize = {}, qint64 maxDecodedBytes = qint64(1) << 30);

} // namespace HeifReader

namespace HeifWriter {

// Whether HEIC files can be written (an HEVC encoder is there).
bool available();
// `pixels` (straight RGB or RGBA, Format_RGB888 or Format_RGBA8888) as a
// HEIC file at `quality` 0…100, carrying `icc` when not empty; none when it
// could not be encoded.
std::optional<QByteArray> encode(const QImage& pixels, int quality, const QByteArray& icc);

} // namespace HeifWriter
