#include "Agent/CaptureActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/AgentPrompt.h"
#include "Agent/AgentSchema.h"
#include "Agent/MCPSession.h"
#include "AppInfo.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/CountdownController.h"
#include "Capture/ScreenCaptureService.h"
#include "Desktop/WindowArranger.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "StatusBar/StatusBarController.h"
#include "Base/Coords.h"
#include "Formats/ImageUtils.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace CaptureActions {

namespace {

bool pref(const char* key) { return Defaults::shared().boolean(QString::fromLatin1(key)); }

double scaleOf(const QScreen* screen) { return screen ? screen->devicePixelRatio() : 1.0; }

QRectF boundsOf(const QScreen* screen) { return screen ? QRectF(screen->geometry()) : QRectF(); }

// The size of the smallest rectangle around every screen (points): as large
// as a window can be on them.
QSizeF screensSize() {
    QRectF all;
    for (const QScreen* screen : QGuiApplication::screens()) all |= boundsOf(screen);
    return all.size();
}

bool present(const ToolArgs& args, const char* key) {
    const auto it = args.raw().find(key);
    return it != args.raw().end() && !it->is_null();
}

// Counts down on the screen, telling the agent each second so that a long
// countdown never looks like a stalled call.
QCoro::Task<> countdown(int seconds, QPointer<QScreen> screen, ToolContext context) {
    if (seconds <= 0) co_return;
    auto ticks = std::make_shared<int>(0);
    QTimer timer;
    timer.setInterval(1000);
    const auto report = [context, ticks, seconds] {
        const int left = seconds - *ticks;
        context.progress(double(*ticks), double(seconds),
                         QStringLiteral("Capturing in ") + QString::number(left) + QStringLiteral(" s"));
        ++*ticks;
    };
    QObject::connect(&timer, &QTimer::timeout, &timer, [report, ticks, seconds, &timer] {
        if (*ticks < seconds) report();
        else timer.stop();
    });
    report();
    timer.start();
    auto counting = CountdownController::run(seconds, screen);
    const bool completed = co_await std::move(counting);
    timer.stop();
    if (!completed) throw ToolError(QStringLiteral("The user cancelled the countdown."));
}

bool shadowFor(const ToolArgs& args, std::optional<bool> windowShadow) {
    if (windowShadow) return *windowShadow;
    if (const auto given = args.boolean(QStringLiteral("window_shadow"))) return *given;
    return pref("windowShadow");
}

// A whole display as the user sees it: our own windows left out.
QCoro::Task<QImage> displayImage(QPointer<QScreen> screen, bool cursor) {
    if (!screen) throw ToolError(QStringLiteral("No display is connected."));
    auto capturing = ScreenCaptureService::shared().captureDisplay(Displays::idOf(screen), true, cursor);
    ScreenCaptureService::DisplayCapture capture = co_await std::move(capturing);
    co_return capture.image;
}

QCoro::Task<Shot> windowShot(QString target, ToolArgs args, ToolContext context, int delay,
                             std::optional<bool> windowShadow) {
    quint32 id = 0;
    QPointer<QScreen> screen;
    if (target == u"window") {
        const AgentScreens::Window window = AgentScreens::findWindow(args);
        if (OwnWindows::isHiddenFromAgents(window.id))
            throw ToolError(QStringLiteral("Window ") + QString::number(window.id) +
                            QStringLiteral(" is not on screen. list_windows shows the current windows."));
        id = window.id;
        screen = AgentScreens::screen(window.frame);
        if (const std::optional<QString> size = args.string(QStringLiteral("window_size"))) {
            auto resizing = resize(window, *size, screen);
            co_await std::move(resizing);
        }
    } else {
        auto picking = CaptureCoordinator::shared().runWindowPicker(context.cancellation);
        const std::optional<CaptureCoordinator::PickedWindow> picked = co_await std::move(picking);
        if (!picked) throw ToolError(QStringLiteral("The user cancelled the window selection."));
        id = picked->windowID;
        screen = picked->screen;
    }
    auto counting = countdown(delay, screen, context);
    co_await std::move(counting);

    auto grabbing = ScreenCaptureService::shared().captureWindowWithBackdrop(id, pref("saveEditableProjects"));
    ScreenCaptureService::WindowCapture capture = co_await std::move(grabbing);
    const double scale = scaleOf(screen);
    capture.window.setDevicePixelRatio(scale);
    const bool shadow = shadowFor(args, windowShadow);
    Shot shot;
    shot.image = shadow ? ImageUtils::withDropShadow(capture.window, scale) : capture.window;
    shot.scale = scale;
    shot.context = CaptureContext::forWindow(id);
    shot.screen = screen;
    shot.target = QStringLiteral("window");
    shot.window = Shot::WindowPart{capture.window, capture.backdrop, shadow};
    co_return shot;
}

QCoro::Task<Shot> menuShot(ToolArgs args, std::optional<bool> windowShadow) {
    StatusBarController* bar = StatusBarController::current();
    const QString failed = QStringLiteral("Couldn't capture Framelux's menu.");
    if (!bar) throw ToolError(failed);
    auto capturing = bar->captureMenu();
    const std::optional<QImage> menu = co_await std::move(capturing);
    if (!menu || menu->isNull()) throw ToolError(failed);
    const auto screens = QGuiApplication::screens();
    QPointer<QScreen> screen = screens.isEmpty() ? Coords::screenUnderMouse() : screens.front();
    const double scale = scaleOf(screen);
    QImage raw = *menu;
    raw.setDevicePixelRatio(scale);
    const bool shadow = shadowFor(args, windowShadow);
    Shot shot;
    shot.image = shadow ? ImageUtils::withDropShadow(raw, scale) : raw;
    shot.scale = scale;
    shot.context.appName = AppInfo::name;
    shot.context.windowTitle = QStringLiteral("Menu");
    shot.screen = screen;
    shot.target = QStringLiteral("framelux_menu");
    shot.window = Shot::WindowPart{raw, std::nullopt, shadow};
    co_return shot;
}

QCoro::Task<Shot> selectionShot(ToolContext context, int delay) {
    const CaptureContext frontmost = CaptureContext::frontmost();
    CaptureCoordinator::SelectionRequest request;
    request.hint = (context.session ? context.session->displayName() : QStringLiteral("An agent")) +
                   QStringLiteral(" asked for a screenshot. Drag an area, Esc cancels");
    request.freeze = delay == 0 && pref("freezeScreen");
    request.cancellation = context.cancellation;
    auto selecting = CaptureCoordinator::shared().runSelection(std::move(request));
    const CaptureCoordinator::SelectionOutcome outcome = co_await std::move(selecting);
    if (outcome.kind != CaptureCoordinator::SelectionOutcome::Kind::selected &&
        outcome.kind != CaptureCoordinator::SelectionOutcome::Kind::action)
        throw ToolError(QStringLiteral("The user cancelled the selection."));
    auto counting = countdown(delay, outcome.target.screen, context);
    co_await std::move(counting);
    auto imaging = CaptureCoordinator::image(outcome.rect, outcome.target);
    const CaptureCoordinator::AreaImage area = co_await std::move(imaging);
    Prefs::setLastArea(RememberedArea{outcome.rect, outcome.target.display.id});
    Shot shot;
    shot.image = area.image;
    shot.scale = area.scale;
    shot.context = frontmost;
    shot.screen = outcome.target.screen;
    shot.target = QStringLiteral("area");
    const QPointF origin = outcome.target.screen ? boundsOf(outcome.target.screen).topLeft()
                                                 : outcome.target.display.frame.topLeft();
    shot.covers = outcome.rect.translated(origin);
    co_return shot;
}

QCoro::Task<Shot> areaShot(QString target, ToolArgs args, ToolContext context, int delay) {
    QRectF rect;
    QPointer<QScreen> screen;
    if (target == u"area") {
        std::optional<QRectF> given = args.rect(QStringLiteral("rect"));
        if (!given) given = args.rect();
        if (!given)
            throw ToolError(QStringLiteral("Target \"area\" needs `rect` {x, y, width, height} in points on the display."));
        rect = *given;
        screen = AgentScreens::screen(args.integer(QStringLiteral("display_id")));
    } else {
        const std::optional<RememberedArea> last = Prefs::lastArea();
        if (!last) throw ToolError(QStringLiteral("No previous area yet."));
        rect = last->rect;
        for (QScreen* s : QGuiApplication::screens())
            if (Displays::idOf(s) == last->displayID) {
                screen = s;
                break;
            }
        if (!screen) screen = Coords::screenUnderMouse();
    }
    if (!screen) throw ToolError(QStringLiteral("No display is connected."));
    const QSizeF size = boundsOf(screen).size();
    const QRectF clipped = rect.normalized() & QRectF(QPointF(0, 0), size);
    if (clipped.width() < 2 || clipped.height() < 2)
        throw ToolError(QStringLiteral("That area is off the display (display is ") +
                        QString::number(qint64(size.width())) + QStringLiteral("\u00D7") +
                        QString::number(qint64(size.height())) + QStringLiteral(" points)."));
    auto counting = countdown(delay, screen, context);
    co_await std::move(counting);
    const CaptureContext frontmost = CaptureContext::frontmost();
    auto capturing = displayImage(screen, args.boolean(QStringLiteral("include_cursor")).value_or(false));
    const QImage whole = co_await std::move(capturing);
    Prefs::setLastArea(RememberedArea{clipped, Displays::idOf(screen)});
    const double scale = scaleOf(screen);
    Shot shot;
    shot.image = CaptureCoordinator::cropped(whole, clipped, scale);
    shot.scale = scale;
    shot.context = frontmost;
    shot.screen = screen;
    shot.target = QStringLiteral("area");
    shot.covers = clipped.translated(boundsOf(screen).topLeft());
    co_return shot;
}

QCoro::Task<Shot> screenShot(ToolArgs args, ToolContext context, int delay) {
    QPointer<QScreen> screen = AgentScreens::screen(args.integer(QStringLiteral("display_id")));
    if (!screen) throw ToolError(QStringLiteral("No display is connected."));
    auto counting = countdown(delay, screen, context);
    co_await std::move(counting);
    const CaptureContext frontmost = CaptureContext::frontmost();
    auto capturing = displayImage(screen, args.boolean(QStringLiteral("include_cursor")).value_or(false));
    const QImage whole = co_await std::move(capturing);
    const double scale = scaleOf(screen);
    const QImage image = ImageUtils::croppingNotch(whole, ImageUtils::insetsOf(screen));
    const double cut = double(whole.height() - image.height()) / scale;
    Shot shot;
    shot.image = image;
    shot.scale = scale;
    shot.context = frontmost;
    shot.screen = screen;
    shot.target = QStringLiteral("screen");
    shot.covers = boundsOf(screen).adjusted(0, cut, 0, 0);
    co_return shot;
}

} // namespace

