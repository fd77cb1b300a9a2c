#include "Formats/ImageBuffers.h"
#include "Formats/ImageUtils.h"

#include <QColorSpace>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace ImageBuffers {
namespace {

const QColorSpace& srgbSpace() {
    static const QColorSpace cs(QColorSpace::SRgb);
    return cs;
}

} // namespace

std::optional<QImage> mirrored(const QImage& image, bool horizontal, QImage spare) {
    if (image.isNull()) return std::nullopt;
    const QImage src = ImageUtils::convertedToSRGB(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (src.isNull()) return std::nullopt;
    QImage out = uninitialised(src.size(), std::move(spare));
    if (out.isNull()) return std::nullopt;
    const int w = src.width(), h = src.height();
    // Row addresses from one bits() call: scanLine() on the bands' threads
    // would each touch the image's shared bookkeeping.
    uchar* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    forRowBands(h, src.bytesPerLine(), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            auto* to = reinterpret_cast<QRgb*>(bits + y * stride);
            if (horizontal) {
                const auto* from = reinterpret_cast<const QRgb*>(src.constScanLine(y));
                std::reverse_copy(from, from + w, to);
            } else {
                std::memcpy(to, src.constScanLine(h - 1 - y), size_t(w) * 4);
            }
        }
    });
    return out;
}

QImage uninitialised(QSize size, QImage spare) {
    static const QImage fresh(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Only a spare that carries nothing beyond its pixels and colour space.
    if (!spare.isNull() && spare.isDetached() && spare.size() == size &&
        spare.format() == QImage::Format_ARGB32_Premultiplied && spare.textKeys().isEmpty() &&
        spare.offset().isNull() && spare.dotsPerMeterX() == fresh.dotsPerMeterX() &&
        spare.dotsPerMeterY() == fresh.dotsPerMeterY()) {
        spare.setColorSpace(srgbSpace());
        spare.setDevicePixelRatio(1.0);
        return spare;
    }
    spare = QImage();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    out.setColorSpace(srgbSpace());
    return out;
}

void forRowBands(int rows, qint64 bytesPerRow, const std::function<void(int, int)>& fn) {
    if (rows <= 0) return;
    // Bands of at least 1 MB: below that, handing out work costs more than
    // it saves.
    constexpr qint64 kBandBytes = qint64(1) << 20;
    const qint64 total = qint64(rows) * std::max<qint64>(1, bytesPerRow);
    const int bands = int(std::clamp<qint64>(total / kBandBytes, 1, std::max(1, QThread::idealThreadCount()) * 2));
    if (bands <= 1) {
        fn(0, rows);
        return;
    }
    std::vector<std::pair<int, int>> spans;
    for (int i = 0; i < bands; ++i) spans.emplace_back(int(qint64(rows) * i / bands), int(qint64(rows) * (i + 1) / bands));
    QtConcurrent::blockingMap(spans, [&fn](const std::pair<int, int>& span) { fn(span.first, span.second); });
}

} // namespace ImageBuffers
