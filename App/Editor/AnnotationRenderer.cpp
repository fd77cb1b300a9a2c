#include "Editor/AnnotationRenderer.h"

#include "Editor/EditorModel.h"
#include "Editor/FontChoices.h"
#include "Editor/ImageLevels.h"
#include "Platform/SystemColors.h"

#include <QCache>
#include <QDataStream>
#include <QFontMetricsF>
#include <QImage>
#include <QMutex>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace AnnotationRenderer {
namespace {

QRectF spanned(QPointF a, QPointF b) { return QRectF(a, b).normalized(); }

// Keeps what follows off `hidden` (logical pixels, with no world transform
// set), within the clip there is.
void clipOut(QPainter& p, const QRect& hidden) {
    if (hidden.isEmpty() || !p.device()) return;
    const QTransform world = p.worldTransform();
    p.setWorldTransform(QTransform());
    const double ratio = p.device()->devicePixelRatioF();
    const QRect everything(0, 0, int(std::ceil(p.device()->width() / ratio)) + 1,
                           int(std::ceil(p.device()->height() / ratio)) + 1);
    p.setClipRegion(QRegion(everything).subtracted(QRegion(hidden)),
                    p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setWorldTransform(world);
}

// Device pixels per scene unit under the painter.
double deviceScale(const QPainter& p) {
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    return std::sqrt(std::abs(p.worldTransform().determinant())) * ratio;
}

// An image to fill `bounds` with, as a brush: from a copy of it no larger
// than the device needs.
QBrush imageBrush(const QPainter& p, const QImage& image, const QRectF& bounds) {
    if (image.isNull() || image.width() <= 0) return QBrush(image);
    const QImage level = ImageLevels::forScale(image, deviceScale(p) * bounds.width() / image.width());
    QBrush brush(level);
    QTransform t = QTransform::fromTranslate(bounds.left(), bounds.top());
    t.scale(bounds.width() / level.width(), bounds.height() / level.height());
    if (!t.isIdentity()) brush.setTransform(t);
    return brush;
}

// drawImage into `bounds`, from a copy no larger than the device needs.
void drawImageScaled(QPainter& p, const QRectF& bounds, const QImage& image) {
    if (image.isNull() || image.width() <= 0) return;
    p.drawImage(bounds, ImageLevels::forScale(image, deviceScale(p) * bounds.width() / image.width()));
}

// Finished shadow layers (blurred and tinted) by everything that went into
// them: the drawn form of the annotation part, the shadow, the painter's
// transform and hints, and the device. A scene drawn again with the same
// annotations (an export after editing, a repaint while one annotation
// moves) blurs only what changed. Shared by every model and thread;
// bounded in kilobytes.
struct ShadowLayer {
    QImage image;
    QRectF target; // device pixels
};

class ShadowCache {
public:
    std::optional<ShadowLayer> find(const QByteArray& key) {
        QMutexLocker lock(&m_mutex);
        if (const ShadowLayer* layer = m_layers.object(key)) return *layer;
        return std::nullopt;
    }
    void insert(const QByteArray& key, const ShadowLayer& layer) {
        QMutexLocker lock(&m_mutex);
        m_layers.insert(key, new ShadowLayer(layer), std::max<int>(1, int(layer.image.sizeInBytes() / 1024)));
    }

private:
    QMutex m_mutex;
    QCache<QByteArray, ShadowLayer> m_layers{32 * 1024};
};

ShadowCache& shadowCache() {
    static ShadowCache cache;
    return cache;
}

// The shadow-casting parts of one annotation, in drawing order: each part
// gets its own key (none when the annotation is not keyed).
struct ShadowKeys {
    QByteArray drawn; // the annotation's drawn form
    int part = 0;
    QByteArray next() { return drawn.isEmpty() ? QByteArray() : drawn + char('0' + part++); }
};

// Everything of an annotation that changes what its shapes cover.
QByteArray drawnForm(const Annotation& a) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << int(a.tool) << a.p1 << a.p2 << a.points << a.text << a.number << a.color.rgba() << a.brandGradient
      << a.lineWidth << a.fontSize << a.fontName.has_value() << a.fontName.value_or(QString()) << int(a.textStyle);
    return out;
}

// `hidden`: logical pixels (no world transform) that something opaque drawn
// later covers whole; the shadow is neither worked out nor drawn there.
void shadowedKeyed(QPainter& painter, const Shadow& shadow, const QRectF& extent,
                   const std::function<void(QPainter&)>& paint, const QByteArray& key, const QRect& hidden = {});

QBrush brandBrush(const QRectF& box) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0, brandShapeColors()[0]);
    g.setColorAt(1, brandShapeColors()[1]);
    return QBrush(g);
}

