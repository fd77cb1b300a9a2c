#pragma once
// Internal to the X11 backends of App/Platform: one XCB connection of our
// own (separate from Qt's, so blocking requests never stall Qt's event
// queue and work from any thread), atom lookup and property reading.
// Nothing outside App/Platform includes this header.

#include <QByteArray>
#include <QRect>
#include <QRegion>
#include <QString>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace Xcb {

// Frees replies and errors that XCB hands out with malloc.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The process's connection, opened on first use; nullptr when no X server
// answers. Safe to use from any thread (XCB is thread-safe).
xcb_connection_t* connection();
xcb_screen_t* screen();
xcb_window_t root();

// Drops queued events and errors: this connection selects no events, but
// errors of requests without replies (a window that vanished) queue up.
void drainEvents();

xcb_atom_t atom(const char* name);
QString atomName(xcb_atom_t atom);

// Pipelined property reads: send the request now, take the value later.
xcb_get_property_cookie_t requestProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                          quint32 maxItems = 4096);
std::vector<quint32> takeCardinals(xcb_get_property_cookie_t cookie, xcb_atom_t type);
QByteArray takeBytes(xcb_get_property_cookie_t cookie, xcb_atom_t type);

// Property values; empty or none when absent or of another type.
std::vector<quint32> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, quint32 maxItems = 4096);
std::optional<quint32> cardinal(xcb_window_t w, xcb_atom_t property, xcb_atom_t type);
QByteArray bytes(xcb_window_t w, xcb_atom_t property, xcb_atom_t type);

// Whether the X server offers the extension.
bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext);

// A window's bounding shape (the Shape extension) in the window's own
// coordinates, whose origin lies inside its border: the rectangles and
// their ordering. A window never shaped has its own rectangle, border
// included. Pipelined like the properties: ask now, take later (a cookie
// asked for must be taken or discarded); none when the window is gone or
// the server has no Shape extension.
struct BoundingShape {
    std::vector<xcb_rectangle_t> rects;
    uint8_t ordering = XCB_CLIP_ORDERING_UNSORTED;
    QRegion region() const;
};
// A cookie of sequence 0 when nothing was asked (no Shape extension).
xcb_shape_get_rectangles_cookie_t requestBoundingShape(xcb_window_t w);
std::optional<BoundingShape> takeBoundingShape(xcb_shape_get_rectangles_cookie_t cookie);
std::optional<BoundingShape> boundingShape(xcb_window_t w);

// Whether the window still exists.
bool exists(xcb_window_t w);
// The child of the root that holds w (its window-manager frame, or w itself
// when it is unmanaged); 0 when w is gone.
xcb_window_t topLevelOf(xcb_window_t w);
// The child of the root that shows the top-level window w on screen: w
// itself while the root holds it, else the child of the root that holds it
// (the frame the window manager put around it), from the moment w is
// reparented, whatever the window manager has done since (it marks w as
// managed only after it has shown the frame). 0 when w is gone, or when
// another program holds it in a window of its own: the window manager never
// frames an override-redirect window, so such a window held elsewhere was
// put there by another program (a tray icon embedded in a panel, whose top
// level is the panel).
xcb_window_t screenWindowOf(xcb_window_t w);
// The same in two steps: the answers it decides from asked without waiting,
// then taken (each asked must be taken, or discarded with discard()).
// `holderOf` names the child of the root that holds a window that is not
// one (topLevelOf, or what the caller already knows of the root's children);
// `viewable`, when given, tells whether w was shown.
struct ScreenWindowAsked {
    xcb_window_t window = 0;
    xcb_query_tree_cookie_t tree{};
    xcb_get_window_attributes_cookie_t attributes{};
    void discard() const;
};
ScreenWindowAsked askScreenWindow(xcb_window_t w);
xcb_window_t takeScreenWindow(const ScreenWindowAsked& asked, const std::function<xcb_window_t(xcb_window_t)>& holderOf,
                              bool* viewable = nullptr);
// The window's outer rectangle in root coordinates, in pixels; none when it is gone.
std::optional<QRect> rootGeometry(xcb_window_t w);

// Sends an EWMH client message about `w` to the root window.
void sendRootMessage(xcb_window_t w, xcb_atom_t type, const std::array<quint32, 5>& data);

} // namespace Xcb
