#include "Platform/WindowVisibility.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdlib>
#include <map>
#include <xcb/xcb.h>

namespace {

// One connection of our own that asks for visibility notices about the
// windows followed (each client of the X server chooses its own events on
// a window, so Qt's choice on its connection stays as it is).
class Notices {
public:
    static Notices& shared() {
        static Notices* notices = new Notices; // lives to the end of the process
        return *notices;
    }

    void follow(WindowVisibility* watch, xcb_window_t id) {
        if (!m_c) return;
        m_watches[id] = watch;
        const uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE;
        xcb_change_window_attributes(m_c, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }

    void unfollow(xcb_window_t id) {
        if (!m_c || !m_watches.erase(id)) return;
        // The window may be gone already: the error that brings is dropped.
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_c, id, XCB_CW_EVENT_MASK, &none);
        xcb_flush(m_c);
    }

private:
    Notices() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        m_c = c;
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { read(); });
    }

    void read() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY) {
                const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*>(e);
                const auto it = m_watches.find(v->window);
                if (it != m_watches.end() && it->second)
                    it->second->setCovered(v->state == XCB_VISIBILITY_FULLY_OBSCURED);
            }
            std::free(e); // errors too: a window that went before it was let go
        }
        if (xcb_connection_has_error(m_c)) {
            m_notifier->setEnabled(false);
            for (auto& [id, watch] : m_watches)
                if (watch) watch->setCovered(false);
            m_watches.clear();
        }
    }

    xcb_connection_t* m_c = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::map<xcb_window_t, QPointer<WindowVisibility>> m_watches;
};

} // namespace

namespace WindowVisibilityX11 {

void follow(WindowVisibility* watch, quintptr id) { Notices::shared().follow(watch, xcb_window_t(id)); }
void unfollow(quintptr id) { Notices::shared().unfollow(xcb_window_t(id)); }

} // namespace WindowVisibilityX11
