// arrange_window and set_desktop_icons: the capture group's tools that
// prepare the screen. arrange_window gives a window an exact size and
// position, centres it below the top panel or brings it to the front, and
// reports the frame the app accepted; set_desktop_icons raises or lowers
// the desktop cover that take_screenshot also uses.

#include "Agent/CaptureActions.h"

#include "Agent/AgentSchema.h"
#include "AppInfo.h"
#include "Desktop/DesktopIconHider.h"
#include "Desktop/WindowArranger.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace CaptureActions {

namespace {

using AgentJSON::text;

// X11 keeps positions and sizes in 16 bits.
constexpr double kMaxCoordinate = 32767, kMinCoordinate = -32768;

// A position within what X11 holds; refused with its name otherwise (a
// window sent that far is lost off every screen).
std::optional<double> coordinate(const ToolArgs& args, const QString& key) {
    const std::optional<double> value = args.real(key);
    if (value && !(*value >= kMinCoordinate && *value <= kMaxCoordinate))
        throw ToolError(QLatin1Char('`') + key + QStringLiteral("` must be a position from -32768 to 32767 points."));
    return value;
}

// Whole points for the note and the summary: truncated, within 64 bits.
QString whole(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    return QString::number(qint64(std::clamp(std::trunc(value), -9.2e18, 9.2e18)));
}

} // namespace

QSizeF clampedSize(QSizeF size, double scale, QSizeF workArea) {
    const double limit = kMaxCoordinate / std::max(scale, 1.0);
    const double width = workArea.width() >= 1 ? std::min(limit, workArea.width()) : limit;
    const double height = workArea.height() >= 1 ? std::min(limit, workArea.height()) : limit;
    return QSizeF(std::clamp(size.width(), 1.0, width), std::clamp(size.height(), 1.0, height));
}

QPointF clampedOrigin(QPointF origin, double scale) {
    const double s = std::max(scale, 1.0);
    return QPointF(std::clamp(origin.x(), kMinCoordinate / s, kMaxCoordinate / s),
                   std::clamp(origin.y(), kMinCoordinate / s, kMaxCoordinate / s));
}

QCoro::Task<ToolOutput> arrange(ToolArgs args, ToolContext context) {
    const std::optional<QString> app = args.string(QStringLiteral("app"));
    if (!(app && AgentScreens::containsIgnoringCase(*app, AppInfo::name)) && !PermissionProbe::current().accessibility())
        throw ToolError(platformText(QStringLiteral("Arranging windows needs Accessibility access for Framelux (System "
                                                    "Settings \u25B8 Privacy & Security \u25B8 Accessibility).")));

    // Numbers no window can take are refused before any window is looked for.
    const std::optional<double> x = coordinate(args, QStringLiteral("x"));
    const std::optional<double> y = coordinate(args, QStringLiteral("y"));
    const std::optional<double> width = args.size(QStringLiteral("width"));
    const std::optional<double> height = args.size(QStringLiteral("height"));

    const AgentScreens::Window window = AgentScreens::findWindow(args);
    QScreen* screen = AgentScreens::screen(window.frame);
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const bool pixels = args.boolean(QStringLiteral("pixels")).value_or(false);

    std::optional<QSizeF> size;
    if (const std::optional<QString> sizeText = args.string(QStringLiteral("size"))) {
        size = parseSize(pixels ? *sizeText + QStringLiteral("px") : *sizeText, scale);
        if (!size)
            throw ToolError(QStringLiteral("Couldn't read the size ") + ToolOutput::quoted(*sizeText) + QStringLiteral("."));
    } else if (args.has(QStringLiteral("width")) || args.has(QStringLiteral("height"))) {
        const double divisor = pixels ? scale : 1.0;
        if (width || height)
            size = QSizeF(width ? *width / divisor : window.frame.width(), height ? *height / divisor : window.frame.height());
    }
    const std::optional<QSizeF> asked = size;
    // No larger than the work area of the window's screen (the primary one
    // for a window off every screen): a window far larger than any screen
    // can take the program that owns it down.
    const QScreen* home = screen ? screen : QGuiApplication::primaryScreen();
    const QSizeF workArea = home ? QSizeF(home->availableGeometry().size()) : QSizeF();
    if (size) size = clampedSize(*size, scale, workArea);

    std::optional<QPointF> origin;
    if (x || y) origin = QPointF(x.value_or(window.frame.x()), y.value_or(window.frame.y()));
    if (args.boolean(QStringLiteral("center")).value_or(false) && screen) {
        // The work area's top stands for the menu bar band: below a top
        // panel, the window starts under it.
        const QRectF bounds(screen->geometry());
        const double top = std::max(bounds.top(), double(screen->availableGeometry().top()));
        const QSizeF s = size.value_or(window.frame.size());
        origin = QPointF(bounds.center().x() - s.width() / 2,
                         std::max(top, top + (bounds.bottom() - top - s.height()) / 2));
    }
    if (origin) origin = clampedOrigin(*origin, scale);

    const bool toFront = args.boolean(QStringLiteral("bring_to_front")).value_or(false);
    if (!size && !origin && !toFront)
        throw ToolError(QStringLiteral("Pass a size (width/height or size), a position (x/y), center, or bring_to_front."));

    const QString refused = window.app + QStringLiteral(" didn't let Framelux move that window.");
    QRectF frame = window.frame;
    if (size || origin) {
        auto arranging = WindowArranger::arrange(window.id, window.frame, size, origin);
        const std::optional<WindowArranger::Result> result = co_await std::move(arranging);
        if (!result) throw ToolError(refused);
        frame = result->frame;
    }
    if (toFront) WindowArranger::activate(window.id);

    ToolOutput output;
    output.json = Json{
        {"app", text(window.app)},
        {"title", text(window.title)},
        {"window_id", window.id},
        {"frame", AgentJSON::rect(frame)},
        {"capture_pixels",
         {{"width", qint64(std::trunc(frame.width() * scale))}, {"height", qint64(std::trunc(frame.height() * scale))}}},
    };
    if (asked && (std::abs(frame.width() - asked->width()) > 1 || std::abs(frame.height() - asked->height()) > 1))
        output.notes << window.app + QStringLiteral(" settled at ") + whole(frame.width()) + QStringLiteral("\u00D7") +
                            whole(frame.height()) + QStringLiteral(" points instead of ") + whole(asked->width()) +
                            QStringLiteral("\u00D7") + whole(asked->height()) +
                            QStringLiteral(". The app limits its window size.");
    output.summary = QStringLiteral("Arranged ") + window.app + QStringLiteral(" to ") + whole(frame.width()) +
                     QStringLiteral("\u00D7") + whole(frame.height());
    co_return output;
}

