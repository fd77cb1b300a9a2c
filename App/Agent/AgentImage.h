#pragma once
// The image primitives every agent tool shares: flattening transparency
// over white, one PDF page as pixels, the image of any supported file (a
// movie's frame at a time), a file's pixel size without decoding, and
// pixelating rectangles. Pure apart from reading files; none of them throws.

#include "Platform/Task.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace AgentImage {

// Rendered PDF pages: 2 pixels per point, the longer side at most this.
inline constexpr int maxPageSide = 4000;

// Whether the image carries an alpha channel.
bool hasAlpha(const QImage& image);
// The image drawn over opaque white, same pixel size, no alpha channel.
QImage flattened(const QImage& image);
// Page `page` (1-based; below 1 means 1) of a PDF, upright, over white.
// Reads the file; call it off the GUI thread for large documents.
std::optional<QImage> renderPDF(const QString& path, int page);
// The pixel size renderPDF() gives that page, without drawing it.
std::optional<QSize> renderedPDFSize(const QString& path, int page);
// The number of pages of a PDF; 0 when it cannot be opened.
int pageCount(const QString& path);
// A movie's frame at `seconds` (none past its end), page 1 of a PDF, else
// the file's first image. Decodes on the thread pool.
QCoro::Task<std::optional<QImage>> load(QString path, double seconds);
// What load() gives, read in the calling thread.
std::optional<QImage> read(const QString& path, double seconds);
// What read() gives, decoded smaller where the format does that at little
// cost (JPEG: 1/2, 1/4 or 1/8 of each side), but never below minSide on the
// longer side; `fraction` receives the decoded size over the full size (1
// when decoded whole).
std::optional<QImage> readAtLeast(const QString& path, double seconds, int minSide, double* fraction);
// The pixel size of the file's first image; none for movies and files
// without an image.
std::optional<QSize> pixelSize(const QString& path);
// Why a file's picture was not read, as agents are told: "<name> is too
// large (30000 × 30000; at most 67.1 megapixels)." when the size it declares
// is past what is decoded, else `otherwise`. Reads the file's header only.
QString unreadable(const QString& path, const QString& otherwise);
// Every rectangle (pixels, top-left origin) grown by 2 px, rounded outward,
// clipped to the image and pixelated in blocks of max(width / 18, 6) px;
// clipped rectangles under 2 px wide or high are skipped.
QImage pixelate(const QImage& image, const std::vector<QRectF>& rects);

} // namespace AgentImage
