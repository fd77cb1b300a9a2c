#include "Agent/AgentScreens.h"

#include "Agent/ToolOutput.h"
#include "AppInfo.h"
#include "Platform/Displays.h"
#include "Platform/WindowList.h"
#include "Base/Coords.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <cmath>
#include <limits>
#include <set>

namespace AgentScreens {

namespace {

QRectF bounds(const QScreen* s) { return QRectF(s->geometry()); }

using AgentJSON::text;

} // namespace

bool containsIgnoringCase(const QString& text, const QString& part) {
    // Folding both sides through the locale's lower case matches what the
    // user reads as "the same letters" (Turkish dotless i and the like).
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(part));
}

QScreen* screen(std::optional<qint64> displayID) {
    if (!displayID) return Coords::screenUnderMouse();
    for (QScreen* s : QGuiApplication::screens())
        if (qint64(Displays::idOf(s)) == *displayID) return s;
    throw ToolError(QStringLiteral("No display ") + QString::number(*displayID) +
                    QStringLiteral(". get_status lists the displays."));
}

Json info(QScreen* s) {
    const QRectF frame = bounds(s);
    const double scale = s->devicePixelRatio();
    const auto screens = QGuiApplication::screens();
    return Json{
        {"display_id", Displays::idOf(s)},
        {"name", text(s->name())},
        {"main", !screens.isEmpty() && screens.front() == s},
        {"frame", AgentJSON::rect(frame)},
        {"scale", scale},
        {"pixels", {{"width", qint64(frame.width() * scale)}, {"height", qint64(frame.height() * scale)}}},
        {"under_mouse", Coords::screenUnderMouse() == s},
    };
}

std::vector<Window> windows(bool includeOwn) {
    std::vector<Window> out;
    for (const WindowInfo& w : WindowList::current().windows()) {
        if (!w.onScreen || w.layer == WindowLayer::desktop) continue;
        if (w.isOurs && !includeOwn) continue;
        // Other apps: ordinary windows only. Ours: panels and floating
        // windows too, but not the tray's own window.
        if (!w.isOurs && w.layer != WindowLayer::normal) continue;
        if (w.isOurs && w.layer == WindowLayer::dock) continue;
        if (w.id == 0) continue;
        if (w.isOurs && OwnWindows::isHiddenFromAgents(w.id)) continue;
        if (!w.frame.isValid() || w.frame.width() <= 40 || w.frame.height() <= 40) continue;
        if (w.alpha < 0.05) continue;
        out.push_back(Window{w.id, w.ownerName, w.title, qint32(w.ownerPid), w.frame});
    }
    return out;
}

Window findWindow(const ToolArgs& args) {
    const std::optional<QString> app = args.string(QStringLiteral("app"));
    const auto idIt = args.raw().find("window_id");
    const bool hasId = idIt != args.raw().end() && !idIt->is_null();
    const bool includeOwn = (app && containsIgnoringCase(*app, AppInfo::name)) || hasId;
    const std::vector<Window> list = windows(includeOwn);

    const std::optional<double> value = hasId ? args.real(QStringLiteral("window_id")) : std::nullopt;
    if (value) {
        const double rounded = std::round(*value);
        // Only values that are whole 64-bit numbers can name a window.
        const bool usable = std::isfinite(rounded) && rounded >= -9.2e18 && rounded <= 9.2e18;
        const qint64 id = usable ? qint64(rounded) : -1;
        if (usable)
            for (const Window& w : list)
                if (qint64(w.id) == id) return w;
        const QString shown = usable ? QString::number(id) : AgentJSON::numberText(*idIt);
        throw ToolError(QStringLiteral("Window ") + shown +
                        QStringLiteral(" is not on screen. list_windows shows the current windows."));
    }
    if (!app) throw ToolError(QStringLiteral("Pass `window_id` or `app` (and optionally `window_title`)."));

    const std::optional<QString> title = args.string(QStringLiteral("window_title"));
    for (const Window& w : list)
        if (containsIgnoringCase(w.app, *app) && (!title || containsIgnoringCase(w.title, *title))) return w;

    std::set<QString> apps;
    for (const Window& w : list) apps.insert(w.app);
    QString message = QStringLiteral("No on-screen window of ") + ToolOutput::quoted(*app);
    if (title) message += QStringLiteral(" titled ") + ToolOutput::quoted(*title);
    message += QStringLiteral(". Apps with windows: ") + QStringList(apps.begin(), apps.end()).join(QStringLiteral(", ")) +
        QStringLiteral(".");
    throw ToolError(message);
}

QScreen* screen(const QRectF& containing) {
    const auto screens = QGuiApplication::screens();
    const QPointF centre = containing.center();
    for (QScreen* s : screens)
        if (bounds(s).contains(centre)) return s;
    for (QScreen* s : screens)
        if (bounds(s).intersects(containing)) return s;
    return Coords::screenUnderMouse();
}

Json describe(const Window& window) {
    QScreen* s = screen(window.frame);
    const QPointF origin = s ? bounds(s).topLeft() : QPointF();
    return Json{
        {"window_id", window.id},
        {"app", text(window.app)},
        {"title", text(window.title)},
        {"frame", AgentJSON::rect(window.frame)},
        {"display_id", s ? Displays::idOf(s) : 0u},
        {"rect_on_display", AgentJSON::rect(window.frame.translated(-origin))},
    };
}

} // namespace AgentScreens
