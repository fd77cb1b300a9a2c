#include "Platform/FloatingWindows.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QVariant>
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

// Marks a panel whose window is an ordinary one: it stays off the taskbar and pager.
const char* const kCoverableProperty = "framelux_coverable";

void requestAllDesktops(xcb_connection_t* c, xcb_window_t window, bool offTaskbar = false) {
    const uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    sendToRoot(c, window, desktop, {allDesktops, 1, 0, 0, 0});
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    sendToRoot(c, window, state, {1, atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_ABOVE"), 1, 0});
    if (offTaskbar)
        sendToRoot(c, window, state, {1, atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"), 1, 0});
    xcb_flush(c);
}

// The layer a panel asked for before it could be told (it was not shown yet).
const char* const kAboveProperty = "framelux_keepAbove";

void requestAbove(xcb_connection_t* c, xcb_window_t window, bool above, xcb_window_t over) {
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    sendToRoot(c, window, state, {above ? 1u : 0u, atom(c, "_NET_WM_STATE_ABOVE"), 0, 1, 0});
    if (!above) {
        // A window transient for another is kept above it by the window
        // manager: it stops being one, so that the other can cover it.
        xcb_delete_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
        if (over != XCB_WINDOW_NONE) {
            // Right below the window over it, and above every other window.
            // A restack "below that window" is taken by some window managers
            // (openbox) as "below every window of the layer", which would sink
            // the panel under other programs too: the panel goes above that
            // window instead, and that window then above the panel
            // (_NET_RESTACK_WINDOW, detail Above, each with the other as its
            // sibling).
            const xcb_atom_t restack = atom(c, "_NET_RESTACK_WINDOW");
            sendToRoot(c, window, restack, {2, over, 0, 0, 0});
            sendToRoot(c, over, restack, {2, window, 0, 0, 0});
        }
    }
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
        if (xcb_connection_t* c = connection()) {
            requestAllDesktops(c, xcb_window_t(window->winId()), window->property(kCoverableProperty).toBool());
            // The layer asked for while the panel was still hidden.
            const QVariantList asked = window->property(kAboveProperty).toList();
            if (asked.size() == 2)
                requestAbove(c, xcb_window_t(window->winId()), asked[0].toBool(), xcb_window_t(asked[1].toUInt()));
            window->setProperty(kAboveProperty, QVariant());
        }
        deleteLater();
        window->removeEventFilter(this);
        return false;
    }
};

// Gives a window the input focus once it is first exposed (X refuses the
// focus to a window that is not viewable yet).
class FocusOnExpose final : public QObject {
public:
    FocusOnExpose(QWindow* window) : QObject(window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose) return false;
        auto* window = static_cast<QWindow*>(watched);
        if (!window->isExposed()) return false;
        if (xcb_connection_t* c = connection()) {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
            xcb_flush(c);
        }
        deleteLater();
        window->removeEventFilter(this);
        return false;
    }
};

xcb_window_t inputFocus(xcb_connection_t* c) {
    auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_WINDOW_NONE;
    free(reply);
    return focus;
}

} // namespace

namespace FloatingWindows {

void keepAbove(QWidget* panel, bool above, QWidget* over) {
    xcb_connection_t* c = connection();
    if (!c) return;
    const xcb_window_t id = xcb_window_t(panel->winId());
    QWindow* window = panel->windowHandle();
    const xcb_window_t overId = over && over->internalWinId() ? xcb_window_t(over->internalWinId()) : XCB_WINDOW_NONE;
    if (!window) return;
    if (window->isExposed()) {
        requestAbove(c, id, above, overId);
        return;
    }
    // Not on screen yet: told once the window manager has it, after the
    // request that joins every desktop.
    window->setProperty(kAboveProperty, QVariantList{above, quint32(overId)});
    if (!window->findChild<OnFirstExpose*>(QString(), Qt::FindDirectChildrenOnly)) new OnFirstExpose(window);
}

KeyboardLoan takeKeyboard(QWidget* panel) {
    KeyboardLoan loan;
    xcb_connection_t* c = connection();
    if (!c) return loan;
    const xcb_window_t previous = inputFocus(c);
    if (previous != XCB_WINDOW_NONE && previous != XCB_INPUT_FOCUS_POINTER_ROOT && previous != rootOf(c))
        loan.previous = previous;
    QWindow* window = panel->windowHandle();
    if (!window) return loan;
    if (window->isExposed()) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
        xcb_flush(c);
    } else if (!window->findChild<FocusOnExpose*>(QString(), Qt::FindDirectChildrenOnly)) {
        new FocusOnExpose(window);
    }
    return loan;
}

void returnKeyboard(QWidget* panel, const KeyboardLoan& loan) {
    xcb_connection_t* c = connection();
    if (!c || !loan.previous || !panel->internalWinId()) return;
    if (inputFocus(c) != xcb_window_t(panel->internalWinId())) return; // the user has moved on
    // The window may be gone by now: the request is checked, not assumed.
    const xcb_void_cookie_t cookie =
        xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, loan.previous, XCB_CURRENT_TIME);
    free(xcb_request_check(c, cookie));
}

void prepare(QWidget* panel) {
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setFocusPolicy(Qt::NoFocus);
}

void prepareCoverable(QWidget* panel) {
    panel->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->winId(); // the window exists from now on, to carry the mark
    if (QWindow* window = panel->windowHandle()) window->setProperty(kCoverableProperty, true);
}

void joinAllDesktops(QWidget* panel) {
    xcb_connection_t* c = connection();
    if (!c || !panel->internalWinId()) return;
    QWindow* window = panel->windowHandle();
    if (!window) return;
    // On all desktops: the EWMH desktop "all" plus the sticky state, asked
    // of the window manager since it owns _NET_WM_STATE of a managed window.
    if (window->isExposed())
        requestAllDesktops(c, xcb_window_t(panel->internalWinId()), window->property(kCoverableProperty).toBool());
    else if (!window->findChild<OnFirstExpose*>(QString(), Qt::FindDirectChildrenOnly)) new OnFirstExpose(window);
}

} // namespace FloatingWindows

void FloatingWindows::cutToShape(QWidget* window, const QPainterPath& shape) {
    // Each closed part of the path as its own polygon: an inner one cuts
    // its hole out of the one around it.
    QRegion region;
    for (const QPolygonF& part : shape.toFillPolygons()) region ^= QRegion(part.toPolygon(), Qt::OddEvenFill);
    window->setMask(region);
}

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
