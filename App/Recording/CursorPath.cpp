#include "Recording/CursorPath.h"

#include <algorithm>
#include <cmath>

namespace {

// The point index at `time`: times before the start, and times that are not
// numbers, count as 0.
double pointAt(double time) {
    const double f = time * CursorPath::kRate;
    return std::isnan(f) || f < 0 ? 0.0 : f;
}

} // namespace

CursorPath::CursorPath(const std::vector<CursorSample>& samples, double duration) {
    if (samples.empty() || !(duration > 0)) return;
    duration = std::min(duration, kMaxDuration);
    const size_t n = size_t(duration * kRate) + 2;
    xs.resize(n);
    ys.resize(n);
    shapes.resize(n);
    const CursorSample& first = samples.front();
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        while (j + 1 < samples.size() && samples[j + 1].time <= t) ++j;
        if (!(t > first.time)) {
            xs[i] = first.x;
            ys[i] = first.y;
            shapes[i] = first.shape;
            continue;
        }
        const CursorSample& a = samples[j];
        if (j + 1 < samples.size()) {
            const CursorSample& b = samples[j + 1];
            const double f = (t - a.time) / std::max(b.time - a.time, 0.0001);
            xs[i] = a.x + (b.x - a.x) * f;
            ys[i] = a.y + (b.y - a.y) * f;
        } else {
            xs[i] = a.x;
            ys[i] = a.y;
        }
        shapes[i] = a.shape;
    }
}

CursorPath CursorPath::smoothed(double window) const {
    if (!(window > 0.01) || size() < 3) return *this;
    const long n = long(size());
    const double sigma = std::min(window, kMaxDuration) * kRate / 2.5;
    // Beyond the path's own length every further weight only repeats an end point.
    const long r = std::min<long>(long(3 * sigma), 2 * n);
    std::vector<double> weights(size_t(2 * r + 1));
    double sum = 0;
    for (long k = -r; k <= r; ++k) sum += weights[size_t(k + r)] = std::exp(-double(k * k) / (2 * sigma * sigma));
    CursorPath out = *this;
    for (long i = 0; i < n; ++i) {
        double x = 0, y = 0;
        for (long k = -r; k <= r; ++k) {
            const size_t at = size_t(std::clamp(i + k, 0L, n - 1));
            x += weights[size_t(k + r)] * xs[at];
            y += weights[size_t(k + r)] * ys[at];
        }
        out.xs[size_t(i)] = x / sum;
        out.ys[size_t(i)] = y / sum;
    }
    return out;
}

std::optional<QPointF> CursorPath::position(double time) const {
    if (isEmpty()) return std::nullopt;
    const double f = std::min(pointAt(time), double(size() - 1));
    const size_t i = size_t(f);
    const size_t j = std::min(size() - 1, i + 1);
    const double u = f - double(i);
    return QPointF(xs[i] + u * (xs[j] - xs[i]), ys[i] + u * (ys[j] - ys[i]));
}

qint64 CursorPath::shape(double time) const {
    if (isEmpty()) return 0;
    return shapes[std::min(size() - 1, size_t(std::min(pointAt(time), double(size() - 1))))];
}
