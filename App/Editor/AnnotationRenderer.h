#pragma once
// Draws an edited image as the user sees it: the background behind the
// padded image, the image's shadow and rounded corners, every annotation,
// the annotation being drawn, the crop preview, the sensitive-data hints and
// the selection outline. Stateless; GUI thread only.
//
// Two callers: the editor canvas (translated to its content origin and
// scaled by its zoom) and EditorModel::renderFinal(). Both hand over a
// painter in y-down content space: one unit per image pixel, origin at the
// top-left corner of the padded content. Every call leaves the painter's
// state as it found it.
//
// Shadows (AnnotationShadows): QPainter has none of its own; a shape is
// painted into an alpha layer, blurred (sigma = blur / 2) and composited,
// tinted, at an offset below the shape before the shape itself is drawn.

#include "Editor/Annotation.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>

class EditorModel;
class QPainter;

namespace AnnotationRenderer {

// What a scene draw may take for granted or keep for the next one.
struct SceneOptions {
    // Finished pictures of whole annotations (at the painter's scale and
    // position within a pixel) are kept and drawn again: for the flattened
    // output, drawn at one scale again and again. The canvas, whose zoom
    // follows the window and the padding, draws annotations afresh.
    bool reusePictures = false;
    // The device already holds the image where it goes (the flattened
    // output starts from a copy of it, see startsFromImage): the background,
    // the image's shadow and the image are not drawn.
    bool imageInPlace = false;
};

// The flattened output of the model: a transparent ARGB32 premultiplied
// image of `size` with the scene without its interactive parts, at one
// unit per pixel. Null when the image cannot be made.
QImage flatten(const EditorModel& model, QSize size);

// Whether a flattened scene of `size` is the image itself before the
// annotations: no padding, corners or shadow, and nothing drawn under the
// image shows through it.
bool startsFromImage(const EditorModel& model, QSize size);

// The whole scene of the model. `selected` gets the dashed selection
// outline (the first annotation with that id); `draft` is drawn above the
// annotations, with the crop preview when it is a crop; hints show the
// model's sensitive-data hits.
void drawScene(QPainter& painter, const EditorModel& model, const std::optional<QUuid>& selected,
               const std::optional<Annotation>& draft, bool showHints, const SceneOptions& options = {});
// drawScene in two parts, for a view that keeps the first in a cache:
// the settled scene (background, the image with its shadow and corners, the
// annotations) and what changes while the user works over it (draft, crop
// preview, hints, selection outline), drawn inside the same clip. The two
// one after the other draw exactly what drawScene draws.
void drawSettled(QPainter& painter, const EditorModel& model, const SceneOptions& options = {});
void drawTransient(QPainter& painter, const EditorModel& model, const std::optional<QUuid>& selected,
                   const std::optional<Annotation>& draft, bool showHints);

// One annotation in image space (the model serves blur patches; imageBounds
// is (0, 0, image size), which spotlights dim).
void draw(QPainter& painter, const Annotation& annotation, const EditorModel& model, const QRectF& imageBounds);

// The pair of the brand gradient, light to deep blue (sRGB).
const std::array<QColor, 2>& brandShapeColors();
// The single colour text and highlights take for the brand look.
QColor brandColor();

// A soft shadow: blur radius in scene units, offset downwards, colour.
struct Shadow {
    double blur = 0;
    double offsetY = 0;
    QColor color;
};
// The shadow strokes and fills cast: blur max(0.9 x width, 3), max(0.3 x
// width, 1) below, black at 38 %.
Shadow objectShadow(double lineWidth);
// The image's own shadow for a padding, or none: a window capture casts
// blur max(18, min(p / 2, 60)) at clamp(0.16 p, 6, 26) below (when its
// shadow is on); a plain image only with padding, blur min(0.4 p, 48) at
// min(0.12 p, 24) below.
std::optional<Shadow> imageShadow(double padding, bool isWindowCapture, bool windowShadow);

// Draws `paint` with its shadow under it: whatever `paint` draws (its
// alpha) casts the shadow, clipped as the painter is. `extent` is a scene
// rectangle holding everything `paint` draws. Nothing is kept.
void shadowed(QPainter& painter, const Shadow& shadow, const QRectF& extent,
              const std::function<void(QPainter&)>& paint);

// Arrow geometry for a line width: head length max(3.4 w, 12), head width
// 0.9 of it; the shaft stops 0.75 head lengths before the tip.
struct ArrowShape {
    double headLength = 0;
    double headWidth = 0;
    double shaftInset = 0;
};
ArrowShape arrowShape(double lineWidth);

} // namespace AnnotationRenderer
