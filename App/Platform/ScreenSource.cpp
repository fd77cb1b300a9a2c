#include "Platform/ScreenSource.h"


namespace {
ScreenSource* g_screenOverride = nullptr;
}

ScreenSource& ScreenSource::current() { return g_screenOverride ? *g_screenOverride : systemScreenSource(); }
void ScreenSource::setCurrent(ScreenSource* source) { g_screenOverride = source; }

QCoro::Task<QImage> FakeScreenSource::grabArea(DisplayInfo display, QRectF area, bool showCursor,
                                               QList<quint32> excludedWindows) {
    grabs.push_back({display.id, 0, area, showCursor, excludedWindows});
    if (failingAreaGrabs.contains(display.id))
        throw AppError(AppInfo::errorDomain, -1, QStringLiteral("The screen could not be read"));
    QImage image(int(area.width() * display.scale), int(area.height() * display.scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    image.setDevicePixelRatio(display.scale);
    co_return image;
}

QCoro::Task<QImage> FakeScreenSource::grabWindow(quint32 windowId, QList<quint32> excludedWindows) {
    grabs.push_back({0, windowId, {}, false, excludedWindows});
    if (missingWindows.contains(windowId))
        throw CaptureErrors::windowNotFound();
    QImage image(windowPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    co_return image;
}

namespace DisplayGeometry {
namespace {

QRectF pixelFrame(const DisplayInfo& d) { return QRectF(d.frame.topLeft(), d.frame.size() * d.scale); }

const DisplayInfo* holder(const QRectF& r, const std::vector<DisplayInfo>& displays, bool inPixels) {
    for (const DisplayInfo& d : displays)
        if ((inPixels ? pixelFrame(d) : d.frame).contains(r.center())) return &d;
    for (const DisplayInfo& d : displays)
        if ((inPixels ? pixelFrame(d) : d.frame).intersects(r)) return &d;
    return nullptr;
}

QRectF mapAbout(const QRectF& r, const QPointF& origin, double factor) {
    return QRectF(origin + (r.topLeft() - origin) * factor, r.size() * factor);
}

} // namespace

QRectF pointsFromPixels(const QRectF& pixels, const std::vector<DisplayInfo>& displays) {
    const DisplayInfo* d = holder(pixels, displays, true);
    return d && d->scale > 0 ? mapAbout(pixels, d->frame.topLeft(), 1.0 / d->scale) : pixels;
}

QRectF pixelsFromPoints(const QRectF& points, const std::vector<DisplayInfo>& displays) {
    const DisplayInfo* d = holder(points, displays, false);
    return d ? mapAbout(points, d->frame.topLeft(), d->scale) : points;
}

} // namespace DisplayGeometry
