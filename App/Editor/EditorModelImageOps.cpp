// The operations of EditorModel that replace the image itself: crop,
// quarter turns, mirroring, resizing, margins and combining. Each either
// does nothing (a guard fails) or records one undo step and completes.
// Numbers from callers are checked before any rounding to whole pixels:
// NaN, infinities and sizes beyond 20000 pixels a side do nothing.

#include "Editor/EditorModel.h"

#include "Formats/ImageBuffers.h"
#include "Formats/ImageUtils.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Halves away from zero.
double roundPixels(double v) { return std::round(v); }

// A new sRGB canvas filled once with a colour (transparent without one),
// or a null image when it cannot be made.
QImage canvas(int w, int h, const std::optional<QColor>& fill = std::nullopt) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    out.fill(fill ? *fill : QColor(Qt::transparent));
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return out;
}

// Premultiplied src over premultiplied dst, rounded as the painter does.
inline QRgb over(QRgb src, QRgb dst) {
    const uint inverse = 255 - qAlpha(src);
    if (inverse == 0) return src;
    quint64 t = (dst & 0xff00ff) * inverse;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint64 u = ((dst >> 8) & 0xff00ff) * inverse;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return src + QRgb(t | u);
}

// Pixels of the size that only the redo history holds. The step about to
// be recorded drops that history, so its operation may write its result
// over them instead of faulting in fresh memory: the history goes at once.
// Call it only once the operation is sure to record its step. Null (and
// the history kept) when there are none.
QImage takeSpareImage(QList<EditorSnapshot>& redo, QSize size) {
    // Iterating the list unshares it first, so a copy of the history held
    // elsewhere keeps its pixels (and they count as shared).
    for (EditorSnapshot& step : redo)
        if (step.baseImage.size() == size && step.baseImage.isDetached()) {
            QImage spare = std::move(step.baseImage);
            redo.clear();
            return spare;
        }
    return {};
}

// An image's place on a new canvas, in whole pixels.
struct Placement {
    QImage image; // ARGB32 premultiplied (or RGB32)
    int x = 0, y = 0;
};

// Images at whole-pixel places on a canvas filled with a colour
// (transparent without one), made in one pass over the new pixels, in
// bands side by side: each row's uncovered stretches filled, each image's
// stretch copied, or laid over the colour where the image is not opaque.
// The places must not overlap, and images that share rows must come from
// left to right. The pixels are written into `spare` when it can take them
// (see ImageBuffers::uninitialised()). A null image when the canvas cannot
// be made.
QImage placed(const QList<Placement>& images, int w, int h, const std::optional<QColor>& fill, QImage spare) {
    QImage out = ImageBuffers::uninitialised(QSize(w, h), std::move(spare));
    if (out.isNull()) return out;
    const QRgb colour = fill ? qPremultiply(fill->rgba()) : 0;
    const bool clear = qAlpha(colour) == 0;
    // Row addresses from one bits() call, not scanLine() on each band's thread.
    uchar* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    ImageBuffers::forRowBands(h, stride, [&](int first, int end) {
        for (int row = first; row < end; ++row) {
            auto* line = reinterpret_cast<QRgb*>(bits + row * stride);
            int x = 0;
            for (const Placement& p : images) {
                const int source = row - p.y;
                if (source < 0 || source >= p.image.height()) continue;
                std::fill(line + x, line + p.x, colour);
                const auto* from = reinterpret_cast<const QRgb*>(p.image.constScanLine(source));
                QRgb* to = line + p.x;
                const int n = p.image.width();
                // Over a clear canvas, or where the whole stretch is opaque,
                // laying over is copying.
                QRgb all = 0xffffffffu;
                if (!clear)
                    for (int i = 0; i < n; ++i) all &= from[i];
                if (clear || qAlpha(all) == 255)
                    std::memcpy(to, from, size_t(n) * 4);
                else
                    for (int i = 0; i < n; ++i) to[i] = over(from[i], colour);
                x = p.x + n;
            }
            std::fill(line + x, line + w, colour);
        }
    });
    return out;
}

} // namespace

void EditorModel::applyPointTransform(const std::function<QPointF(QPointF)>& map, const QImage& newImage) {
    pushUndo();
    setBaseImage(newImage);
    QList<Annotation> moved = m_annotations;
    for (Annotation& a : moved) {
        a.p1 = map(a.p1);
        a.p2 = map(a.p2);
        for (QPointF& p : a.points) p = map(p);
    }
    setAnnotations(moved);
    setSelectedID(std::nullopt);
}

void EditorModel::applyCrop(const QRectF& rect) {
    if (m_baseImage.isNull() || !finite({rect.x(), rect.y(), rect.width(), rect.height()})) return;
    // Clipping first and then making the edges whole pixels (outward) gives
    // the same region as the other order, since the image's edges are whole;
    // it keeps huge numbers away from the integer conversion.
    const QRectF clipped = rect.normalized().intersected(QRectF(QPointF(0, 0), imageSize()));
    if (clipped.isEmpty()) return;
    const int x0 = int(std::floor(clipped.left())), y0 = int(std::floor(clipped.top()));
    const int x1 = int(std::ceil(clipped.right())), y1 = int(std::ceil(clipped.bottom()));
    if (x1 - x0 < 10 || y1 - y0 < 10) return;
    const QImage region = m_baseImage.copy(x0, y0, x1 - x0, y1 - y0);
    if (region.isNull()) return;

    pushUndo();
    setBaseImage(region);
    QList<Annotation> moved = m_annotations;
    for (Annotation& a : moved) a.translate(-x0, -y0);
    setAnnotations(moved);
    setSelectedID(std::nullopt);
}

