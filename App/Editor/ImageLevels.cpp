#include "Editor/ImageLevels.h"

#include <QCache>
#include <QMutex>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

namespace ImageLevels {
namespace {

// An image's halved copies (the first is half its size) and opaque core.
struct Levels {
    std::vector<QImage> halves;
    std::optional<QRect> core;
};

class LevelCache {
public:
    // Runs `use` on the entry of the image under the lock: the entries are
    // made on first use and shared.
    template <typename F>
    auto with(const QImage& image, F use) {
        QMutexLocker lock(&m_mutex);
        Levels* levels = m_levels.take(image.cacheKey());
        if (!levels) levels = new Levels;
        auto result = use(*levels);
        // The cost in kilobytes grows with the copies made.
        qint64 bytes = 0;
        for (const QImage& h : levels->halves) bytes += h.sizeInBytes();
        m_levels.insert(image.cacheKey(), levels, std::max<qint64>(1, bytes / 1024));
        return result;
    }

private:
    QMutex m_mutex;
    QCache<qint64, Levels> m_levels{128 * 1024};
};

LevelCache& cache() {
    static LevelCache levels;
    return levels;
}

// Half of a four-byte image, each pixel the mean of the four under it
// (premultiplied, so colour and alpha average alike).
QImage halved(const QImage& image) {
    const QImage source = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage half(std::max(1, source.width() / 2), std::max(1, source.height() / 2), source.format());
    if (half.isNull()) return {};
    const cv::Mat from(source.height(), source.width(), CV_8UC4, const_cast<uchar*>(source.constBits()),
                       size_t(source.bytesPerLine()));
    cv::Mat to(half.height(), half.width(), CV_8UC4, half.bits(), size_t(half.bytesPerLine()));
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
    return half;
}

QRect findCore(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.rect();
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int inset = std::min({32, image.width() / 4, image.height() / 4});
    const QRect inner = image.rect().adjusted(inset, inset, -inset, -inset);
    bool all = true;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        const bool innerRow = y >= inner.top() && y <= inner.bottom();
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) == 255) continue;
            if (innerRow && x >= inner.left() && x <= inner.right()) return {};
            all = false;
        }
    }
    return all ? image.rect() : inner;
}

} // namespace

QImage forScale(const QImage& image, double scale) {
    if (image.isNull() || !(scale > 0) || scale >= 0.5) return image;
    // Halvings that keep the copy at least `scale` of the image's size.
    const int wanted = std::min(int(std::floor(std::log2(1 / scale))), 6);
    if (wanted < 1) return image;
    return cache().with(image, [&](Levels& levels) {
        while (int(levels.halves.size()) < wanted) {
            const QImage& from = levels.halves.empty() ? image : levels.halves.back();
            if (from.width() < 2 || from.height() < 2) break;
            QImage next = halved(from);
            if (next.isNull()) break;
            levels.halves.push_back(std::move(next));
        }
        // Odd sizes round down: a copy a little under `scale` gets one less.
        for (int k = std::min<int>(wanted, int(levels.halves.size())); k >= 1; --k) {
            const QImage& h = levels.halves[size_t(k - 1)];
            if (h.width() >= scale * image.width() && h.height() >= scale * image.height()) return h;
        }
        return image;
    });
}

QRect opaqueCore(const QImage& image) {
    if (image.isNull()) return {};
    if (!image.hasAlphaChannel()) return image.rect();
    return cache().with(image, [&](Levels& levels) {
        if (!levels.core) levels.core = findCore(image);
        return *levels.core;
    });
}

} // namespace ImageLevels
