#include "Main/AuroraBackdrop.h"

#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Platform/Appearance.h"
#include "Platform/WindowVisibility.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QThread>
#include <QThreadPool>
#include <QWindow>
#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <functional>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FRAMELUX_BACKDROP_AVX2
#endif

namespace {

constexpr double kLeg = 14.0;          // seconds each way
constexpr double kReach = 0.5 + 4 * AuroraBackdrop::kBlurFraction; // disc extent, in diameters
constexpr int kProfileSteps = 4096;
constexpr int kCanvasLongSide = 96;    // low-resolution pixels along the longer side
// The glide is slow and its edges very soft: a disc moves at most about 2 %
// of the width a second, and the steepest edge of its blur changes colour
// by at most about 4 levels a second there. Four frames a second
// (AuroraBackdrop::kGlideFramesPerSecond) keep every step within two colour
// levels; each frame repaints the whole page in front of the backdrop.

// I₀(x)·e⁻ˣ for x ≥ 0 (the modified Bessel function of order 0, scaled to
// stay finite) by the classic polynomial fits, Abramowitz and Stegun 9.8.1
// and 9.8.2: within 2e-7 of the exact value, below what the table's floats
// keep. With std::cyl_bessel_i the table below (266,000 values) took eight
// times as long, on the GUI thread, at the first backdrop a process paints
// (an editor window opened from the tray, for one).
double scaledBesselI0(double x) {
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        const double i0 =
            1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
        return i0 * std::exp(-x);
    }
    const double t = 3.75 / x;
    const double p =
        0.39894228 +
        t * (0.01328592 +
             t * (0.00225319 +
                  t * (-0.00157565 +
                       t * (0.00916281 +
                            t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return p / std::sqrt(x);
}

// The blurred disc's opacity at a distance from its centre, as a table
// indexed by the squared distance in diameters (up to kReach²). The blur's
// width follows the diameter, so one table serves every size.
//   P(r) = ∫₀^½ ρ/σ² · exp(−(r² + ρ²)/2σ²) · I₀(rρ/σ²) dρ,  σ = 0.28
const std::vector<float>& profile() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kProfileSteps + 1);
        const double s2 = AuroraBackdrop::kBlurFraction * AuroraBackdrop::kBlurFraction;
        const int n = 64; // Simpson intervals over the disc's radius (the integrand is smooth)
        for (int i = 0; i <= kProfileSteps; ++i) {
            const double r = std::sqrt(double(i) / kProfileSteps) * kReach;
            double sum = 0;
            for (int k = 0; k <= n; ++k) {
                const double rho = 0.5 * k / n;
                const double x = r * rho / s2;
                const double f = rho / s2 * std::exp(-(r - rho) * (r - rho) / (2 * s2)) * scaledBesselI0(x);
                sum += f * (k == 0 || k == n ? 1 : (k % 2 ? 4 : 2));
            }
            t[i] = float(std::min(1.0, sum * (0.5 / n) / 3));
        }
        t[kProfileSteps] = 0; // the edge of the reach is transparent
        return t;
    }();
    return table;
}

} // namespace

QColor AuroraBackdrop::baseColor(bool dark) {
    return dark ? Brand::navy() : QColor::fromRgbF(0.95f, 0.96f, 0.99f);
}

std::array<AuroraBackdrop::Disc, 4> AuroraBackdrop::discs(QSizeF size, double progress, bool dark,
                                                         double intensity) {
    struct Spec {
        const QColor& color;
        double d, x0, x1, y0, y1, extra;
    };
    const Spec specs[4] = {
        {Brand::blue(), 0.75, -0.30, -0.18, -0.18, -0.30, 1.0},
        {Brand::violet(), 0.55, 0.20, 0.32, -0.28, -0.10, 1.0},
        {Brand::sky(), 0.60, 0.22, 0.05, 0.30, 0.42, 1.0},
        {Brand::mint(), 0.35, -0.22, -0.35, 0.42, 0.30, 0.5},
    };
    const double w = size.width(), h = size.height();
    const double opacity = std::clamp(std::max(0.0, intensity) * (dark ? 0.42 : 0.28), 0.0, 1.0);
    std::array<Disc, 4> out;
    for (int i = 0; i < 4; ++i) {
        const Spec& s = specs[i];
        const double ox = s.x0 + (s.x1 - s.x0) * progress, oy = s.y0 + (s.y1 - s.y0) * progress;
        out[i] = {Brand::withOpacity(s.color, opacity * s.extra), s.d * w, QPointF(w / 2 + ox * w, h / 2 + oy * h)};
    }
    return out;
}