// Strokes a path with round caps and joins, in the annotation's colour or
// as its stroked outline filled with the brand gradient over its bounds.
void strokePath(QPainter& p, const QPainterPath& path, const Annotation& a) {
    if (a.brandGradient) {
        QPainterPathStroker stroker;
        stroker.setWidth(a.lineWidth);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.fillPath(stroker.createStroke(path), brandBrush(a.bounds()));
    } else {
        p.strokePath(path, QPen(a.color, a.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

void fillShape(QPainter& p, const QPainterPath& shape, const Annotation& a, const QRectF& gradientBox) {
    if (a.brandGradient) p.fillPath(shape, brandBrush(gradientBox));
    else p.fillPath(shape, a.color);
}

// Runs paint with the object shadow under it when the annotation has one.
void maybeShadowed(QPainter& p, const Annotation& a, const QRectF& extent, ShadowKeys& keys,
                   const std::function<void(QPainter&)>& paint) {
    if (a.shadow) shadowedKeyed(p, objectShadow(a.lineWidth), extent, paint, keys.next());
    else paint(p);
}

QRectF strokeExtent(const QPainterPath& path, double width) {
    const double m = width / 2 + 1;
    return path.boundingRect().adjusted(-m, -m, m, m);
}

QColor textColor(const Annotation& a) { return a.brandGradient ? brandColor() : a.color; }

// Lines of text with their box's top-left corner at topLeft.
void drawLines(QPainter& p, const QString& text, const QFont& font, QPointF topLeft, const QColor& color) {
    const QFont f = FontChoices::forDevice(font, *p.device());
    const QFontMetricsF metrics(f, p.device());
    p.setFont(f);
    p.setPen(color);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(topLeft.x(), topLeft.y() + double(i) * metrics.lineSpacing() + metrics.ascent()), lines[i]);
}

// The glyph outlines of lines of text at their pixel size, top-left at
// topLeft. Built at a large size and scaled, so no device resolution or
// hinting enters.
QPainterPath glyphPath(const QString& text, const QFont& font, QPointF topLeft) {
    constexpr int kReference = 1000;
    QFont big(font);
    big.setPixelSize(kReference);
    const QFontMetricsF metrics(big);
    const double k = font.pointSizeF() / kReference; // fonts carry their pixel size as points
    QPainterPath path;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        path.addText(QPointF(0, double(i) * metrics.lineSpacing() + metrics.ascent()), big, lines[i]);
    return QTransform(k, 0, 0, k, topLeft.x(), topLeft.y()).map(path);
}

void drawArrow(QPainter& p, const Annotation& a, ShadowKeys& keys) {
    const QPointF d = a.p2 - a.p1;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 2)) return;
    const QPointF u = d / length;
    const ArrowShape shape = arrowShape(a.lineWidth);
    QPainterPath shaft(a.p1);
    shaft.lineTo(a.p2 - shape.shaftInset * u);
    const QPointF base = a.p2 - shape.headLength * u;
    const QPointF across = (shape.headWidth / 2) * QPointF(-u.y(), u.x());
    QPainterPath head(a.p2);
    head.lineTo(base + across);
    head.lineTo(base - across);
    head.closeSubpath();
    maybeShadowed(p, a, strokeExtent(shaft, a.lineWidth), keys, [&](QPainter& q) { strokePath(q, shaft, a); });
    maybeShadowed(p, a, head.boundingRect(), keys, [&](QPainter& q) { fillShape(q, head, a, a.bounds()); });
}

void drawFreehand(QPainter& p, const Annotation& a, ShadowKeys& keys) {
    if (a.points.size() < 2) return;
    QPainterPath path(a.points.first());
    for (qsizetype i = 1; i < a.points.size(); ++i) path.lineTo(a.points[i]);
    maybeShadowed(p, a, strokeExtent(path, a.lineWidth), keys, [&](QPainter& q) { strokePath(q, path, a); });
}

void drawStrokedShape(QPainter& p, const Annotation& a, const QPainterPath& path, ShadowKeys& keys) {
    maybeShadowed(p, a, strokeExtent(path, a.lineWidth), keys, [&](QPainter& q) { strokePath(q, path, a); });
}

void drawHighlight(QPainter& p, const Annotation& a) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    QColor c = a.brandGradient ? brandColor() : a.color;
    c.setAlphaF(0.85f);
    p.fillRect(spanned(a.p1, a.p2), c);
    p.restore();
}

