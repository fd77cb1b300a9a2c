#pragma once
// Soft shadows for the scene renderer, and the store of finished layers that
// they and the flattened output reuse. QPainter has no shadow of its own: a
// shape is painted into an alpha layer, blurred (sigma = blur / 2), tinted
// and drawn at an offset below the shape.
//
// An annotation's shadow is made in scene units, at a resolution of a power
// of two at or above the device's, and kept by what went into it, never by
// where the painter stands: a scene drawn again at another zoom within that
// step, or moved (the padding), draws the kept layer scaled. The image's
// own plate casts a shadow worked out from a corner-sized piece, so its cost
// does not grow with the image.
//
// Layers are shared by every model and thread and bounded in kilobytes.

#include "Editor/AnnotationRenderer.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <functional>
#include <optional>

class QPainter;

namespace AnnotationShadows {

using Shadow = AnnotationRenderer::Shadow;

// A finished layer and the rectangle it fills (its units are the caller's).
struct Layer {
    QImage image;
    QRectF target;
};
std::optional<Layer> findLayer(const QByteArray& key);
void keepLayer(const QByteArray& key, const Layer& layer);

// Draws the shadow of whatever `paint` draws (not the shape itself), clipped
// as the painter is. `extent`: a scene rectangle holding the shape. With a
// key (everything of the shape that changes what it covers), the layer is
// kept and reused.
void drawCast(QPainter& painter, const Shadow& shadow, const QRectF& extent,
              const std::function<void(QPainter&)>& paint, const QByteArray& key);

// The shadow of an opaque rounded rectangle `plate` (scene units).
// `hidden`: logical pixels (no world transform) that something opaque drawn
// later covers whole; the shadow is not drawn there.
void drawPlate(QPainter& painter, const Shadow& shadow, const QRectF& plate, double radius, const QRect& hidden);

// drawCast made in device pixels for this one draw, leaving out `hidden`
// (for the shadow of a window's own outline, which follows the padding).
void drawCastInDevice(QPainter& painter, const Shadow& shadow, const QRectF& extent,
                      const std::function<void(QPainter&)>& paint, const QRect& hidden);

// Keeps what the painter draws next off `hidden` (logical pixels, with no
// world transform), within the clip there is.
void clipOut(QPainter& painter, const QRect& hidden);

} // namespace AnnotationShadows
