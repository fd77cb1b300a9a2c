#include "Platform/X11/RepaintWatch.h"

#include "Platform/X11/Xcb.h"

#include <cstdlib>
#include <ctime>

namespace Xcb {

namespace {
qint64 nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

bool RepaintWatch::open() {
    m_c = xcb_connect(nullptr, nullptr);
    const xcb_query_extension_reply_t* ext =
        xcb_connection_has_error(m_c) ? nullptr : xcb_get_extension_data(m_c, &xcb_damage_id);
    if (!ext || !ext->present) return false;
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
    if (!version) return false;
    m_event = ext->first_event + XCB_DAMAGE_NOTIFY;
    return true;
}

RepaintWatch::RepaintWatch() {
    if (!open()) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    m_damage = xcb_generate_id(m_c);
    if (xcb_generic_error_t* err = xcb_request_check(
            m_c, xcb_damage_create_checked(m_c, m_damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES))) {
        std::free(err);
        m_damage = 0;
        return;
    }
    // A new damage object reports its whole drawable as drawn at once; what
    // counts is what is drawn from now on. The round trip brings that first
    // report in, and it is dropped.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    QRegion initial;
    collect(initial);
}

RepaintWatch::RepaintWatch(const std::vector<xcb_window_t>& windows) {
    if (!open()) return;
    for (xcb_window_t w : windows) {
        Watched watched{w, xcb_generate_id(m_c), false};
        if (xcb_generic_error_t* err = xcb_request_check(
                m_c, xcb_damage_create_checked(m_c, watched.damage, w, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES))) {
            std::free(err); // the window went meanwhile
            continue;
        }
        m_windows.push_back(watched);
    }
    // As above: the first report of each object is dropped.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    takeEvents(nullptr);
    for (Watched& w : m_windows) w.drew = false;
    m_lastDrawingNs = -1;
}

RepaintWatch::~RepaintWatch() {
    if (m_damage) xcb_damage_destroy(m_c, m_damage);
    for (const Watched& w : m_windows) xcb_damage_destroy(m_c, w.damage);
    xcb_disconnect(m_c);
}

void RepaintWatch::takeEvents(QRegion* drawn) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
        if ((e->response_type & 0x7f) == m_event) {
            const auto* n = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
            if (drawn && n->damage == m_damage) *drawn += QRect(n->area.x, n->area.y, n->area.width, n->area.height);
            for (Watched& w : m_windows)
                if (w.damage == n->damage) w.drew = true;
            m_lastDrawingNs = nowNs();
        }
        std::free(e);
    }
}

bool RepaintWatch::collect(QRegion& drawn) {
    QRegion added;
    takeEvents(&added);
    drawn += added;
    return !added.isEmpty();
}

bool RepaintWatch::allDrew() {
    takeEvents(nullptr);
    for (const Watched& w : m_windows)
        if (!w.drew) return false;
    return true;
}

qint64 RepaintWatch::sinceLastDrawingMs() const {
    return m_lastDrawingNs < 0 ? -1 : (nowNs() - m_lastDrawingNs) / 1000000;
}

} // namespace Xcb