void drawText(QPainter& p, const Annotation& a, ShadowKeys& keys) {
    if (a.text.isEmpty()) return;
    const QFont font = FontChoices::font(a.fontName, a.fontSize);
    switch (a.textStyle) {
    case TextStyle::plain: {
        auto glyphs = [&](QPainter& q) { drawLines(q, a.text, font, a.p1, textColor(a)); };
        if (a.shadow) {
            const QRectF extent(a.p1, Annotation::textSize(a.text, a.fontSize, a.fontName));
            shadowedKeyed(p, Shadow{3, 1, QColor(0, 0, 0, 115)}, extent.adjusted(-2, -2, 2, 2), glyphs, keys.next());
        } else {
            glyphs(p);
        }
        break;
    }
    case TextStyle::filled: {
        const QRectF box = a.bounds();
        const double radius = 0.28 * a.fontSize;
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        maybeShadowed(p, a, box, keys, [&](QPainter& q) { fillShape(q, shape, a, box); });
        drawLines(p, a.text, font, a.p1, Qt::white);
        break;
    }
    case TextStyle::outlined: {
        const QPainterPath glyphs = glyphPath(a.text, font, a.p1);
        p.fillPath(glyphs, textColor(a));
        // As wide as max(0.09 x size, 2) percent of the font size.
        const double width = a.fontSize * std::max(0.09 * a.fontSize, 2.0) / 100.0;
        p.strokePath(glyphs, QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    }
    }
}

void drawEmoji(QPainter& p, const Annotation& a, ShadowKeys& keys) {
    if (a.text.isEmpty()) return;
    const QFont font = FontChoices::emojiFont(2 * a.fontSize);
    maybeShadowed(p, a, a.bounds(), keys, [&](QPainter& q) { drawLines(q, a.text, font, a.p1, Qt::black); });
}

// A white bold label centred in a box.
void drawLabel(QPainter& p, const QString& label, double size, const QRectF& box) {
    const QFont font = FontChoices::boldSystemFont(size);
    const QSizeF s = FontChoices::measure(label, font);
    drawLines(p, label, font, QPointF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2), Qt::white);
}

void drawCounter(QPainter& p, const Annotation& a, ShadowKeys& keys) {
    const double d = 1.7 * a.fontSize;
    const QRectF circle(a.p1.x() - d / 2, a.p1.y() - d / 2, d, d);
    QPainterPath shape;
    shape.addEllipse(circle);
    maybeShadowed(p, a, circle, keys, [&](QPainter& q) { fillShape(q, shape, a, circle); });
    drawLabel(p, QString::number(a.number), a.fontSize, circle);
}

void drawStep(QPainter& p, const Annotation& a, ShadowKeys& keys) {
    const QRectF pill = a.bounds();
    QPainterPath shape;
    shape.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    maybeShadowed(p, a, pill, keys, [&](QPainter& q) { fillShape(q, shape, a, pill); });
    drawLabel(p, QStringLiteral("Step %1").arg(a.number), 0.85 * a.fontSize, pill);
}

void drawBlur(QPainter& p, const Annotation& a, const EditorModel& model) {
    const std::optional<QImage> patch = model.blurPatch(a);
    if (!patch) return;
    p.drawImage(model.redactionRect(a), *patch);
}

void drawSpotlight(QPainter& p, const Annotation& a, const QRectF& imageBounds) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(imageBounds);
    path.addRoundedRect(spanned(a.p1, a.p2), 6, 6);
    p.fillPath(path, QColor(0, 0, 0, 140));
}

// A pen of a width with a dash pattern given in scene units (Qt counts
// dashes in pen widths).
QPen dashedPen(const QColor& color, double width, double on, double off) {
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
    return pen;
}

