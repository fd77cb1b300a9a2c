#include "Capture/FrameMatching.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace FrameMatching {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The mean line difference that a caret or a faded knob can leave between
// frames that show the same lines.
constexpr double kNoiseDifference = 0.5;
// The share of the typical shift's difference below which a shift clearly
// matches: frames that show the same lines differ by next to nothing there,
// while the best shift between frames that share none still scores about
// a third of the typical one on lines of text.
constexpr double kClearShare = 0.15;

std::optional<Gray> fromImage(const QImage& image, int w, int h, Qt::TransformationMode mode) {
    if (image.isNull() || w < 1 || h < 1) return std::nullopt;
    QImage scaled = image.size() == QSize(w, h) ? image : image.scaled(w, h, Qt::IgnoreAspectRatio, mode);
    scaled = scaled.convertToFormat(QImage::Format_Grayscale8);
    if (scaled.isNull()) return std::nullopt;
    Gray g;
    g.w = w;
    g.h = h;
    g.data.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(g.data.data() + std::size_t(y) * w, scaled.constScanLine(y), w);
    return g;
}

// The lines between the bands, when more than 20 × 20 pixels remain.
QRect between(const QImage& image, bool horizontal, int skipLead, int skipTrail) {
    if (skipLead < 1 && skipTrail < 1) return image.rect();
    const QRect r = horizontal ? QRect(skipLead, 0, image.width() - skipLead - skipTrail, image.height())
                               : QRect(0, skipLead, image.width(), image.height() - skipLead - skipTrail);
    if (r.width() <= 20 || r.height() <= 20) return image.rect();
    return r;
}

cv::Mat floats(const Gray& g) {
    cv::Mat bytes(g.h, g.w, CV_8UC1, const_cast<std::uint8_t*>(g.data.data()));
    cv::Mat out;
    bytes.convertTo(out, CV_32F);
    return out;
}

int roundAway(double v) { return int(std::lround(v)); }

double meanDifference(const Gray& a, const Gray& b) {
    if (a.data.size() != b.data.size() || a.data.empty()) return kInfinity;
    long long sum = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
    return double(sum) / double(std::max<std::size_t>(a.data.size(), 1));
}

// The positions of line `line` where a and b differ by 7 gray levels or more.
int changedPositions(const Gray& a, const Gray& b, bool horizontal, int line) {
    const int across = a.across(horizontal);
    int count = 0;
    for (int c = 0; c < across; ++c)
        if (std::abs(int(a.at(horizontal, line, c)) - int(b.at(horizontal, line, c))) >= 7) ++count;
    return count;
}

// Whether line `line` of a and b differ at more than 4 % of the positions.
bool lineChanged(const Gray& a, const Gray& b, bool horizontal, int line) {
    const int across = a.across(horizontal);
    return across > 0 && 100 * changedPositions(a, b, horizontal, line) / across > 4;
}

// Whether line `line` changed anywhere beyond a caret's width: a line of
// short text on a plain ground (a terminal, a code view) changes at a few
// positions only.
bool lineTouched(const Gray& a, const Gray& b, bool horizontal, int line) {
    const int across = a.across(horizontal);
    return changedPositions(a, b, horizontal, line) >= std::max(3, across / 200);
}

// The grid estimate of a frozen band (in grid lines), from the leading edge
// or the trailing one; 0 when the edge line itself changed, none when no
// line changed up to the limit.
std::optional<int> gridBand(const Gray& a, const Gray& b, bool horizontal, int percent, bool trailing) {
    const int along = a.along(horizontal);
    if (along * percent < 100) return 0;
    const int maxLines = along * percent / 100;
    for (int r = 0; r < maxLines; ++r) {
        const int line = trailing ? along - 1 - r : r;
        if (lineChanged(a, b, horizontal, line)) return r;
    }
    return std::nullopt;
}