double AuroraBackdrop::progressAt(double seconds) {
    double t = std::fmod(std::max(0.0, seconds), 2 * kLeg);
    if (t > kLeg) t = 2 * kLeg - t; // auto-reverse
    return Easing::easeInOut(t / kLeg);
}

namespace {

// Enlarged pixels are mixed from their two neighbours in sixteenths: finer
// than the 8-bit levels of a gradient this soft, and mixed by averaging.
constexpr int kMixBits = 4;
constexpr int kMixSteps = 1 << kMixBits;
// Pieces of a frame drawn side by side hold about this many device rows.
constexpr int kRowsPerBand = 96;

// Where each enlarged pixel falls along one axis, with pixel centres lined
// up: its first neighbour times kMixSteps plus the second one's share.
std::vector<int> mixPositions(int from, int to) {
    std::vector<int> out(static_cast<size_t>(to));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
        out[size_t(i)] = std::min(int(std::lround(at * kMixSteps)), (from - 1) * kMixSteps);
    }
    return out;
}

// The rounded-up average of two pixels, channel by channel.
inline quint32 average(quint32 a, quint32 b) { return (a | b) - (((a ^ b) & 0xfefefefeu) >> 1); }

#ifdef FRAMELUX_BACKDROP_AVX2
__attribute__((target("avx2"))) int averageRowsAvx2(const quint32* a, const quint32* b, quint32* out, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x))));
    return x;
}
#endif

// out = the average of rows a and b, pixel by pixel.
void averageRows(const quint32* a, const quint32* b, quint32* out, int n) {
    int x = 0;
#ifdef FRAMELUX_BACKDROP_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && n >= 8) x = averageRowsAvx2(a, b, out, n);
#endif
#ifdef __SSE2__
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))));
#endif
    for (; x < n; ++x) out[x] = average(a[x], b[x]);
}

// A blurred disc on the low-resolution canvas.
struct CanvasDisc {
    float r, g, b, a;
    float cx, cy;  // centre in canvas pixels
    float toIndex; // squared distance in canvas pixels to a profile index
};

constexpr int kCanvasWidthLimit = kCanvasLongSide + 8;

// Lays one disc over pixels 0 .. n - 1 of a canvas row whose centre's
// squared vertical distance, as a profile index, is dy2. Past the disc's
// reach the profile's last step gives 0: no change, and no branch.
inline void addDiscPixel(const float* table, const CanvasDisc& f, float dy2, float x, float& r, float& g,
                         float& b) {
    const float dx = x - f.cx;
    const float u = std::min(dx * dx * f.toIndex + dy2, float(kProfileSteps));
    const int k = std::min(int(u), kProfileSteps - 1);
    const float p = table[k] + (table[k + 1] - table[k]) * (u - float(k));
    const float a = f.a * p;
    r += (f.r - r) * a;
    g += (f.g - g) * a;
    b += (f.b - b) * a;
}

