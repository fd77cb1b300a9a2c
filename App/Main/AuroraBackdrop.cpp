#include "Main/AuroraBackdrop.h"

#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Platform/Appearance.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <bit>
#include <cmath>
#include <cstring>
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

// The blurred disc's opacity at a distance from its centre, as a table
// indexed by the squared distance in diameters (up to kReach²). The blur's
// width follows the diameter, so one table serves every size.
//   P(r) = ∫₀^½ ρ/σ² · exp(−(r² + ρ²)/2σ²) · I₀(rρ/σ²) dρ,  σ = 0.28
const std::vector<float>& profile() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kProfileSteps + 1);
        const double s2 = AuroraBackdrop::kBlurFraction * AuroraBackdrop::kBlurFraction;
        const int n = 256; // Simpson intervals over the disc's radius
        for (int i = 0; i <= kProfileSteps; ++i) {
            const double r = std::sqrt(double(i) / kProfileSteps) * kReach;
            double sum = 0;
            for (int k = 0; k <= n; ++k) {
                const double rho = 0.5 * k / n;
                const double x = r * rho / s2;
                const double f = rho / s2 * std::exp(-(r - rho) * (r - rho) / (2 * s2)) *
                                 std::cyl_bessel_i(0.0, x) * std::exp(-x);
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

void AuroraBackdrop::Renderer::paint(QPainter& painter, const QRectF& rect, bool dark, double intensity,
                                     double seconds) {
    if (rect.isEmpty()) return;
    const QSizeF size = rect.size();
    const double scale = kCanvasLongSide / std::max(size.width(), size.height());
    const QSize px(std::max(2, int(std::ceil(size.width() * scale))), std::max(2, int(std::ceil(size.height() * scale))));
    if (m_canvas.size() != px) m_canvas = QImage(px, QImage::Format_RGB32);

    const QColor base = baseColor(dark);
    const auto ds = discs(size, progressAt(seconds), dark, intensity);
    struct Fast {
        float r, g, b, a;
        float cx, cy;    // centre in canvas pixels
        float inv2;      // 1 / (diameter in canvas pixels)²
    };
    std::array<Fast, 4> fast;
    int count = 0;
    for (const Disc& d : ds) {
        if (d.color.alphaF() <= 0 || d.diameter <= 0) continue;
        const double dpx = d.diameter * scale;
        fast[count++] = {d.color.redF(), d.color.greenF(), d.color.blueF(), d.color.alphaF(),
                         float(d.centre.x() * scale), float(d.centre.y() * scale), float(1.0 / (dpx * dpx))};
    }
    const std::vector<float>& table = profile();
    const float toIndex = float(kProfileSteps / (kReach * kReach));
    for (int y = 0; y < px.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_canvas.scanLine(y));
        const float py = float(y) + 0.5f;
        for (int x = 0; x < px.width(); ++x) {
            const float pxf = float(x) + 0.5f;
            float r = base.redF(), g = base.greenF(), b = base.blueF();
            for (int i = 0; i < count; ++i) {
                const Fast& f = fast[i];
                const float dx = pxf - f.cx, dy = py - f.cy;
                const float u = (dx * dx + dy * dy) * f.inv2 * toIndex;
                if (u >= float(kProfileSteps)) continue;
                const int k = int(u);
                const float frac = u - float(k);
                const float p = table[k] + (table[k + 1] - table[k]) * frac;
                const float a = f.a * p;
                r += (f.r - r) * a;
                g += (f.g - g) * a;
                b += (f.b - b) * a;
            }
            line[x] = qRgb(int(r * 255 + 0.5f), int(g * 255 + 0.5f), int(b * 255 + 0.5f));
        }
    }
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
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(covered, m_canvas);
    }
    painter.restore();
}

