#pragma once
// Screen captures for agents: which target the arguments name, the action
// text of the permission prompt, window sizes such as "1280x800", the
// capture itself (display, area, previous area, the user's selection, a
// window, the user's pick, Framelux's own menu), take_screenshot, which
// delivers the shot through the user's output pipeline and describes it,
// and scrolling_capture.

#include "Agent/AgentScreens.h"
#include "Agent/AgentTools.h"
#include "Capture/DeliveryOptions.h"
#include "Settings/BeautifyPreset.h"
#include "Capture/CaptureContext.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QSizeF>
#include <optional>
#include <vector>

namespace CaptureActions {

// One captured image before it is stored.
struct Shot {
    QImage image;  // what is delivered (window and menu shots with their shadow when asked)
    double scale = 1; // pixels per point of image
    CaptureContext context;
    QPointer<QScreen> screen;
    QString target; // "screen", "area", "window", "framelux_menu" or "scrolling"
    // The global desktop area the image shows (points, top-left of the
    // primary screen); screen and area shots only.
    std::optional<QRectF> covers;
    struct WindowPart {
        QImage raw;                      // the window (or menu) alone, no shadow
        std::optional<QImage> backdrop;  // what lay behind it, when projects are saved
        bool shadow = false;             // whether image carries the drop shadow
    };
    std::optional<WindowPart> window;
};

QString defaultTarget(const ToolArgs& args);
// "capture your screen", "capture part of your screen", "capture a window",
// "capture the <app> window".
QString describe(const QString& target, const ToolArgs& args);
// Two numbers of at least 50 joined by x, × or *; "px" divides by the
// display's scale. None when unreadable.
std::optional<QSizeF> parseSize(const QString& spec, double backingScale);
// Gives the window the size (points); throws the access and size messages.
QCoro::Task<> resize(AgentScreens::Window window, QString spec, QPointer<QScreen> screen);
// Checks access and that no selection runs, counts down, captures.
// Throws the permission error (and asks for the permission) when screen
// capture is not allowed.
void requireScreenCapture();

QCoro::Task<Shot> shoot(QString target, ToolArgs args, ToolContext context, int delay,
                        std::optional<bool> windowShadow);

// The preset named exactly (ignoring case), else the first containing the name.
BeautifyPreset findPreset(const QString& name);
// The preview of a delivery made from the image in memory while the output
// pipeline encodes and writes it, in place of reading the stored file back.
// Watch the delivery's options, deliver, then hand it to finish.
class StoringPreview {
public:
    // Starts the preview once the pipeline stores a PNG, when one is wanted.
    void watch(DeliveryOptions& options, bool wanted);
    // The preview's keys and image once made; none when none was started
    // (the stored file may hold other pixels: read it back).
    QCoro::Task<std::optional<ToolOutput>> take();

private:
    std::optional<QCoro::Task<std::optional<ToolOutput>>> m_making;
};

// The result of a delivered capture: the file's description, the shot's
// facts, the "save_to" copy and the preview (the one made while storing,
// else one of the stored file).
QCoro::Task<ToolOutput> finish(QString path, Shot shot, bool beautified, ToolArgs args, QString summary,
                               StoringPreview& preview);

QCoro::Task<ToolOutput> screenshot(ToolArgs args, ToolContext context);
// scrolling_capture and its declaration.
QCoro::Task<ToolOutput> scrolling(ToolArgs args, ToolContext context);
AgentTool scrollingTool();

// extract_text and its declaration. Images are read at most maxTextSide
// pixels on their longer side; boxes are cut so that the result's JSON
// stays under maxTextJSON characters (clients drop results much past
// 25,000 tokens).
inline constexpr int maxTextSide = 4000;
inline constexpr qsizetype maxTextJSON = 80000;
QCoro::Task<ToolOutput> text(ToolArgs args, ToolContext context);
AgentTool textTool();
// Drops boxes from the end of json[key] until the JSON fits budget, with
// the note "<key>: N of M shown; use `find`".
void fitBoxes(Json& json, const QString& key, qsizetype budget, QStringList& notes);

// arrange_window and set_desktop_icons, and their declarations.
QCoro::Task<ToolOutput> arrange(ToolArgs args, ToolContext context);
QCoro::Task<ToolOutput> desktopIcons(ToolArgs args, ToolContext context);
AgentTool arrangeTool();
// Sizes and origins within X11's 16-bit range (pixels), in points; sizes
// also within the work area (points) when one is given.
QSizeF clampedSize(QSizeF size, double scale, QSizeF workArea = {});
QPointF clampedOrigin(QPointF origin, double scale);
AgentTool desktopIconsTool();

// The capture group, in order.
const std::vector<AgentTool>& tools();

} // namespace CaptureActions