#ifdef FRAMELUX_BACKDROP_AVX2
// The same, eight pixels at a time; the pixels it covers.
__attribute__((target("avx2"))) int addDiscAvx2(const float* table, const CanvasDisc& f, float dy2, float* r,
                                                float* g, float* b, int n) {
    const __m256 last = _mm256_set1_ps(float(kProfileSteps));
    const __m256i lastIndex = _mm256_set1_epi32(kProfileSteps - 1);
    const __m256 vdy2 = _mm256_set1_ps(dy2), toIndex = _mm256_set1_ps(f.toIndex), cx = _mm256_set1_ps(f.cx);
    const __m256 alpha = _mm256_set1_ps(f.a), fr = _mm256_set1_ps(f.r), fg = _mm256_set1_ps(f.g),
                 fb = _mm256_set1_ps(f.b);
    __m256 xs = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f);
    const __m256 eight = _mm256_set1_ps(8.0f);
    int x = 0;
    for (; x + 8 <= n; x += 8, xs = _mm256_add_ps(xs, eight)) {
        const __m256 dx = _mm256_sub_ps(xs, cx);
        const __m256 u = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(dx, dx), toIndex), vdy2), last);
        const __m256i k = _mm256_min_epi32(_mm256_cvttps_epi32(u), lastIndex);
        const __m256 t0 = _mm256_i32gather_ps(table, k, 4), t1 = _mm256_i32gather_ps(table + 1, k, 4);
        const __m256 p = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(t1, t0), _mm256_sub_ps(u, _mm256_cvtepi32_ps(k))));
        const __m256 a = _mm256_mul_ps(alpha, p);
        __m256 v = _mm256_load_ps(r + x);
        _mm256_store_ps(r + x, _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(fr, v), a)));
        v = _mm256_load_ps(g + x);
        _mm256_store_ps(g + x, _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(fg, v), a)));
        v = _mm256_load_ps(b + x);
        _mm256_store_ps(b + x, _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(fb, v), a)));
    }
    return x;
}
#endif

void addDisc(const CanvasDisc& f, float dy2, float* r, float* g, float* b, int n) {
    const float* table = profile().data();
    int x = 0;
#ifdef FRAMELUX_BACKDROP_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) x = addDiscAvx2(table, f, dy2, r, g, b, n);
#endif
    for (; x < n; ++x) addDiscPixel(table, f, dy2, float(x) + 0.5f, r[x], g[x], b[x]);
}

// The few threads that draw bands of a large frame beside the painting one.
QThreadPool& bandPool() {
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2 - 1));
        return true;
    }();
    (void)sized;
    return pool;
}