// The grid's answer converted to frame lines and then settled at full
// resolution: a grid line covers up to frame/96 lines, and a footer measured
// short by that much would repeat at every seam. Sparse content (short
// lines of text on a plain ground) can change too little for the grid to
// see any line change: then, at full resolution, the first line that
// changed beyond a caret's width ends the band.
int frozenBand(const QImage& first, const QImage& second, bool horizontal, int percent, bool trailing) {
    if (first.size() != second.size()) return 0;
    const std::optional<Gray> a = samples(first, 96), b = samples(second, 96);
    if (!a || !b || a->w != b->w || a->h != b->h) return 0;
    const std::optional<int> grid = gridBand(*a, *b, horizontal, percent, trailing);
    if (grid == 0) return 0;
    const int along = a->along(horizontal);
    const int full = horizontal ? first.width() : first.height();
    const int limit = full * percent / 100;
    const std::optional<Gray> fa = gray(first, 1.0), fb = gray(second, 1.0);
    const bool fullScale = fa && fb && fa->w == fb->w && fa->h == fb->h;
    if (!grid) {
        if (!fullScale) return 0;
        for (int k = 0; k < limit; ++k)
            if (lineTouched(*fa, *fb, horizontal, trailing ? full - 1 - k : k)) return k;
        return 0;
    }
    const int estimate = *grid * full / along;
    if (!fullScale) return estimate;
    const int cell = (full + along - 1) / along;
    const int to = std::min(limit, estimate + 2 * cell);
    const int from = std::max(0, estimate - 2 * cell);
    for (int k = 0; k < to; ++k) {
        const int line = trailing ? full - 1 - k : k;
        // A change far inside the band (a blinking caret in a header) is
        // the grid's to judge.
        if (lineChanged(*fa, *fb, horizontal, line)) return k >= from ? k : estimate;
    }
    return estimate;
}

// A half-scale copy made of 2 x 2 means, its lines starting at line
// `first` of g; both parities give copies of the same size.
Gray halved(const Gray& g, bool horizontal, int first) {
    const int along = std::max((g.along(horizontal) - 1) / 2, 0), across = g.across(horizontal) / 2;
    Gray h;
    h.w = horizontal ? along : across;
    h.h = horizontal ? across : along;
    h.data.resize(std::size_t(h.w) * h.h);
    for (int k = 0; k < along; ++k) {
        const int l = first + 2 * k;
        for (int c = 0; c < across; ++c) {
            const int sum = g.at(horizontal, l, 2 * c) + g.at(horizontal, l, 2 * c + 1) + g.at(horizontal, l + 1, 2 * c) +
                            g.at(horizontal, l + 1, 2 * c + 1);
            const std::size_t i = horizontal ? std::size_t(c) * h.w + k : std::size_t(k) * h.w + c;
            h.data[i] = std::uint8_t((sum + 2) / 4);
        }
    }
    return h;
}

