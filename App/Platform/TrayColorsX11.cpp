#include "Platform/TrayColors.h"

#include "Platform/X11/Xcb.h"

namespace TrayColors {

std::optional<QColor> foreground() {
    xcb_connection_t* c = Xcb::connection();
    if (!c) return std::nullopt;
    // The tray of the first screen: the one the status item shows on.
    const xcb_atom_t selection = Xcb::atom("_NET_SYSTEM_TRAY_S0");
    const Xcb::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE) return std::nullopt;
    // Four colours of red, green and blue in 16 bits each: the first is
    // the foreground.
    const std::vector<quint32> colors = Xcb::cardinals(owner->owner, Xcb::atom("_NET_SYSTEM_TRAY_COLORS"),
                                                       XCB_ATOM_CARDINAL, 12);
    if (colors.size() < 3) return std::nullopt;
    return QColor::fromRgba64(quint16(colors[0]), quint16(colors[1]), quint16(colors[2]));
}

} // namespace TrayColors
