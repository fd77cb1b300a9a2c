#pragma once
// Internal to the X11 backends of App/Platform: a MIT-SHM segment attached
// to the X server, through which images are read without copying them over
// the socket.

#include <cstddef>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace Xcb {

class ShmSegment {
public:
    ShmSegment() = default;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ~ShmSegment() { release(); }

    enum class Attach { ok, unavailable, refused };
    // Makes the segment at least `size` bytes, replacing a smaller one.
    // unavailable: no MIT-SHM or no memory for it; refused: the server could
    // not attach it (a remote server).
    Attach ensure(xcb_connection_t* c, size_t size);
    // Detaches and frees the segment (a no-op without one).
    void release();

    xcb_shm_seg_t id() const { return m_seg; }
    const unsigned char* data() const { return static_cast<const unsigned char*>(m_addr); }
    unsigned char* data() { return static_cast<unsigned char*>(m_addr); }
    size_t size() const { return m_size; }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_shm_seg_t m_seg = 0;
    void* m_addr = nullptr;
    size_t m_size = 0;
};

} // namespace Xcb
