#include "Platform/X11/Xcb.h"

#include <QHash>
#include <QMutex>

namespace Xcb {
namespace {

struct State {
    QMutex mutex;
    bool tried = false;
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    QHash<QByteArray, xcb_atom_t> atoms;
};

State& state() {
    static State s;
    return s;
}

} // namespace

xcb_connection_t* connection() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.tried) {
        s.tried = true;
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return nullptr;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        s.conn = c;
        s.screen = it.data;
    }
    return s.conn;
}

xcb_screen_t* screen() {
    connection();
    return state().screen;
}

xcb_window_t root() {
    xcb_screen_t* s = screen();
    return s ? s->root : 0;
}

void drainEvents() {
    xcb_connection_t* c = connection();
    if (!c) return;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = connection();
    if (!c) return XCB_ATOM_NONE;
    State& s = state();
    const QByteArray key(name);
    {
        QMutexLocker lock(&s.mutex);
        auto it = s.atoms.constFind(key);
        if (it != s.atoms.constEnd()) return *it;
    }
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(key.size()), key.constData()), nullptr));
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    QMutexLocker lock(&s.mutex);
    s.atoms.insert(key, a);
    return a;
}

QString atomName(xcb_atom_t a) {
    xcb_connection_t* c = connection();
    if (!c || a == XCB_ATOM_NONE) return {};
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!r) return {};
    return QString::fromUtf8(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
}

xcb_get_property_cookie_t requestProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, quint32 maxItems) {
    return xcb_get_property(connection(), 0, w, property, type, 0, maxItems);
}

std::vector<quint32> takeCardinals(xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(connection(), cookie, &err));
    std::free(err);
    if (!r || r->type != type || r->format != 32) return {};
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(r.get()));
    const int n = xcb_get_property_value_length(r.get()) / 4;
    return std::vector<quint32>(data, data + n);
}

QByteArray takeBytes(xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(connection(), cookie, &err));
    std::free(err);
    if (!r || r->type != type || r->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

std::vector<quint32> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, quint32 maxItems) {
    if (!connection() || !w) return {};
    return takeCardinals(requestProperty(w, property, type, maxItems), type);
}

std::optional<quint32> cardinal(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    auto v = cardinals(w, property, type, 1);
    if (v.empty()) return std::nullopt;
    return v.front();
}

QByteArray bytes(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    if (!connection() || !w) return {};
    return takeBytes(requestProperty(w, property, type, 65536), type);
}

bool exists(xcb_window_t w) {
    xcb_connection_t* c = connection();
    if (!c || !w) return false;
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &err));
    std::free(err);
    return bool(r);
}

xcb_window_t topLevelOf(xcb_window_t w) {
    xcb_connection_t* c = connection();
    if (!c || !w) return 0;
    const xcb_window_t rootWindow = root();
    for (int depth = 0; depth < 64; ++depth) {
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, xcb_query_tree(c, w), &err));
        std::free(err);
        if (!r) return 0;
        if (r->parent == rootWindow || r->parent == XCB_WINDOW_NONE) return w;
        w = r->parent;
    }
    return 0;
}

xcb_window_t screenWindowOf(xcb_window_t w) { return takeScreenWindow(askScreenWindow(w), topLevelOf); }

ScreenWindowAsked askScreenWindow(xcb_window_t w) {
    xcb_connection_t* c = connection();
    if (!c || !w) return {};
    return {w, xcb_query_tree(c, w), xcb_get_window_attributes(c, w)};
}

void ScreenWindowAsked::discard() const {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    xcb_discard_reply(c, tree.sequence);
    xcb_discard_reply(c, attributes.sequence);
}

xcb_window_t takeScreenWindow(const ScreenWindowAsked& asked, const std::function<xcb_window_t(xcb_window_t)>& holderOf,
                              bool* viewable) {
    if (viewable) *viewable = false;
    xcb_connection_t* c = connection();
    if (!c || !asked.window) return 0;
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, asked.tree, &err));
    std::free(err);
    err = nullptr;
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, asked.attributes, &err));
    std::free(err);
    if (!r || !a) return 0;
    if (viewable) *viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    if (r->parent == root() || r->parent == XCB_WINDOW_NONE) return asked.window;
    return a->override_redirect ? 0 : holderOf(r->parent);
}

std::optional<QRect> rootGeometry(xcb_window_t w) {
    xcb_connection_t* c = connection();
    if (!c || !w) return std::nullopt;
    auto gc = xcb_get_geometry(c, w);
    auto tc = xcb_translate_coordinates(c, w, root(), 0, 0);
    xcb_generic_error_t* e1 = nullptr;
    xcb_generic_error_t* e2 = nullptr;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, gc, &e1));
    Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, tc, &e2));
    std::free(e1);
    std::free(e2);
    if (!g || !t) return std::nullopt;
    // Translation gives the inside corner; the outer rectangle includes the border.
    const int b = g->border_width;
    return QRect(t->dst_x - b, t->dst_y - b, g->width + 2 * b, g->height + 2 * b);
}

void sendRootMessage(xcb_window_t w, xcb_atom_t type, const std::array<quint32, 5>& data) {
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    for (int i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
    xcb_send_event(c, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

QRegion BoundingShape::region() const {
    QRegion region;
    for (const xcb_rectangle_t& r : rects) region += QRect(r.x, r.y, r.width, r.height);
    return region;
}

xcb_shape_get_rectangles_cookie_t requestBoundingShape(xcb_window_t w) {
    xcb_connection_t* c = connection();
    if (!c || !w || !hasExtension(c, &xcb_shape_id)) return {};
    return xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_BOUNDING);
}

std::optional<BoundingShape> takeBoundingShape(xcb_shape_get_rectangles_cookie_t cookie) {
    if (!cookie.sequence) return std::nullopt;
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_shape_get_rectangles_reply_t> r(xcb_shape_get_rectangles_reply(connection(), cookie, &err));
    std::free(err);
    if (!r) return std::nullopt;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.get());
    return BoundingShape{{rects, rects + xcb_shape_get_rectangles_rectangles_length(r.get())}, r->ordering};
}

std::optional<BoundingShape> boundingShape(xcb_window_t w) { return takeBoundingShape(requestBoundingShape(w)); }

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
    return r && r->present;
}

} // namespace Xcb
