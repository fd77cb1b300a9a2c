#pragma once
// Top-level windows of the display as the window manager lists them, and
// the time from starting a program to its window on screen: mapped, or
// mapped with its first picture painted.

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

class ClientWindows {
public:
    ClientWindows() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_clientList = atom("_NET_CLIENT_LIST");
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
    }
    ~ClientWindows() { xcb_disconnect(m_connection); }
    ClientWindows(const ClientWindows&) = delete;
    ClientWindows& operator=(const ClientWindows&) = delete;

    QSet<xcb_window_t> all() const {
        QSet<xcb_window_t> out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (!r) return out;
        const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) out.insert(w[i]);
        free(r);
        return out;
    }

    // Whether a window is mapped (viewable) and at least 400 x 300.
    bool shownLarge(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (!viewable) return false;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const bool large = g && g->width >= 400 && g->height >= 300;
        free(g);
        return large;
    }

    // Whether the window shows a painted picture: a window just mapped is
    // one flat colour (or black); a painted one has text and controls. A
    // 32 x 24 grid of samples over the window must hold at least 6 colours.
    bool painted(xcb_window_t window) const {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!g) return false;
        const int w = g->width, h = g->height;
        free(g);
        xcb_get_image_reply_t* img = xcb_get_image_reply(
            m_connection, xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
        if (!img) return false;
        const int length = xcb_get_image_data_length(img);
        const uint8_t* data = xcb_get_image_data(img);
        QSet<quint32> colours;
        if (length >= w * h * 4)
            for (int gy = 0; gy < 24; ++gy)
                for (int gx = 0; gx < 32; ++gx) {
                    const int x = (2 * gx + 1) * w / 64, y = (2 * gy + 1) * h / 48;
                    quint32 pixel;
                    std::memcpy(&pixel, data + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
                    colours.insert(pixel & 0xffffffu);
                }
        free(img);
        return colours.size() >= 6;
    }

    // Whether the window shows a large magenta area (a bench's picture or
    // movie carries one over its middle): at least 8 magenta pixels of 32
    // taken across the middle half of four rows through its middle. Rows,
    // not the whole window: a grab of a large window every few milliseconds
    // would slow the X server the programs draw through.
    bool showsMagenta(xcb_window_t window) const {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!g) return false;
        const int w = g->width, h = g->height;
        free(g);
        if (w < 32 || h < 8) return false;
        int magenta = 0;
        for (int row = 2; row <= 5; ++row) {
            xcb_get_image_reply_t* img = xcb_get_image_reply(
                m_connection,
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(w / 4), int16_t(h * row / 8),
                              uint16_t(w / 2), 1, ~0u),
                nullptr);
            if (!img) return false;
            if (xcb_get_image_data_length(img) >= (w / 2) * 4) {
                const uint8_t* data = xcb_get_image_data(img);
                for (int i = 0; i < 32; ++i) {
                    const uint8_t* p = data + size_t((2 * i + 1) * (w / 2) / 64) * 4;
                    if (p[2] > 200 && p[1] < 60 && p[0] > 200) ++magenta; // B G R
                }
            }
            free(img);
        }
        return magenta >= 8;
    }

    // Asks the window to close, as its title bar's close button does.
    void close(xcb_window_t window) const {
        xcb_client_message_event_t e;
        std::memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = m_protocols;
        e.data.data32[0] = m_delete;
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_delete = XCB_ATOM_NONE;
};

// Milliseconds from starting `process` to a new large window of the display
// being mapped (and, with `paintedToo`, showing its picture); -1 when none
// came within 30 s. `window`, when given, receives the window.
inline double startToWindow(const ClientWindows& windows, QProcess& process, const QString& program,
                            const QStringList& args, bool paintedToo, xcb_window_t* window = nullptr) {
    const QSet<xcb_window_t> before = windows.all();
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    while (clock.elapsed() < 30000) {
        for (xcb_window_t w : windows.all())
            if (!before.contains(w) && windows.shownLarge(w) && (!paintedToo || windows.painted(w))) {
                if (window) *window = w;
                return clock.nsecsElapsed() / 1e6;
            }
        QThread::usleep(500);
    }
    return -1;
}

// Ends a program started by startToWindow.
inline void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Starts a program, times it to a mapped window, and ends it.
inline double commandToMappedWindow(const ClientWindows& windows, const QString& program, const QStringList& args) {
    QProcess process;
    const double ms = startToWindow(windows, process, program, args, false);
    stop(process);
    BenchSupport::spin(300);
    return ms;
}
