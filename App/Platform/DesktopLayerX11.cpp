#include "Platform/DesktopLayer.h"

#include "Platform/WindowList.h"
#include "Platform/X11/Xcb.h"

#include <QWidget>
#include <QWindow>

namespace DesktopLayer {

int desktopIconLevel() { return WindowLayer::desktop; }

void prepare(QWidget* window, int level) {
    const bool inDesktopLayer = level < WindowLayer::below;
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                            Qt::WindowTransparentForInput;
    if (!inDesktopLayer) flags |= Qt::WindowStaysOnBottomHint;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    const xcb_window_t id = xcb_window_t(window->winId());

    // Set before mapping, so the window manager reads them when it takes the
    // window; Qt writes the window type when it creates the window, not later.
    xcb_connection_t* c = Xcb::connection();
    if (!c) return;
    if (inDesktopLayer) {
        const xcb_atom_t desktopType = Xcb::atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Xcb::atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &desktopType);
    }
    const quint32 allDesktops = 0xffffffffu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Xcb::atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    std::vector<xcb_atom_t> states{Xcb::atom("_NET_WM_STATE_STICKY"), Xcb::atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                   Xcb::atom("_NET_WM_STATE_SKIP_PAGER")};
    if (!inDesktopLayer) states.push_back(Xcb::atom("_NET_WM_STATE_BELOW"));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Xcb::atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    // A round trip, so the server has them before Qt maps the window on its own connection.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace DesktopLayer
