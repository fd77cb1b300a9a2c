#pragma once
// The camera bubble laid over a studio frame: the camera picture scaled to
// fill a square, cut to a circle or a rounded square, framed by a thin
// white rim and lifted by a soft shadow, optionally mirrored and with the
// background behind the person blurred. Pure: safe on many threads at once
// (the rim and shadow of a size and shape are made once and shared).

#include "Recording/Studio/StudioStyle.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <functional>
#include <vector>

class QPainter;

namespace WebcamBubble {

// The sizes of a bubble `width` pixels wide, in pixels.
struct Sizes {
    double radius = 0;       // of the picture's corners: half the width for a circle
    double rim = 0;          // the white rim's width, at least 2
    double shadowSigma = 0;  // the shadow's Gaussian sigma
    double shadowOffset = 0; // how far the shadow lies below the rim
};
Sizes sizes(double width, WebcamShape shape);

// A drawn bubble: ARGB32 premultiplied, to be laid (source over) with its
// top left at `origin` of the frame. It reaches past the rim on every side,
// the shadow's blur and drop beyond it.
struct Bubble {
    QImage image;
    QPoint origin;
    bool isNull() const { return image.isNull(); }
};

// The bubble of `picture` in `rect` (a square in the frame's y-down pixels;
// its width sets every size): the background blurred first when
// `blurBackground`, then the picture flipped left to right within itself
// when `mirrored`, scaled so its shorter side is the width and centred on
// `rect`, cut to `shape`. Nothing (a null bubble) for a picture with a side
// under 2 pixels or a rectangle without a usable width.
Bubble draw(const QImage& picture, const QRectF& rect, bool mirrored, WebcamShape shape, bool blurBackground);

// The same, laid over what `painter` draws on (the studio scene's bubble).
void draw(QPainter& painter, const QImage& picture, const QRectF& rect, bool mirrored, WebcamShape shape,
          bool blurBackground);

// `picture` with everything but the people in it blurred (sigma 0.025 of
// its longer side). People are found by their faces seen from the front; a
// head and shoulders around each face stays sharp, with a soft edge. No
// face found: the picture unchanged.
QImage backgroundBlurred(const QImage& picture);
// The same around the given faces (picture pixels).
QImage backgroundBlurred(const QImage& picture, const std::vector<QRect>& faces);

// Called with every bubble the scene draws (on the drawing thread); tests
// watch the bubbles with it. Empty: none.
using DrawHook = std::function<void(const QImage& camera, const QRectF& box)>;
void setDrawHook(DrawHook hook);

} // namespace WebcamBubble
