#pragma once
// Where things stand in a studio frame. Pure functions in the output's
// bottom-left space (origin at the lower left, y upwards, one unit per
// pixel), the space the studio look's measures are given in; the scene
// flips once, where it paints. Positions read from a timeline are fractions
// of the recorded area from its top left and are flipped here (y' = 1 - y).

#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/RecordingTimeline.h"
#include "Recording/Timeline/ZoomTrack.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace StudioGeometry {

// The shorter side of the output, which padding, corners and shadow follow.
double shorterSide(QSizeF render);
// The output inset by padding on every side (the whole output without a
// background).
QRectF paddedRect(const StudioStyle& style, QSizeF render);
// Where the movie is drawn, in whole pixels: the padded rectangle itself for
// follow framing of a fixed shape, else the source fitted and centred in it.
QRectF videoRect(const StudioStyle& style, QSizeF source, QSizeF render);
// The movie's corner radius in pixels; 0 without a background.
double cornerRadius(const StudioStyle& style, QSizeF render);

// A timeline position (fractions from the top left) as a point of `extent`.
QPointF sourcePoint(const QRectF& extent, QPointF fraction);
// A source point as an output point, for the view `visible` shown in `video`.
QPointF toOutput(const QRectF& visible, const QRectF& video, QPointF source);

// The part of `extent` shown in `video`: the movie's aspect cropped to the
// rectangle's (kept whole within 0.01), centred on the pointer for follow
// framing, narrowed by the zoom and moved toward its target, and never
// leaving `extent`. `pointer`: the followed path's position, if any.
QRectF visibleRect(const StudioStyle& style, const QRectF& video, const QRectF& extent,
                   std::optional<QPointF> pointer, const ZoomState& zoom);

// The camera bubble's square within `video`, in whole pixels.
QRectF webcamRect(const StudioStyle& style, const QRectF& video, std::optional<WebcamPlacement> placement);

struct Ripple {
    QRectF rect; // the 128-pixel ripple image is drawn into this square
    double opacity = 1;
};
constexpr double kRippleSeconds = 0.55;
// The ripple of `click` at recording time `t`; none before the click or
// once it has faded.
std::optional<Ripple> ripple(const ClickMark& click, double t, const QRectF& extent, const QRectF& visible,
                             const QRectF& video, double pixelsPerPoint);

// Where a pointer image of `size` points with its hot spot `hot` (points
// from its top left) stands when the hot spot is at `position`.
QRectF pointerRect(QPointF position, QSizeF size, QPointF hot, double pixelsPerPoint, double pointerScale,
                   const QRectF& extent, const QRectF& visible, const QRectF& video);

// The lower-left corner of a caption image of `image` pixels: centred on
// the output, under (or above) the movie, or inside it where the padding is
// too thin.
QPointF captionOrigin(CaptionPosition position, QSizeF render, const QRectF& video, QSizeF image);

} // namespace StudioGeometry