void drawBackground(QPainter& p, const EditorModel& model, const QRectF& r) {
    const BackgroundStyle style = model.background();
    if (style == BackgroundStyle::desktop || style == BackgroundStyle::customImage) {
        const std::optional<QImage>& picture =
            style == BackgroundStyle::desktop ? model.backdropImage() : model.customBackground();
        if (!picture || picture->isNull()) return;
        const double sw = picture->width(), sh = picture->height();
        const double s = std::max(r.width() / sw, r.height() / sh);
        const QSizeF size(sw * s, sh * s);
        p.drawImage(QRectF(QPointF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2), size),
                    *picture);
        return;
    }
    BackgroundStyles::draw(style, p, r);
}

void drawCropOverlay(QPainter& p, const Annotation& crop, const QRectF& imageBounds) {
    const QRectF c = spanned(crop.p1, crop.p2);
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(imageBounds);
    dim.addRect(c);
    p.fillPath(dim, QColor(0, 0, 0, 102));
    p.strokePath([&] { QPainterPath r; r.addRect(c); return r; }(), dashedPen(Qt::white, 2, 8, 5));
}

void drawHints(QPainter& p, const QList<SensitiveHit>& hits) {
    QColor fill = SystemColors::orange();
    fill.setAlphaF(0.18f);
    const QPen pen = dashedPen(SystemColors::orange(), 2, 5, 3);
    for (const SensitiveHit& hit : hits) {
        QPainterPath shape;
        shape.addRoundedRect(hit.rect, 3, 3);
        p.fillPath(shape, fill);
        p.strokePath(shape, pen);
    }
}

void drawSelectionIndicator(QPainter& p, const Annotation& a) {
    QPainterPath r;
    r.addRect(a.bounds().adjusted(-5, -5, 5, 5));
    p.strokePath(r, dashedPen(SystemColors::controlAccent(), 1.5, 6, 4));
}

} // namespace

const std::array<QColor, 2>& brandShapeColors() {
    static const std::array<QColor, 2> colors = {QColor::fromRgbF(0.376f, 0.647f, 0.98f),
                                                 QColor::fromRgbF(0.145f, 0.388f, 0.922f)};
    return colors;
}

QColor brandColor() { return brandShapeColors()[1]; }

Shadow objectShadow(double lineWidth) {
    return {std::max(0.9 * lineWidth, 3.0), std::max(0.3 * lineWidth, 1.0), QColor(0, 0, 0, 97)};
}

std::optional<Shadow> imageShadow(double padding, bool isWindowCapture, bool windowShadow) {
    const double p = padding;
    if (isWindowCapture) {
        if (!windowShadow) return std::nullopt;
        return Shadow{std::max(18.0, std::min(p * 0.5, 60.0)), std::clamp(p * 0.16, 6.0, 26.0),
                      QColor(0, 0, 0, 115)};
    }
    if (!(p > 0)) return std::nullopt;
    return Shadow{std::min(p * 0.4, 48.0), std::min(p * 0.12, 24.0), QColor(0, 0, 0, 102)};
}

ArrowShape arrowShape(double lineWidth) {
    const double l = std::max(3.4 * lineWidth, 12.0);
    return {l, 0.9 * l, 0.75 * l};
}

void shadowed(QPainter& painter, const Shadow& shadow, const QRectF& extent,
              const std::function<void(QPainter&)>& paint) {
    shadowedKeyed(painter, shadow, extent, paint, QByteArray());
}

