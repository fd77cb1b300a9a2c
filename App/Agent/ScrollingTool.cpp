// scrolling_capture: the capture group's second tool. Works out the region
// to scroll (the user's selection, a window's largest scroll area, or a
// rect on a display), runs the scrolling capture, delivers the stitched
// image through the user's output pipeline and describes the stored file.

#include "Agent/CaptureActions.h"

#include "Agent/AgentSchema.h"
#include "Agent/MCPSession.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/OutputPipeline.h"
#include "Capture/ScreenCaptureService.h"
#include "Capture/ScrollAreaFinder.h"
#include "Platform/Clock.h"
#include "Platform/Displays.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Settings/Prefs.h"

#include <QFileInfo>
#include <QScreen>

namespace CaptureActions {

namespace {

ScrollAxis axisFrom(const ToolArgs& args) {
    if (const std::optional<QString> direction = args.string(QStringLiteral("direction"))) {
        if (*direction == u"auto") return ScrollAxis::automatic;
        if (*direction == u"vertical") return ScrollAxis::vertical;
        if (*direction == u"horizontal") return ScrollAxis::horizontal;
    }
    return Prefs::scrollAxis();
}

// The region in points relative to its display's top-left corner.
struct Region {
    QRectF rect;
    QPointer<QScreen> screen;
    CaptureContext context;
};

QCoro::Task<Region> selectedRegion(ToolContext context) {
    Region region;
    region.context = CaptureContext::frontmost();
    CaptureCoordinator::SelectionRequest request;
    request.hint = (context.session ? context.session->displayName() : QStringLiteral("An agent")) +
                   QStringLiteral(" wants a scrolling capture. Select the area to scroll, Esc cancels");
    request.freeze = false;
    request.cancellation = context.cancellation;
    auto selecting = CaptureCoordinator::shared().runSelection(std::move(request));
    const CaptureCoordinator::SelectionOutcome outcome = co_await std::move(selecting);
    if (outcome.kind != CaptureCoordinator::SelectionOutcome::Kind::selected &&
        outcome.kind != CaptureCoordinator::SelectionOutcome::Kind::action)
        throw ToolError(QStringLiteral("The user cancelled the selection."));
    region.rect = outcome.rect;
    region.screen = outcome.target.screen;
    co_return region;
}

QCoro::Task<Region> windowRegion(ToolArgs args) {
    const AgentScreens::Window window = AgentScreens::findWindow(args);
    Region region;
    region.screen = AgentScreens::screen(window.frame);
    const QRectF bounds = region.screen ? QRectF(region.screen->geometry()) : QRectF();
    auto finding = ScrollAreaFinder::scrollArea(window.id, window.frame);
    std::optional<QRectF> area = co_await std::move(finding);
    if (!area) {
        // Apps build their accessibility trees lazily: one more look.
        try {
            auto waiting = Clock::current().sleep(300);
            co_await std::move(waiting);
        } catch (...) {
        }
        auto again = ScrollAreaFinder::scrollArea(window.id, window.frame);
        area = co_await std::move(again);
    }
    if (!area)
        area = QRectF(window.frame.x(), window.frame.y() + 52, window.frame.width(), window.frame.height() - 68);
    region.rect = area->translated(-bounds.topLeft()).intersected(QRectF(QPointF(0, 0), bounds.size()));
    region.context = CaptureContext::forWindow(window.id);
    co_return region;
}

Region rectRegion(const ToolArgs& args) {
    const auto it = args.raw().find("rect");
    const std::optional<QRectF> rect = it != args.raw().end() ? ToolArgs::rect(*it) : std::nullopt;
    if (!rect) throw ToolError(QStringLiteral("Pass `rect`, a window, or select: true."));
    Region region;
    region.screen = AgentScreens::screen(args.integer(QStringLiteral("display_id")));
    const QSizeF size = region.screen ? QSizeF(region.screen->geometry().size()) : QSizeF();
    region.rect = rect->normalized().intersected(QRectF(QPointF(0, 0), size));
    region.context = CaptureContext::frontmost();
    return region;
}

} // namespace

QCoro::Task<ToolOutput> scrolling(ToolArgs args, ToolContext context) {
    // Access, then the permission scrolling needs, then no other session.
    auto asking = context.require(AgentAccess::Category::capture, QStringLiteral("take a scrolling screenshot"));
    co_await std::move(asking);
    if (!PermissionProbe::current().accessibility())
        throw ToolError(platformText(QStringLiteral("Scrolling capture needs Accessibility access for Framelux (System "
                                                    "Settings \u25B8 Privacy & Security \u25B8 Accessibility). Ask the "
                                                    "user to turn it on.")));
    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    if (coordinator.busyWithSelection())
        throw ToolError(QStringLiteral("Framelux is busy with another capture on screen."));

    // Direction and region.
    const ScrollAxis axis = axisFrom(args);
    Region region;
    if (args.boolean(QStringLiteral("select")).value_or(false) ||
        (!args.has(QStringLiteral("rect")) && !args.has(QStringLiteral("window_id")) && !args.has(QStringLiteral("app")))) {
        auto selecting = selectedRegion(context);
        region = co_await std::move(selecting);
    } else if (args.has(QStringLiteral("window_id")) || args.has(QStringLiteral("app"))) {
        auto finding = windowRegion(args);
        region = co_await std::move(finding);
    } else {
        region = rectRegion(args);
    }
    if (!(region.rect.width() >= 20) || !(region.rect.height() >= 20))
        throw ToolError(QStringLiteral("That region is too small to scroll."));

    // The display, then the capture itself.
    const std::optional<DisplayInfo> display =
        region.screen ? ScreenCaptureService::shared().display(Displays::idOf(region.screen)) : std::nullopt;
    if (!display) throw ToolError(QStringLiteral("Could not find that display."));
    context.progress(0, std::nullopt, QStringLiteral("Scrolling\u2026"));
    AreaSelectionController::Target target{region.screen, *display, std::nullopt};
    auto running = coordinator.runScrollingCapture(region.rect, target, axis);
    const std::optional<QImage> image = co_await std::move(running);
    if (!image || image->isNull())
        throw ToolError(QStringLiteral("Scrolling capture failed. The region may not scroll, or the page moved unexpectedly."));

    // Delivery, ownership, the answer.
    const double scale = region.screen ? region.screen->devicePixelRatio() : display->scale;
    DeliveryOptions options;
    options.copyToClipboard = args.boolean(QStringLiteral("copy_to_clipboard")).value_or(false);
    options.showQuickAccess = args.boolean(QStringLiteral("show_thumbnail")).value_or(false);
    options.autoBeautify = false;
    options.askForName = false;
    options.format = args.string(QStringLiteral("format"));
    options.announcement = context.announcement(QStringLiteral("took a scrolling capture"));
    StoringPreview preview;
    preview.watch(options, args.boolean(QStringLiteral("return_image")).value_or(true));
    auto delivering = OutputPipeline::deliverImage(*image, scale, false, false, region.context, options);
    const std::optional<QString> file = co_await std::move(delivering);
    if (!file) throw ToolError(QStringLiteral("Could not save the capture."));
    const QString name = QFileInfo(*file).fileName();
    if (context.session) context.session->ownedCaptures.insert(name);

    Shot shot;
    shot.image = *image;
    shot.scale = scale;
    shot.context = region.context;
    shot.screen = region.screen;
    shot.target = QStringLiteral("scrolling");
    auto finishing = finish(*file, shot, false, args, QStringLiteral("Scrolling capture \u2192 ") + name, preview);
    ToolOutput output = co_await std::move(finishing);
    co_return output;
}

AgentTool scrollingTool() {
    Json properties = Schema::screenTarget();
    Schema::merge(properties, Schema::output());
    properties["select"] = Schema::boolean(QStringLiteral("Let the user drag out the region to scroll."));
    properties["direction"] = Schema::string(QStringLiteral("Scroll direction. Default: the user's setting (auto)."),
                                             QStringList{"auto", "vertical", "horizontal"});
    properties["format"] = Schema::string(QStringLiteral("Image format."), QStringList{"png", "jpg", "heic", "webp"});
    return AgentTool{
        QStringLiteral("scrolling_capture"),
        QStringLiteral("Scrolling capture"),
        QStringLiteral("Captures a long page by scrolling a region and stitching the frames, for web pages, documents "
                       "and chats. Aim it at a window (app/window_id), a rect, or let the user select. Needs "
                       "Accessibility access. Moves the mouse pointer into the region while it runs."),
        false, false, Schema::object(properties),
        [](ToolArgs args, ToolContext context) { return scrolling(std::move(args), std::move(context)); }};
}

} // namespace CaptureActions
