#pragma once
// One studio render of one movie: everything that does not change from
// frame to frame (the backdrop with its background and shadow, the ripple
// and pointer images, the pointer paths, the corner masks) made once, and
// the drawing of each output frame from a source frame. Immutable once
// made, apart from its caption cache, which locks itself; share it as
// std::shared_ptr<const StudioScene> and draw frames on any threads at once.
//
// Geometry is worked out in the output's bottom-left space (StudioGeometry);
// images are y downwards, flipped where they are painted.

#include "Recording/CursorPath.h"
#include "Recording/Captions/CaptionLookup.h"
#include "Recording/Studio/CaptionCache.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/RecordingTimeline.h"
#include "Recording/Timeline/ZoomTrack.h"

#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <memory>
#include <optional>
#include <vector>

class StudioScene {
public:
    // Measures the first video stream of `movie` off the GUI thread and
    // builds its scene: the display size (rotation applied), the rate (30
    // when unknown or at most 1), the duration (0 when unknown), the render
    // size within `longEdgeLimit` and the style's background. Throws
    // AppError 10 "No video track found" for a movie without a usable video
    // stream (none, or a side of 0 or over kMaxSourceSide pixels), and the
    // decoder's errors for a file it cannot read.
    static QCoro::Task<std::shared_ptr<const StudioScene>> make(QString movie, StudioStyle style,
                                                                 std::optional<ZoomTrack> zoom,
                                                                 std::optional<RecordingTimeline> timeline,
                                                                 double timeOffset,
                                                                 std::optional<double> longEdgeLimit);
    static constexpr int kMaxSourceSide = 16384;

    // `style`: a number that is not finite counts as its default, and
    // numbers far outside any sensible look are limited. `source`: the
    // movie's display size; `render`: the output size (renderSize);
    // `duration` and `fps` of the movie; `timeOffset`: the recording time
    // at composition time 0; `background`: the style's background at any
    // size (it is scaled to the output).
    StudioScene(const StudioStyle& style, QSizeF source, QSize render, std::optional<ZoomTrack> zoom,
                const std::optional<RecordingTimeline>& timeline, double duration, double fps, double timeOffset,
                const std::optional<QImage>& background);
    StudioScene(const StudioScene&) = delete;
    StudioScene& operator=(const StudioScene&) = delete;

    // The output frame at `compositionTime` (seconds), render-sized, ARGB32
    // premultiplied. `camera`: the camera picture of that moment, if any.
    // Never fails; safe on many threads at once.
    QImage frame(const QImage& source, const std::optional<QImage>& camera, double compositionTime) const;

    const StudioStyle& style() const { return m_style; }
    QSizeF source() const { return m_source; }
    QSize render() const { return m_render; }
    double fps() const { return m_fps; }
    double pixelsPerPoint() const { return m_pixelsPerPoint; }
    // In the output's bottom-left space.
    QRectF videoRect() const { return m_videoRect; }
    double cornerRadius() const { return m_cornerRadius; }
    // The part of a source frame of `extent` shown at recording time `t`.
    QRectF visibleRect(double t, const QRectF& extent) const;
    // A size source frames can be given at, smaller than their own, that
    // loses nothing the output shows: the movie's rectangle in the output,
    // when the movie is shown whole and never zoomed and that rectangle is
    // the smaller; empty (their own size) otherwise. Frames of any size draw
    // the same scene.
    QSize sourceDrawSize() const;
    // The camera bubble's square at recording time `t`; none without
    // camera placements information.
    std::optional<QRectF> webcamRect(double t) const;
    // Black, background and shadow: what every frame is drawn over.
    const QImage& base() const { return m_base; }
    CaptionCache& captionCache() const { return m_captionCache; }

    // The click ripple: a light-blue ring on a faint disc, 128 pixels square.
    static QImage rippleImage();
    // Pointer images larger than this many pixels are not decoded.
    static constexpr qint64 kMaxPointerPixels = 1024 * 1024;

private:
    struct PointerShape {
        QImage image; // empty when its bytes did not decode
        QSizeF size;  // points
        QPointF hot;  // points from the top left
    };
    struct Corner {
        QImage mask; // Alpha8
        QPoint at;   // y downwards
    };

    QRectF flipped(const QRectF& r) const;
    // `drawSource` false: the frame already holds the movie's pixels.
    void drawMovieLayer(QPainter& painter, const QImage& source, double t, bool drawSource = true) const;
    void cutCorners(QImage& out) const;
    void drawCaption(QPainter& painter, double t) const;

    StudioStyle m_style;
    QSizeF m_source;
    QSize m_render;
    std::optional<ZoomTrack> m_zoom;
    std::vector<ClickMark> m_clicks;
    std::optional<CursorPath> m_pointer; // drawn: smoothed by the style
    std::optional<CursorPath> m_camera;  // followed by the view: smoothed heavily
    std::vector<PointerShape> m_pointerShapes;
    double m_pixelsPerPoint = 2;
    std::vector<CaptionLine> m_captions;
    CaptionLookup m_captionLookup; // of m_captions
    double m_timeOffset = 0;
    double m_fps = 30;
    std::optional<WebcamInfo> m_webcam;
    QRectF m_videoRect;
    double m_cornerRadius = 0;
    QImage m_base;
    QImage m_ripple;
    std::vector<Corner> m_corners;
    mutable CaptionCache m_captionCache;
};
