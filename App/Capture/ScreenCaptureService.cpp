#include "Capture/ScreenCaptureService.h"

#include "Desktop/DesktopIconHider.h"
#include "Formats/ImageUtils.h"
#include "Platform/Displays.h"
#include "Platform/WindowList.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// The X ids of our windows that a capture leaves out: the ones marked as
// never captured always, every visible window of ours when asked. The
// desktop icon hider's covers stay in: they exist to be captured in place
// of the desktop icons.
QList<quint32> ownWindowIds(bool allOfOurs) {
    QList<quint32> ids;
    for (WId id : OwnWindows::excludedFromCapture()) ids << quint32(id);
    if (!allOfOurs) return ids;
    QList<quint32> covers;
    for (QWidget* cover : DesktopIconHider::shared().windows()) covers << quint32(cover->winId());
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        const quint32 id = quint32(w->winId());
        if (w->handle() && w->isVisible() && !ids.contains(id) && !covers.contains(id)) ids << id;
    }
    return ids;
}

double mainScreenScale() {
    QScreen* main = QGuiApplication::primaryScreen();
    return main ? main->devicePixelRatio() : 2.0;
}

// Brings an image to the pixel size the caller asked for; the backend
// grabs at the display's own scale, which differs only for displays that
// Qt does not know.
QImage sized(QImage image, const QSize& wanted, double dpr) {
    if (!wanted.isEmpty() && image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(dpr);
    return image;
}

QSize truncated(const QSizeF& points, double scale) { return QSize(int(points.width() * scale), int(points.height() * scale)); }

} // namespace

ScreenCaptureService& ScreenCaptureService::shared() {
    static ScreenCaptureService service;
    return service;
}

std::optional<DisplayInfo> ScreenCaptureService::display(quint32 displayId) const {
    for (const DisplayInfo& d : ScreenSource::current().displays())
        if (d.id == displayId) return d;
    return std::nullopt;
}

double ScreenCaptureService::displayScale(const DisplayInfo& display) const {
    for (QScreen* s : QGuiApplication::screens())
        if (Displays::idOf(s) == display.id) return s->devicePixelRatio();
    return mainScreenScale();
}

QCoro::Task<QImage> ScreenCaptureService::captureDisplay(DisplayInfo display, bool excludeOwnWindows,
                                                         bool showCursor) {
    const double scale = displayScale(display);
    QImage image = co_await ScreenSource::current().grabArea(display, display.frame, showCursor,
                                                             ownWindowIds(excludeOwnWindows));
    co_return sized(std::move(image), truncated(display.frame.size(), scale), scale);
}

QRect ScreenCaptureService::areaPixels(const QRectF& rect, double scale, const QSize& displayPixels) {
    return QRectF(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale).toAlignedRect() &
           QRect(QPoint(0, 0), displayPixels);
}

QCoro::Task<QImage> ScreenCaptureService::captureArea(DisplayInfo display, QRectF rect, bool excludeOwnWindows,
                                                      bool showCursor) {
    const double scale = displayScale(display);
    const QRect pixels = areaPixels(rect, scale, truncated(display.frame.size(), scale));
    if (pixels.isEmpty()) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("The area lies outside the display"));
    const QRectF area(display.frame.topLeft() + QPointF(pixels.topLeft()) / scale, QSizeF(pixels.size()) / scale);
    QImage image = co_await ScreenSource::current().grabArea(display, area, showCursor, ownWindowIds(excludeOwnWindows));
    co_return sized(std::move(image), pixels.size(), scale);
}

QCoro::Task<ScreenCaptureService::DisplayCapture>
ScreenCaptureService::captureDisplay(quint32 displayId, bool excludeOwnWindows, bool showCursor) {
    const std::optional<DisplayInfo> found = display(displayId);
    if (!found) throw CaptureErrors::displayNotFound();
    QImage image = co_await captureDisplay(*found, excludeOwnWindows, showCursor);
    co_return DisplayCapture{std::move(image), *found};
}

std::optional<QRectF> ScreenCaptureService::backdropRegion(const QRectF& windowFrame, const QRectF& displayFrame) {
    const double grow = std::max(0.2 * std::max(windowFrame.width(), windowFrame.height()), 120.0);
    const QRectF region = windowFrame.adjusted(-grow, -grow, grow, grow).intersected(displayFrame);
    if (!(region.width() > 10 && region.height() > 10)) return std::nullopt;
    return region;
}

QCoro::Task<ScreenCaptureService::WindowCapture> ScreenCaptureService::captureWindowWithBackdrop(quint32 windowId,
                                                                                                 bool includeBackdrop) {
    std::optional<WindowInfo> window;
    for (WindowInfo& w : WindowList::current().windows())
        if (w.id == windowId && w.onScreen) window = std::move(w);
    if (!window) throw CaptureErrors::windowNotFound();

    // One scale for both images, whatever display the window is on.
    const double scale = mainScreenScale();
    // A window far larger than any screen (another program may make one
    // 30000 points wide) is refused before its pixels take gigabytes.
    if (const std::optional<QString> why = ImageUtils::tooLarge(truncated(window->frame.size(), scale)))
        throw AppError(AppInfo::errorDomain, -1, QStringLiteral("That window is ") + *why + u'.');
    const QList<quint32> ours = ownWindowIds(true);
    QImage image = co_await ScreenSource::current().grabWindow(windowId, ours);
    WindowCapture result{sized(std::move(image), truncated(window->frame.size(), scale), scale), std::nullopt};
    if (!includeBackdrop) co_return result;

    std::optional<DisplayInfo> display;
    for (const DisplayInfo& d : ScreenSource::current().displays())
        if (d.frame.intersects(window->frame)) {
            display = d;
            break;
        }
    if (!display) co_return result;
    const std::optional<QRectF> region = backdropRegion(window->frame, display->frame);
    if (!region) co_return result;

    QList<quint32> excluded = ours;
    excluded.prepend(windowId);
    // The task is kept in a variable rather than made a temporary of the
    // co_await inside the try (GCC 12 mishandles some co_await temporaries).
    QCoro::Task<QImage> grab = ScreenSource::current().grabArea(*display, *region, false, excluded);
    try {
        QImage backdrop = co_await grab;
        result.backdrop = sized(std::move(backdrop), truncated(region->size(), scale), scale);
    } catch (const std::exception&) {
        // A failed backdrop never fails the window capture.
    }
    co_return result;
}
