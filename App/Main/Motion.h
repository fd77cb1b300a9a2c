#pragma once
// Timing shared by every animated element of the theme: one spring (a
// damped oscillator set by its response and damping fraction), the cubic
// Bézier easing curves, an animated value, and a frame ticker. Time comes
// from Clock::current(), so tests move it by hand.

#include <QObject>
#include <QRectF>
#include <QTimer>
#include <array>
#include <functional>

// A damped harmonic oscillator pulled towards a target. response is the
// period in seconds of the undamped motion; damping is the damping fraction
// (1 = critically damped, below 1 overshoots).
class Spring {
public:
    constexpr Spring(double response, double damping) : m_response(response), m_damping(damping) {}
    double response() const { return m_response; }
    double damping() const { return m_damping; }

    struct State {
        double value;
        double velocity;
    };
    // Where a motion that starts at `from` with velocity v0 stands after t
    // seconds, pulled towards `to`.
    State at(double from, double to, double v0, double t) const;
    // Whether the motion has come to rest (within a thousandth of the jump).
    bool settled(double from, double to, double v0, double t) const;

private:
    double m_response;
    double m_damping;
};

// The springs of the theme.
namespace Springs {
inline constexpr Spring settingsTab{0.4, 0.88};    // a settings tab rising into place
inline constexpr Spring settingsReveal{0.5, 0.9};  // scrolling to a revealed setting
inline constexpr Spring settingsRow{0.35, 0.85};    // a settings row or card sliding in or out
inline constexpr Spring tabPill{0.36, 0.82};       // the settings tab bar's pill
inline constexpr Spring pillPicker{0.32, 0.8};     // a pill picker's pill
inline constexpr Spring brandSwitch{0.3, 0.7};     // a switch's knob
inline constexpr Spring press{0.2, 0.7};      // buttons and tiles while pressed
inline constexpr Spring hover{0.32, 0.72};    // hover lift
inline constexpr Spring copied{0.3, 0.825};   // the copy button's confirmation
inline constexpr Spring counting{0.5, 0.8};   // numbers rolling to a new value
inline constexpr Spring standard{0.55, 1.0};  // the framework's default animation
inline constexpr Spring page{0.42, 0.86};     // the main window's page switch
inline constexpr Spring selection{0.35, 0.8}; // the sidebar's selection pill
inline constexpr Spring badge{0.3, 0.825};    // a count badge growing in or shrinking away
} // namespace Springs

// A cubic Bézier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1).
class CubicBezier {
public:
    constexpr CubicBezier(double x1, double y1, double x2, double y2) : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2) {}
    // Progress (0 to 1) at a time fraction (0 to 1).
    double operator()(double t) const;

private:
    double m_x1, m_y1, m_x2, m_y2;
};

namespace Easing {
inline constexpr CubicBezier easeInOut{0.42, 0, 0.58, 1};
inline constexpr CubicBezier easeOut{0, 0, 0.58, 1};
} // namespace Easing

// Seconds on the current clock (monotonic).
double animationSeconds();

// A number that moves to new targets along a spring, keeping its velocity
// when the target changes mid-way.
class SpringValue {
public:
    explicit SpringValue(Spring spring, double value = 0) : m_spring(spring), m_from(value), m_to(value) {}
    double value() const;
    double target() const { return m_to; }
    bool isMoving() const;
    void setTarget(double target);   // animated
    void jumpTo(double value);       // at once
    void setSpring(Spring spring);   // for the next change

private:
    Spring m_spring;
    double m_from, m_to;
    double m_v0 = 0;
    double m_start = 0;
};

// A rectangle whose edges move to new targets along one spring each:
// a selection pill sliding and resizing between items.
class SpringRect {
public:
    explicit SpringRect(Spring spring);
    QRectF value() const;
    bool isMoving() const;
    void setTarget(const QRectF& target, bool animate); // at once when not animate

private:
    std::array<SpringValue, 4> m_edges; // x, y, width, height
};

// A number that moves to new targets along a timing curve of a fixed
// duration, starting from wherever it stands when the target changes.
class EasedValue {
public:
    EasedValue(CubicBezier curve, double seconds, double value = 0)
        : m_curve(curve), m_seconds(seconds), m_from(value), m_to(value) {}
    double value() const;
    double target() const { return m_to; }
    bool isMoving() const;
    void setTarget(double target); // animated
    void jumpTo(double value);     // at once

private:
    CubicBezier m_curve;
    double m_seconds;
    double m_from, m_to;
    double m_start = -1e9;
};

// Calls a function every frame while a condition holds; restart() after
// anything that may make the condition true again. At most fps frames a
// second.
class FrameTicker : public QObject {
public:
    FrameTicker(QObject* parent, std::function<bool()> running, std::function<void()> frame, int fps = 60);
    void restart();
    bool isActive() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<bool()> m_running;
    std::function<void()> m_frame;
};
