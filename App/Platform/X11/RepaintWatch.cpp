#include "Platform/X11/RepaintWatch.h"

#include "Platform/X11/Xcb.h"

#include <cstdlib>

namespace Xcb {

RepaintWatch::RepaintWatch() {
    m_c = xcb_connect(nullptr, nullptr);
    const xcb_query_extension_reply_t* ext =
        xcb_connection_has_error(m_c) ? nullptr : xcb_get_extension_data(m_c, &xcb_damage_id);
    if (!ext || !ext->present) return;
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
    if (!version) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    m_damage = xcb_generate_id(m_c);
    if (xcb_generic_error_t* err = xcb_request_check(
            m_c, xcb_damage_create_checked(m_c, m_damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES))) {
        std::free(err);
        m_damage = 0;
        return;
    }
    m_event = ext->first_event + XCB_DAMAGE_NOTIFY;
    // A new damage object reports its whole drawable as drawn at once; what
    // counts is what is drawn from now on. The round trip brings that first
    // report in, and it is dropped.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    QRegion initial;
    collect(initial);
}

RepaintWatch::~RepaintWatch() {
    if (m_damage) xcb_damage_destroy(m_c, m_damage);
    xcb_disconnect(m_c);
}

bool RepaintWatch::collect(QRegion& drawn) {
    bool any = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
        if ((e->response_type & 0x7f) == m_event) {
            const auto* n = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
            drawn += QRect(n->area.x, n->area.y, n->area.width, n->area.height);
            any = true;
        }
        std::free(e);
    }
    return any;
}

} // namespace Xcb