// Runs work(slot, piece) for pieces 0 .. n - 1 on the calling thread and up
// to `helpers` pool threads, each taking the next piece nobody has taken.
// The caller waits only for pieces under way: a pool thread that starts
// late finds nothing left, so a busy machine never holds the frame up for
// longer than drawing it alone. Slot 0 is the caller's, 1 .. helpers the
// pool threads'.
void runSideBySide(int helpers, int n, const std::function<void(int, int)>& work) {
    struct Shared {
        std::atomic<int> next{0}, finished{0};
        int n = 0;
        const std::function<void(int, int)>* work = nullptr;
        void drain(int slot) {
            for (int piece; (piece = next.fetch_add(1)) < n;) {
                (*work)(slot, piece);
                if (finished.fetch_add(1) + 1 == n) finished.notify_all();
            }
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->n = n;
    shared->work = &work;
    helpers = std::min(helpers, n - 1);
    for (int slot = 1; slot <= helpers; ++slot)
        bandPool().start([shared, slot] { shared->drain(slot); });
    shared->drain(0);
    for (int done = shared->finished.load(); done < n; done = shared->finished.load()) shared->finished.wait(done);
}

} // namespace

// What one frame needs to make any of its rows: the low-resolution
// canvas's base and discs, and where each device pixel falls on it.
struct AuroraBackdrop::Renderer::Frame {
    int cw = 0, ch = 0; // canvas size
    float base[3] = {};
    std::array<CanvasDisc, 4> discs{};
    int count = 0;
    // The enlargement: per device column, an index into a canvas row's
    // mixes (mix k of column c at k * cw + c); per device row, the first
    // canvas row times kMixSteps plus the second one's share.
    QPair<QSize, QSize> enlargedFor;
    std::vector<int> columns, rows;

    // One canvas row, cw opaque pixels, disc by disc over the whole row.
    void canvasRow(int y, quint32* out) const {
        const float py = float(y) + 0.5f;
        alignas(32) float r[kCanvasWidthLimit], g[kCanvasWidthLimit], b[kCanvasWidthLimit];
        const int n = std::min(cw, kCanvasWidthLimit);
        std::fill_n(r, n, base[0]);
        std::fill_n(g, n, base[1]);
        std::fill_n(b, n, base[2]);
        for (int i = 0; i < count; ++i) {
            const CanvasDisc& f = discs[size_t(i)];
            const float dy = py - f.cy;
            const float dy2 = dy * dy * f.toIndex;
            if (dy2 < float(kProfileSteps)) addDisc(f, dy2, r, g, b, n);
        }
        for (int x = 0; x < n; ++x)
            out[x] = qRgb(int(r[x] * 255 + 0.5f), int(g[x] * 255 + 0.5f), int(b[x] * 255 + 0.5f));
    }
};

// Makes enlarged device rows of a frame, top to bottom, over a span of
// columns. Each canvas row is widened once; the rows between two widened
// ones are their mixes in sixteenths, each made from two others by one
// average (the eighth from the ends, the quarters from those, and so on)
// only when a row asks for it. One maker per thread.
class AuroraBackdrop::Renderer::RowMaker {
public:
    void start(const Frame& frame, int from, int to) {
        m_frame = &frame;
        m_from = from;
        m_width = to - from;
        const size_t cw = size_t(frame.cw);
        m_source.resize(cw);
        m_next.resize(cw);
        m_mixes.resize(cw * kMixSteps);
        m_store.resize(size_t(m_width) * (kMixSteps + 1));
        for (int s = 0; s <= kMixSteps; ++s) m_level[s] = m_store.data() + size_t(s) * size_t(m_width);
        m_interval = -1;
        m_made = 0;
    }

    // Device row y of the target, columns [from, from + count) of it, into out.
    void row(int y, quint32* out, int from, int count) {
        const int at = m_frame->rows[size_t(y)];
        enter(at / kMixSteps);
        const int share = at % kMixSteps;
        const int offset = from - m_from;
        if (share % 2) averageRows(level(share - 1) + offset, level(share + 1) + offset, out, count);
        else std::memcpy(out, level(share) + offset, size_t(count) * sizeof(quint32));
    }

private:
    void enter(int interval) {
        if (interval == m_interval) return;
        if (interval == m_interval + 1 && (m_made >> kMixSteps) & 1) {
            std::swap(m_level[0], m_level[kMixSteps]);
        } else {
            widen(interval, m_level[0]);
        }
        m_interval = interval;
        m_made = 1;
    }

    const quint32* level(int share) {
        if (!((m_made >> share) & 1)) {
            if (share == kMixSteps) {
                widen(std::min(m_interval + 1, m_frame->ch - 1), m_level[share]);
            } else {
                const int half = share & -share;
                averageRows(level(share - half), level(share + half), m_level[share], m_width);
            }
            m_made |= 1u << share;
        }
        return m_level[share];
    }

    // Canvas row `row` at device width, over this maker's columns.
    void widen(int row, quint32* out) {
        const int cw = m_frame->cw;
        quint32* src = m_source.data();
        m_frame->canvasRow(row, src);
        // Every mix of each pair of neighbours, then a look-up per pixel.
        // Mixes halve the distance between two known ones, all columns at once.
        quint32* mixes = m_mixes.data();
        std::memcpy(mixes, src, size_t(cw) * sizeof(quint32));
        quint32* next = m_next.data(); // each column's right neighbour
        std::memcpy(next, src + 1, size_t(cw - 1) * sizeof(quint32));
        next[cw - 1] = src[cw - 1];
        for (int step = kMixSteps / 2; step >= 1; step /= 2)
            for (int i = step; i < kMixSteps; i += 2 * step)
                averageRows(mixes + (i - step) * cw, i + step == kMixSteps ? next : mixes + (i + step) * cw,
                            mixes + i * cw, cw);
        const int* column = m_frame->columns.data() + m_from;
        for (int x = 0; x < m_width; ++x) out[x] = mixes[column[x]];
    }

    const Frame* m_frame = nullptr;
    int m_from = 0, m_width = 0;
    std::vector<quint32> m_source, m_next, m_mixes, m_store;
    quint32* m_level[kMixSteps + 1] = {};
    int m_interval = -1;
    unsigned m_made = 0; // bit s: m_level[s] holds the mix at share s
};

AuroraBackdrop::Renderer::Renderer() : m_frame(std::make_unique<Frame>()) {}
AuroraBackdrop::Renderer::~Renderer() = default;

std::pair<QSize, double> AuroraBackdrop::Renderer::prepare(Frame& frame, QSizeF size, bool dark, double intensity,
                                                           double seconds) {
    const double scale = kCanvasLongSide / std::max(size.width(), size.height());
    const QSize px(std::max(2, int(std::ceil(size.width() * scale))), std::max(2, int(std::ceil(size.height() * scale))));
    frame.cw = px.width();
    frame.ch = px.height();
    const QColor base = baseColor(dark);
    frame.base[0] = base.redF();
    frame.base[1] = base.greenF();
    frame.base[2] = base.blueF();
    frame.count = 0;
    const float toIndex = float(kProfileSteps / (kReach * kReach));
    for (const Disc& d : discs(size, progressAt(seconds), dark, intensity)) {
        if (d.color.alphaF() <= 0 || d.diameter <= 0) continue;
        const double dpx = d.diameter * scale;
        frame.discs[size_t(frame.count++)] = {d.color.redF(),
                                              d.color.greenF(),
                                              d.color.blueF(),
                                              d.color.alphaF(),
                                              float(d.centre.x() * scale),
                                              float(d.centre.y() * scale),
                                              float(1.0 / (dpx * dpx)) * toIndex};
    }
    return {px, scale};
}

void AuroraBackdrop::Renderer::paint(QPainter& painter, const QRectF& rect, bool dark, double intensity,
                                     double seconds) {
    if (rect.isEmpty()) return;
    Frame& frame = *m_frame;
    const auto [px, scale] = prepare(frame, rect.size(), dark, intensity, seconds);

    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // The canvas covers whole pixels: its last column may reach past rect.
    const QRectF covered(rect.topLeft(), QSizeF(px.width() / scale, px.height() / scale));
    const QTransform device = painter.deviceTransform();
    const QRect target = device.mapRect(covered).toAlignedRect();
    if (device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0 && !target.isEmpty() &&
        target.width() <= (1 << 15) && target.height() <= (1 << 15)) {
        // A world transform that puts pixels on device pixels.
        painter.setWorldTransform(device.inverted() * painter.worldTransform());
        enlarge(painter, target);
    } else {
        if (m_canvas.size() != px) m_canvas = QImage(px, QImage::Format_RGB32);
        for (int y = 0; y < px.height(); ++y) frame.canvasRow(y, reinterpret_cast<quint32*>(m_canvas.scanLine(y)));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(covered, m_canvas);
    }
    painter.restore();
}

// Enlarges the canvas to the target's device pixels with a bilinear filter:
// straight into the target image where that draws the same, in bands side
// by side when the frame is large; otherwise a band of rows at a time,
// drawn by the painter.
void AuroraBackdrop::Renderer::enlarge(QPainter& painter, const QRect& target) {
    Frame& frame = *m_frame;
    const int w = target.width(), h = target.height();
    if (frame.enlargedFor != QPair(QSize(frame.cw, frame.ch), target.size())) {
        frame.enlargedFor = {QSize(frame.cw, frame.ch), target.size()};
        frame.columns = mixPositions(frame.cw, w);
        for (int& c : frame.columns) c = (c % kMixSteps) * frame.cw + c / kMixSteps;
        frame.rows = mixPositions(frame.ch, h);
    }
    // Rows outside the painter's clip need no work.
    QRect wanted = target;
    if (painter.hasClipping()) wanted &= painter.clipBoundingRect().toAlignedRect();
    if (wanted.isEmpty()) return;

    if (QImage* image = directTarget(painter)) {
        // Straight into the image, inside the clip: no band and no copy.
        QRegion writable(wanted);
        if (painter.hasClipping()) writable &= painter.clipRegion();
        if (const QRegion system = painter.paintEngine()->systemClip(); !system.isEmpty()) writable &= system;
        writable &= image->rect();
        if (writable.isEmpty()) return;
        const std::vector<QRect> parts(writable.begin(), writable.end());
        const QRect bounds = writable.boundingRect();
        // Pieces of about kRowsPerBand rows, each starting where a canvas
        // row starts, so no two pieces mix the same canvas rows.
        std::vector<int> starts{bounds.top()};
        for (int y = bounds.top() + kRowsPerBand; y <= bounds.bottom(); ++y) {
            const int row = y - target.top();
            if (frame.rows[size_t(row)] / kMixSteps == frame.rows[size_t(row - 1)] / kMixSteps) continue;
            starts.push_back(y);
            y += kRowsPerBand - 1;
        }
        starts.push_back(bounds.bottom() + 1);
        const int pieceCount = int(starts.size()) - 1;
        const int helpers = pieceCount > 1 && m_sideBySide ? bandPool().maxThreadCount() : 0;
        while (int(m_makers.size()) < helpers + 1) m_makers.push_back(std::make_unique<RowMaker>());
        uchar* bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        runSideBySide(helpers, pieceCount, [&](int slot, int piece) {
            RowMaker& maker = *m_makers[size_t(slot)];
            maker.start(frame, bounds.left() - target.left(), bounds.right() + 1 - target.left());
            for (int y = starts[size_t(piece)]; y < starts[size_t(piece) + 1]; ++y) {
                auto* line = reinterpret_cast<quint32*>(bits + y * stride);
                for (const QRect& part : parts)
                    if (y >= part.top() && y <= part.bottom())
                        maker.row(y - target.top(), line + part.left(), part.left() - target.left(), part.width());
            }
        });
        return;
    }

    const int bandRows = std::clamp((96 * 1024) / (4 * w), 1, h);
    if (m_band.width() != w || m_band.height() != bandRows) m_band = QImage(w, bandRows, QImage::Format_RGB32);
    if (m_makers.empty()) m_makers.push_back(std::make_unique<RowMaker>());
    RowMaker& maker = *m_makers.front();
    maker.start(frame, 0, w);
    const int firstRow = wanted.top() - target.top(), endRow = wanted.bottom() + 1 - target.top();
    for (int bandTop = firstRow; bandTop < endRow; bandTop += bandRows) {
        const int rows = std::min(bandRows, endRow - bandTop);
        for (int i = 0; i < rows; ++i) maker.row(bandTop + i, reinterpret_cast<quint32*>(m_band.scanLine(i)), 0, w);
        painter.drawImage(QPoint(target.left(), target.top() + bandTop), m_band, QRect(0, 0, w, rows));
    }
}

// The image the painter draws into when enlarged rows can be written to it
// directly with the same result as drawing them: 32-bit pixels, device
// pixels under an identity transform, plain source-over at full opacity
// (the rows are opaque). None otherwise.
QImage* AuroraBackdrop::Renderer::directTarget(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    // Shared pixels would be parted by writing: the engine keeps drawing
    // into the ones it holds.
    if (!image->isDetached()) return nullptr;
    if (!painter.deviceTransform().isIdentity() || painter.opacity() < 1.0) return nullptr;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source) return nullptr;
    return image;
}

