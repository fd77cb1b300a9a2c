// The window list from EWMH: the window manager's stacking list of client
// windows, read front to back, with each client's owner, names, frame
// (client rectangle grown by _NET_FRAME_EXTENTS) and a layer in the window
// server's sense (0 for ordinary windows, below 0 for the desktop and
// windows kept below, above 0 for docks and always-on-top windows).

#include "Platform/WindowList.h"

#include "Platform/Displays.h"
#include "Platform/ScreenSource.h"
#include "Platform/X11/Xcb.h"

#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <unistd.h>

namespace {

bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

QString processName(qint64 pid) {
    if (pid <= 0) return {};
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

int layerOf(const std::vector<quint32>& types, const std::vector<quint32>& states) {
    using namespace WindowLayer;
    for (quint32 t : types) {
        if (t == Xcb::atom("_NET_WM_WINDOW_TYPE_DESKTOP")) return desktop;
        if (t == Xcb::atom("_NET_WM_WINDOW_TYPE_DOCK")) return dock;
        if (t == Xcb::atom("_NET_WM_WINDOW_TYPE_NOTIFICATION") || t == Xcb::atom("_NET_WM_WINDOW_TYPE_TOOLTIP") ||
            t == Xcb::atom("_NET_WM_WINDOW_TYPE_POPUP_MENU") || t == Xcb::atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") ||
            t == Xcb::atom("_NET_WM_WINDOW_TYPE_SPLASH"))
            return overlay;
    }
    for (quint32 s : states) {
        if (s == Xcb::atom("_NET_WM_STATE_BELOW")) return below;
        if (s == Xcb::atom("_NET_WM_STATE_ABOVE")) return above;
    }
    return normal;
}

// Every request about one window, sent before any answer is read, so a
// whole list costs about one round trip instead of a dozen per window.
struct Pending {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, wmClass, netName, wmName, extents, types, states, opacity, desktop;

    explicit Pending(xcb_window_t w) : id(w) {
        xcb_connection_t* c = Xcb::connection();
        attributes = xcb_get_window_attributes(c, w);
        geometry = xcb_get_geometry(c, w);
        origin = xcb_translate_coordinates(c, w, Xcb::root(), 0, 0);
        pid = Xcb::requestProperty(w, Xcb::atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
        wmClass = Xcb::requestProperty(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        netName = Xcb::requestProperty(w, Xcb::atom("_NET_WM_NAME"), Xcb::atom("UTF8_STRING"));
        wmName = Xcb::requestProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        extents = Xcb::requestProperty(w, Xcb::atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
        types = Xcb::requestProperty(w, Xcb::atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
        states = Xcb::requestProperty(w, Xcb::atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        opacity = Xcb::requestProperty(w, Xcb::atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 1);
        desktop = Xcb::requestProperty(w, Xcb::atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 1);
    }
};

template <typename ReplyFn, typename Cookie>
auto takeReply(ReplyFn fn, Cookie cookie) {
    xcb_generic_error_t* err = nullptr;
    auto* reply = fn(Xcb::connection(), cookie, &err);
    std::free(err);
    return Xcb::Reply<std::remove_pointer_t<decltype(reply)>>(reply);
}

class WindowListX11 final : public WindowList {
public:
    std::vector<WindowInfo> windows() override {
        std::vector<WindowInfo> list;
        xcb_connection_t* c = Xcb::connection();
        if (!c) return list;
        Xcb::drainEvents();
        const xcb_window_t root = Xcb::root();
        auto ids = Xcb::cardinals(root, Xcb::atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        if (ids.empty()) ids = Xcb::cardinals(root, Xcb::atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        const quint32 currentDesktop =
            Xcb::cardinal(root, Xcb::atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL).value_or(0);
        const auto displays = scaledDisplays();
        // The stacking list runs bottom to top.
        std::vector<Pending> pending;
        pending.reserve(ids.size());
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) pending.emplace_back(*it);
        for (Pending& p : pending)
            if (auto info = describe(p, currentDesktop, displays)) list.push_back(std::move(*info));
        return list;
    }

    std::optional<WindowInfo> activeWindow() override {
        const auto active = Xcb::cardinal(Xcb::root(), Xcb::atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (!active || !*active) return std::nullopt;
        const quint32 currentDesktop =
            Xcb::cardinal(Xcb::root(), Xcb::atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL).value_or(0);
        Pending pending(*active);
        return describe(pending, currentDesktop, scaledDisplays());
    }

    void requestFrame(quint32 id, std::optional<QPointF> origin, std::optional<QSizeF> size) override {
        if (!Xcb::connection() || (!origin && !size)) return;
        if (const auto displays = scaledDisplays(); !displays.empty()) {
            const QRectF current = currentFrame(id).value_or(QRectF());
            const QRectF target(origin.value_or(current.topLeft()), size.value_or(current.size()));
            const QRectF px = DisplayGeometry::pixelsFromPoints(target, displays);
            if (origin) origin = px.topLeft();
            if (size) size = px.size();
        }
        // The position is the frame's outer corner (north-west gravity); the
        // size is the client's, so the frame extents come off.
        const auto e = Xcb::cardinals(id, Xcb::atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        const int horizontal = e.size() == 4 ? int(e[0] + e[1]) : 0;
        const int vertical = e.size() == 4 ? int(e[2] + e[3]) : 0;
        constexpr quint32 northWest = 1, fromPager = 2u << 12;
        quint32 flags = northWest | fromPager;
        std::array<quint32, 5> data{};
        if (origin) {
            flags |= (1u << 8) | (1u << 9);
            data[1] = quint32(qRound(origin->x()));
            data[2] = quint32(qRound(origin->y()));
        }
        if (size) {
            flags |= (1u << 10) | (1u << 11);
            data[3] = quint32(std::max(1, qRound(size->width()) - horizontal));
            data[4] = quint32(std::max(1, qRound(size->height()) - vertical));
        }
        data[0] = flags;
        Xcb::sendRootMessage(id, Xcb::atom("_NET_MOVERESIZE_WINDOW"), data);
    }

    void requestRaise(quint32 id) override {
        if (!Xcb::connection()) return;
        constexpr quint32 fromPager = 2, above = 0;
        Xcb::sendRootMessage(id, Xcb::atom("_NET_RESTACK_WINDOW"), {fromPager, XCB_WINDOW_NONE, above, 0, 0});
    }

    void requestActivate(quint32 id) override {
        if (!Xcb::connection()) return;
        constexpr quint32 fromPager = 2;
        Xcb::sendRootMessage(id, Xcb::atom("_NET_ACTIVE_WINDOW"), {fromPager, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0});
    }

private:
    // The displays when any of them scales its points; empty when points are pixels.
    static std::vector<DisplayInfo> scaledDisplays() {
        auto displays = systemScreenSource().displays();
        const bool scaled =
            std::any_of(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.scale != 1.0; });
        return scaled ? displays : std::vector<DisplayInfo>{};
    }

    std::optional<QRectF> currentFrame(quint32 id) {
        for (const WindowInfo& w : windows())
            if (w.id == id) return w.frame;
        return std::nullopt;
    }

    // Reads every answer of `p`, also when the window turned out to be gone.
    static std::optional<WindowInfo> describe(Pending& p, quint32 currentDesktop,
                                              const std::vector<DisplayInfo>& displays) {
        const auto attrs = takeReply(xcb_get_window_attributes_reply, p.attributes);
        const auto geometry = takeReply(xcb_get_geometry_reply, p.geometry);
        const auto origin = takeReply(xcb_translate_coordinates_reply, p.origin);
        const auto pid = Xcb::takeCardinals(p.pid, XCB_ATOM_CARDINAL);
        const QList<QByteArray> wmClass = Xcb::takeBytes(p.wmClass, XCB_ATOM_STRING).split('\0');
        const QByteArray netName = Xcb::takeBytes(p.netName, Xcb::atom("UTF8_STRING"));
        const QByteArray wmName = Xcb::takeBytes(p.wmName, XCB_ATOM_STRING);
        const auto extents = Xcb::takeCardinals(p.extents, XCB_ATOM_CARDINAL);
        const auto types = Xcb::takeCardinals(p.types, XCB_ATOM_ATOM);
        const auto states = Xcb::takeCardinals(p.states, XCB_ATOM_ATOM);
        const auto opacity = Xcb::takeCardinals(p.opacity, XCB_ATOM_CARDINAL);
        const auto desktop = Xcb::takeCardinals(p.desktop, XCB_ATOM_CARDINAL);
        if (!attrs || !geometry || !origin) return std::nullopt; // closed meanwhile

        WindowInfo info;
        info.id = p.id;
        info.ownerPid = pid.empty() ? 0 : pid.front();

        // WM_CLASS holds the instance and the class, each NUL-terminated.
        info.ownerName = wmClass.size() >= 2 ? QString::fromLocal8Bit(wmClass[1]) : QString();
        if (info.ownerName.isEmpty() && !wmClass.isEmpty()) info.ownerName = QString::fromLocal8Bit(wmClass[0]);
        if (info.ownerName.isEmpty()) info.ownerName = processName(info.ownerPid);
        info.title = !netName.isEmpty() ? QString::fromUtf8(netName) : QString::fromLatin1(wmName);

        // The translation gives the inside corner; the outer rectangle includes the border.
        const int b = geometry->border_width;
        QRect frame(origin->dst_x - b, origin->dst_y - b, geometry->width + 2 * b, geometry->height + 2 * b);
        if (extents.size() == 4)
            frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        info.frame = displays.empty() ? QRectF(frame) : DisplayGeometry::pointsFromPixels(QRectF(frame), displays);

        info.layer = layerOf(types, states);
        if (!opacity.empty()) info.alpha = double(opacity.front()) / 0xffffffffu;

        const bool hidden =
            std::find(states.begin(), states.end(), Xcb::atom("_NET_WM_STATE_HIDDEN")) != states.end();
        const bool onDesktop = desktop.empty() || desktop.front() == 0xffffffffu || desktop.front() == currentDesktop;
        info.onScreen = attrs->map_state == XCB_MAP_STATE_VIEWABLE && !hidden && onDesktop;

        info.isOurs = info.ownerPid == qint64(::getpid()) || (onGuiThread() && OwnWindows::isOurs(WId(p.id)));
        return info;
    }
};

} // namespace

WindowList& systemWindowList() {
    static WindowListX11 list;
    return list;
}
