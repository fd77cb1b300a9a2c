#include "Editor/AnnotationRenderer.h"

#include "Editor/AnnotationShadows.h"
#include "Editor/EditorModel.h"
#include "Editor/FontChoices.h"
#include "Editor/ImageLevels.h"
#include "Editor/SpotlightDimming.h"
#include "Platform/SystemColors.h"
#include "Formats/ImageBuffers.h"

#include <QColorSpace>
#include <QDataStream>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <span>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <QIODevice>

namespace AnnotationRenderer {
namespace {

QRectF spanned(QPointF a, QPointF b) { return QRectF(a, b).normalized(); }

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

QBrush brandBrush(const QRectF& box) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0, brandShapeColors()[0]);
    g.setColorAt(1, brandShapeColors()[1]);
    return QBrush(g);
}

// Fills a stroke's outline in device pixels, its edges cut to short pieces:
// the antialiasing rasterizer spends time that grows with the square of an
// edge's length on long slanted ones (a long arrow, a line across a 4K
// capture), and none of that on short ones.
void fillOutline(QPainter& p, const QPainterPath& outline, QBrush brush) {
    constexpr double kLongest = 32;
    const QTransform world = p.worldTransform();
    QPainterPath cut;
    cut.setFillRule(outline.fillRule());
    for (const QPolygonF& polygon : outline.toSubpathPolygons(world)) {
        if (polygon.isEmpty()) continue;
        cut.moveTo(polygon.first());
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QPointF from = polygon[i - 1], to = polygon[i];
            const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
            const int pieces = length > kLongest && std::isfinite(length) ? int(std::min(std::ceil(length / kLongest), 1e5)) : 1;
            for (int k = 1; k < pieces; ++k) cut.lineTo(from + (to - from) * (double(k) / pieces));
            cut.lineTo(to);
        }
        cut.closeSubpath();
    }
    if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush) brush.setTransform(brush.transform() * world);
    p.save();
    p.setWorldTransform(QTransform());
    p.fillPath(cut, brush);
    p.restore();
}

