#pragma once
// Reads a PNG file one row at a time through libspng (every kind of PNG
// as 8-bit RGB or RGBA rows) and averages the rows straight into a
// reduced picture, so the full-size picture is never held in memory: a
// 1200 x 20,000 scrolling capture needs a few rows of buffers instead of
// 96 MB.

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace PngRowReader {

// The picture of a PNG file fitted within a square of side maxPixels
// (never enlarged; the size QSize::scaled with Qt::KeepAspectRatio gives),
// each pixel the area average of the part of the file's picture it covers.
// Opaque pictures come as Format_RGB32, others as
// Format_ARGB32_Premultiplied.
// - nullopt: not a PNG this reader takes (not a PNG at all, interlaced, an
//   orientation tag, a picture over 16 million rows): read it another way;
// - a null image: a PNG that cannot be read (cut short, damaged), or one
//   whose full size holds more than maxDecodedBytes of 32-bit pixels.
std::optional<QImage> read(const QString& path, int maxPixels, qint64 maxDecodedBytes);

} // namespace PngRowReader
