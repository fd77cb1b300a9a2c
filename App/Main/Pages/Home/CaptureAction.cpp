#include "Main/Pages/Home/CaptureAction.h"

#include "Capture/CaptureCoordinator.h"
#include "Main/Brand.h"
#include "Main/RecordToggle.h"

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

template <void (CaptureCoordinator::*command)()>
void call() {
    (CaptureCoordinator::shared().*command)();
}

} // namespace

const QList<CaptureAction>& CaptureAction::all() {
    using H = HotkeyAction;
    using C = CaptureCoordinator;
    static const QList<CaptureAction> table{
        {"area", "Capture Area", "Drag to select", "rectangle.dashed", {Brand::blue(), Brand::sky()},
         H::captureArea, call<&C::captureArea>},
        {"window", "Window", "Clean, with shadow", "macwindow", {rgb(0.2, 0.45, 0.95), Brand::violet()},
         H::captureWindow, call<&C::captureWindow>},
        {"full", "Full Screen", "The whole display", "display", {rgb(0.1, 0.55, 0.85), rgb(0.3, 0.85, 0.95)},
         H::captureFullscreen, call<&C::captureFullscreen>},
        {"scroll", "Scrolling", "Whole pages", "arrow.up.and.down.text.horizontal",
         {rgb(0.1, 0.6, 0.55), Brand::mint()}, H::scrollingCapture, call<&C::scrollingCapture>},
        {"record", "Record Screen", "Video with audio", "record.circle", {Brand::coral(), rgb(0.95, 0.3, 0.5)},
         H::recordScreen, [] { RecordToggle::press(false); }},
        {"gif", "Record GIF", "Loops anywhere", "sparkles.tv", {Brand::amber(), Brand::coral()}, H::recordGIF,
         [] { RecordToggle::press(true); }},
        {"ocr", "Capture Text", "OCR & QR codes", "text.viewfinder", {Brand::violet(), rgb(0.85, 0.45, 0.95)},
         H::captureText, call<&C::captureText>},
        {"aio", "All in One", "Select, then decide", "square.grid.2x2.fill", {Brand::ink(), Brand::blue()},
         H::allInOne, call<&C::captureAllInOne>},
    };
    return table;
}
