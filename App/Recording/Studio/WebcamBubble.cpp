#include "Recording/Studio/WebcamBubble.h"

#include <QPainter>

namespace WebcamBubble {

void draw(QPainter& painter, const QImage& camera, const QRectF& box, bool mirrored, WebcamShape shape,
          bool blurBackground) {
    // The camera track draws its bubble here; until it does, there is none.
    (void)painter, (void)camera, (void)box, (void)mirrored, (void)shape, (void)blurBackground;
}

} // namespace WebcamBubble