namespace {

// Enlarged pixels are mixed from their two neighbours in sixteenths: finer
// than the 8-bit levels of a gradient this soft, and mixed by averaging.
constexpr int kMixBits = 4;
constexpr int kMixSteps = 1 << kMixBits;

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
// mixRows' averaging eight pixels at a time, where the processor can; the
// pixels it covers.
__attribute__((target("avx2"))) int mixRowsAvx2(const quint32* a, const quint32* const* steps, int count,
                                                quint32* out, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
        for (int i = 0; i < count; ++i)
            v = _mm256_avg_epu8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps[i] + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
    }
    return x;
}
#endif

// out = the average of rows a and b, pixel by pixel.
void averageRows(const quint32* a, const quint32* b, quint32* out, int n) {
    int x = 0;
#ifdef __SSE2__
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))));
#endif
    for (; x < n; ++x) out[x] = average(a[x], b[x]);
}

// Mixes rows a and b, b weighing share of kMixSteps, into out: repeated
// averaging, one step per bit of the share from the lowest set one.
void mixRows(const quint32* a, const quint32* b, int share, quint32* out, int n) {
    if (share == 0) {
        std::memcpy(out, a, size_t(n) * sizeof(quint32));
        return;
    }
    const quint32* steps[kMixBits];
    int count = 0;
    for (int bit = std::countr_zero(unsigned(share)); bit < kMixBits; ++bit) steps[count++] = (share >> bit) & 1 ? b : a;
    int x = 0;
#ifdef FRAMELUX_BACKDROP_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) x = mixRowsAvx2(a, steps, count, out, n);
#endif
#ifdef __SSE2__
    for (; x + 4 <= n; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        for (int i = 0; i < count; ++i)
            v = _mm_avg_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps[i] + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
    }
#endif
    for (; x < n; ++x) {
        quint32 v = a[x];
        for (int i = 0; i < count; ++i) v = average(v, steps[i][x]);
        out[x] = v;
    }
}

} // namespace

