#include "Recording/Studio/StudioScene.h"

#include "Editor/AnnotationShadows.h"
#include "Recording/Studio/RoundedMask.h"
#include "Recording/Studio/StudioGeometry.h"
#include "Recording/Studio/WebcamBubble.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Numbers that are not finite take their defaults; the rest are held where
// a look still makes sense (a padding past half the output leaves nothing
// to draw into, and a huge smoothing window would take minutes to apply).
StudioStyle usable(StudioStyle s) {
    const StudioStyle d;
    const auto fix = [](double& v, double fallback, double low, double high) {
        v = std::isfinite(v) ? std::clamp(v, low, high) : fallback;
    };
    fix(s.padding, d.padding, 0, 0.45);
    fix(s.cornerRadius, d.cornerRadius, 0, 0.5);
    fix(s.pointerScale, d.pointerScale, 0, 16);
    fix(s.pointerSmoothing, d.pointerSmoothing, 0, 10);
    fix(s.captionScale, d.captionScale, 0, 10);
    fix(s.webcamScale, d.webcamScale, 0, 100);
    return s;
}

// A pointer image, or an empty one when its bytes do not decode or declare
// more pixels than a pointer has.
QImage decodePointer(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > StudioScene::kMaxPointerPixels) return {};
    reader.setAllocationLimit(int(StudioScene::kMaxPointerPixels * 4 / (1024 * 1024)) + 1);
    const QImage image = reader.read();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Drawn images further out than this are not drawn (they would be cut at
// the movie's edge anyway, and the rasteriser's numbers stay in range).
bool drawable(const QRectF& r, const QRectF& video) {
    const double limit = 8 * std::max(video.width(), video.height()) + 1024;
    return std::isfinite(r.x()) && std::isfinite(r.y()) && r.width() > 0 && r.height() > 0 && r.width() < limit &&
           r.height() < limit && r.intersects(video);
}

} // namespace

StudioScene::StudioScene(const StudioStyle& style, QSizeF source, QSize render, std::optional<ZoomTrack> zoom,
                         const std::optional<RecordingTimeline>& timeline, double duration, double fps,
                         double timeOffset, const std::optional<QImage>& background)
    : m_style(usable(style)), m_source(source), m_render(render.expandedTo(QSize(2, 2))), m_zoom(std::move(zoom)),
      m_timeOffset(finiteOr(timeOffset, 0)), m_fps(finiteOr(fps, 30)) {
    // With a timeline: clicks, captions, camera placements, pointer paths
    // and images.
    if (timeline) {
        m_clicks = timeline->clicks;
        m_webcam = timeline->webcam;
        if (m_style.captions) {
            m_captions = timeline->captions;
            m_captionLookup = CaptionLookup(m_captions);
        }
        if (!timeline->cursor.empty()) {
            const CursorPath path(timeline->cursor, finiteOr(duration, 0));
            if (timeline->studio) m_pointer = path.smoothed(m_style.pointerSmoothing * 0.3 + 0.04);
            m_camera = path.smoothed(0.9);
        }
        // An image that does not decode keeps its place, so the later
        // indices still name their own images.
        for (const CursorShape& shape : timeline->cursorShapes)
            m_pointerShapes.push_back(
                {decodePointer(shape.png), QSizeF(shape.width, shape.height), QPointF(shape.hotX, shape.hotY)});
        if (timeline->areaWidth > 1) m_pixelsPerPoint = m_source.width() / timeline->areaWidth;
    }
    const QSizeF renderF(m_render);
    m_videoRect = StudioGeometry::videoRect(m_style, m_source, renderF);
    m_cornerRadius = StudioGeometry::cornerRadius(m_style, renderF);
    const QRectF video = flipped(m_videoRect);

    // The backdrop: black, the background over the whole output, the shadow.
    m_base = QImage(m_render, QImage::Format_ARGB32_Premultiplied);
    m_base.setColorSpace(QColorSpace::SRgb);
    m_base.fill(Qt::black);
    QPainter painter(&m_base);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (background && !background->isNull()) painter.drawImage(QRectF(QPointF(0, 0), renderF), *background);
    if (m_style.background && m_style.shadow) {
        const double s = StudioGeometry::shorterSide(renderF);
        AnnotationShadows::drawPlate(painter, {s * 0.03 * 2, s * 0.012, QColor(0, 0, 0, 140)}, video,
                                     m_cornerRadius, QRect());
    }
    painter.end();

    m_ripple = rippleImage();

    // The masks of the four corners; the movie's edges between them are
    // straight and need none.
    const double shorter = std::min(video.width(), video.height());
    const int c = std::min(int(std::ceil(m_cornerRadius)) + 1, int(std::floor(shorter / 2)));
    if (m_cornerRadius > 0 && c > 0) {
        const QImage mask = StudioMask::roundedMask(QRectF(0, 0, 2 * c, 2 * c), std::min(m_cornerRadius, double(c)))
                                .convertToFormat(QImage::Format_Alpha8);
        const QPoint v = video.toRect().topLeft();
        const int right = int(video.right()) - c, bottom = int(video.bottom()) - c;
        m_corners = {{mask.copy(0, 0, c, c), v},
                     {mask.copy(c, 0, c, c), QPoint(right, v.y())},
                     {mask.copy(0, c, c, c), QPoint(v.x(), bottom)},
                     {mask.copy(c, c, c, c), QPoint(right, bottom)}};
    }
}

