#include "Platform/FloatingWindows.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    free(reply);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5]) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    for (int i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
}

void requestAllDesktops(xcb_connection_t* c, xcb_window_t window) {
    const uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    sendToRoot(c, window, desktop, {allDesktops, 1, 0, 0, 0});
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    sendToRoot(c, window, state, {1, atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_ABOVE"), 1, 0});
    xcb_flush(c);
}

// The window manager takes state requests only for windows it manages:
// they go out once the window is first exposed, which is after that.
class OnFirstExpose final : public QObject {
public:
    OnFirstExpose(QWindow* window) : QObject(window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose) return false;
        auto* window = static_cast<QWindow*>(watched);
        if (!window->isExposed()) return false;
        if (xcb_connection_t* c = connection()) requestAllDesktops(c, xcb_window_t(window->winId()));
        deleteLater();
        window->removeEventFilter(this);
        return false;
    }
};

} // namespace

namespace FloatingWindows {

void prepare(QWidget* panel) {
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setFocusPolicy(Qt::NoFocus);
}

void joinAllDesktops(QWidget* panel) {
    xcb_connection_t* c = connection();
    if (!c || !panel->internalWinId()) return;
    QWindow* window = panel->windowHandle();
    if (!window) return;
    // On all desktops: the EWMH desktop "all" plus the sticky state, asked
    // of the window manager since it owns _NET_WM_STATE of a managed window.
    if (window->isExposed()) requestAllDesktops(c, xcb_window_t(panel->internalWinId()));
    else if (!window->findChild<OnFirstExpose*>(QString(), Qt::FindDirectChildrenOnly)) new OnFirstExpose(window);
}

} // namespace FloatingWindows

bool FloatingWindows::compositing() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    // The first screen's manager (one X screen per display here).
    const QByteArray name = "_NET_WM_CM_S0";
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name.constData())), nullptr);
    const bool present = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return present;
}
