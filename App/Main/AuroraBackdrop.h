#pragma once
// The animated soft-colour backdrop behind the main window, the welcome
// tour and the video editor: a base colour and four blurred colour discs
// gliding between two positions, 14 s each way, eased in and out.
//
// The discs' blur is worked out once (its width follows the diameter, so one
// radial profile serves every size); each frame composes the base and the
// blurred discs at a low resolution (they have no sharp detail) and scales
// the result to the widget. The glide moves 4 frames a second (a step
// changes no pixel by more than two colour levels), a frame whose
// low-resolution colours did not change is not drawn, and nothing moves
// while the backdrop is hidden, held, or its window minimised or wholly
// covered. Each frame repaints the page in front of the backdrop too: the
// frame rate is what that costs.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class FrameTicker;
class WindowVisibility;

class AuroraBackdrop : public QWidget {
public:
    explicit AuroraBackdrop(double intensity = 1.0, QWidget* parent = nullptr);
    ~AuroraBackdrop() override;

    double intensity() const { return m_intensity; }
    void setIntensity(double intensity);

    // Pins the animation at a time in seconds since it started; none lets
    // it follow the clock again.
    void setAnimationTime(std::optional<double> seconds);
    // Holds the glide where it is (nothing is drawn again meanwhile); let go,
    // it goes on from there.
    void setHeld(bool held);
    bool isHeld() const { return m_heldAt.has_value(); }
    // The animation's time now, in seconds since the backdrop was shown.
    double animationTime() const;
    // The time of the frame on screen (or on its way there).
    double frameTime() const { return m_frameTime; }
    bool isAnimating() const;
    // Whether the glide's frames are being asked for now (none while the
    // window cannot be seen or nothing moves).
    bool isTicking() const;
    // How many glide frames were worked out, and how many of them asked
    // for a repaint (of part of the backdrop or all of it).
    int glideFrames() const { return m_glideFrames; }
    int repaintedFrames() const { return m_repaintedFrames; }

    struct Disc {
        QColor color;       // opacity included
        double diameter;    // before blurring
        QPointF centre;     // in the backdrop's coordinates
    };
    // The base colour and the four discs for a size, eased phase progress
    // (0: first positions, 1: second), appearance and intensity.
    static QColor baseColor(bool dark);
    static std::array<Disc, 4> discs(QSizeF size, double progress, bool dark, double intensity);
    // The eased phase progress at a time in seconds: 0 at 0 s, 1 at 14 s,
    // back to 0 at 28 s.
    static double progressAt(double seconds);
    // The blur's standard deviation as a fraction of a disc's diameter.
    static constexpr double kBlurFraction = 0.28;
    // Glide frames a second: at the glide's fastest, a disc of a 930-pixel
    // wide backdrop moves under 6 pixels a frame, under a blur (standard
    // deviation) of 90 to 200 pixels.
    static constexpr int kGlideFramesPerSecond = 4;

    // The low-resolution frame (opaque, one pixel per canvas pixel) that
    // paint() enlarges for a size: equal canvases paint equal pixels.
    static QImage canvas(QSizeF size, bool dark, double intensity, double seconds);

    // Paints a backdrop into rect (clipped to it) without a widget.
    class Renderer;
    static void paint(QPainter& painter, const QRectF& rect, bool dark, double intensity, double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void glide();
    void redrawAll();
    void watchWindow();
    void restartTicker();

    double m_intensity;
    std::optional<double> m_pinnedTime;
    std::optional<double> m_heldAt; // the glide's time while held
    double m_shownAt = 0;
    double m_frameTime = 0;
    QImage m_shownCanvas;           // the canvas of the frame at m_frameTime
    std::unique_ptr<Renderer> m_renderer;
    FrameTicker* m_ticker;
    QPointer<WindowVisibility> m_visibility; // of the window the backdrop is in
    int m_glideFrames = 0, m_repaintedFrames = 0;
    bool m_gliding = false; // the next paint is a glide frame
};

// Draws backdrops, reusing its buffers from frame to frame. Large frames
// are enlarged in bands of rows side by side on a few threads.
class AuroraBackdrop::Renderer {
public:
    Renderer();
    ~Renderer();
    void paint(QPainter& painter, const QRectF& rect, bool dark, double intensity, double seconds);
    // Whether large frames are drawn in bands on helper threads (the default).
    void setSideBySide(bool on) { m_sideBySide = on; }

private:
    friend class AuroraBackdrop;
    struct Frame;
    // Sets up the frame for a size; the canvas's size and its pixels per point.
    static std::pair<QSize, double> prepare(Frame& frame, QSizeF size, bool dark, double intensity, double seconds);
    class RowMaker;
    void enlarge(QPainter& painter, const QRect& target);
    static QImage* directTarget(QPainter& painter);

    std::unique_ptr<Frame> m_frame;
    QImage m_canvas; // the whole low-resolution frame, when it is drawn scaled by the painter
    QImage m_band;   // a band of device rows, reused
    std::vector<std::unique_ptr<RowMaker>> m_makers; // one per band drawn side by side
    bool m_sideBySide = true;
};