QImage StudioScene::rippleImage() {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor ring = QColor::fromRgbF(0.38f, 0.65f, 0.98f, 0.95f);
    painter.setPen(QPen(ring, 9));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(8, 8, 112, 112));
    ring.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring);
    painter.drawEllipse(QRectF(12, 12, 104, 104));
    return image;
}

QRectF StudioScene::flipped(const QRectF& r) const {
    return QRectF(r.x(), m_render.height() - r.y() - r.height(), r.width(), r.height());
}

QRectF StudioScene::visibleRect(double t, const QRectF& extent) const {
    std::optional<QPointF> pointer;
    if (m_camera) pointer = m_camera->position(t);
    return StudioGeometry::visibleRect(m_style, m_videoRect, extent, pointer, m_zoom ? m_zoom->state(t) : ZoomState{});
}

QSize StudioScene::sourceDrawSize() const {
    if (m_zoom && !m_zoom->keyframes.empty()) return {};
    const QRectF whole(QPointF(0, 0), m_source);
    if (visibleRect(0, whole) != whole) return {}; // a part of it, following the pointer
    const QSize video = m_videoRect.size().toSize();
    if (video.isEmpty() || video.width() >= m_source.width() || video.height() >= m_source.height()) return {};
    return video;
}

std::optional<QRectF> StudioScene::webcamRect(double t) const {
    if (!m_webcam) return std::nullopt;
    return StudioGeometry::webcamRect(m_style, m_videoRect, m_webcam->placement(t));
}