QString defaultTarget(const ToolArgs& args) {
    if (const std::optional<QString> target = args.string(QStringLiteral("target"))) return *target;
    if (present(args, "window_id") || present(args, "app")) return QStringLiteral("window");
    if (args.rect(QStringLiteral("rect")) || args.rect()) return QStringLiteral("area");
    return QStringLiteral("screen");
}

QString describe(const QString& target, const ToolArgs& args) {
    if (target == u"window" || target == u"select_window") {
        const std::optional<QString> app = args.string(QStringLiteral("app"));
        return QStringLiteral("capture ") +
               (app ? QStringLiteral("the ") + *app + QStringLiteral(" window") : QStringLiteral("a window"));
    }
    if (target == u"area" || target == u"select_area" || target == u"previous_area")
        return QStringLiteral("capture part of your screen");
    return QStringLiteral("capture your screen");
}

std::optional<QSizeF> parseSize(const QString& spec, double backingScale) {
    QString text = spec.toLower();
    text.remove(u' ');
    const bool pixels = text.endsWith(QStringLiteral("px"));
    text.remove(QStringLiteral("px"));
    std::vector<double> numbers;
    for (const QString& piece : text.split(QRegularExpression(QStringLiteral("[x\u00D7*]")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok) numbers.push_back(value);
    }
    if (numbers.size() != 2) return std::nullopt;
    for (const double n : numbers)
        if (!std::isfinite(n) || n < 50) return std::nullopt;
    const double divisor = pixels && backingScale > 0 ? backingScale : 1;
    return QSizeF(numbers[0] / divisor, numbers[1] / divisor);
}

QCoro::Task<> resize(AgentScreens::Window window, QString spec, QPointer<QScreen> screen) {
    if (!PermissionProbe::current().accessibility())
        throw ToolError(platformText(QStringLiteral("Resizing windows needs Accessibility access for Framelux (System "
                                                    "Settings \u25B8 Privacy & Security \u25B8 Accessibility).")));
    const std::optional<QSizeF> size = parseSize(spec, scaleOf(screen));
    if (!size)
        throw ToolError(QStringLiteral("Couldn't read the size ") + ToolOutput::quoted(spec) +
                        QStringLiteral(". Use e.g. \"1280x800\" or \"2540x1520px\"."));
    // No larger than the screens together: a window far larger than any
    // screen costs its program (and a capture of it) memory past any use.
    const QSizeF most = screensSize();
    if (size->width() > most.width() + 0.5 || size->height() > most.height() + 0.5)
        throw ToolError(QStringLiteral("The size ") + ToolOutput::quoted(spec) +
                        QStringLiteral(" is larger than the screens: a window can be at most ") +
                        QString::number(qint64(most.width())) + QStringLiteral("\u00D7") +
                        QString::number(qint64(most.height())) + QStringLiteral(" points here."));
    // The arranger waits for other apps' windows to follow before reading back.
    auto arranging = WindowArranger::arrange(window.id, window.frame, *size, std::nullopt);
    co_await std::move(arranging);
    auto settling = Clock::current().sleep(250);
    co_await std::move(settling);
}

void requireScreenCapture() {
    PermissionProbe& permissions = PermissionProbe::current();
    if (!permissions.screenCapture()) {
        permissions.requestScreenCapture();
        throw ToolError(platformText(QStringLiteral(
            "Framelux does not have Screen Recording permission. Ask the user to allow it in System Settings \u25B8 "
            "Privacy & Security \u25B8 Screen & System Audio Recording.")));
    }
}

QCoro::Task<Shot> shoot(QString target, ToolArgs args, ToolContext context, int delay,
                        std::optional<bool> windowShadow) {
    requireScreenCapture();
    if (CaptureCoordinator::shared().busyWithSelection())
        throw ToolError(QStringLiteral("Framelux is busy with another capture on screen. Try again when it is finished."));

    if (target == u"screen" || target == u"display" || target == u"fullscreen") {
        auto shooting = screenShot(args, context, delay);
        Shot shot = co_await std::move(shooting);
        co_return shot;
    }
    if (target == u"area" || target == u"previous_area") {
        auto shooting = areaShot(target, args, context, delay);
        Shot shot = co_await std::move(shooting);
        co_return shot;
    }
    if (target == u"select_area") {
        auto shooting = selectionShot(context, delay);
        Shot shot = co_await std::move(shooting);
        co_return shot;
    }
    if (target == u"framelux_menu") {
        auto shooting = menuShot(args, windowShadow);
        Shot shot = co_await std::move(shooting);
        co_return shot;
    }
    if (target == u"window" || target == u"select_window") {
        auto shooting = windowShot(target, args, context, delay, windowShadow);
        Shot shot = co_await std::move(shooting);
        co_return shot;
    }
    throw ToolError(QStringLiteral("Unknown target ") + ToolOutput::quoted(target) + QStringLiteral("."));
}

} // namespace CaptureActions