void AuroraBackdrop::paint(QPainter& painter, const QRectF& rect, bool dark, double intensity, double seconds) {
    Renderer renderer;
    renderer.paint(painter, rect, dark, intensity, seconds);
}

QImage AuroraBackdrop::canvas(QSizeF size, bool dark, double intensity, double seconds) {
    if (size.isEmpty()) return {};
    Renderer::Frame frame;
    const QSize px = Renderer::prepare(frame, size, dark, intensity, seconds).first;
    QImage out(px, QImage::Format_RGB32);
    for (int y = 0; y < px.height(); ++y) frame.canvasRow(y, reinterpret_cast<quint32*>(out.scanLine(y)));
    return out;
}

AuroraBackdrop::AuroraBackdrop(double intensity, QWidget* parent)
    : QWidget(parent), m_intensity(intensity), m_renderer(std::make_unique<Renderer>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_ticker = new FrameTicker(this, [this] { return isAnimating(); }, [this] { glide(); }, kGlideFramesPerSecond);
    // A change of appearance shows at once, without animation.
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { redrawAll(); });
}

AuroraBackdrop::~AuroraBackdrop() = default;

void AuroraBackdrop::setIntensity(double intensity) {
    if (intensity == m_intensity) return;
    m_intensity = intensity;
    redrawAll();
}