// Gray copies of the last few images measured: a frame is measured against
// the frame before it and then against the one after it, several times
// each. Keyed by the image's cache key (new for every image and every
// change), the part and the scale.
class GrayCache {
public:
    template <typename Make>
    std::optional<Gray> get(qint64 image, const QRect& part, double scale, Make make) {
        {
            std::lock_guard lock(m_mutex);
            for (const Entry& e : m_entries)
                if (e.image == image && e.part == part && e.scale == scale) return e.gray;
        }
        std::optional<Gray> made = make();
        if (!made) return made;
        std::lock_guard lock(m_mutex);
        if (m_entries.size() >= kEntries) m_entries.erase(m_entries.begin());
        m_entries.push_back(Entry{image, part, scale, *made});
        return made;
    }

private:
    static constexpr std::size_t kEntries = 8;
    struct Entry {
        qint64 image;
        QRect part;
        double scale;
        Gray gray;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

GrayCache& grayCache() {
    static GrayCache cache;
    return cache;
}

// gray() of a part of the image.
std::optional<Gray> grayOfPart(const QImage& image, const QRect& part, double scale) {
    if (image.isNull() || part.isEmpty()) return std::nullopt;
    return grayCache().get(image.cacheKey(), part, scale, [&] {
        const QImage piece = part == image.rect() ? image : image.copy(part);
        const int w = std::max(int(piece.width() * scale), 1), h = std::max(int(piece.height() * scale), 1);
        return fromImage(piece, w, h, Qt::SmoothTransformation);
    });
}

// The Hanning window of a size, made once per thread and size.
const cv::Mat& hanningWindow(cv::Size size) {
    thread_local cv::Mat window;
    if (window.size() != size) cv::createHanningWindow(window, size, CV_32F);
    return window;
}

} // namespace

std::optional<Gray> gray(const QImage& image, double scale) {
    return grayOfPart(image, image.rect(), scale);
}

std::optional<Gray> samples(const QImage& image, int size) {
    if (image.isNull()) return std::nullopt;
    return fromImage(image, std::min(image.width(), size), std::min(image.height(), size), Qt::FastTransformation);
}

std::optional<double> shiftScore(const Gray& a, const Gray& b, bool horizontal, int lead, int trail, int s) {
    const int along = a.along(horizontal), across = a.across(horizontal);
    const int room = along - lead - trail;
    if (s < 0 || room - s < 9 || across < 1) return std::nullopt;
    const int step = across > 159 ? across / 160 : 1;
    long long sum = 0, n = 0;
    for (int i = 0; i < room - s; ++i)
        for (int c = 0; c < across; c += step) {
            sum += std::abs(int(a.at(horizontal, lead + s + i, c)) - int(b.at(horizontal, lead + i, c)));
            ++n;
        }
    return double(sum) / double(std::max<long long>(n, 1));
}

double offset(const QImage& previous, const QImage& current, bool horizontal, int skipLead, int skipTrail) {
    if (previous.isNull() || current.isNull() || previous.size() != current.size()) return 0;
    const std::optional<Gray> a = grayOfPart(previous, between(previous, horizontal, skipLead, skipTrail), 0.5);
    const std::optional<Gray> b = grayOfPart(current, between(current, horizontal, skipLead, skipTrail), 0.5);
    if (!a || !b || a->w != b->w || a->h != b->h || a->w < 2 || a->h < 2) return 0;
    cv::Point2d shift;
    try {
        // The window fades the frames' edges out: otherwise the edges, and
        // whatever stands still in the view (a scroll bar's track, a border),
        // outweigh sparse content such as a terminal's short lines.
        const cv::Mat fa = floats(*a), fb = floats(*b);
        shift = cv::phaseCorrelate(fa, fb, hanningWindow(fa.size()));
    } catch (const cv::Exception&) {
        return 0;
    }
    // Content moving towards the leading edge is a negative shift; a shift
    // the other way by more than a few lines is the same movement wrapped
    // around (a move longer than half the frame).
    const double along = a->along(horizontal);
    double moved = -(horizontal ? shift.x : shift.y);
    if (moved < -2) moved += along;
    if (!std::isfinite(moved)) return 0;
    return std::max(0.0, moved) * 2.0;
}

double bestOffset(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail,
                  double candidate, double expected) {
    const std::optional<Gray> a1 = gray(previous, 1.0), b1 = gray(current, 1.0);
    if (!a1 || !b1 || a1->w != b1->w || a1->h != b1->h) return candidate;
    // Half-scale copies of the previous frame starting on an even and on an
    // odd line, so that every whole shift of the frame is compared line for
    // line: text of thin strokes no longer matches when half a line off.
    const Gray evenA = halved(*a1, horizontal, 0), oddA = halved(*a1, horizontal, 1), b = halved(*b1, horizontal, 0);
    const int hl = lead / 2, ht = trail / 2;
    const int maxShift = std::max(int(expected * 1.15), 3);
    int best = roundAway(candidate);
    double bestScore = kInfinity;
    if (best >= 0)
        if (const auto s = shiftScore(best % 2 ? oddA : evenA, b, horizontal, hl, ht, best / 2)) bestScore = *s;
    for (int s = 3; s <= maxShift; ++s) {
        const std::optional<double> score = shiftScore(s % 2 ? oddA : evenA, b, horizontal, hl, ht, s / 2);
        if (score && *score < bestScore) {
            best = s;
            bestScore = *score;
        }
    }
    int chosen = best;
    double fullBest = kInfinity;
    for (int s = std::max(best - 3, 1); s <= best + 3; ++s) {
        const std::optional<double> score = shiftScore(*a1, *b1, horizontal, lead, trail, s);
        if (score && *score < fullBest) {
            fullBest = *score;
            chosen = s;
        }
    }
    // The longest shifts leave too few shared lines at half scale; at full
    // scale they are scored on their own, and win only when clearly better
    // (a few shared lines of plain ground match any shift).
    const int halfReach = 2 * (b.along(horizontal) - hl - ht - 9) + 1;
    for (int s = std::max(halfReach + 1, 3); s <= maxShift; ++s) {
        const std::optional<double> score = shiftScore(*a1, *b1, horizontal, lead, trail, s);
        if (!score) break;
        if (*score + 0.5 < fullBest) {
            fullBest = *score;
            chosen = s;
        }
    }
    double candidateScore = kInfinity;
    if (candidate <= 1.15 * expected)
        if (const auto s = shiftScore(*a1, *b1, horizontal, lead, trail, roundAway(candidate))) candidateScore = *s;
    // Clearly better: by a margin, or by half on sparse content (short
    // lines on a plain page), where every shift scores low.
    return fullBest + 0.5 < candidateScore || 2 * fullBest < candidateScore ? double(chosen) : candidate;
}

double refine(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, double around,
              int radius) {
    const std::optional<Gray> a = gray(previous, 1.0), b = gray(current, 1.0);
    if (!a || !b || a->w != b->w || a->h != b->h) return around;
    const int c = roundAway(around);
    std::optional<int> best;
    double bestScore = kInfinity;
    for (int s = std::max(c - radius, 1); s <= c + radius; ++s) {
        const std::optional<double> score = shiftScore(*a, *b, horizontal, lead, trail, s);
        if (score && *score < bestScore) {
            bestScore = *score;
            best = s;
        }
    }
    return best ? double(*best) : around;
}

double shiftDifference(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, int s) {
    const std::optional<Gray> a = gray(previous, 1.0), b = gray(current, 1.0);
    if (!a || !b || a->w != b->w || a->h != b->h) return kInfinity;
    return shiftScore(*a, *b, horizontal, lead, trail, s).value_or(kInfinity);
}

int frozenLeadingPixels(const QImage& first, const QImage& second, bool horizontal) {
    return frozenBand(first, second, horizontal, 30, false);
}

int frozenTrailingPixels(const QImage& first, const QImage& second, bool horizontal) {
    return frozenBand(first, second, horizontal, 25, true);
}

bool overlapMatches(const QImage& previous, const QImage& current, double offset, bool horizontal, int skipLead,
                    int skipTrail) {
    const int length = horizontal ? current.width() : current.height();
    const double overlap = length - offset - skipLead - skipTrail;
    if (!(overlap > 20)) return true;
    const auto integral = [](const QRectF& r) { return r.toAlignedRect(); };
    const QRect pr = horizontal ? integral(QRectF(skipLead + offset, 0, overlap, previous.height()))
                                : integral(QRectF(0, skipLead + offset, previous.width(), overlap));
    const QRect cr = horizontal ? integral(QRectF(skipLead, 0, overlap, current.height()))
                                : integral(QRectF(0, skipLead, current.width(), overlap));
    if (!previous.rect().contains(pr) || !current.rect().contains(cr)) return true;
    const std::optional<Gray> a = samples(previous.copy(pr), 96), b = samples(current.copy(cr), 96);
    if (!a || !b || a->data.size() != b->data.size()) return true;
    return meanDifference(*a, *b) < 26;
}

MatchContrast matchContrast(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail,
                            int s) {
    MatchContrast contrast;
    const std::optional<Gray> a = gray(previous, 1.0), b = gray(current, 1.0);
    if (!a || !b || a->w != b->w || a->h != b->h) {
        contrast.atShift = kInfinity;
        return contrast;
    }
    contrast.atShift = shiftScore(*a, *b, horizontal, lead, trail, s).value_or(kInfinity);
    const int longest = a->along(horizontal) - lead - trail - 9;
    const int step = std::max(1, longest / 48);
    std::vector<double> others;
    for (int t = 0; t <= longest; t += step) {
        if (std::abs(t - s) <= 2) continue;
        if (const std::optional<double> score = shiftScore(*a, *b, horizontal, lead, trail, t)) others.push_back(*score);
    }
    if (others.empty()) return contrast;
    std::nth_element(others.begin(), others.begin() + others.size() / 2, others.end());
    contrast.typical = others[others.size() / 2];
    return contrast;
}

bool clearMatch(const MatchContrast& contrast) {
    // Below half a gray level on average the lines are the same but for a
    // few pixels; otherwise s must match far better than most shifts do.
    return contrast.atShift <= kNoiseDifference || contrast.atShift <= kClearShare * contrast.typical;
}

bool ambiguous(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, int s,
               int maxShift) {
    const std::optional<Gray> a = gray(previous, 1.0), b = gray(current, 1.0);
    if (!a || !b || a->w != b->w || a->h != b->h) return false;
    const int along = a->along(horizontal), across = a->across(horizontal);
    const int room = along - lead - trail;
    // Mean difference of the shared lines at every position across: the
    // few characters that tell lines apart are missed by sampling.
    const auto score = [&](int shift) -> std::optional<double> {
        if (shift < 0 || room - shift < 9) return std::nullopt;
        long long sum = 0;
        for (int i = 0; i < room - shift; ++i)
            for (int c = 0; c < across; ++c)
                sum += std::abs(int(a->at(horizontal, lead + shift + i, c)) - int(b->at(horizontal, lead + i, c)));
        return double(sum) / double(std::max<long long>(1, (long long)(room - shift) * across));
    };
    const std::optional<double> mine = score(s);
    if (!mine) return false;
    for (int shift = 0; shift <= maxShift; ++shift) {
        if (std::abs(shift - s) <= 2) continue;
        const std::optional<double> other = score(shift);
        if (other && *other <= *mine + 0.1) return true;
    }
    return false;
}

double changedShare(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail) {
    const std::optional<Gray> a = gray(previous, 1.0), b = gray(current, 1.0);
    if (!a || !b || a->w != b->w || a->h != b->h) return 1;
    const int along = a->along(horizontal);
    const int from = std::clamp(lead, 0, along), to = std::clamp(along - trail, from, along);
    if (to <= from) return 0;
    int changed = 0;
    for (int line = from; line < to; ++line) changed += lineTouched(*a, *b, horizontal, line) ? 1 : 0;
    return double(changed) / double(to - from);
}

int drift(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, int s, int reach) {
    const std::optional<Gray> a = gray(previous, 1.0), b = gray(current, 1.0);
    if (!a || !b || a->w != b->w || a->h != b->h) return 0;
    const int along = a->along(horizontal), across = a->across(horizontal);
    const int room = along - lead - trail - s;
    reach = std::min(reach, across / 4);
    if (s < 0 || room < 9 || reach < 1) return 0;
    // Line lead + s + i of a against line lead + i of b, position c + d of a
    // against position c of b, over the positions both have for every d.
    const auto score = [&](int d) {
        long long sum = 0, n = 0;
        const int lineStep = std::max(1, room / 240);
        for (int i = 0; i < room; i += lineStep)
            for (int c = reach; c < across - reach; ++c) {
                sum += std::abs(int(a->at(horizontal, lead + s + i, c + d)) - int(b->at(horizontal, lead + i, c)));
                ++n;
            }
        return double(sum) / double(std::max<long long>(n, 1));
    };
    const double still = score(0);
    int best = 0;
    double bestScore = still;
    for (int d = -reach; d <= reach; ++d) {
        if (d == 0) continue;
        const double sc = score(d);
        if (sc < bestScore) {
            bestScore = sc;
            best = d;
        }
    }
    // Clearly better: by a margin, or by half on sparse content (short
    // lines on a plain page) where the still alignment is poor too.
    return bestScore + 0.5 < still || (2 * bestScore < still && still - bestScore > 0.25) ? best : 0;
}

bool sameScroll(const QImage& a, const QImage& b, int lo, int hi, bool horizontal) {
    if (a.size() != b.size()) return false;
    const int across = horizontal ? a.height() : a.width();
    const bool before = lo >= across - hi;
    const int start = before ? 0 : hi, end = before ? lo : across;
    if (end - start < 21) return true;
    const QRect r = horizontal ? QRect(0, start, a.width(), end - start) : QRect(start, 0, end - start, a.height());
    if (!a.rect().contains(r)) return false;
    const std::optional<Gray> sa = samples(a.copy(r), 96), sb = samples(b.copy(r), 96);
    if (!sa || !sb || sa->data.size() != sb->data.size()) return false;
    return meanDifference(*sa, *sb) < 3;
}

} // namespace FrameMatching
