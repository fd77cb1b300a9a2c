#include "Platform/X11/KeptTopLevels.h"

#include "Platform/ScreenStream.h"
#include "Platform/X11/Xcb.h"

#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>
#include <xcb/composite.h>

namespace Xcb {

bool KeptTopLevels::keepable(const QSize& size, const QSize& screen) {
    return ScreenStream::keepsWholeWindow(size, screen);
}

bool KeptTopLevels::open(const QSize& screen, xcb_window_t only) {
    close();
    m_screen = screen;
    m_only = only;
    m_c = xcb_connect(nullptr, nullptr);
    const xcb_query_extension_reply_t* ext =
        xcb_connection_has_error(m_c) ? nullptr : xcb_get_extension_data(m_c, &xcb_composite_id);
    if (!ext || !ext->present) {
        close();
        return false;
    }
    std::free(xcb_composite_query_version_reply(m_c, xcb_composite_query_version(m_c, 0, 4), nullptr));
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    // Notices first: a window made meanwhile is in the tree or in them.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    std::vector<xcb_window_t> children;
    if (m_only) {
        children.push_back(m_only);
    } else if (Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr)}) {
        const xcb_window_t* c = xcb_query_tree_children(tree.get());
        children.assign(c, c + xcb_query_tree_children_length(tree.get()));
    }
    // Each size is read and the window kept under one grab, as keepIfWithin does.
    xcb_grab_server(m_c);
    std::vector<std::pair<xcb_get_geometry_cookie_t, xcb_get_window_attributes_cookie_t>> asked;
    for (xcb_window_t w : children) asked.emplace_back(xcb_get_geometry(m_c, w), xcb_get_window_attributes(m_c, w));
    for (size_t i = 0; i < children.size(); ++i) {
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_c, asked[i].first, nullptr));
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(m_c, asked[i].second, nullptr));
        if (g && a && keepable(QSize(g->width + 2 * g->border_width, g->height + 2 * g->border_width), m_screen))
            keep(children[i], g->border_width, a->override_redirect);
    }
    xcb_ungrab_server(m_c);
    xcb_flush(m_c);
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { run(); });
    return true;
}

void KeptTopLevels::close() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0) ::close(m_wake);
    m_wake = -1;
    if (m_c && !xcb_connection_has_error(m_c)) {
        // No more resizes come here; those that came already are done, else
        // their windows would keep their old sizes.
        std::map<xcb_window_t, Kept> kept;
        {
            std::lock_guard lock(m_mutex);
            kept = m_kept;
        }
        const uint32_t none = 0;
        for (const auto& [w, how] : kept) xcb_change_window_attributes(m_c, w, XCB_CW_EVENT_MASK, &none);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_RESIZE_REQUEST)
                resize(*reinterpret_cast<const xcb_resize_request_event_t*>(e));
            std::free(e);
        }
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    if (m_c) xcb_disconnect(m_c); // the server undoes the redirections
    m_c = nullptr;
    std::lock_guard lock(m_mutex);
    m_kept.clear();
}

bool KeptTopLevels::kept(xcb_window_t window) const {
    std::lock_guard lock(m_mutex);
    return m_kept.count(window) > 0;
}

void KeptTopLevels::run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            handle(e);
            std::free(e);
        }
        xcb_flush(m_c);
        if (xcb_connection_has_error(m_c)) return;
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {}
        if (fds[1].revents) return;
    }
}

void KeptTopLevels::handle(const xcb_generic_event_t* e) {
    switch (e->response_type & 0x7f) {
    case XCB_RESIZE_REQUEST: resize(*reinterpret_cast<const xcb_resize_request_event_t*>(e)); break;
    case XCB_CREATE_NOTIFY: {
        const auto* n = reinterpret_cast<const xcb_create_notify_event_t*>(e);
        if (n->parent == m_root && wanted(n->window)) keepIfWithin(n->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // A window let go for its size, back within the bound.
        const auto* n = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        if (n->event != m_root || n->window == m_root || !wanted(n->window) || kept(n->window)) break;
        if (keepable(QSize(n->width + 2 * n->border_width, n->height + 2 * n->border_width), m_screen))
            keepIfWithin(n->window);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* n = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
        if (n->parent == m_root && wanted(n->window)) keepIfWithin(n->window);
        else if (n->parent != m_root && kept(n->window)) letGo(n->window);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        std::lock_guard lock(m_mutex);
        m_kept.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window);
        break;
    }
    default: break; // errors too: a window that went before it was kept
    }
}

void KeptTopLevels::keepIfWithin(xcb_window_t w) {
    xcb_grab_server(m_c);
    const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(m_c, w);
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_c, geometry, nullptr));
    if (g && a && keepable(QSize(g->width + 2 * g->border_width, g->height + 2 * g->border_width), m_screen))
        keep(w, g->border_width, a->override_redirect);
    xcb_ungrab_server(m_c);
    xcb_flush(m_c);
}

void KeptTopLevels::keep(xcb_window_t w, int border, bool overrideRedirect) {
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.count(w)) {
            m_kept[w] = {border, overrideRedirect};
            return;
        }
    }
    // Only one client may take a window's resizes: a window whose resizes
    // another one takes is not kept, as its growth could not be met.
    const uint32_t mask = XCB_EVENT_MASK_RESIZE_REDIRECT;
    if (xcb_generic_error_t* err =
            xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, w, XCB_CW_EVENT_MASK, &mask))) {
        std::free(err);
        return;
    }
    xcb_composite_redirect_window(m_c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    std::lock_guard lock(m_mutex);
    m_kept[w] = {border, overrideRedirect};
}

void KeptTopLevels::letGo(xcb_window_t w) {
    xcb_composite_unredirect_window(m_c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const uint32_t none = 0;
    xcb_change_window_attributes(m_c, w, XCB_CW_EVENT_MASK, &none);
    std::lock_guard lock(m_mutex);
    m_kept.erase(w);
}

void KeptTopLevels::resize(const xcb_resize_request_event_t& r) {
    std::optional<Kept> how;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_kept.find(r.window); it != m_kept.end()) how = it->second;
    }
    // Let go before the resize: the server then makes no pixmap of the new size.
    if (how && !keepable(QSize(r.width + 2 * how->border, r.height + 2 * how->border), m_screen)) letGo(r.window);
    // A window the manager frames is override-redirect for this one request.
    bool framed = how && !how->overrideRedirect;
    if (!how) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, r.window), nullptr));
        framed = a && !a->override_redirect;
    }
    const uint32_t on = 1, off = 0;
    if (framed) xcb_change_window_attributes(m_c, r.window, XCB_CW_OVERRIDE_REDIRECT, &on);
    const uint32_t size[] = {r.width, r.height};
    xcb_configure_window(m_c, r.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    if (framed) xcb_change_window_attributes(m_c, r.window, XCB_CW_OVERRIDE_REDIRECT, &off);
    xcb_flush(m_c);
}

} // namespace Xcb