void AuroraBackdrop::setAnimationTime(std::optional<double> seconds) {
    m_pinnedTime = seconds;
    if (!seconds) m_shownAt = animationSeconds();
    m_frameTime = animationTime();
    redrawAll();
    restartTicker();
}

void AuroraBackdrop::setHeld(bool held) {
    if (held == isHeld()) return;
    if (held) {
        m_heldAt = animationSeconds() - m_shownAt;
    } else {
        m_shownAt = animationSeconds() - *m_heldAt;
        m_heldAt.reset();
    }
    restartTicker();
}

double AuroraBackdrop::animationTime() const {
    if (m_pinnedTime) return *m_pinnedTime;
    return m_heldAt ? *m_heldAt : animationSeconds() - m_shownAt;
}

bool AuroraBackdrop::isAnimating() const {
    return isVisible() && !m_pinnedTime && !m_heldAt && (!m_visibility || m_visibility->isSeen());
}

bool AuroraBackdrop::isTicking() const { return m_ticker->isActive(); }

void AuroraBackdrop::restartTicker() {
    m_ticker->restart();
}

// One glide frame: the canvas at the time now, repainted when it differs
// from the one on screen (near the ends of each leg it stays the same for
// a while).
void AuroraBackdrop::glide() {
    const double t = animationTime();
    QImage next = canvas(size(), Appearance::current().isDark(), m_intensity, t);
    ++m_glideFrames;
    m_frameTime = t;
    if (next == m_shownCanvas) return;
    m_shownCanvas = std::move(next);
    ++m_repaintedFrames;
    m_gliding = true;
    update();
}

