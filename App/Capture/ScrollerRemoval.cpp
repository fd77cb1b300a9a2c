#include "Capture/ScrollerRemoval.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ScrollerRemoval {

namespace {

struct Median {
    int value = 0;
    bool flat = false;
};

Median median(const Band& band, int col) {
    std::vector<int> values;
    values.reserve(band.length);
    for (int r = 0; r < band.length; ++r) values.push_back(band.at(r, col));
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    Median m;
    m.value = values[values.size() / 2];
    const long close = std::count_if(values.begin(), values.end(), [&](int v) { return std::abs(v - m.value) < 7; });
    m.flat = 100 * close >= 85 * long(values.size());
    return m;
}

// Copies `length` lines of `from` starting at line `fromLine` to line
// `toLine` of `to`, limited to positions `across` (all when none); position
// c of `from` goes to position c - shift of `to`.
void copyLines(const QImage& from, int fromLine, QImage& to, int toLine, int length, std::optional<Range> across,
               bool horizontal, int shift = 0) {
    if (length < 1) return;
    const int fromAcross = horizontal ? from.height() : from.width();
    const Range r = across ? Range{std::clamp(across->lo, 0, fromAcross), std::clamp(across->hi, 0, fromAcross)}
                           : Range{0, fromAcross};
    if (r.size() < 1) return;
    const int fromAlong = horizontal ? from.width() : from.height();
    const int toAlong = horizontal ? to.width() : to.height();
    const int toAcross = horizontal ? to.height() : to.width();
    if (fromLine < 0 || toLine < 0 || fromLine + length > fromAlong || toLine + length > toAlong ||
        r.lo - shift < 0 || r.hi - shift > toAcross)
        return;
    if (!horizontal) {
        for (int k = 0; k < length; ++k)
            std::memcpy(to.scanLine(toLine + k) + (r.lo - shift) * 4, from.constScanLine(fromLine + k) + r.lo * 4,
                        std::size_t(r.size()) * 4);
    } else {
        for (int y = r.lo; y < r.hi; ++y)
            std::memcpy(to.scanLine(y - shift) + toLine * 4, from.constScanLine(y) + fromLine * 4,
                        std::size_t(length) * 4);
    }
}

// Makes lines line..line+length of `image` transparent.
void clearLines(QImage& image, int line, int length, bool horizontal) {
    const QRect lines = horizontal ? QRect(line, 0, length, image.height()) : QRect(0, line, image.width(), length);
    for (int y = lines.top(); y <= lines.bottom(); ++y)
        std::memset(image.scanLine(y) + lines.left() * 4, 0, std::size_t(lines.width()) * 4);
}

QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

} // namespace

std::optional<Band> band(const QImage& image, Range across, bool horizontal) {
    if (image.isNull()) return std::nullopt;
    const int size = horizontal ? image.height() : image.width();
    const int lo = std::clamp(across.lo, 0, size), hi = std::clamp(across.hi, 0, size);
    const int w = hi - lo;
    if (w < 1) return std::nullopt;
    const QImage strip = (horizontal ? image.copy(0, lo, image.width(), w) : image.copy(lo, 0, w, image.height()))
                             .convertToFormat(QImage::Format_Grayscale8);
    if (strip.isNull()) return std::nullopt;
    Band b;
    b.width = w;
    b.length = horizontal ? strip.width() : strip.height();
    b.data.resize(std::size_t(b.length) * w);
    for (int y = 0; y < strip.height(); ++y) {
        const std::uint8_t* row = strip.constScanLine(y);
        for (int x = 0; x < strip.width(); ++x) {
            if (horizontal) b.data[std::size_t(x) * w + y] = row[x];
            else b.data[std::size_t(y) * w + x] = row[x];
        }
    }
    return b;
}

bool differ(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    int count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::abs(int(a[i]) - int(b[i])) >= 11 && ++count >= 2) return true;
    return false;
}

std::optional<std::vector<int>> knobSigns(const Band& dirty, const Band& clean) {
    if (dirty.length != clean.length || dirty.width != clean.width) return std::nullopt;
    std::vector<std::vector<int>> lists(dirty.width);
    int differing = 0;
    for (int r = 0; r < dirty.length; ++r) {
        if (!differ(dirty.line(r), clean.line(r))) continue;
        ++differing;
        for (int c = 0; c < dirty.width; ++c) lists[c].push_back(int(dirty.at(r, c)) - int(clean.at(r, c)));
    }
    if (dirty.width == 0 || differing < 4) return std::nullopt;
    std::vector<int> signs;
    for (std::vector<int>& list : lists) {
        std::sort(list.begin(), list.end());
        const int m = list[list.size() / 2];
        signs.push_back(std::abs(m) < 4 ? 0 : m < 0 ? -1 : 1);
    }
    return signs;
}

