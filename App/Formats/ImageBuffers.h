#pragma once
// Large image buffers written once, fast: results written into the pixels
// of an image about to be dropped (no fresh memory to fault in and have
// zeroed by the kernel), and rows written in bands side by side.

#include <QImage>
#include <QSize>
#include <functional>
#include <optional>

namespace ImageBuffers {

// An ARGB32 premultiplied sRGB image of the size whose pixels are whatever
// they happen to be, for a caller that writes every one of them: `spare`
// itself when it has that size and format and nothing else shares its
// pixels, else a new image. Null when it cannot be made.
QImage uninitialised(QSize size, QImage spare = {});

// Runs fn(first, end) over bands of the rows [0, rows) side by side on the
// thread pool (the calling thread takes part) and returns when all are
// done; small images run in one call. fn must touch only its own rows.
void forRowBands(int rows, qint64 bytesPerRow, const std::function<void(int first, int end)>& fn);

// The image mirrored in one pass, into `spare` when it can take the result.
std::optional<QImage> mirrored(const QImage& image, bool horizontal, QImage spare = {});

} // namespace ImageBuffers