namespace {

void shadowedKeyed(QPainter& painter, const Shadow& shadow, const QRectF& extent,
                   const std::function<void(QPainter&)>& paint, const QByteArray& drawnKey, const QRect& hidden) {
    QPaintDevice* device = painter.device();
    if (!device || shadow.color.alpha() == 0 || !extent.isValid()) {
        paint(painter);
        return;
    }
    // Everything happens in device pixels: the shadow grows with the zoom.
    const QTransform world = painter.worldTransform();
    const double scale = std::sqrt(std::abs(world.determinant()));
    const double sigma = shadow.blur / 2 * scale;
    const QPointF offset = world.map(QPointF(0, shadow.offsetY)) - world.map(QPointF(0, 0));
    const int margin = int(std::ceil(3 * sigma)) + 2;
    const QRect reach = QRect(0, 0, device->width(), device->height())
                            .adjusted(-margin - int(std::ceil(std::abs(offset.x()))),
                                      -margin - int(std::ceil(std::abs(offset.y()))),
                                      margin + int(std::ceil(std::abs(offset.x()))),
                                      margin + int(std::ceil(std::abs(offset.y()))));
    const QRect area = world.mapRect(extent).toAlignedRect().adjusted(-margin, -margin, margin, margin).intersected(reach);
    if (area.isEmpty() || !std::isfinite(sigma)) {
        paint(painter);
        return;
    }
    // The same shape under the same transform on the same kind of device
    // casts the same shadow.
    QByteArray key;
    if (!drawnKey.isEmpty()) {
        QDataStream s(&key, QIODevice::WriteOnly);
        s << drawnKey << shadow.blur << shadow.offsetY << shadow.color.rgba() << extent << world
          << int(painter.renderHints()) << device->width() << device->height() << device->logicalDpiX()
          << device->logicalDpiY() << device->devicePixelRatioF();
        if (const std::optional<ShadowLayer> cached = shadowCache().find(key)) {
            painter.save();
            painter.setWorldTransform(QTransform());
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(cached->target, cached->image);
            painter.restore();
            paint(painter);
            return;
        }
    }
    // Wide blurs run on a smaller layer: the result is soft anyway.
    double factor = 1;
    while (sigma * factor > 8 && factor > 0.125) factor /= 2;
    QImage layer(int(std::ceil(area.width() * factor)), int(std::ceil(area.height() * factor)),
                 QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        paint(painter);
        return;
    }
    layer.fill(Qt::transparent);
    layer.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
    layer.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setTransform(world * QTransform::fromTranslate(-area.x(), -area.y()) * QTransform::fromScale(factor, factor));
        paint(lp);
    }
    const QRectF target(QPointF(area.topLeft()) + offset, QSizeF(area.size()));
    // The layer's pixels that only hidden pixels sample (bilinear, so with a
    // margin): left as they are.
    QRect skipped;
    if (!hidden.isEmpty() && key.isEmpty()) {
        const auto toLayer = [&](double v, double origin) { return (v - origin) * factor; };
        skipped = QRect(QPoint(int(std::ceil(toLayer(hidden.left(), target.left()))) + 2,
                               int(std::ceil(toLayer(hidden.top(), target.top()))) + 2),
                        QPoint(int(std::floor(toLayer(hidden.right() + 1, target.left()))) - 3,
                               int(std::floor(toLayer(hidden.bottom() + 1, target.top()))) - 3))
                      .intersected(layer.rect());
    }
    // The alpha, blurred, becomes the tinted shadow (premultiplied). With
    // pixels skipped, only the four bands around them.
    cv::Mat pixels(layer.height(), layer.width(), CV_8UC4, layer.bits(), size_t(layer.bytesPerLine()));
    cv::Mat alpha;
    cv::extractChannel(pixels, alpha, 3);
    std::vector<cv::Rect> bands;
    if (skipped.isEmpty()) {
        bands.emplace_back(0, 0, layer.width(), layer.height());
    } else {
        bands.emplace_back(0, 0, layer.width(), skipped.top());
        bands.emplace_back(0, skipped.bottom() + 1, layer.width(), layer.height() - skipped.bottom() - 1);
        bands.emplace_back(0, skipped.top(), skipped.left(), skipped.height());
        bands.emplace_back(skipped.right() + 1, skipped.top(), layer.width() - skipped.right() - 1, skipped.height());
    }
    std::erase_if(bands, [](const cv::Rect& b) { return b.width <= 0 || b.height <= 0; });
    if (sigma * factor > 0.01) {
        if (skipped.isEmpty()) {
            cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma * factor, sigma * factor, cv::BORDER_CONSTANT);
        } else {
            // Each band with its neighbours out to past the kernel's reach,
            // blurred on its own: the band comes out as in a whole blur.
            const int reach = int(std::ceil(4 * sigma * factor)) + 2;
            const cv::Rect all(0, 0, alpha.cols, alpha.rows);
            cv::Mat blurred(alpha.size(), alpha.type());
            for (const cv::Rect& b : bands) {
                const cv::Rect around =
                    cv::Rect(b.x - reach, b.y - reach, b.width + 2 * reach, b.height + 2 * reach) & all;
                cv::Mat piece = alpha(around).clone();
                cv::GaussianBlur(piece, piece, cv::Size(0, 0), sigma * factor, sigma * factor, cv::BORDER_CONSTANT);
                piece(cv::Rect(b.x - around.x, b.y - around.y, b.width, b.height)).copyTo(blurred(b));
            }
            alpha = blurred;
        }
    }
    const QColor c = shadow.color.toRgb();
    const int ca = c.alpha();
    const int cr = c.red() * ca / 255, cg = c.green() * ca / 255, cb = c.blue() * ca / 255;
    QRgb tint[256];
    for (int k = 0; k < 256; ++k) tint[k] = qRgba(cr * k / 255, cg * k / 255, cb * k / 255, ca * k / 255);
    for (const cv::Rect& b : bands)
        for (int y = b.y; y < b.y + b.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
            const uchar* a = alpha.ptr<uchar>(y);
            for (int x = b.x; x < b.x + b.width; ++x) row[x] = tint[a[x]];
        }
    painter.save();
    painter.setWorldTransform(QTransform());
    clipOut(painter, hidden);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, layer);
    painter.restore();
    if (!key.isEmpty()) shadowCache().insert(key, ShadowLayer{layer, target});
    paint(painter);
}

} // namespace