std::vector<int> fallbackSigns(const Band& band) {
    long long sum = 0;
    for (std::uint8_t v : band.data) sum += v;
    const int sign = band.data.empty() || sum / static_cast<long long>(band.data.size()) <= 127 ? 1 : -1;
    return std::vector<int>(std::size_t(band.width), sign);
}

std::optional<Range> knobColumns(const std::vector<Band>& bands, const std::vector<int>& positions, int lead,
                                 int trailCut, int maxWidth) {
    if (bands.size() < 2 || positions.size() < bands.size()) return std::nullopt;
    const int length = bands[0].length, width = bands[0].width;
    std::vector<int> hits(std::size_t(width), 0);
    int compared = 0;
    for (std::size_t i = 1; i < bands.size(); ++i) {
        const int d = positions[i] - positions[i - 1];
        if (d < 1) continue;
        const Band& cur = bands[i];
        const Band& prev = bands[i - 1];
        const int w = std::min({cur.width, prev.width, width});
        for (int r = std::max(lead, 0); r + d < length - trailCut && r < cur.length && r + d < prev.length; ++r) {
            for (int c = 0; c < w; ++c)
                if (std::abs(int(cur.at(r, c)) - int(prev.at(r + d, c))) >= 25) ++hits[c];
            ++compared;
        }
    }
    if (compared < 51) return std::nullopt;
    std::optional<Range> best;
    int runStart = -1;
    for (int c = 0; c <= width; ++c) {
        const bool hot = c < width && hits[c] * 50 > compared;
        if (hot && runStart < 0) runStart = c;
        if (!hot && runStart >= 0) {
            if (!best || c - runStart > best->size()) best = Range{runStart, c};
            runStart = -1;
        }
    }
    if (!best || best->size() < 2 || best->size() > maxWidth) return std::nullopt;
    return best;
}

std::optional<Range> track(Range knob, const Band& band, bool towardsLower, int maxWidth, int border) {
    int reference = towardsLower ? knob.hi : knob.lo - 1;
    if (reference < 0 || reference >= band.width) reference = knob.lo;
    if (reference < 0 || reference >= band.width) return std::nullopt;
    const Median ref = median(band, reference);
    if (!ref.flat) return std::nullopt;
    int lower = knob.lo, upper = knob.hi, borderCount = 0;
    for (int added = 0; added < maxWidth; ++added) {
        const int next = towardsLower ? lower - 1 : upper;
        if (next < 0 || next >= band.width) break;
        const Median m = median(band, next);
        if (!m.flat) break;
        if (std::abs(m.value - ref.value) >= 9) {
            if (borderCount >= border) break;
            ++borderCount;
        } else if (borderCount > 0) {
            break;
        }
        if (towardsLower) --lower;
        else ++upper;
    }
    return Range{lower, upper};
}

std::vector<Patch> patches(const std::vector<Band>& bands, const std::vector<int>& positions,
                           const std::vector<Piece>& pieces, const std::vector<int>& signs, int lead, int trailCut,
                           std::optional<int> cleanFrame) {
    std::vector<Patch> result;
    if (bands.empty() || pieces.empty()) return result;
    const int L = bands[0].length;
    int out = 0;
    for (const Piece& piece : pieces) {
        const int f = piece.frame;
        if (f < 0 || f >= int(bands.size()) || (cleanFrame && f == *cleanFrame)) {
            out += piece.length;
            continue;
        }
        struct Line {
            int frame = -1;
            int row = 0;
            std::optional<long long> score;
        };
        std::vector<Line> lines(std::size_t(std::max(piece.length, 0)));
        for (int k = 0; k < piece.length; ++k) {
            const int row = piece.start + k;
            Line& line = lines[k];
            if (row < lead) {
                if (cleanFrame) line = {*cleanFrame, row, std::nullopt};
            } else if (f + 1 < int(bands.size()) && f + 1 < int(positions.size()) && row < L - trailCut) {
                const int d = positions[f + 1] - positions[f];
                if (row - d >= lead) line = {f + 1, row - d, std::nullopt};
            }
            if (line.frame < 0) continue;
            const Band& own = bands[f];
            const Band& src = bands[line.frame];
            if (row < 0 || row >= own.length || line.row < 0 || line.row >= src.length) {
                line.frame = -1;
                continue;
            }
            if (differ(own.line(row), src.line(line.row))) {
                long long score = 0;
                const int w = std::min({own.width, src.width, int(signs.size())});
                for (int c = 0; c < w; ++c) score += signs[c] * (int(own.at(row, c)) - int(src.at(line.row, c)));
                line.score = score;
            }
        }
        for (int k = 0; k < piece.length;) {
            const Line& first = lines[k];
            if (first.frame < 0 || !first.score) {
                ++k;
                continue;
            }
            long long total = *first.score;
            int j = 1;
            while (k + j < piece.length && lines[k + j].frame == first.frame && lines[k + j].score &&
                   lines[k + j].row == first.row + j) {
                total += *lines[k + j].score;
                ++j;
            }
            if ((cleanFrame && first.frame == *cleanFrame) || total > bands[f].width)
                result.push_back(Patch{first.frame, first.row, out + k, j});
            k += j;
        }
        out += piece.length;
    }
    return result;
}

