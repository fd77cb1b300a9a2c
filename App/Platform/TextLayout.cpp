// Rows of text from the pieces a layout found (TextEngine.h).

#include "Platform/GlyphInk.h"
#include "Platform/TextEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// Pieces of text on one baseline are one row while the gap between them is
// at most this many text heights: about eight characters of a terminal font,
// more than the gaps of `ls -l`, logs and code aligned on its `=` signs, and
// less than the gutter between columns of a page.
constexpr double kMaximumGapInHeights = 6;

} // namespace

std::vector<QRect> TextLayout::rows(std::vector<QRect> pieces) {
    std::sort(pieces.begin(), pieces.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    struct Row {
        QRect box;
        int height;   // of the tallest piece
    };
    std::vector<Row> rows;
    std::vector<bool> used(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        Row row{pieces[i], pieces[i].height()};
        // Grow the row by pieces on its baseline while the gap to the row
        // stays within the width of a few words, until none joins.
        for (bool grew = true; grew;) {
            grew = false;
            for (size_t j = i + 1; j < pieces.size(); ++j) {
                if (used[j]) continue;
                const QRect& p = pieces[j];
                if (p.top() > row.box.bottom()) break;   // pieces are sorted by top
                const int overlap = std::min(p.bottom(), row.box.bottom()) - std::max(p.top(), row.box.top()) + 1;
                // On the row's baseline: mostly within its band, centre
                // included (small marks like dots and commas as well).
                const int centre = p.center().y();
                if (overlap < 0.6 * std::min(p.height(), row.height) || centre < row.box.top() ||
                    centre > row.box.bottom())
                    continue;
                const int gap = std::max(p.left() - row.box.right(), row.box.left() - p.right());
                if (gap > kMaximumGapInHeights * std::max(p.height(), row.height)) continue;
                row.box = row.box.united(p);
                row.height = std::max(row.height, p.height());
                used[j] = true;
                grew = true;
            }
        }
        rows.push_back(row);
    }
    // Flat rows right under or over a taller one are underscores and rules
    // the layout split off that row; reading the row covers them.
    std::vector<int> heights;
    for (const Row& r : rows) heights.push_back(r.box.height());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int typical = heights.empty() ? 0 : heights[heights.size() / 2];
    std::vector<QRect> result;
    for (const Row& r : rows) {
        const bool flat = r.box.height() < 0.4 * typical;
        const QRect reach = r.box.adjusted(0, -typical / 2, 0, typical / 2);
        const bool besideText = flat && std::any_of(rows.begin(), rows.end(), [&](const Row& o) {
            return o.box.height() >= 0.4 * typical && o.box.intersects(reach);
        });
        if (!besideText) result.push_back(r.box);
    }
    std::stable_sort(result.begin(), result.end(), [](const QRect& a, const QRect& b) {
        return a.center().y() < b.center().y();
    });
    return result;
}

std::vector<QRect> TextLayout::splitStacked(const std::vector<QRect>& rows, const QImage& grey) {
    if (rows.empty() || grey.format() != QImage::Format_Grayscale8) return rows;
    std::vector<int> heights;
    for (const QRect& r : rows) heights.push_back(r.height());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int typical = heights[heights.size() / 2];
    std::vector<QRect> result;
    for (const QRect& row : rows) {
        const QRect area = row.intersected(grey.rect());
        const auto [low, high] = GlyphInk::levels(grey, area);
        if (row.height() < 1.5 * typical || area.isEmpty() || high - low < 48) {
            result.push_back(row);
            continue;
        }
        // Runs of pixel rows holding ink, [top, bottom].
        const int threshold = (low + high) / 2;
        std::vector<std::pair<int, int>> runs;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar* line = grey.constScanLine(y);
            if (!std::any_of(line + area.left(), line + area.right() + 1, [&](uchar v) { return v < threshold; })) continue;
            if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
            else runs.emplace_back(y, y);
        }
        // Short runs (dots, accents, underscores) join the run beside them:
        // the nearer one, or the one above when only that exists.
        const int tall = std::max(2, int(std::ceil(0.5 * typical)));
        std::vector<std::pair<int, int>> parts;
        for (const auto& run : runs) {
            if (!parts.empty() && (run.second - run.first + 1 < tall || parts.back().second - parts.back().first + 1 < tall))
                parts.back().second = run.second;
            else parts.push_back(run);
        }
        if (parts.size() < 2) {
            result.push_back(row);
            continue;
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            // Each part keeps the row's margins on its outer edges.
            const int top = i == 0 ? row.top() : parts[i].first;
            const int bottom = i + 1 == parts.size() ? row.bottom() : parts[i].second;
            result.emplace_back(QPoint(row.left(), top), QPoint(row.right(), bottom));
        }
    }
    return result;
}

