#pragma once
// The camera bubble laid over a studio frame: the camera picture scaled to
// fill a square, cut to a circle or a rounded square, with a soft shadow.

#include "Recording/Studio/StudioStyle.h"

#include <QImage>
#include <QRectF>
#include <functional>

class QPainter;

namespace WebcamBubble {

// Draws `camera` into `box` (the painter's y-down space), flipped left to
// right when `mirrored`. Draws nothing for an empty picture.
void draw(QPainter& painter, const QImage& camera, const QRectF& box, bool mirrored, WebcamShape shape,
          bool blurBackground);

// Called with every bubble drawn (on the drawing thread); tests watch the
// bubbles with it. Empty: none.
using DrawHook = std::function<void(const QImage& camera, const QRectF& box)>;
void setDrawHook(DrawHook hook);

} // namespace WebcamBubble