QImage plain(std::vector<QImage> frames, const std::vector<Piece>& pieces, bool horizontal, std::optional<Range> keep) {
    return compose(std::move(frames), pieces, {}, std::nullopt, horizontal, keep);
}

QImage compose(std::vector<QImage> frames, const std::vector<Piece>& pieces, const std::vector<Patch>& patches,
               std::optional<Range> band, bool horizontal, std::optional<Range> keep) {
    if (frames.empty()) return QImage();
    long long total = 0;
    for (const Piece& p : pieces) total += std::max(p.length, 0);
    const QImage& first = frames.front();
    const int fullAcross = horizontal ? first.height() : first.width();
    const Range kept = keep ? Range{std::clamp(keep->lo, 0, fullAcross), std::clamp(keep->hi, 0, fullAcross)}
                            : Range{0, fullAcross};
    const QSize size = horizontal ? QSize(int(total), kept.size()) : QSize(kept.size(), int(total));
    if (size.width() < 1 || size.height() < 1) return first;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return first;
    const double dpr = first.devicePixelRatio();
    // The output's pages are touched only as lines are copied in, and each
    // frame is let go after its last use: the frames and the finished image
    // are never held in full at once (when nobody else holds the frames).
    std::vector<int> lastUse(frames.size(), -1);
    for (int k = 0; k < int(pieces.size()); ++k)
        if (pieces[k].frame >= 0 && pieces[k].frame < int(frames.size())) lastUse[pieces[k].frame] = k;
    if (band)
        for (const Patch& patch : patches)
            if (patch.source >= 0 && patch.source < int(frames.size())) lastUse[patch.source] = int(pieces.size());
    std::vector<QImage> converted(frames.size());
    int offset = 0;
    for (int k = 0; k < int(pieces.size()); ++k) {
        const Piece& p = pieces[k];
        if (p.length < 1) continue;
        const bool known = p.frame >= 0 && p.frame < int(frames.size());
        // Lines the frame does not fill completely start out transparent.
        const QImage* source = known ? &frames[p.frame] : nullptr;
        const bool fills = source && (horizontal ? source->height() : source->width()) >= kept.hi && p.start >= 0 &&
                           p.start + p.length <= (horizontal ? source->width() : source->height());
        if (!fills) clearLines(out, offset, p.length, horizontal);
        if (known) {
            if (converted[p.frame].isNull()) converted[p.frame] = argb(frames[p.frame]);
            copyLines(converted[p.frame], p.start, out, offset, p.length, kept, horizontal, kept.lo);
            if (lastUse[p.frame] == k) converted[p.frame] = frames[p.frame] = QImage();
        }
        offset += p.length;
    }
    if (band)
        for (const Patch& patch : patches)
            if (patch.source >= 0 && patch.source < int(frames.size()))
                if (const Range r{std::max(band->lo, kept.lo), std::min(band->hi, kept.hi)}; r.size() > 0) {
                    if (converted[patch.source].isNull()) converted[patch.source] = argb(frames[patch.source]);
                    copyLines(converted[patch.source], patch.sourceStart, out, patch.outputStart, patch.length, r,
                              horizontal, kept.lo);
                }
    out.setDevicePixelRatio(dpr);
    return out;
}

std::optional<Range> kept(Range band, int across, double scale) {
    const int t = int(2 * scale), half = across / 2;
    std::optional<Range> keep;
    if (band.hi >= across - t && band.lo > half) keep = Range{0, band.lo};
    else if (band.lo <= t && band.hi < half) keep = Range{band.hi, across};
    if (!keep || keep->size() < 1) return std::nullopt;
    return keep;
}

} // namespace ScrollerRemoval
