#pragma once
// Internal to the X11 backends of App/Platform: drawing on the screen,
// reported by DAMAGE on the root window through a connection of its own (the
// shared one selects no events). Invalid when the server has no DAMAGE.

#include <QRegion>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace Xcb {

class RepaintWatch {
public:
    RepaintWatch();
    ~RepaintWatch();
    RepaintWatch(const RepaintWatch&) = delete;
    RepaintWatch& operator=(const RepaintWatch&) = delete;

    bool valid() const { return m_damage != 0; }

    // Adds what was drawn since the last call to `drawn` (root pixels);
    // whether anything was.
    bool collect(QRegion& drawn);

private:
    xcb_connection_t* m_c = nullptr;
    xcb_damage_damage_t m_damage = 0;
    uint8_t m_event = 0;
};

} // namespace Xcb