QCoro::Task<ToolOutput> desktopIcons(ToolArgs args, ToolContext) {
    const bool hide = args.boolean(QStringLiteral("hidden")).value_or(true);
    DesktopIconHider& hider = DesktopIconHider::shared();
    if (hide != !hider.windows().isEmpty()) hider.toggle();
    ToolOutput output;
    output.json = Json{{"desktop_icons_hidden", !hider.windows().isEmpty()}};
    output.summary = hide ? QStringLiteral("Hid desktop icons") : QStringLiteral("Showed desktop icons");
    co_return output;
}

AgentTool arrangeTool() {
    Json properties = Schema::screenTarget();
    Schema::merge(
        properties,
        Json{
            {"width", Schema::number(QStringLiteral("New width."), 100)},
            {"height", Schema::number(QStringLiteral("New height."), 100)},
            {"size", Schema::string(QStringLiteral("Shorthand like \"1280x800\", \"1440x900\", \"1920x1080\", \"1080x1080\"."))},
            {"pixels", Schema::boolean(QStringLiteral("Read width/height as pixels of the final capture instead of points."))},
            {"x", Schema::number(QStringLiteral("New left edge, global points."))},
            {"y", Schema::number(QStringLiteral("New top edge, global points."))},
            {"center", Schema::boolean(QStringLiteral("Centre the window on its display."))},
            {"bring_to_front", Schema::boolean(QStringLiteral("Raise the window above others. This activates the app, "
                                                              "which takes keyboard focus."))},
        });
    return AgentTool{
        QStringLiteral("arrange_window"),
        QStringLiteral("Resize or move a window"),
        platformText(QStringLiteral(
            "Sets another app's window to an exact size and/or position (e.g. Safari at 1280\u00D7800 for consistent "
            "screenshots) or centres it. Sizes are points unless `pixels` is true (a Retina screen has 2 pixels per "
            "point). Needs Accessibility access. Returns the frame the app actually accepted (apps can enforce minimum "
            "sizes).")),
        false, false, Schema::object(properties),
        [](ToolArgs args, ToolContext context) { return arrange(std::move(args), std::move(context)); }};
}

AgentTool desktopIconsTool() {
    return AgentTool{
        QStringLiteral("set_desktop_icons"),
        QStringLiteral("Hide or show desktop icons"),
        platformText(QStringLiteral("Covers (or uncovers) desktop icons and widgets for clean screenshots and "
                                    "recordings. Nothing in Finder changes.")),
        false, false,
        Schema::object(Json{{"hidden", Schema::boolean(QStringLiteral("true hides them, false shows them again."))}},
                       {QStringLiteral("hidden")}),
        [](ToolArgs args, ToolContext context) { return desktopIcons(std::move(args), std::move(context)); }};
}

} // namespace CaptureActions