namespace {

// One annotation; `keepShadows`: its shadow layers go into the shared cache
// (not for a draft, which changes shape with every pointer move and would
// only push the settled annotations' layers out).
void drawAnnotation(QPainter& p, const Annotation& a, const EditorModel& model, const QRectF& imageBounds,
                    bool keepShadows) {
    // Redactions ignore opacity: a see-through patch would show the secret.
    const bool fade = a.opacity < 0.999 && a.tool != EditorTool::blur;
    ShadowKeys keys;
    if (a.shadow && keepShadows) keys.drawn = drawnForm(a);
    p.save();
    if (fade) p.setOpacity(p.opacity() * std::max(a.opacity, 0.02));
    switch (a.tool) {
    case EditorTool::arrow: drawArrow(p, a, keys); break;
    case EditorTool::line: {
        QPainterPath path(a.p1);
        path.lineTo(a.p2);
        drawStrokedShape(p, a, path, keys);
        break;
    }
    case EditorTool::rect: {
        QPainterPath path;
        path.addRect(spanned(a.p1, a.p2));
        drawStrokedShape(p, a, path, keys);
        break;
    }
    case EditorTool::ellipse: {
        QPainterPath path;
        path.addEllipse(spanned(a.p1, a.p2));
        drawStrokedShape(p, a, path, keys);
        break;
    }
    case EditorTool::freehand: drawFreehand(p, a, keys); break;
    case EditorTool::highlight: drawHighlight(p, a); break;
    case EditorTool::text: drawText(p, a, keys); break;
    case EditorTool::emoji: drawEmoji(p, a, keys); break;
    case EditorTool::counter: drawCounter(p, a, keys); break;
    case EditorTool::step: drawStep(p, a, keys); break;
    case EditorTool::blur: drawBlur(p, a, model); break;
    case EditorTool::spotlight: drawSpotlight(p, a, imageBounds); break;
    case EditorTool::select:
    case EditorTool::crop: break;
    }
    p.restore();
}

} // namespace

void draw(QPainter& p, const Annotation& a, const EditorModel& model, const QRectF& imageBounds) {
    drawAnnotation(p, a, model, imageBounds, true);
}

namespace {

// The image's rounded outline, when it is cut to one.
std::optional<QPainterPath> imageOutline(const EditorModel& model) {
    const double r = model.cornerRadius();
    if (!(r > 0) || model.isWindowCapture()) return std::nullopt;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), model.imageSize()), r, r);
    return rounded;
}