// Enlarges the canvas to the target's device pixels with a bilinear filter,
// a band of rows at a time: each canvas row is widened once, neighbouring
// widened rows are mixed into the band, and the band (small enough to stay
// in the processor's cache) is copied out unscaled.
void AuroraBackdrop::Renderer::enlarge(QPainter& painter, const QRect& target) {
    const int w = target.width(), h = target.height();
    const int cw = m_canvas.width(), ch = m_canvas.height();
    if (m_enlargedFor != QPair(m_canvas.size(), target.size())) {
        m_enlargedFor = {m_canvas.size(), target.size()};
        // As indexes into the table of mixes, which holds each mix of every
        // column pair side by side: mix k of column c at k * cw + c.
        m_columns = mixPositions(cw, w);
        for (int& c : m_columns) c = (c % kMixSteps) * cw + c / kMixSteps;
        m_rows = mixPositions(ch, h);
        m_mixes.assign(size_t(cw) * kMixSteps, 0);
        m_next.assign(size_t(cw), 0);
        m_wide[0].assign(size_t(w), 0);
        m_wide[1].assign(size_t(w), 0);
    }
    const int bandRows = std::clamp((96 * 1024) / (4 * w), 1, h);
    if (m_band.width() != w || m_band.height() != bandRows) m_band = QImage(w, bandRows, QImage::Format_RGB32);
    // Rows outside the painter's clip need no band.
    QRect wanted = target;
    if (painter.hasClipping()) wanted &= painter.clipBoundingRect().toAlignedRect();
    if (wanted.isEmpty()) return;

    int wideRow[2] = {-1, -1};
    const auto widened = [&](int row) -> const quint32* {
        for (int k = 0; k < 2; ++k)
            if (wideRow[k] == row) return m_wide[size_t(k)].data();
        const int slot = wideRow[0] == -1 || (wideRow[1] != -1 && wideRow[0] < wideRow[1]) ? 0 : 1;
        wideRow[slot] = row;
        // Every mix of each pair of neighbours, then a look-up per pixel.
        // Mixes halve the distance between two known ones, all columns at once.
        const auto* src = reinterpret_cast<const quint32*>(m_canvas.constScanLine(row));
        quint32* mixes = m_mixes.data();
        std::memcpy(mixes, src, size_t(cw) * sizeof(quint32));
        quint32* next = m_next.data(); // each column's right neighbour
        std::memcpy(next, src + 1, size_t(cw - 1) * sizeof(quint32));
        next[cw - 1] = src[cw - 1];
        for (int step = kMixSteps / 2; step >= 1; step /= 2)
            for (int i = step; i < kMixSteps; i += 2 * step)
                averageRows(mixes + (i - step) * cw, i + step == kMixSteps ? next : mixes + (i + step) * cw,
                            mixes + i * cw, cw);
        quint32* out = m_wide[size_t(slot)].data();
        const int* column = m_columns.data();
        for (int x = 0; x < w; ++x) out[x] = mixes[column[x]];
        return out;
    };

    const int firstRow = wanted.top() - target.top(), endRow = wanted.bottom() + 1 - target.top();
    const auto mixRow = [&](int row, quint32* out, int from, int count) {
        const int at = m_rows[size_t(row)];
        const int canvasRow = at / kMixSteps, share = at % kMixSteps;
        const quint32* a = widened(canvasRow);
        const quint32* b = share ? widened(canvasRow + 1) : a;
        mixRows(a + from, b + from, share, out, count);
    };

    if (QImage* image = directTarget(painter)) {
        // Straight into the image, inside the clip: no band and no copy.
        QRegion writable(wanted);
        if (painter.hasClipping()) writable &= painter.clipRegion();
        if (const QRegion system = painter.paintEngine()->systemClip(); !system.isEmpty()) writable &= system;
        writable &= image->rect();
        const std::vector<QRect> pieces(writable.begin(), writable.end());
        uchar* bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        for (int y = writable.boundingRect().top(), end = writable.boundingRect().bottom(); y <= end; ++y) {
            auto* line = reinterpret_cast<quint32*>(bits + y * stride);
            for (const QRect& piece : pieces)
                if (y >= piece.top() && y <= piece.bottom())
                    mixRow(y - target.top(), line + piece.left(), piece.left() - target.left(), piece.width());
        }
        return;
    }

    for (int bandTop = firstRow; bandTop < endRow; bandTop += bandRows) {
        const int rows = std::min(bandRows, endRow - bandTop);
        for (int i = 0; i < rows; ++i) mixRow(bandTop + i, reinterpret_cast<quint32*>(m_band.scanLine(i)), 0, w);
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

AuroraBackdrop::AuroraBackdrop(double intensity, QWidget* parent)
    : QWidget(parent), m_intensity(intensity), m_renderer(std::make_unique<Renderer>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_ticker = new FrameTicker(this, [this] { return isAnimating(); }, [this] { update(); }, 30);
    // A change of appearance shows at once, without animation.
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { update(); });
}

AuroraBackdrop::~AuroraBackdrop() = default;

void AuroraBackdrop::setIntensity(double intensity) {
    if (intensity == m_intensity) return;
    m_intensity = intensity;
    update();
}

void AuroraBackdrop::setAnimationTime(std::optional<double> seconds) {
    m_pinnedTime = seconds;
    if (!seconds) m_shownAt = animationSeconds();
    update();
    m_ticker->restart();
}

double AuroraBackdrop::animationTime() const {
    return m_pinnedTime ? *m_pinnedTime : animationSeconds() - m_shownAt;
}

bool AuroraBackdrop::isAnimating() const { return isVisible() && !m_pinnedTime; }

void AuroraBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_renderer->paint(painter, rect(), Appearance::current().isDark(), m_intensity, animationTime());
}

void AuroraBackdrop::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shownAt = animationSeconds(); // the glide starts when the backdrop comes on screen
    m_ticker->restart();
}