void EditorModel::rotate(bool clockwise) {
    const auto turned = ImageUtils::rotated90(m_baseImage, clockwise);
    if (!turned) return;
    const double w = m_baseImage.width(), h = m_baseImage.height();
    if (clockwise)
        applyPointTransform([h](QPointF p) { return QPointF(h - p.y(), p.x()); }, *turned);
    else
        applyPointTransform([w](QPointF p) { return QPointF(p.y(), w - p.x()); }, *turned);
}

void EditorModel::flip(bool horizontal) {
    if (m_baseImage.isNull()) return;
    const auto mirrored = ImageBuffers::mirrored(m_baseImage, horizontal, takeSpareImage(m_redoStack, m_baseImage.size()));
    if (!mirrored) return;
    const double w = m_baseImage.width(), h = m_baseImage.height();
    if (horizontal)
        applyPointTransform([w](QPointF p) { return QPointF(w - p.x(), p.y()); }, *mirrored);
    else
        applyPointTransform([h](QPointF p) { return QPointF(p.x(), h - p.y()); }, *mirrored);
}

void EditorModel::resizeImage(double width) {
    if (m_baseImage.isNull() || !finite({width})) return;
    const double f = width / m_baseImage.width();
    if (!(f > 0.02 && f < 16) || std::abs(f - 1) <= 0.001) return;
    // The size rounded to whole pixels; the same cap as expand and combine.
    const double w = roundPixels(m_baseImage.width() * f);
    const double h = roundPixels(m_baseImage.height() * f);
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return;
    const QImage scaled = ImageUtils::scaled(m_baseImage, QSizeF(w, h));
    if (scaled.isNull() || scaled.width() != int(w) || scaled.height() != int(h)) return;

    pushUndo();
    setBaseImage(scaled);
    QList<Annotation> resized = m_annotations;
    for (Annotation& a : resized) {
        a.p1 *= f;
        a.p2 *= f;
        for (QPointF& p : a.points) p *= f;
        a.lineWidth *= f;
        a.fontSize *= f;
    }
    setAnnotations(resized);
    setSelectedID(std::nullopt);
}

void EditorModel::expandCanvas(double top, double left, double bottom, double right, std::optional<QColor> fill) {
    if (m_baseImage.isNull() || !finite({top, left, bottom, right})) return;
    const double t = std::max(0.0, roundPixels(top)), l = std::max(0.0, roundPixels(left));
    const double b = std::max(0.0, roundPixels(bottom)), r = std::max(0.0, roundPixels(right));
    if (t == 0 && l == 0 && b == 0 && r == 0) return;
    const double w = l + m_baseImage.width() + r, h = t + m_baseImage.height() + b;
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return;

    const QImage out = placed({{m_baseImage, int(l), int(t)}}, int(w), int(h), fill, takeSpareImage(m_redoStack, QSize(int(w), int(h))));
    if (out.isNull()) return;
    applyPointTransform([l, t](QPointF pt) { return QPointF(pt.x() + l, pt.y() + t); }, out);
}

bool EditorModel::combine(const QList<QImage>& others, bool vertical, double gap, const QColor& fill) {
    if (others.isEmpty() || m_baseImage.isNull() || !finite({gap})) return false;
    QList<QImage> images{m_baseImage};
    for (const QImage& o : others) {
        if (o.isNull()) return false;
        images << ImageUtils::convertedToSRGB(o);
    }
    const double n = double(images.size());
    double along = gap * (n - 1), across = 0;
    for (const QImage& i : images) {
        along += vertical ? i.height() : i.width();
        across = std::max(across, double(vertical ? i.width() : i.height()));
    }
    const double cw = vertical ? across : along, ch = vertical ? along : across;
    const double w = roundPixels(cw), h = roundPixels(ch);
    if (!finite({w, h}) || w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return false;

    // Each image drawn unscaled at its own size, whatever its device pixel
    // ratio, centred across.
    QList<QRectF> targets;
    double position = 0;
    bool whole = true;
    for (const QImage& i : images) {
        const QRectF target = vertical ? QRectF((cw - i.width()) / 2, position, i.width(), i.height())
                                       : QRectF(position, (ch - i.height()) / 2, i.width(), i.height());
        whole = whole && target.x() == std::floor(target.x()) && target.y() == std::floor(target.y());
        targets << target;
        position += (vertical ? i.height() : i.width()) + gap;
    }
    QImage out;
    if (whole && gap >= 0) {
        // Whole-pixel places that do not overlap: written in one pass.
        QList<Placement> places;
        for (qsizetype k = 0; k < images.size(); ++k) {
            QImage image = images[k];
            if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (image.isNull()) return false;
            places.push_back({image, int(targets[k].x()), int(targets[k].y())});
        }
        out = placed(places, int(w), int(h), fill, takeSpareImage(m_redoStack, QSize(int(w), int(h))));
        if (out.isNull()) return false;
    } else {
        out = canvas(int(w), int(h), fill);
        if (out.isNull()) return false;
        QPainter p(&out);
        for (qsizetype k = 0; k < images.size(); ++k)
            p.drawImage(targets[k], images[k], QRectF(0, 0, images[k].width(), images[k].height()));
        p.end();
    }
    const QPointF offset = vertical ? QPointF((cw - m_baseImage.width()) / 2, 0)
                                    : QPointF(0, (ch - m_baseImage.height()) / 2);
    applyPointTransform([offset](QPointF pt) { return pt + offset; }, out);
    return true;
}