// The logical pixels (no world transform) that the image, drawn next at
// `origin` in the painter's space, covers whole with opaque pixels: what is
// drawn there before it never shows. Empty when that is not known.
QRect hiddenUnderImage(const QPainter& p, const EditorModel& model, QPointF origin) {
    const QImage& image = model.baseImage();
    const QTransform world = p.worldTransform();
    if (image.isNull() || world.type() > QTransform::TxScale || p.opacity() < 1 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return {};
    const QRect core = ImageLevels::opaqueCore(image);
    if (core.isEmpty()) return {};
    const QSizeF size = model.imageSize();
    const double sx = size.width() / image.width(), sy = size.height() / image.height();
    QRectF covered(origin.x() + core.x() * sx, origin.y() + core.y() * sy, core.width() * sx, core.height() * sy);
    // Rounded corners cut into the image; within the radius of each edge
    // is left alone.
    if (imageOutline(model)) {
        const double r = model.cornerRadius();
        covered &= QRectF(origin, size).adjusted(r, r, -r, -r);
    }
    const QRectF mapped = world.mapRect(covered);
    // Whole pixels only, less a margin for smoothing and for the image's
    // smaller copies.
    constexpr int kMargin = 3;
    const QRect inner(QPoint(int(std::ceil(mapped.left())) + kMargin, int(std::ceil(mapped.top())) + kMargin),
                      QPoint(int(std::floor(mapped.right())) - 1 - kMargin, int(std::floor(mapped.bottom())) - 1 - kMargin));
    return inner.isValid() ? inner : QRect();
}

void sceneHints(QPainter& p) {
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

} // namespace

void drawSettled(QPainter& p, const EditorModel& model) {
    // 1-2. Sizes, then the background over the whole content, but for what
    // the image will cover.
    const double pad = model.padding();
    const QRectF imageBounds(QPointF(0, 0), model.imageSize());
    const QImage& image = model.baseImage();
    const double r = model.cornerRadius();
    p.save();
    sceneHints(p);
    const QRect hidden = p.isActive() ? hiddenUnderImage(p, model, QPointF(pad, pad)) : QRect();
    p.save();
    clipOut(p, hidden);
    drawBackground(p, model, QRectF(QPointF(0, 0), model.contentSize()));
    p.restore();
    // 3. Nothing more without a device.
    if (!p.isActive()) {
        p.restore();
        return;
    }
    // 4. Outer level, in image space.
    p.translate(pad, pad);
    // 5. The image's shadow: a window casts its own outline's; a plain image
    // casts that of an opaque plate under it.
    if (const auto shadow = imageShadow(pad, model.isWindowCapture(), model.windowShadow())) {
        if (model.isWindowCapture()) {
            shadowedKeyed(
                p, *shadow, imageBounds, [&](QPainter& q) { drawImageScaled(q, imageBounds, image); }, {}, hidden);
        } else {
            shadowedKeyed(
                p, *shadow, imageBounds,
                [&](QPainter& q) {
                    QPainterPath plate;
                    plate.addRoundedRect(imageBounds, r, r);
                    q.fillPath(plate, Qt::black);
                },
                {}, hidden);
        }
    }
    // 6. Inner level: the image, cut to its rounded corners unless it is a
    // window. The image is filled into the rounded shape so its corners are
    // smooth; the clip bounds what follows.
    if (const std::optional<QPainterPath> rounded = imageOutline(model)) {
        p.fillPath(*rounded, imageBrush(p, image, imageBounds));
        p.setClipPath(*rounded);
    } else {
        drawImageScaled(p, imageBounds, image);
    }
    // 7. The annotations.
    for (const Annotation& a : model.annotations()) draw(p, a, model, imageBounds);
    p.restore();
}

void drawTransient(QPainter& p, const EditorModel& model, const std::optional<QUuid>& selected,
                   const std::optional<Annotation>& draft, bool showHints) {
    if (!p.isActive()) return;
    const double pad = model.padding();
    const QRectF imageBounds(QPointF(0, 0), model.imageSize());
    p.save();
    sceneHints(p);
    p.translate(pad, pad);
    // Inside the same clip as the annotations.
    p.save();
    if (const std::optional<QPainterPath> rounded = imageOutline(model)) p.setClipPath(*rounded);
    // 8. The one being drawn with its crop preview.
    if (draft) {
        drawAnnotation(p, *draft, model, imageBounds, false);
        if (draft->tool == EditorTool::crop) drawCropOverlay(p, *draft, imageBounds);
    }
    // 9. Sensitive-data hints.
    if (showHints) drawHints(p, model.sensitiveHits());
    // 10. The clip ends.
    p.restore();
    // 11. The selection outline, never clipped.
    if (selected)
        for (const Annotation& a : model.annotations())
            if (a.id == *selected) {
                drawSelectionIndicator(p, a);
                break;
            }
    // 12.
    p.restore();
}

void drawScene(QPainter& p, const EditorModel& model, const std::optional<QUuid>& selected,
               const std::optional<Annotation>& draft, bool showHints) {
    drawSettled(p, model);
    drawTransient(p, model, selected, draft, showHints);
}

} // namespace AnnotationRenderer
