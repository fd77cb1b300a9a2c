#include "Platform/X11/ShmSegment.h"

#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace Xcb {

ShmSegment::Attach ShmSegment::ensure(xcb_connection_t* c, size_t size) {
    if (m_addr && size <= m_size) return Attach::ok;
    release();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) return Attach::unavailable;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return Attach::unavailable;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return Attach::unavailable;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 0));
    // Once the server holds it, the segment goes when both sides detach.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        std::free(err);
        shmdt(addr);
        return Attach::refused;
    }
    m_conn = c;
    m_seg = seg;
    m_addr = addr;
    m_size = size;
    return Attach::ok;
}

void ShmSegment::release() {
    if (!m_addr) return;
    xcb_shm_detach(m_conn, m_seg);
    xcb_flush(m_conn);
    shmdt(m_addr);
    m_addr = nullptr;
    m_size = 0;
}

} // namespace Xcb
