#pragma once
// Displays and one-shot images of the screen. The X11 backend reads RandR
// monitors and grabs with MIT-SHM; tests install a FakeScreenSource.
//
// Global points put the origin at the top-left of the primary screen with y
// downwards (Qt's global coordinates). A display's origin is the same in
// points and in pixels; its size in pixels is its size in points × scale.

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/Task.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

struct DisplayInfo {
    quint32 id = 0;        // Displays::idForMonitorName(name)
    QString name;          // the RandR monitor name (QScreen::name())
    QRectF frame;          // global points
    QRectF visibleFrame;   // frame less panels and docks (the work area)
    double scale = 1.0;    // pixels per point
    bool primary = false;
};

// Native pixels of the X screen and global points. Each display maps about
// its own origin, which is the same in both (Qt's mapping); a rectangle goes
// with the display that holds its centre, else the first display it meets,
// else it stays as it is.
namespace DisplayGeometry {
QRectF pointsFromPixels(const QRectF& pixels, const std::vector<DisplayInfo>& displays);
QRectF pixelsFromPoints(const QRectF& points, const std::vector<DisplayInfo>& displays);
} // namespace DisplayGeometry

// The capture errors every caller may show.
namespace CaptureErrors {
inline AppError displayNotFound() { return AppError(AppInfo::errorDomain, 1, QStringLiteral("Display not found")); }
inline AppError windowNotFound() { return AppError(AppInfo::errorDomain, 2, QStringLiteral("Window not found")); }
} // namespace CaptureErrors

class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // Every active display, the primary one first.
    virtual std::vector<DisplayInfo> displays() = 0;

    // The pixels of `area` (global points, inside `display`) as they are on
    // screen now, at the display's scale, with the windows in
    // `excludedWindows` (X ids) left out and the pointer drawn when asked.
    virtual QCoro::Task<QImage> grabArea(DisplayInfo display, QRectF area, bool showCursor,
                                         QList<quint32> excludedWindows) = 0;

    // The window alone, frame included, in pixels, transparent outside its
    // shape; no pointer. Throws AppError 2 "Window not found" when the window
    // is gone or closes during the grab.
    virtual QCoro::Task<QImage> grabWindow(quint32 windowId, QList<quint32> excludedWindows) = 0;

    // Takes a window of ours off the screen for good, just before it
    // closes, and returns once what it covered has been drawn again (at
    // most `mostMs`): a capture right after shows the windows beneath it,
    // not what an X server without a compositor leaves there until their
    // owners repaint. The window stays mapped until its owner hides it.
    static constexpr int kUncoverMs = 60;
    virtual QCoro::Task<> uncover(quint32 windowId, int mostMs = kUncoverMs) = 0;
    // The desktop picture behind the display (the part of the root
    // background that the display shows), at the display's pixel size; none
    // when no picture can be read.
    virtual std::optional<QImage> desktopPicture(const DisplayInfo& display) = 0;

    static ScreenSource& current();
    static void setCurrent(ScreenSource* source); // nullptr restores the system's
};

// The backend of this desktop (X11).
ScreenSource& systemScreenSource();

// For tests: fixed displays, images filled with one colour per display,
// and a record of every grab.
class FakeScreenSource final : public ScreenSource {
public:
    struct Grab {
        quint32 displayId = 0;   // 0 for a window grab
        quint32 windowId = 0;
        QRectF area;
        bool showCursor = false;
        QList<quint32> excluded;
    };
    std::vector<DisplayInfo> list;
    QColor fill = Qt::darkCyan;
    QList<quint32> missingWindows;   // grabWindow throws "Window not found" for these
    QList<quint32> failingAreaGrabs; // grabArea throws for these display ids
    QSize windowPixels{100, 80};
    std::vector<Grab> grabs;

    std::vector<DisplayInfo> displays() override { return list; }
    QCoro::Task<QImage> grabArea(DisplayInfo display, QRectF area, bool showCursor,
                                 QList<quint32> excludedWindows) override;
    QCoro::Task<QImage> grabWindow(quint32 windowId, QList<quint32> excludedWindows) override;
    std::optional<QImage> desktopPicture(const DisplayInfo&) override { return std::nullopt; }
    QCoro::Task<> uncover(quint32, int) override { co_return; }
};
