#include "Platform/GlyphInk.h"

#include <algorithm>
#include <cmath>

GlyphInk::Levels GlyphInk::levels(const QImage& grey, const QRect& area) {
    Levels levels;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            levels.low = std::min<int>(levels.low, row[x]);
            levels.high = std::max<int>(levels.high, row[x]);
        }
    }
    return levels;
}

void GlyphInk::fitBoxes(RecognizedTextLine& line, const QImage& grey, const QRect& source) {
    const QRect area = source.intersected(grey.rect());
    if (area.isEmpty() || grey.format() != QImage::Format_Grayscale8) return;
    const double W = grey.width(), H = grey.height();

    // Ink is anything darker than halfway between the strip's darkest and
    // lightest levels; a strip that is mostly "ink" has no light background
    // (light text on a dark panel) and is left alone.
    const auto [low, high] = levels(grey, area);
    if (high - low < 48) return;
    qint64 dark = 0;
    const int threshold = (low + high) / 2;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) dark += row[x] < threshold ? 1 : 0;
    }
    if (dark * 2 > qint64(area.width()) * area.height()) return;

    QRectF united;
    for (QRectF& box : line.glyphBoxes) {
        if (box.isEmpty()) continue;
        // Pixels of the whole image, y downwards (boxes are normalised with
        // the origin at the bottom-left).
        const int left = std::max(area.left(), int(std::floor(box.left() * W)));
        const int right = std::min(area.right(), int(std::ceil(box.right() * W)) - 1);
        const int top = std::max(area.top(), int(std::floor((1.0 - box.bottom()) * H)));
        const int bottom = std::min(area.bottom(), int(std::ceil((1.0 - box.top()) * H)) - 1);
        int first = -1, last = -1;
        for (int y = top; y <= bottom; ++y) {
            const uchar* row = grey.constScanLine(y);
            if (std::any_of(row + left, row + right + 1, [&](uchar v) { return v < threshold; })) {
                if (first < 0) first = y;
                last = y;
            }
        }
        if (first >= 0) box = QRectF(box.left(), 1.0 - (last + 1) / H, box.width(), (last + 1 - first) / H);
        united = united.isNull() ? box : united.united(box);
    }
    if (!united.isNull()) line.boundingBox = united;
}