QImage StudioScene::frame(const QImage& source, const std::optional<QImage>& camera, double compositionTime) const {
    if (source.isNull()) return m_base.copy();
    // Recording time.
    const double t = finiteOr(compositionTime, 0) + m_timeOffset;
    // An opaque movie that fills the frame pixel for pixel (no backdrop,
    // no zoom) is the frame's start as it is: one pass over the pixels
    // instead of copying the backdrop and laying the movie over it.
    const QRectF video = flipped(m_videoRect);
    const QRectF whole{QPointF(), QSizeF(m_render)};
    const bool fills = !source.hasAlphaChannel() && source.size() == m_render && video == whole &&
                       visibleRect(t, whole) == whole;
    QImage out = fills ? source.convertToFormat(QImage::Format_ARGB32_Premultiplied) : m_base.copy();
    if (fills) out.setColorSpace(m_base.colorSpace());
    QPainter painter(&out);
    // The movie with its ripples and pointer, cut at its edges.
    drawMovieLayer(painter, source, t, !fills);
    painter.end();
    // Rounded corners, showing the backdrop outside them.
    cutCorners(out);
    painter.begin(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The camera bubble.
    if (camera && !camera->isNull() && m_style.webcamVisible)
        if (const std::optional<QRectF> box = webcamRect(t))
            WebcamBubble::draw(painter, *camera, flipped(*box), m_webcam->mirrored, m_style.webcamShape,
                               m_style.webcamBlur);
    // The caption.
    drawCaption(painter, t);
    return out;
}

void StudioScene::drawMovieLayer(QPainter& painter, const QImage& source, double t, bool drawSource) const {
    const QRectF extent(0, 0, source.width(), source.height());
    const QRectF visible = visibleRect(t, extent);
    const QRectF video = flipped(m_videoRect);
    // Pointer and ripple sizes are in points of the recorded screen, whose
    // pixels the frame may hold fewer of than the movie (sourceDrawSize).
    const double pixelsPerPoint =
        m_source.width() > 0 ? m_pixelsPerPoint * extent.width() / m_source.width() : m_pixelsPerPoint;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The source is y downwards too: its visible part, flipped within it.
    if (drawSource)
        painter.drawImage(video, source,
                          QRectF(visible.x(), extent.height() - visible.y() - visible.height(), visible.width(),
                                 visible.height()));
    painter.setClipRect(video);
    if (m_style.clickRipples) {
        for (const ClickMark& click : m_clicks) {
            const std::optional<StudioGeometry::Ripple> ripple =
                StudioGeometry::ripple(click, t, extent, visible, m_videoRect, pixelsPerPoint);
            if (!ripple || !drawable(ripple->rect, m_videoRect)) continue;
            painter.setOpacity(ripple->opacity);
            painter.drawImage(flipped(ripple->rect), m_ripple);
        }
        painter.setOpacity(1);
    }
    if (m_pointer && !m_pointerShapes.empty()) {
        const std::optional<QPointF> at = m_pointer->position(t);
        const qint64 index = std::min<qint64>(m_pointer->shape(t), qint64(m_pointerShapes.size()) - 1);
        if (at && index >= 0 && !m_pointerShapes[size_t(index)].image.isNull()) {
            const PointerShape& shape = m_pointerShapes[size_t(index)];
            const QRectF where = StudioGeometry::pointerRect(*at, shape.size, shape.hot, pixelsPerPoint,
                                                             m_style.pointerScale, extent, visible, m_videoRect);
            if (drawable(where, m_videoRect)) painter.drawImage(flipped(where), shape.image);
        }
    }
    painter.setClipping(false);
}

void StudioScene::cutCorners(QImage& out) const {
    for (const Corner& corner : m_corners) {
        for (int y = 0; y < corner.mask.height(); ++y) {
            const uchar* alpha = corner.mask.constScanLine(y);
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(corner.at.y() + y)) + corner.at.x();
            const auto* under = reinterpret_cast<const QRgb*>(m_base.constScanLine(corner.at.y() + y)) + corner.at.x();
            for (int x = 0; x < corner.mask.width(); ++x) {
                const uint a = alpha[x];
                if (a == 255) continue;
                const auto mix = [a](uint over, uint base) { return (over * a + base * (255 - a) + 127) / 255; };
                const QRgb o = row[x], b = under[x];
                row[x] = qRgba(int(mix(uint(qRed(o)), uint(qRed(b)))), int(mix(uint(qGreen(o)), uint(qGreen(b)))),
                               int(mix(uint(qBlue(o)), uint(qBlue(b)))), int(mix(uint(qAlpha(o)), uint(qAlpha(b)))));
            }
        }
    }
}

void StudioScene::drawCaption(QPainter& painter, double t) const {
    const std::optional<size_t> line = m_captionLookup.at(t);
    if (!line) return;
    const std::optional<QImage> image = m_captionCache.image(m_captions[*line], m_render, m_style);
    if (!image) return;
    const QPointF at = StudioGeometry::captionOrigin(m_style.captionPosition, QSizeF(m_render), m_videoRect,
                                                     QSizeF(image->size()));
    // On whole pixels, so the text stays sharp.
    painter.drawImage(flipped(QRectF(at, QSizeF(image->size()))).topLeft().toPoint(), *image);
}
