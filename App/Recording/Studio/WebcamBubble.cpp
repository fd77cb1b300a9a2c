#include "Recording/Studio/WebcamBubble.h"

#include <QPainter>
#include <mutex>

namespace WebcamBubble {

namespace {
std::mutex hookMutex;
DrawHook& hook() {
    static DrawHook h;
    return h;
}
} // namespace

void setDrawHook(DrawHook h) {
    std::lock_guard lock(hookMutex);
    hook() = std::move(h);
}

void draw(QPainter& painter, const QImage& camera, const QRectF& box, bool mirrored, WebcamShape shape,
          bool blurBackground) {
    {
        std::lock_guard lock(hookMutex);
        if (hook()) hook()(camera, box);
    }
    // The camera track draws its bubble here; until it does, there is none.
    (void)painter, (void)mirrored, (void)shape, (void)blurBackground;
}

} // namespace WebcamBubble