// The whole backdrop anew (size, appearance or intensity changed).
void AuroraBackdrop::redrawAll() {
    m_shownCanvas = canvas(size(), Appearance::current().isDark(), m_intensity, m_frameTime);
    update();
}

void AuroraBackdrop::watchWindow() {
    QWindow* handle = window()->windowHandle();
    if (!handle || (m_visibility && m_visibility->parent() == handle)) return;
    if (m_visibility) disconnect(m_visibility, nullptr, this, nullptr);
    m_visibility = &WindowVisibility::of(handle);
    connect(m_visibility, &WindowVisibility::seenChanged, this, [this](bool seen) {
        if (!seen) return; // the ticker stops at its next frame
        // Back in sight: the glide has moved on meanwhile.
        if (isAnimating()) glide();
        restartTicker();
    });
}

void AuroraBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A glide frame is drawn on this thread alone: waking the helpers for
    // it would cost more processor time than it saves, and nobody waits
    // for it. A window coming up or resized is drawn side by side.
    m_renderer->setSideBySide(!m_gliding);
    m_gliding = false;
    m_renderer->paint(painter, rect(), Appearance::current().isDark(), m_intensity, m_frameTime);
}

void AuroraBackdrop::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shownAt = animationSeconds(); // the glide starts when the backdrop comes on screen
    if (m_heldAt) m_heldAt = 0;
    m_frameTime = animationTime();
    watchWindow();
    redrawAll();
    restartTicker();
}

void AuroraBackdrop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redrawAll();
}
