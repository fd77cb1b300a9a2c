#include "Recording/Studio/StudioGeometry.h"

#include <algorithm>
#include <cmath>

namespace StudioGeometry {

namespace {

// Origin rounded down, far edges up.
QRectF integral(const QRectF& r) {
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    return QRectF(x0, y0, std::ceil(r.right()) - x0, std::ceil(r.bottom()) - y0);
}

// Raised to `low`, then lowered to `high` (so `low` loses when they cross).
double keepWithin(double v, double low, double high) { return std::min(std::max(v, low), high); }

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

} // namespace

double shorterSide(QSizeF render) { return std::min(render.width(), render.height()); }

QRectF paddedRect(const StudioStyle& style, QSizeF render) {
    const QRectF all(QPointF(0, 0), render);
    if (!style.background) return all;
    const double inset = shorterSide(render) * style.padding;
    return all.adjusted(inset, inset, -inset, -inset);
}

QRectF videoRect(const StudioStyle& style, QSizeF source, QSizeF render) {
    const QRectF p = paddedRect(style, render);
    if (style.framing == VideoFraming::follow && style.shape != VideoShape::original) return integral(p);
    if (!(source.width() > 0 && source.height() > 0)) return integral(p);
    const double k = std::min(p.width() / source.width(), p.height() / source.height());
    QRectF fitted(0, 0, source.width() * k, source.height() * k);
    fitted.moveCenter(p.center());
    return integral(fitted);
}

double cornerRadius(const StudioStyle& style, QSizeF render) {
    return style.background ? shorterSide(render) * style.cornerRadius : 0;
}

QPointF sourcePoint(const QRectF& extent, QPointF fraction) {
    return QPointF(extent.left() + fraction.x() * extent.width(), extent.top() + (1 - fraction.y()) * extent.height());
}

QPointF toOutput(const QRectF& visible, const QRectF& video, QPointF source) {
    const double sx = video.width() / visible.width(), sy = video.height() / visible.height();
    return QPointF(video.left() + sx * (source.x() - visible.left()), video.top() + sy * (source.y() - visible.top()));
}

QRectF visibleRect(const StudioStyle& style, const QRectF& video, const QRectF& extent,
                   std::optional<QPointF> pointer, const ZoomState& zoom) {
    // The rectangle's aspect.
    const double aspect = video.width() / std::max(video.height(), 1.0);
    double w = extent.width(), h = extent.height();
    if (std::abs(w / h - aspect) > 0.01) {
        if (w / h < aspect) h = w / aspect;
        else w = h * aspect;
    }
    // The resting centre.
    std::optional<QPointF> point;
    if (pointer && finite(*pointer)) point = sourcePoint(extent, *pointer);
    QPointF centre = style.framing == VideoFraming::follow && point ? *point : extent.center();
    // The zoom; a view is at least one source pixel high and wide.
    const double scale = std::min(zoom.scale, std::max(1.0, std::min(w, h)));
    if (scale > 1.001 && std::isfinite(zoom.progress)) {
        w /= scale;
        h /= scale;
        QPointF target = style.followPointer && point ? *point : sourcePoint(extent, zoom.center);
        if (!finite(target)) target = centre;
        centre += zoom.progress * (target - centre);
    }
    // Inside the source.
    const double x = keepWithin(centre.x() - w / 2, extent.left(), extent.right() - w);
    const double y = keepWithin(centre.y() - h / 2, extent.top(), extent.bottom() - h);
    return QRectF(x, y, w, h);
}

QRectF webcamRect(const StudioStyle& style, const QRectF& r, std::optional<WebcamPlacement> placement) {
    const double s = std::min(r.width(), r.height());
    const double d = keepWithin((placement ? placement->size : 0.18) * r.width() * style.webcamScale, s * 0.08, s * 0.6);
    const double m = s * 0.035;
    QPointF centre;
    switch (style.webcamCorner) {
    case WebcamCorner::recorded:
        if (placement) {
            const double half = placement->size * r.width() / 2;
            centre = QPointF(r.left() + placement->x * r.width() + half, r.bottom() - placement->y * r.height() - half);
            break;
        }
        [[fallthrough]];
    case WebcamCorner::bottomRight: centre = QPointF(r.right() - m - d / 2, r.top() + m + d / 2); break;
    case WebcamCorner::topLeft: centre = QPointF(r.left() + m + d / 2, r.bottom() - m - d / 2); break;
    case WebcamCorner::topRight: centre = QPointF(r.right() - m - d / 2, r.bottom() - m - d / 2); break;
    case WebcamCorner::bottomLeft: centre = QPointF(r.left() + m + d / 2, r.top() + m + d / 2); break;
    }
    if (!finite(centre)) centre = r.center();
    const double x = keepWithin(centre.x() - d / 2, r.left(), r.right() - d);
    const double y = keepWithin(centre.y() - d / 2, r.top(), r.bottom() - d);
    return integral(QRectF(x, y, d, d));
}

std::optional<Ripple> ripple(const ClickMark& click, double t, const QRectF& extent, const QRectF& visible,
                             const QRectF& video, double pixelsPerPoint) {
    if (!(click.time <= t && t - click.time < kRippleSeconds)) return std::nullopt;
    const double p = (t - click.time) / kRippleSeconds;
    const double sx = video.width() / visible.width();
    const double d = sx * (24 + 56 * p) * pixelsPerPoint * 0.5;
    const QPointF c = toOutput(visible, video, sourcePoint(extent, QPointF(click.x, click.y)));
    return Ripple{QRectF(c.x() - d / 2, c.y() - d / 2, d, d), 1 - p};
}

QRectF pointerRect(QPointF position, QSizeF size, QPointF hot, double pixelsPerPoint, double pointerScale,
                   const QRectF& extent, const QRectF& visible, const QRectF& video) {
    const double k = video.width() / visible.width() * pixelsPerPoint * pointerScale;
    const QPointF h = toOutput(visible, video, sourcePoint(extent, position));
    return QRectF(h.x() - hot.x() * k, h.y() - (size.height() - hot.y()) * k, size.width() * k, size.height() * k);
}

QPointF captionOrigin(CaptionPosition position, QSizeF render, const QRectF& video, QSizeF image) {
    const double W = render.width(), H = render.height(), w = image.width(), h = image.height();
    const double gap = H * 0.025, margin = H * 0.04;
    double y = 0;
    if (position == CaptionPosition::bottom) {
        y = video.top() - h - gap;
        if (y < margin) y = std::max(video.top() + margin, H * 0.05);
    } else {
        y = video.bottom() + gap;
        if (y + h > H - margin) y = std::min(video.bottom() - h - margin, H - h - H * 0.05);
    }
    return QPointF((W - w) / 2, y);
}

} // namespace StudioGeometry
