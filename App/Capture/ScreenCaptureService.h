#pragma once
// Every still screenshot of the application: a whole display, or one window
// on its own with an optional backdrop (the desktop around and behind it
// with the window removed). Returns images, never touches files. Displays
// and windows are looked up afresh at every call.

#include "Platform/ScreenSource.h"
#include "Platform/Task.h"

#include <QImage>
#include <optional>

class ScreenCaptureService {
public:
    static ScreenCaptureService& shared();

    struct DisplayCapture {
        QImage image;
        DisplayInfo display;
    };
    struct WindowCapture {
        QImage window;
        std::optional<QImage> backdrop;
    };

    // The display with that id, or none.
    std::optional<DisplayInfo> display(quint32 displayId) const;
    // Pixels per point of the display (the main screen's, else 2, when no
    // screen of ours matches it).
    double displayScale(const DisplayInfo& display) const;

    QCoro::Task<QImage> captureDisplay(DisplayInfo display, bool excludeOwnWindows, bool showCursor);
    // Throws code 1 "Display not found".
    QCoro::Task<DisplayCapture> captureDisplay(quint32 displayId, bool excludeOwnWindows, bool showCursor);
    // Only the pixels under `rect` (points from the display's top-left
    // corner): the same pixels as the display's capture cut to the rect's
    // aligned pixel rectangle, clipped to the display. Throws when no pixel
    // of it lies on the display.
    QCoro::Task<QImage> captureArea(DisplayInfo display, QRectF rect, bool excludeOwnWindows, bool showCursor);
    // The pixel rectangle of `rect` (points from the display's top-left
    // corner) at `scale` on a display of `displayPixels`: aligned outwards,
    // then clipped.
    static QRect areaPixels(const QRectF& rect, double scale, const QSize& displayPixels);
    // Throws code 2 "Window not found".
    QCoro::Task<WindowCapture> captureWindowWithBackdrop(quint32 windowId, bool includeBackdrop);

    // The region of the backdrop around a window frame on a display
    // (global points): the frame grown by max(0.2 × its longer side, 120)
    // and clipped to the display; none when 10 points or less remain in
    // either direction.
    static std::optional<QRectF> backdropRegion(const QRectF& windowFrame, const QRectF& displayFrame);

private:
    ScreenCaptureService() = default;
};
