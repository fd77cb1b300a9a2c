#pragma once
// Internal to the X11 backends of App/Platform: drawing on the screen,
// reported by DAMAGE on the root window through a connection of its own (the
// shared one selects no events). Invalid when the server has no DAMAGE.

#include <QRegion>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace Xcb {

class RepaintWatch {
public:
    RepaintWatch();
    // Drawing in each of `windows` instead of the root; what is drawn there
    // is told by allDrew(), not collect().
    explicit RepaintWatch(const std::vector<xcb_window_t>& windows);
    ~RepaintWatch();
    RepaintWatch(const RepaintWatch&) = delete;
    RepaintWatch& operator=(const RepaintWatch&) = delete;

    bool valid() const { return m_damage != 0; }

    // Adds what was drawn since the last call to `drawn` (root pixels);
    // whether anything was.
    bool collect(QRegion& drawn);
    // Whether every window watched has drawn since the watch began.
    bool allDrew();
    // Milliseconds since any watched window last drew; -1 before any did.
    qint64 sinceLastDrawingMs() const;

private:
    bool open();
    void takeEvents(QRegion* drawn);

    struct Watched {
        xcb_window_t window = 0;
        xcb_damage_damage_t damage = 0;
        bool drew = false;
    };
    xcb_connection_t* m_c = nullptr;
    xcb_damage_damage_t m_damage = 0;
    std::vector<Watched> m_windows;
    uint8_t m_event = 0;
    qint64 m_lastDrawingNs = -1;
};

} // namespace Xcb
