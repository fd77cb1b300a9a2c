#include "Platform/TextUnderscores.h"

#include "Platform/GlyphInk.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A glyph's box in the pixels of the whole image (y downwards).
QRectF pixelBox(const QRectF& normalised, QSize size) {
    const double bottom = (1.0 - normalised.top()) * size.height();
    const double height = normalised.height() * size.height();
    return QRectF(normalised.left() * size.width(), bottom - height, normalised.width() * size.width(), height);
}

QRectF normalisedBox(const QRectF& pixels, QSize size) {
    return QRectF(pixels.left() / size.width(), 1.0 - pixels.bottom() / size.height(), pixels.width() / size.width(),
                  pixels.height() / size.height());
}

double median(std::vector<double> values, double otherwise) {
    if (values.empty()) return otherwise;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// A flat stroke under the baseline: columns [left, right] of pixel row y.
struct Stroke {
    int y, left, right;
};

// Runs of ink at least `length` long and one or two pixels thick (the row
// above is clear), under the baseline of the letters. Ink is anything
// clearly darker than the background: a thin underscore drawn between two
// pixel rows is only light grey.
std::vector<Stroke> strokesUnder(const QImage& grey, const QRect& area, int from, int threshold, double length) {
    std::vector<Stroke> strokes;
    auto inked = [&](int x, int y) { return grey.constScanLine(y)[x] < threshold; };
    for (int y = std::max(from, area.top() + 1); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right();) {
            if (!inked(x, y)) {
                ++x;
                continue;
            }
            const int left = x;
            while (x <= area.right() && inked(x, y)) ++x;
            const int right = x - 1;
            if (right - left + 1 < length) continue;
            int above = 0;
            for (int c = left; c <= right; ++c) above += inked(c, y - 1) ? 1 : 0;
            if (above <= 0.3 * (right - left + 1)) strokes.push_back({y, left, right});
        }
    }
    return strokes;
}

} // namespace

void TextUnderscores::restore(RecognizedTextLine& line, const QImage& grey, const QRect& source) {
    const QRect area = source.intersected(grey.rect());
    if (line.text.size() != qsizetype(line.glyphBoxes.size()) || area.isEmpty() || grey.format() != QImage::Format_Grayscale8)
        return;
    const QSize size = grey.size();

    const auto [low, high] = GlyphInk::levels(grey, area);
    if (high - low < 48) return;

    std::vector<QRectF> boxes(line.glyphBoxes.size());
    std::vector<double> bottoms, widths, steps;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (line.glyphBoxes[i].isEmpty()) continue;
        boxes[i] = pixelBox(line.glyphBoxes[i], size);
        const QChar c = line.text[qsizetype(i)];
        if (c.isLetterOrNumber()) {
            bottoms.push_back(boxes[i].bottom());
            widths.push_back(boxes[i].width());
        }
        if (i > 0 && !boxes[i - 1].isEmpty()) steps.push_back(boxes[i].left() - boxes[i - 1].left());
    }
    if (bottoms.empty()) return;
    const double baseline = median(bottoms, 0);
    const double pitch = std::max(1.0, median(steps, median(widths, 1) * 1.2));
    const auto strokes =
        strokesUnder(grey, area, int(std::lround(baseline)), high - (high - low) / 5, 0.8 * pitch);

    auto previousGlyph = [&](qsizetype i) {
        for (qsizetype j = i - 1; j >= 0; --j)
            if (!boxes[size_t(j)].isEmpty()) return j;
        return qsizetype(-1);
    };
    auto nextGlyph = [&](qsizetype i) {
        for (qsizetype j = i + 1; j < line.text.size(); ++j)
            if (!boxes[size_t(j)].isEmpty()) return j;
        return qsizetype(-1);
    };

    for (qsizetype i = line.text.size() - 1; i > 0; --i) {
        if (line.text[i] != QLatin1Char(' ') || !boxes[size_t(i)].isEmpty()) continue;
        const qsizetype p = previousGlyph(i), n = nextGlyph(i);
        if (p < 0 || n < 0) continue;
        // A box much wider than a character has taken in more than its
        // letter (the stroke, or a stretch of the row): only its near end
        // is trusted.
        QRectF before = boxes[size_t(p)], after = boxes[size_t(n)];
        if (before.width() > 1.5 * pitch) before.setRight(before.left() + pitch);
        if (after.width() > 1.5 * pitch) after.setLeft(after.right() - pitch);
        const double gap = after.left() - before.right();

        // "raw _data": an underscore read, with a word break the pixels do
        // not have (a real space leaves about a character's width).
        if (line.text[n] == QLatin1Char('_') || line.text[p] == QLatin1Char('_')) {
            if (gap < 0.75 * pitch) {
                line.text.remove(i, 1);
                line.glyphBoxes.erase(line.glyphBoxes.begin() + i);
                boxes.erase(boxes.begin() + i);
            }
            continue;
        }

        // "read timeout": a stroke under the gap reaching well into it from
        // both sides, but not on under both letters (an underline).
        if (gap > 2.5 * pitch) continue;
        const auto found = std::find_if(strokes.begin(), strokes.end(), [&](const Stroke& s) {
            const bool spans = s.left <= after.left() + pitch / 2 && s.right >= before.right() + pitch / 2 &&
                               s.left <= before.right() + pitch / 2 && s.right >= after.left() - pitch / 2;
            const bool underline = s.left < before.center().x() && s.right > after.center().x();
            return spans && !underline;
        });
        if (found == strokes.end()) continue;
        // One underscore per character the stroke is long.
        const double length = found->right - found->left + 1;
        const int count = std::max(1, int(std::lround(length / pitch)));
        line.text.replace(i, 1, QString(count, QLatin1Char('_')));
        line.glyphBoxes.erase(line.glyphBoxes.begin() + i);
        boxes.erase(boxes.begin() + i);
        for (int k = count - 1; k >= 0; --k) {
            const QRectF part(found->left + length * k / count, found->y, length / count, 1);
            line.glyphBoxes.insert(line.glyphBoxes.begin() + i, normalisedBox(part, size));
            boxes.insert(boxes.begin() + i, part);
        }
    }
}
