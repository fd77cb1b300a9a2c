#include "Platform/GlyphInk.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

QRect GlyphInk::ownInk(const QImage& grey, const QRect& box) {
    const QRect area = box.intersected(grey.rect());
    if (area.isEmpty() || grey.format() != QImage::Format_Grayscale8) return box;
    const auto [low, high] = levels(grey, area);
    if (high - low < 48) return box;
    const int threshold = (low + high) / 2;
    qint64 dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) dark += row[x] < threshold ? 1 : 0;
    }
    const bool darkInk = dark * 2 <= qint64(area.width()) * area.height();
    const auto isInk = [&](uchar v) { return darkInk ? v < threshold : v >= threshold; };

    // Bands of consecutive rows with ink, and how many columns each covers.
    struct Band {
        int first = 0, last = 0, columns = 0;
        int height() const { return last - first + 1; }
    };
    std::vector<Band> bands;
    std::vector<char> covered;
    const auto close = [&] {
        bands.back().columns = int(std::count(covered.begin(), covered.end(), char(1)));
    };
    bool inBand = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        bool any = false;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!isInk(row[x])) continue;
            if (!any && !inBand) {
                bands.push_back({y, y, 0});
                covered.assign(size_t(area.width()), 0);
                inBand = true;
            }
            any = true;
            covered[size_t(x - area.left())] = 1;
        }
        if (any) {
            bands.back().last = y;
        } else if (inBand) {
            close();
            inBand = false;
        }
    }
    if (inBand) close();
    if (bands.empty()) return box;

    const auto score = [](const Band& b) { return qint64(b.columns) * b.height(); };
    const size_t main = size_t(std::max_element(bands.begin(), bands.end(), [&](const Band& a, const Band& b) {
                                    return score(a) < score(b);
                                }) - bands.begin());
    // Dots and accents sit a few rows off the letters; the next row of text
    // or a cursor sits further.
    const int gap = std::max(2, bands[main].height() / 5);
    int first = bands[main].first, last = bands[main].last;
    for (size_t i = main; i-- > 0 && first - bands[i].last - 1 <= gap;) first = bands[i].first;
    for (size_t i = main + 1; i < bands.size() && bands[i].first - last - 1 <= gap; ++i) last = bands[i].last;
    return QRect(area.left(), first, area.width(), last - first + 1);
}
