#pragma once
// Internal to the X11 backends of App/Platform: top-level windows kept in
// pixmaps of their own (XComposite, automatic: the screen looks the same)
// while a stream needs what they show beneath other windows, or while they
// are covered.
//
// The server makes each pixmap as large as its window and paints it whole
// whenever the window grows, so a window larger than the screen twice over
// is never kept: one of 30000×30000 pixels would cost the server gigabytes
// and many seconds in which it answers nobody. A window that grows while it
// is kept would cost as much before any notice of the growth could arrive,
// so each kept window's resizes come here first (ResizeRedirect): one that
// would pass the bound lets the window go, then resizes it; any other is
// done at once. A thread of this object's own does that, so a resize never
// waits for a stream's ticks. The resize is done as the window manager
// asked it: the window is override-redirect for that one request, else the
// manager would take it for a request of the window's own (its frame's
// size as the size wanted inside it) and answer with a larger frame.
//
// The redirections belong to a connection of this object's own and end with
// it (also when the app ends abruptly). Windows that appear, are reparented
// to the root or shrink back within the bound are followed through the
// root's notices.

#include <QSize>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>

namespace Xcb {

class KeptTopLevels {
public:
    KeptTopLevels() = default;
    KeptTopLevels(const KeptTopLevels&) = delete;
    KeptTopLevels& operator=(const KeptTopLevels&) = delete;
    ~KeptTopLevels() { close(); }

    // Whether a window of `size` (border included) is kept on a screen of `screen`.
    static bool keepable(const QSize& size, const QSize& screen);

    // Keeps the children of the root within the bound, or `only` that one
    // when it is not 0, and follows them; false without Composite.
    bool open(const QSize& screen, xcb_window_t only = 0);
    // Lets every window go; resizes already asked for are done first.
    void close();

    // Whether `window` (a child of the root) is kept now.
    bool kept(xcb_window_t window) const;

private:
    void run();
    void handle(const xcb_generic_event_t* e);
    // Keeps `w` when it is within the bound, its size read under a grab of
    // the server, so that it cannot grow between the reading and the keeping.
    void keepIfWithin(xcb_window_t w);
    void keep(xcb_window_t w, int border, bool overrideRedirect);
    void letGo(xcb_window_t w);
    void resize(const xcb_resize_request_event_t& r);
    bool wanted(xcb_window_t w) const { return !m_only || w == m_only; }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_only = 0;
    QSize m_screen;
    mutable std::mutex m_mutex;
    struct Kept {
        int border = 0;
        bool overrideRedirect = false; // a window no manager frames (a menu)
    };
    std::map<xcb_window_t, Kept> m_kept;
    std::thread m_thread;
    int m_wake = -1; // an eventfd that ends the thread
};

} // namespace Xcb