// Strokes a path with round caps and joins, in the annotation's colour or
// as its stroked outline filled with the brand gradient over its bounds.
void strokePath(QPainter& p, const QPainterPath& path, const Annotation& a) {
    if (!(a.lineWidth > 0) || !p.isActive()) {
        p.strokePath(path, QPen(a.color, a.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        return;
    }
    QPainterPathStroker stroker;
    stroker.setWidth(a.lineWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Curves flattened as finely as the painter would at this scale.
    const double scale = std::sqrt(std::abs(p.worldTransform().determinant()));
    if (scale > 0 && std::isfinite(scale)) stroker.setCurveThreshold(0.25 / scale);
    fillOutline(p, stroker.createStroke(path), a.brandGradient ? brandBrush(a.bounds()) : QBrush(a.color));
}

void fillShape(QPainter& p, const QPainterPath& shape, const Annotation& a, const QRectF& gradientBox) {
    if (a.brandGradient) p.fillPath(shape, brandBrush(gradientBox));
    else p.fillPath(shape, a.color);
}

// Runs paint with the object shadow under it when the annotation has one.
void maybeShadowed(QPainter& p, const Annotation& a, const QRectF& extent, ShadowKeys& keys,
                   const std::function<void(QPainter&)>& paint) {
    if (a.shadow) AnnotationShadows::drawCast(p, objectShadow(a.lineWidth), extent, paint, keys.next());
    paint(p);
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
            AnnotationShadows::drawCast(p, Shadow{3, 1, QColor(0, 0, 0, 115)}, extent.adjusted(-2, -2, 2, 2), glyphs,
                                        keys.next());
        }
        glyphs(p);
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

const QColor kSpotlightDim(0, 0, 0, 140);

// Where a spotlight falls in device pixels: the image's bounds, the whole
// pixels inside them and the whole pixels the hole's box touches. None when
// the painter's transform is more than a scale and a move.
struct SpotlightPixels {
    QRectF image;
    QRect inner;
    QRect box;
};

std::optional<SpotlightPixels> spotlightPixels(const QPainter& p, const QRectF& imageBounds, const QRectF& opening) {
    const QTransform world = p.worldTransform();
    if (!p.device() || world.type() > QTransform::TxScale) return std::nullopt;
    const QRectF b = world.mapRect(imageBounds), h = world.mapRect(opening);
    if (!(std::abs(b.left()) < 1e7 && std::abs(b.right()) < 1e7 && std::abs(b.top()) < 1e7 && std::abs(b.bottom()) < 1e7 &&
          std::abs(h.left()) < 1e7 && std::abs(h.right()) < 1e7 && std::abs(h.top()) < 1e7 && std::abs(h.bottom()) < 1e7))
        return std::nullopt;
    const QRect inner(QPoint(int(std::ceil(b.left())), int(std::ceil(b.top()))),
                      QPoint(int(std::floor(b.right())) - 1, int(std::floor(b.bottom())) - 1));
    return SpotlightPixels{b, inner, h.toAlignedRect()};
}

// Dims the image outside the rounded hole; the padding is never dimmed, not
// even where the hole reaches past the image's edge. `wholeDimmed`: the
// whole pixels of the image outside the hole's box are dimmed already.
void drawSpotlight(QPainter& p, const Annotation& a, const QRectF& imageBounds, bool wholeDimmed = false) {
    const QRectF opening = spanned(a.p1, a.p2);
    QPainterPath image;
    image.addRect(imageBounds);
    QPainterPath hole;
    hole.addRoundedRect(opening, 6, 6);
    if (!imageBounds.contains(opening)) hole = hole.intersected(image);
    const std::optional<SpotlightPixels> pixels = spotlightPixels(p, imageBounds, opening);
    if (!pixels) {
        QPainterPath shape = image;
        shape.setFillRule(Qt::OddEvenFill);
        shape.addPath(hole);
        p.fillPath(shape, kSpotlightDim);
        return;
    }
    // Most of the dimmed area is whole device pixels outside the hole's box,
    // filled as rectangles; the antialiased shape only where the image's
    // edge or the hole's box crosses pixels.
    const QTransform world = p.worldTransform();
    const QRectF b = pixels->image;
    const QRect box = pixels->box;
    const QRegion whole = pixels->inner.isValid() ? QRegion(pixels->inner).subtracted(QRegion(box)) : QRegion();
    const QRegion rim = QRegion(b.toAlignedRect()).subtracted(whole).subtracted(QRegion(box));
    p.save();
    p.setWorldTransform(QTransform());
    if (!wholeDimmed)
        for (const QRect& r : whole) p.fillRect(r, kSpotlightDim);
    for (const QRect& r : rim) p.fillRect(QRectF(r) & b, kSpotlightDim);
    // The hole's box less the hole, within the image.
    const QRectF boxInImage = QRectF(box) & b;
    if (!boxInImage.isEmpty()) {
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRect(boxInImage);
        ring.addPath(world.map(hole));
        p.fillPath(ring, kSpotlightDim);
    }
    p.restore();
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
    AnnotationShadows::drawCast(painter, shadow, extent, paint, QByteArray());
    paint(painter);
}

namespace {

// The tool's drawing, with the annotation's opacity set.
// The factor an annotation's opacity puts on the painter's. Redactions
// ignore opacity: a see-through patch would show the secret.
double fadeFactor(const Annotation& a) {
    return a.opacity < 0.999 && a.tool != EditorTool::blur ? std::max(a.opacity, 0.02) : 1.0;
}

void drawFaded(QPainter& p, const Annotation& a, const EditorModel& model, const QRectF& imageBounds, ShadowKeys& keys) {
    const double fade = fadeFactor(a);
    p.save();
    if (fade != 1) p.setOpacity(p.opacity() * fade);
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

// Whether a finished picture of the annotation, drawn source-over, gives
// what drawing it gives: not for a highlight (it multiplies with what is
// under it), a redaction (its patch follows the image) or a spotlight.
bool pictured(EditorTool tool) {
    switch (tool) {
    case EditorTool::arrow:
    case EditorTool::line:
    case EditorTool::rect:
    case EditorTool::ellipse:
    case EditorTool::freehand:
    case EditorTool::text:
    case EditorTool::emoji:
    case EditorTool::counter:
    case EditorTool::step: return true;
    default: return false;
    }
}

// A scene rectangle holding everything the annotation draws, its shadow
// included (generous: the picture is trimmed to what was drawn).
QRectF pictureExtent(const Annotation& a) {
    QRectF r = a.bounds();
    double grow = std::max(a.lineWidth, 0.0) + 2;
    switch (a.tool) {
    case EditorTool::arrow: grow += arrowShape(a.lineWidth).headWidth; break;
    case EditorTool::text: grow += 0.5 * a.fontSize + 0.01 * a.fontSize * std::max(0.09 * a.fontSize, 2.0); break;
    case EditorTool::emoji: grow += a.fontSize; break;
    case EditorTool::counter: {
        // The label may be wider than the circle.
        const QSizeF label = FontChoices::measure(QString::number(a.number), FontChoices::boldSystemFont(a.fontSize));
        r = r.united(QRectF(a.p1.x() - label.width() / 2, a.p1.y() - label.height() / 2, label.width(), label.height()));
        grow += 0.5 * a.fontSize;
        break;
    }
    case EditorTool::step: grow += 0.5 * a.fontSize; break;
    default: break;
    }
    if (a.shadow) {
        const Shadow cast = objectShadow(a.lineWidth);
        grow += 2 * std::max(cast.blur, 3.0) + std::max(cast.offsetY, 1.0) + 16;
    }
    return r.adjusted(-grow, -grow, grow, grow);
}

// The smallest part of a picture holding every pixel that is not clear.
QRect drawnPart(const QImage& picture) {
    int top = picture.height(), bottom = -1, left = picture.width(), right = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(row[x])) {
                first = x;
                break;
            }
        if (first < 0) continue;
        for (int x = picture.width() - 1; x >= first; --x)
            if (qAlpha(row[x])) {
                last = x;
                break;
            }
        top = std::min(top, y), bottom = y;
        left = std::min(left, first), right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Draws the annotation from its kept picture, making and keeping it first
// when needed. False (nothing drawn) where no picture can stand for it.
bool drawPictured(QPainter& p, const Annotation& a, const EditorModel& model, const QRectF& imageBounds) {
    QPaintDevice* device = p.device();
    const QTransform world = p.worldTransform();
    if (!device || device->devicePixelRatioF() != 1 || world.type() > QTransform::TxScale || !(world.m11() > 0) ||
        world.m11() != world.m22() || !std::isfinite(world.dx()) || !std::isfinite(world.dy()))
        return false;
    // The picture depends on the scale and on where the scene falls within
    // a device pixel, not on which pixel.
    const double scale = world.m11();
    const double wholeX = std::floor(world.dx()), wholeY = std::floor(world.dy());
    const QTransform within(scale, 0, 0, scale, world.dx() - wholeX, world.dy() - wholeY);
    QByteArray key;
    {
        QDataStream s(&key, QIODevice::WriteOnly);
        s << QByteArrayLiteral("picture") << drawnForm(a) << a.shadow << a.opacity << within << int(p.renderHints())
          << device->logicalDpiX() << device->logicalDpiY();
    }
    std::optional<AnnotationShadows::Layer> kept = AnnotationShadows::findLayer(key);
    if (!kept) {
        const QRectF extent = within.mapRect(pictureExtent(a));
        if (!(extent.width() < 1e5 && extent.height() < 1e5 && std::abs(extent.x()) < 1e7 && std::abs(extent.y()) < 1e7))
            return false;
        const QRect area = extent.toAlignedRect();
        if (area.isEmpty() || qint64(area.width()) * area.height() > (qint64(1) << 24)) return false;
        QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull()) return false;
        picture.fill(Qt::transparent);
        picture.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
        picture.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
        {
            QPainter pp(&picture);
            pp.setRenderHints(p.renderHints());
            pp.setTransform(within * QTransform::fromTranslate(-area.x(), -area.y()));
            ShadowKeys keys;
            if (a.shadow) keys.drawn = drawnForm(a);
            drawFaded(pp, a, model, imageBounds, keys);
        }
        const QRect drawn = drawnPart(picture);
        kept = AnnotationShadows::Layer{drawn.isEmpty() ? QImage() : picture.copy(drawn),
                                        QRectF(drawn.translated(area.topLeft()))};
        AnnotationShadows::keepLayer(key, *kept);
    }
    if (kept->image.isNull()) return true;
    p.save();
    p.setWorldTransform(QTransform());
    p.drawImage(QPoint(int(wholeX + kept->target.x()), int(wholeY + kept->target.y())), kept->image);
    p.restore();
    return true;
}

// One annotation; `keepShadows`: its shadow layers go into the shared cache
// (not for a draft, which changes shape with every pointer move and would
// only push the settled annotations' layers out); `pictures`: drawn from
// its kept picture where one can stand for it.
void drawAnnotation(QPainter& p, const Annotation& a, const EditorModel& model, const QRectF& imageBounds,
                    bool keepShadows, bool pictures = false) {
    if (pictures && pictured(a.tool) && drawPictured(p, a, model, imageBounds)) return;
    ShadowKeys keys;
    if (a.shadow && keepShadows) keys.drawn = drawnForm(a);
    drawFaded(p, a, model, imageBounds, keys);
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

// Spotlights in a row: the whole pixels each one dims are dimmed in one
// pass straight on the device's pixels where it can take that, then each
// one's antialiased edges are drawn in turn; else each is drawn alone.
void drawSpotlights(QPainter& p, std::span<const Annotation> run, const QRectF& imageBounds) {
    QImage* target = SpotlightDimming::writableTarget(p);
    std::vector<SpotlightDimming::Dim> dims;
    QRect inner;
    for (const Annotation& a : run) {
        if (!target) break;
        const std::optional<SpotlightPixels> pixels = spotlightPixels(p, imageBounds, spanned(a.p1, a.p2));
        if (!pixels) target = nullptr;
        else {
            inner = pixels->inner;
            dims.push_back({pixels->box, SpotlightDimming::solidSource(kSpotlightDim, p.opacity() * fadeFactor(a))});
        }
    }
    if (target && inner.isValid()) SpotlightDimming::dimOutside(*target, inner, dims);
    for (const Annotation& a : run) {
        p.save();
        p.setOpacity(p.opacity() * fadeFactor(a));
        drawSpotlight(p, a, imageBounds, target != nullptr);
        p.restore();
    }
}

void sceneHints(QPainter& p) {
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

} // namespace

void drawSettled(QPainter& p, const EditorModel& model, const SceneOptions& options) {
    // Sizes, then the background over the whole content, but for what
    // the image will cover.
    const double pad = model.padding();
    const QRectF imageBounds(QPointF(0, 0), model.imageSize());
    const QImage& image = model.baseImage();
    const double r = model.cornerRadius();
    const bool drawImage = !options.imageInPlace;
    p.save();
    sceneHints(p);
    const QRect hidden = p.isActive() ? hiddenUnderImage(p, model, QPointF(pad, pad)) : QRect();
    if (drawImage) {
        p.save();
        AnnotationShadows::clipOut(p, hidden);
        drawBackground(p, model, QRectF(QPointF(0, 0), model.contentSize()));
        p.restore();
    }
    // Nothing more without a device.
    if (!p.isActive()) {
        p.restore();
        return;
    }
    // Outer level, in image space.
    p.translate(pad, pad);
    // The image's shadow: a window casts its own outline's; a plain image
    // casts that of an opaque plate under it. The window is drawn twice
    // (here and with the image below); the plate only shows where the image
    // is not opaque.
    const std::optional<Shadow> shadow = imageShadow(pad, model.isWindowCapture(), model.windowShadow());
    if (shadow && drawImage) {
        if (model.isWindowCapture()) {
            const auto window = [&](QPainter& q) { drawImageScaled(q, imageBounds, image); };
            AnnotationShadows::drawCastInDevice(p, *shadow, imageBounds, window, hidden);
            window(p);
        } else {
            AnnotationShadows::drawPlate(p, *shadow, imageBounds, r, hidden);
            p.save();
            AnnotationShadows::clipOut(p, hidden);
            QPainterPath plate;
            plate.addRoundedRect(imageBounds, r, r);
            p.fillPath(plate, Qt::black);
            p.restore();
        }
    }
    // Inner level: the image, cut to its rounded corners unless it is a
    // window. The image is filled into the rounded shape so its corners are
    // smooth; the clip bounds what follows.
    if (const std::optional<QPainterPath> rounded = imageOutline(model)) {
        if (drawImage) p.fillPath(*rounded, imageBrush(p, image, imageBounds));
        p.setClipPath(*rounded);
    } else if (drawImage) {
        drawImageScaled(p, imageBounds, image);
    }
    // The annotations; spotlights one after another dim together.
    const QList<Annotation>& annotations = model.annotations();
    for (qsizetype i = 0; i < annotations.size();) {
        qsizetype end = i;
        while (end < annotations.size() && annotations[end].tool == EditorTool::spotlight) ++end;
        if (end > i) {
            drawSpotlights(p, std::span<const Annotation>(annotations.constData() + i, size_t(end - i)), imageBounds);
            i = end;
            continue;
        }
        drawAnnotation(p, annotations[i], model, imageBounds, true, options.reusePictures);
        ++i;
    }
    p.restore();
}

bool startsFromImage(const EditorModel& model, QSize size) {
    const QImage& image = model.baseImage();
    if (image.isNull() || size != image.size() || model.padding() != 0 || model.imageSize() != QSizeF(image.size()))
        return false;
    if (imageOutline(model) || imageShadow(0, model.isWindowCapture(), model.windowShadow())) return false;
    return model.background() == BackgroundStyle::none || ImageLevels::opaqueCore(image) == image.rect();
}

QImage flatten(const EditorModel& model, QSize size) {
    const bool fromImage = startsFromImage(model, size);
    QImage out;
    if (fromImage) {
        // The image drawn source-over onto a clear surface is the image.
        const QImage& base = model.baseImage();
        if (base.format() == QImage::Format_ARGB32_Premultiplied) {
            // Copied in bands side by side: one thread copying (and faulting
            // in fresh memory) takes longer than everything drawn over it.
            out = ImageBuffers::uninitialised(base.size());
            if (out.isNull()) return out;
            uchar* const to = out.bits();
            const uchar* const from = base.constBits();
            const qsizetype toStride = out.bytesPerLine(), fromStride = base.bytesPerLine();
            const size_t row = size_t(base.width()) * 4;
            ImageBuffers::forRowBands(base.height(), fromStride, [&](int first, int end) {
                for (int y = first; y < end; ++y) std::memcpy(to + y * toStride, from + y * fromStride, row);
            });
        } else {
            out = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        if (out.isNull()) return out;
        // Text is laid out for a plain surface, whatever the image carries.
        const QImage plain(1, 1, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(1);
        out.setDotsPerMeterX(plain.dotsPerMeterX());
        out.setDotsPerMeterY(plain.dotsPerMeterY());
    } else {
        out = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (out.isNull()) return out;
        out.fill(Qt::transparent);
    }
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QPainter p(&out);
    if (!p.isActive()) return {};
    SceneOptions options;
    options.reusePictures = true;
    options.imageInPlace = fromImage;
    drawScene(p, model, std::nullopt, std::nullopt, false, options);
    p.end();
    return out;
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
    // The one being drawn with its crop preview.
    if (draft) {
        drawAnnotation(p, *draft, model, imageBounds, false);
        if (draft->tool == EditorTool::crop) drawCropOverlay(p, *draft, imageBounds);
    }
    // Sensitive-data hints.
    if (showHints) drawHints(p, model.sensitiveHits());
    // The clip ends.
    p.restore();
    // The selection outline, never clipped.
    if (selected)
        for (const Annotation& a : model.annotations())
            if (a.id == *selected) {
                drawSelectionIndicator(p, a);
                break;
            }
    p.restore();
}

void drawScene(QPainter& p, const EditorModel& model, const std::optional<QUuid>& selected,
               const std::optional<Annotation>& draft, bool showHints, const SceneOptions& options) {
    drawSettled(p, model, options);
    drawTransient(p, model, selected, draft, showHints);
}

} // namespace AnnotationRenderer
