#include "Main/Motion.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

Spring::State Spring::at(double from, double to, double v0, double t) const {
    const double x0 = from - to; // displacement from the rest position
    if (t <= 0) return {from, v0};
    const double w = 2 * std::numbers::pi / std::max(m_response, 1e-3);
    const double z = std::max(m_damping, 0.0);
    double x, v;
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        const double a = x0, b = (v0 + z * w * x0) / wd;
        const double e = std::exp(-z * w * t), c = std::cos(wd * t), s = std::sin(wd * t);
        x = e * (a * c + b * s);
        v = e * ((b * wd - z * w * a) * c - (a * wd + z * w * b) * s);
    } else if (z == 1) {
        const double b = v0 + w * x0;
        const double e = std::exp(-w * t);
        x = e * (x0 + b * t);
        v = e * (b - w * (x0 + b * t));
    } else {
        const double r = w * std::sqrt(z * z - 1);
        const double r1 = -z * w + r, r2 = -z * w - r;
        const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
    return {to + x, v};
}

bool Spring::settled(double from, double to, double v0, double t) const {
    const State s = at(from, to, v0, t);
    const double scale = std::max({std::abs(from - to), std::abs(v0) * m_response, 1e-9});
    return std::abs(s.value - to) < scale * 1e-3 && std::abs(s.velocity) * m_response < scale * 1e-3;
}

double CubicBezier::operator()(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    auto bez = [](double p1, double p2, double u) {
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    auto slope = [](double p1, double p2, double u) {
        const double v = 1 - u;
        return 3 * v * v * p1 + 6 * v * u * (p2 - p1) + 3 * u * u * (1 - p2);
    };
    // Solve x(u) = t: Newton steps, then bisection if they stray.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bez(m_x1, m_x2, u) - t;
        if (std::abs(err) < 1e-7) return bez(m_y1, m_y2, u);
        const double d = slope(m_x1, m_x2, u);
        if (std::abs(d) < 1e-6) break;
        u -= err / d;
    }
    double lo = 0, hi = 1;
    u = t;
    for (int i = 0; i < 40; ++i) {
        const double x = bez(m_x1, m_x2, u);
        if (std::abs(x - t) < 1e-7) break;
        (x < t ? lo : hi) = u;
        u = (lo + hi) / 2;
    }
    return bez(m_y1, m_y2, u);
}

double animationSeconds() { return double(Clock::current().monotonicMs()) / 1000.0; }

double SpringValue::value() const {
    if (m_from == m_to && m_v0 == 0) return m_to;
    return m_spring.at(m_from, m_to, m_v0, animationSeconds() - m_start).value;
}

bool SpringValue::isMoving() const {
    if (m_from == m_to && m_v0 == 0) return false;
    return !m_spring.settled(m_from, m_to, m_v0, animationSeconds() - m_start);
}

void SpringValue::setTarget(double target) {
    if (target == m_to) return;
    const double now = animationSeconds();
    const Spring::State s = isMoving() ? m_spring.at(m_from, m_to, m_v0, now - m_start) : Spring::State{m_to, 0};
    m_from = s.value;
    m_v0 = s.velocity;
    m_to = target;
    m_start = now;
}

void SpringValue::jumpTo(double value) {
    m_from = m_to = value;
    m_v0 = 0;
}

void SpringValue::setSpring(Spring spring) { m_spring = spring; }

SpringRect::SpringRect(Spring spring)
    : m_edges{SpringValue{spring}, SpringValue{spring}, SpringValue{spring}, SpringValue{spring}} {}

QRectF SpringRect::value() const {
    return QRectF(m_edges[0].value(), m_edges[1].value(), m_edges[2].value(), m_edges[3].value());
}

bool SpringRect::isMoving() const {
    return std::any_of(m_edges.begin(), m_edges.end(), [](const SpringValue& v) { return v.isMoving(); });
}

void SpringRect::setTarget(const QRectF& target, bool animate) {
    const double values[4] = {target.x(), target.y(), target.width(), target.height()};
    for (size_t i = 0; i < 4; ++i) {
        if (animate) m_edges[i].setTarget(values[i]);
        else m_edges[i].jumpTo(values[i]);
    }
}

double EasedValue::value() const {
    const double t = (animationSeconds() - m_start) / std::max(m_seconds, 1e-6);
    if (t >= 1) return m_to;
    return m_from + (m_to - m_from) * m_curve(std::max(0.0, t));
}

bool EasedValue::isMoving() const { return animationSeconds() - m_start < m_seconds && value() != m_to; }

void EasedValue::setTarget(double target) {
    if (target == m_to) return;
    m_from = value();
    m_to = target;
    m_start = animationSeconds();
}

void EasedValue::jumpTo(double value) {
    m_from = m_to = value;
    m_start = -1e9;
}

FrameTicker::FrameTicker(QObject* parent, std::function<bool()> running, std::function<void()> frame, int fps)
    : QObject(parent), m_running(std::move(running)), m_frame(std::move(frame)) {
    m_timer.setInterval(1000 / std::max(1, fps));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame();
        if (!m_running()) m_timer.stop();
    });
}

void FrameTicker::restart() {
    if (!m_timer.isActive() && m_running()) m_timer.start();
}
