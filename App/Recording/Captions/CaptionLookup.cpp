#include "Recording/Captions/CaptionLookup.h"

#include <algorithm>
#include <cmath>
#include <numeric>

CaptionLookup::CaptionLookup(const std::vector<CaptionLine>& lines) {
    const auto usable = [](const CaptionLine& line) { return !std::isnan(line.start) && !std::isnan(line.end); };
    bool inOrder = std::all_of(lines.begin(), lines.end(), usable);
    for (size_t i = 1; inOrder && i < lines.size(); ++i) inOrder = lines[i - 1].start <= lines[i].start;
    if (!inOrder) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (usable(lines[i])) m_indices.push_back(uint32_t(i));
        std::stable_sort(m_indices.begin(), m_indices.end(),
                         [&](uint32_t a, uint32_t b) { return lines[a].start < lines[b].start; });
    }
    const size_t count = inOrder ? lines.size() : m_indices.size();
    m_starts.reserve(count);
    m_reach.reserve(count);
    double reach = -INFINITY;
    for (size_t k = 0; k < count; ++k) {
        const CaptionLine& line = lines[inOrder ? k : m_indices[k]];
        reach = std::max(reach, line.end);
        m_starts.push_back(line.start);
        m_reach.push_back(reach);
    }
}

std::optional<size_t> CaptionLookup::at(double t) const {
    if (std::isnan(t)) return std::nullopt;
    // Lines [0, begun) start at or before t; the first whose reach passes
    // t ends after it, and every one before it ends at or before t.
    const size_t begun = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), t) - m_starts.begin());
    const size_t first = size_t(std::upper_bound(m_reach.begin(), m_reach.begin() + ptrdiff_t(begun), t) - m_reach.begin());
    if (first >= begun) return std::nullopt;
    return m_indices.empty() ? first : size_t(m_indices[first]);
}
