#pragma once
// The live camera bubble of a recording: a round, focus-less panel above
// every window on every desktop that shows the camera and can be dragged
// and resized, and the camera behind it. While it lives it samples where
// the bubble stands relative to the recorded area (the placements that the
// recording keeps), and hands every camera frame to the recorder.
//
// GUI thread only, except the frame handler, which runs on the camera's
// delivering thread.

#include "Platform/CameraSource.h"
#include "Platform/Clock.h"
#include "Recording/RecordingRegion.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class WebcamOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSide = 200, kMargin = 32, kMinSide = 96, kMaxSide = 440, kRim = 3;
    static constexpr double kWheelNotch = 8;
    static constexpr double kStillWithin = 0.002;
    // How often the bubble takes its place again after the window manager
    // put it elsewhere; one that keeps putting it elsewhere has the last word.
    static constexpr int kTakePlaceAtMost = 8;

    // `workArea`: the recorded screen's available area, in global points.
    explicit WebcamOverlay(QRect workArea);
    ~WebcamOverlay() override;

    using FrameHandler = std::function<void(const CameraFrame&)>;
    // Set and cleared under a lock; the handler itself runs outside it.
    void setFrameHandler(FrameHandler handler);

    // Checks camera access, opens the camera (recCameraID, else the first)
    // and shows the bubble, then calls onReady. A refusal or a missing
    // camera shows its toast and leaves the bubble hidden. After stop(),
    // whatever was still pending does nothing and closes what it opened.
    void start();
    // Ends sampling, closes the camera and hides the bubble; keeps the
    // placements and the frame handler.
    void stop();
    std::function<void()> onReady;

    // Samples once now, then every 0.1 s on the Clock. `elapsed` gives the
    // recording's seconds without pauses.
    void follow(RecordingRegion region, std::function<double()> elapsed);
    const std::vector<WebcamPlacement>& placements() const { return m_placements; }

    // A square of side `side` about the bubble's centre, side clamped.
    void resizeTo(double side);
    // Whether the camera is open (tests).
    bool cameraOpen() const { return bool(m_camera); }

    // The placement a sample adds: none when the rectangle of the bubble and
    // the area's give nothing to record (an area of 1 pt or less, a value
    // that is not finite, or x, y and size all within 0.002 of `last`).
    static std::optional<WebcamPlacement> sample(QRectF bubble, QRectF area, double elapsed,
                                                 const std::optional<WebcamPlacement>& last);
    // The side a wheel event asks for: pixel deltas as they come, else 8 pt
    // per notch of the angle delta.
    static double wheelSide(double side, QPoint pixelDelta, QPoint angleDelta);
    static double pinchSide(double side, double value) { return side * (1 + value); }

    // The cameras the recording settings offer.
    static std::vector<CameraDevice> availableCameras();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Feed;
    QCoro::Task<> begin();
    void takeSample();
    void takePlaceAgain();

    std::shared_ptr<Feed> m_feed;
    std::shared_ptr<CameraSource> m_camera;
    std::vector<WebcamPlacement> m_placements;
    std::optional<RecordingRegion> m_region;
    std::function<double()> m_elapsed;
    TimerHandle m_timer;
    // The parts of the bubble that only change with its size, in device
    // pixels: the round cut and the rim. Antialiased clips and strokes are
    // most of what a paint would cost otherwise.
    struct Layers {
        QSize pixels;
        QImage cut;
        QImage rim;
    };
    const Layers& layers(QSize pixels);
    Layers m_layers;
    QRect m_place;          // where the app puts the bubble
    bool m_placed = false;  // the first paint (once mapped) has checked m_place
    // The user has taken the bubble in hand (pressed on it to drag it, or
    // resized it), or the window manager has kept putting it elsewhere:
    // from then on its place is where its window stands. Until then the
    // window manager's moves (its answer to the map, however late it comes)
    // are not the bubble's: its place is m_place, and it takes it again.
    // The X server delivers that answer before any press on the mapped
    // bubble, and Qt hands the two over in that order.
    bool m_settled = false;
    int m_placeTaken = 0;   // times the bubble took m_place again
    bool m_started = false;
    bool m_stopped = false;
};
