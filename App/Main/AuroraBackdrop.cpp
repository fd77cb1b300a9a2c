#include "Main/AuroraBackdrop.h"

#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Platform/Appearance.h"

#include <QPainter>
#include <QPaintEvent>
#include <cmath>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

constexpr double kLeg = 14.0;          // seconds each way
constexpr double kReach = 0.5 + 4 * AuroraBackdrop::kBlurFraction; // disc extent, in diameters
constexpr int kProfileSteps = 4096;
constexpr int kCanvasLongSide = 240;   // low-resolution pixels along the longer side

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
        qint64(target.width()) * target.height() <= qint64(1) << 26) {
        // Enlarged once to device pixels with a bilinear filter, then copied
        // unscaled: a painter's smooth scaling costs many times a copy.
        if (m_frame.size() != target.size()) m_frame = QImage(target.size(), QImage::Format_RGB32);
        const cv::Mat from(m_canvas.height(), m_canvas.width(), CV_8UC4, m_canvas.bits(), size_t(m_canvas.bytesPerLine()));
        cv::Mat to(m_frame.height(), m_frame.width(), CV_8UC4, m_frame.bits(), size_t(m_frame.bytesPerLine()));
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_LINEAR);
        // A world transform that puts the frame's pixels on device pixels.
        painter.setWorldTransform(QTransform::fromTranslate(target.x(), target.y()) * device.inverted() *
                                  painter.worldTransform());
        painter.drawImage(QPoint(0, 0), m_frame);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(covered, m_canvas);
    }
    painter.restore();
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
