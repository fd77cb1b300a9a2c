// Screen frames from the X server for recording.
//
// An area stream grabs the root window through MIT-SHM segments of its own
// on every tick, unless DAMAGE reports nothing drawn in the area since the
// last frame and the pointer has not changed: then the last frame serves
// again, so a still screen costs the server nothing. Windows to leave out are handled with XComposite: while the
// stream runs the top-level windows are redirected (automatically, so the
// screen looks the same), which keeps a pixmap of each (see
// Xcb::KeptTopLevels: not of a window larger than the screen). Each frame then repaints the
// rectangles of the left-out windows from the pixmaps of the other windows,
// bottom to top, over the root window's own background (see RootBackdrop).
//
// A window stream keeps its top-level window the same way and reads that
// window's pixmap, so the window is framed wherever it is and whatever
// covers it; a window too large to keep is read from the screen, the part
// of it that is on the screen.

#include "Platform/ScreenStream.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/MovieWriter.h"
#include "Platform/X11/KeptTopLevels.h"
#include "Platform/X11/RepaintWatch.h"
#include "Platform/X11/ShmSegment.h"
#include "Platform/X11/Xcb.h"

#include <QPainter>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

using Xcb::Reply;

namespace {


// Milliseconds a stream holds its first frame back: FRAMELUX_FIRST_FRAME_DELAY_MS
// makes the first frame as late as a busy machine makes it (for tests of
// what comes before it). Zero unless set; read at each stream's start.
int firstFrameDelayMs() {
    return std::clamp(qEnvironmentVariableIntValue("FRAMELUX_FIRST_FRAME_DELAY_MS"), 0, 10000);
}

// The pixels of a GetImage answer of `size` (32 bits a pixel); a null
// image when the answer is short or missing.
QImage imageOf(const xcb_get_image_reply_t* r, const QSize& size) {
    const size_t row = size_t(size.width()) * 4;
    if (!r || size_t(xcb_get_image_data_length(r)) < row * size_t(size.height())) return {};
    QImage image(size, QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(r);
    for (int y = 0; y < size.height(); ++y) std::memcpy(image.scanLine(y), data + size_t(y) * row, row);
    return image;
}

// Grabs an area stream may have asked for and not yet received.
constexpr int kMaxGrabsInFlight = 6;
// Segments an area stream makes ready as it starts: the last frame (kept
// for repeats) holds one while the next grab needs another.
constexpr int kSegmentsAtStart = 2;

// Images read through MIT-SHM segments of one stream, with plain GetImage as
// fallback. A frame's image is its segment itself: the segment returns to
// the pool when the last copy of the image goes (on whichever thread), so a
// frame is neither copied nor freshly allocated on its way to the encoder.
class ShmGrabber {
    // Segments handed out as frames: a frame's image holds a lease.
    class Pool {
    public:
        // A free segment, a new one, or none when kMax are out.
        std::unique_ptr<Xcb::ShmSegment> take() {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) return pop();
            return reserveLocked();
        }
        // A free segment, or none; `last` is set when it was the last free
        // one and more may be made.
        std::unique_ptr<Xcb::ShmSegment> takeFree(bool& last) {
            std::lock_guard lock(m_mutex);
            if (m_free.empty()) {
                last = m_count < kMax;
                return nullptr;
            }
            std::unique_ptr<Xcb::ShmSegment> s = pop();
            last = m_free.empty() && m_count < kMax;
            return s;
        }
        // A new segment counted against kMax, or none.
        std::unique_ptr<Xcb::ShmSegment> reserve() {
            std::lock_guard lock(m_mutex);
            return reserveLocked();
        }
        void give(std::unique_ptr<Xcb::ShmSegment> s) {
            std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(s));
        }
        // A reserved segment that could not be made.
        void forget() {
            std::lock_guard lock(m_mutex);
            --m_count;
        }

    private:
        std::unique_ptr<Xcb::ShmSegment> pop() {
            std::unique_ptr<Xcb::ShmSegment> s = std::move(m_free.back());
            m_free.pop_back();
            return s;
        }
        std::unique_ptr<Xcb::ShmSegment> reserveLocked() {
            if (m_count >= kMax) return nullptr;
            ++m_count;
            return std::make_unique<Xcb::ShmSegment>();
        }
        // The encoder's queue, the frame it encodes, one in hand-over, the
        // last frame kept for repeats and the grabs still on their way.
        static constexpr int kMax = MovieWriter::kQueueDepth + 3 + kMaxGrabsInFlight;
        std::mutex m_mutex;
        std::vector<std::unique_ptr<Xcb::ShmSegment>> m_free;
        int m_count = 0;
    };
    struct Lease {
        std::shared_ptr<Pool> pool;
        std::unique_ptr<Xcb::ShmSegment> segment;
        static void end(void* info) {
            auto* lease = static_cast<Lease*>(info);
            lease->pool->give(std::move(lease->segment));
            delete lease;
        }
    };

public:
    ShmGrabber() = default;
    ShmGrabber(const ShmGrabber&) = delete;
    ShmGrabber& operator=(const ShmGrabber&) = delete;
    ~ShmGrabber() { stopPreparing(); }

    // From now on grabs take only segments made ready ahead, for grabs of
    // `rect` of `drawable`: `first` of them, one after the other, on a
    // thread of the grabber, then another whenever a grab takes the last
    // free one. The first touch of each page of a fresh segment, by the
    // server and by us, is slow on some virtual machines (tens of
    // microseconds a page, most of a second for a 4K frame), and neither the
    // server's grabs nor the encoder should wait for it. Ticks before the
    // first segment is ready find none and pass: the stream starts with its
    // first frame, as soon as a fresh segment would have allowed anyway.
    void prepare(xcb_drawable_t drawable, const QRect& rect, int first) {
        m_ahead = true;
        m_makerStop = false;
        m_spareWanted = false;
        m_maker = std::thread([this, drawable, rect, first] { makeSpares(drawable, rect, first); });
    }

    void stopPreparing() {
        {
            std::lock_guard lock(m_makerMutex);
            m_makerStop = true;
            m_makerWake.notify_one();
        }
        if (m_maker.joinable()) m_maker.join();
    }

    // Whether grabs go through MIT-SHM segments (else through GetImage).
    bool usesShm() const { return !m_shmBroken; }

    // The pixels of `rect` of `drawable` as an image of its own; a null
    // image when the drawable is gone, or when no segment is ready for a
    // grabber that prepares them. With `held`, a grab that finds every
    // pooled segment still held (frames on their way to an encoder that
    // fell behind) sets it and gives a null image too: a fresh frame-sized
    // copy would only wait in a full queue. Without it, such a grab is
    // copied (short-lived images that are gone before the next grab).
    QImage grab(xcb_drawable_t drawable, const QRect& rect, bool* held = nullptr) {
        xcb_connection_t* c = Xcb::connection();
        const size_t size = size_t(rect.width()) * size_t(rect.height()) * 4;
        if (!m_shmBroken) {
            if (m_ahead) {
                // A copy into a fresh image would cost more than the grab is worth.
                std::unique_ptr<Xcb::ShmSegment> segment = takeReady();
                if (!segment) return {};
                if (!read(c, drawable, rect, *segment)) {
                    m_pool->give(std::move(segment));
                    return {};
                }
                return leased(std::move(segment), rect.size());
            }
            if (std::unique_ptr<Xcb::ShmSegment> segment = m_pool->take()) {
                const Xcb::ShmSegment::Attach attach = segment->ensure(c, size);
                if (attach == Xcb::ShmSegment::Attach::ok) {
                    if (!read(c, drawable, rect, *segment)) {
                        m_pool->give(std::move(segment));
                        return {};
                    }
                    return leased(std::move(segment), rect.size());
                }
                m_pool->give(std::move(segment));
                if (attach == Xcb::ShmSegment::Attach::refused) m_shmBroken = true; // a remote server
            } else if (held) {
                *held = true;
                return {};
            } else if (m_spare.ensure(c, size) == Xcb::ShmSegment::Attach::ok) {
                // Every pooled segment is still on its way to the encoder.
                if (!read(c, drawable, rect, m_spare)) return {};
                QImage image(rect.size(), QImage::Format_RGB32);
                copyRows(image, m_spare.data(), size_t(rect.width()) * 4);
                return image;
            }
        }
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            &err));
        std::free(err);
        return imageOf(r.get(), rect.size());
    }

    // A grab sent to the server, its pixels still to come: the stream asks on
    // every tick and takes the answers in order as they arrive, so a server
    // that is slow to answer does not hold up the ticks.
    class Request {
    public:
        Request() = default;
        Request(Request&&) = default;
        Request& operator=(Request&&) = default;
        ~Request() { discard(); }

        // Whether the answer is in (never waits).
        bool arrived() {
            if (!m_segment || m_arrived) return true;
            void* reply = nullptr;
            xcb_generic_error_t* err = nullptr;
            if (!xcb_poll_for_reply(Xcb::connection(), m_cookie.sequence, &reply, &err)) return false;
            m_reply.reset(static_cast<xcb_shm_get_image_reply_t*>(reply));
            m_ok = reply && !err;
            std::free(err);
            m_arrived = true;
            return true;
        }

        // Waits for the answer.
        void wait() {
            if (!m_segment || m_arrived) return;
            xcb_generic_error_t* err = nullptr;
            m_reply.reset(xcb_shm_get_image_reply(Xcb::connection(), m_cookie, &err));
            m_ok = m_reply && !err;
            std::free(err);
            m_arrived = true;
        }

    private:
        friend class ShmGrabber;
        void discard() {
            if (!m_segment) return;
            if (!m_arrived) xcb_discard_reply(Xcb::connection(), m_cookie.sequence);
            m_pool->give(std::move(m_segment));
        }
        std::shared_ptr<Pool> m_pool;
        std::unique_ptr<Xcb::ShmSegment> m_segment;
        xcb_shm_get_image_cookie_t m_cookie{};
        QSize m_size;
        bool m_arrived = false;
        bool m_ok = false;
        Reply<xcb_shm_get_image_reply_t> m_reply;
    };

    // Sends a grab of `rect` of `drawable` into a pooled segment; nothing
    // when no segment is free or MIT-SHM does not work (then grab() serves).
    // Without `send`, the grab waits in the connection's buffer for the
    // caller's next requests.
    std::optional<Request> request(xcb_drawable_t drawable, const QRect& rect, bool send = true) {
        if (m_shmBroken) return std::nullopt;
        xcb_connection_t* c = Xcb::connection();
        std::unique_ptr<Xcb::ShmSegment> segment = m_ahead ? takeReady() : m_pool->take();
        if (!segment) return std::nullopt;
        const Xcb::ShmSegment::Attach attach = segment->ensure(c, size_t(rect.width()) * size_t(rect.height()) * 4);
        if (attach != Xcb::ShmSegment::Attach::ok) {
            m_pool->give(std::move(segment));
            if (attach == Xcb::ShmSegment::Attach::refused) m_shmBroken = true;
            return std::nullopt;
        }
        Request r;
        r.m_cookie = xcb_shm_get_image(c, drawable, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                                       uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0);
        if (send) xcb_flush(c);
        r.m_pool = m_pool;
        r.m_segment = std::move(segment);
        r.m_size = rect.size();
        return r;
    }

    // The pixels a request brought (waiting for them); a null image when
    // the server refused it.
    QImage receive(Request& r) {
        if (!r.m_segment) return {};
        r.wait();
        if (!r.m_ok) return {};
        return leased(std::move(r.m_segment), r.m_size);
    }

private:
    QImage leased(std::unique_ptr<Xcb::ShmSegment> segment, const QSize& size) {
        auto* lease = new Lease{m_pool, std::move(segment)};
        return QImage(lease->segment->data(), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
                      &Lease::end, lease);
    }

    // A ready segment, or none; taking the last one asks for a spare.
    std::unique_ptr<Xcb::ShmSegment> takeReady() {
        bool last = false;
        std::unique_ptr<Xcb::ShmSegment> segment = m_pool->takeFree(last);
        if (last) {
            std::lock_guard lock(m_makerMutex);
            m_spareWanted = true;
            m_makerWake.notify_one();
        }
        return segment;
    }

    // Attaches the segments, has the server write a grab into each and
    // touches each here, then gives them to the pool. False when the server
    // refused them (a remote server: grabs go through GetImage).
    bool makeReady(std::vector<std::unique_ptr<Xcb::ShmSegment>> segments, xcb_drawable_t drawable, const QRect& rect) {
        xcb_connection_t* c = Xcb::connection();
        const size_t size = size_t(rect.width()) * size_t(rect.height()) * 4;
        std::vector<std::pair<std::unique_ptr<Xcb::ShmSegment>, xcb_shm_get_image_cookie_t>> sent;
        bool refused = false;
        for (std::unique_ptr<Xcb::ShmSegment>& s : segments) {
            const Xcb::ShmSegment::Attach attach = s->ensure(c, size);
            if (attach != Xcb::ShmSegment::Attach::ok) {
                refused = refused || attach == Xcb::ShmSegment::Attach::refused;
                m_pool->forget();
                continue;
            }
            const xcb_shm_get_image_cookie_t cookie =
                xcb_shm_get_image(c, drawable, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                                  uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s->id(), 0);
            sent.emplace_back(std::move(s), cookie);
        }
        xcb_flush(c);
        // While the server writes, this side maps the pages in too.
        for (auto& [s, cookie] : sent) std::memset(s->data(), 0, size);
        for (auto& [s, cookie] : sent) {
            xcb_generic_error_t* err = nullptr;
            std::free(xcb_shm_get_image_reply(c, cookie, &err));
            std::free(err); // a failed grab leaves the segment as good as before
            m_pool->give(std::move(s));
        }
        if (refused) m_shmBroken = true;
        return !refused;
    }

    bool makeOne(xcb_drawable_t drawable, const QRect& rect) {
        std::vector<std::unique_ptr<Xcb::ShmSegment>> one;
        if (std::unique_ptr<Xcb::ShmSegment> s = m_pool->reserve()) one.push_back(std::move(s));
        return makeReady(std::move(one), drawable, rect);
    }

    void makeSpares(xcb_drawable_t drawable, const QRect& rect, int first) {
        for (int i = 0; i < first; ++i) {
            if (!makeOne(drawable, rect)) return;
            std::lock_guard lock(m_makerMutex);
            if (m_makerStop) return;
        }
        std::unique_lock lock(m_makerMutex);
        for (;;) {
            m_makerWake.wait(lock, [&] { return m_spareWanted || m_makerStop; });
            if (m_makerStop) return;
            m_spareWanted = false;
            lock.unlock();
            const bool ok = makeOne(drawable, rect);
            lock.lock();
            if (!ok) return;
        }
    }

    static bool read(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& rect, const Xcb::ShmSegment& segment) {
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, drawable, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                              uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id(), 0),
            &err));
        const bool ok = !err && r;
        std::free(err);
        return ok;
    }

    static void copyRows(QImage& image, const uchar* src, size_t row) {
        if (size_t(image.bytesPerLine()) == row) {
            std::memcpy(image.bits(), src, row * size_t(image.height()));
            return;
        }
        for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), src + size_t(y) * row, row);
    }

    std::shared_ptr<Pool> m_pool = std::make_shared<Pool>();
    Xcb::ShmSegment m_spare;
    std::atomic_bool m_shmBroken{false};
    bool m_ahead = false; // segments are made ready ahead (prepare())
    std::thread m_maker;
    std::mutex m_makerMutex;
    std::condition_variable m_makerWake;
    bool m_spareWanted = false;
    bool m_makerStop = false;
};

using CursorImage = Reply<xcb_xfixes_get_cursor_image_reply_t>;

// The pointer's image and place; null without XFixes.
CursorImage cursorImage() {
    xcb_connection_t* c = Xcb::connection();
    if (!Xcb::hasExtension(c, &xcb_xfixes_id)) return nullptr;
    CursorImage r(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!r || r->width == 0 || r->height == 0) return nullptr;
    return r;
}

void drawCursorImage(QImage& image, const QPoint& originPx, const xcb_xfixes_get_cursor_image_reply_t& r) {
    const QRect where(QPoint(r.x - r.xhot, r.y - r.yhot) - originPx, QSize(r.width, r.height));
    if (!where.intersects(image.rect())) return;
    const quint32* px = xcb_xfixes_get_cursor_image_cursor_image(&r);
    QImage cursor(reinterpret_cast<const uchar*>(px), r.width, r.height, r.width * 4,
                  QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.drawImage(where.topLeft(), cursor);
}

struct TopLevel {
    xcb_window_t window = 0;
    QRect rect; // root pixels, border included
    int border = 0;
};

// The root's children and their places, asked for without waiting: the
// tree, and what each of `likely` (the children found last time) is like;
// the answers are taken later, and children not asked about then.
class StackAsked {
public:
    StackAsked() = default;
    StackAsked(StackAsked&& o) noexcept
        : m_tree(std::exchange(o.m_tree, std::nullopt)), m_asked(std::exchange(o.m_asked, {})) {}
    StackAsked& operator=(StackAsked&&) = delete;
    ~StackAsked() {
        xcb_connection_t* c = Xcb::connection();
        if (m_tree) xcb_discard_reply(c, m_tree->sequence);
        for (const auto& [w, asked] : m_asked) {
            xcb_discard_reply(c, asked.first.sequence);
            xcb_discard_reply(c, asked.second.sequence);
        }
    }

    void ask(const std::vector<xcb_window_t>& likely) {
        xcb_connection_t* c = Xcb::connection();
        m_tree = xcb_query_tree(c, Xcb::root());
        for (xcb_window_t w : likely) m_asked.emplace(w, std::pair(xcb_get_window_attributes(c, w), xcb_get_geometry(c, w)));
    }

    // Viewable children of the root, bottom to top; `all` gets every child.
    std::vector<TopLevel> take(std::vector<xcb_window_t>* all) {
        xcb_connection_t* c = Xcb::connection();
        std::vector<TopLevel> list;
        if (!m_tree) ask({});
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, *std::exchange(m_tree, std::nullopt), nullptr));
        if (!tree) return list;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        if (all) all->assign(children, children + n);
        for (int i = 0; i < n; ++i)
            if (!m_asked.count(children[i]))
                m_asked.emplace(children[i], std::pair(xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i])));
        for (int i = 0; i < n; ++i) {
            const auto asked = m_asked.extract(children[i]).mapped();
            Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, asked.first, nullptr));
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, asked.second, nullptr));
            if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
            list.push_back({children[i], QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width),
                            g->border_width});
        }
        return list;
    }

private:
    std::optional<xcb_query_tree_cookie_t> m_tree;
    std::map<xcb_window_t, std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> m_asked;
};

// Viewable children of the root, bottom to top; `all` gets every child.
std::vector<TopLevel> viewableTopLevels(std::vector<xcb_window_t>* all = nullptr) { return StackAsked().take(all); }

// Where each window left out is, asked in one go with a grab (see
// requestArea): which child of the root shows it (see Xcb::screenWindowOf)
// and its own place. Each window is followed by its own id on every grab,
// so one the window manager frames while the stream runs is left out with
// its frame from the first grab that can show it, however far the manager
// has got with it.
class OursAsked {
public:
    struct Found {
        xcb_window_t top = 0; // 0: none
        QRect shown;          // root pixels, border included; empty when not viewable
    };

    OursAsked() = default;
    OursAsked(OursAsked&& o) noexcept : m_asked(std::exchange(o.m_asked, {})) {}
    OursAsked& operator=(OursAsked&&) = delete;
    ~OursAsked() {
        xcb_connection_t* c = Xcb::connection();
        for (const auto& [id, asked] : m_asked) {
            asked.holder.discard();
            xcb_discard_reply(c, asked.geometry.sequence);
            xcb_discard_reply(c, asked.corner.sequence);
        }
    }

    void ask(const QList<quint32>& windows) {
        xcb_connection_t* c = Xcb::connection();
        for (quint32 id : windows)
            if (!m_asked.count(id))
                m_asked.emplace(id, Asked{Xcb::askScreenWindow(id), xcb_get_geometry(c, id),
                                          xcb_translate_coordinates(c, id, Xcb::root(), 0, 0)});
    }

    // What was found of each of `windows`; those not asked before are
    // asked now. `holderOf` names the child of the root that holds a
    // window that is not one.
    std::map<quint32, Found> take(const QList<quint32>& windows, const std::function<xcb_window_t(xcb_window_t)>& holderOf) {
        xcb_connection_t* c = Xcb::connection();
        ask(windows);
        std::map<quint32, Found> found;
        for (quint32 id : windows) {
            auto it = m_asked.find(id);
            if (it == m_asked.end()) continue;
            const Asked asked = it->second;
            m_asked.erase(it);
            Found& f = found[id];
            bool viewable = false;
            f.top = Xcb::takeScreenWindow(asked.holder, holderOf, &viewable);
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, asked.geometry, nullptr));
            Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, asked.corner, nullptr));
            if (viewable && g && t) {
                // The translation gives the inside corner.
                const int b = g->border_width;
                f.shown = QRect(t->dst_x - b, t->dst_y - b, g->width + 2 * b, g->height + 2 * b);
            }
        }
        return found;
    }

private:
    struct Asked {
        Xcb::ScreenWindowAsked holder;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t corner;
    };
    std::map<quint32, Asked> m_asked;
};

// The root window's own background (a colour set with xsetroot, or a
// tiled picture) as the server paints it. No request reads it, so a window
// of ours at the bottom of the stack takes its parent's background
// (ParentRelative), is redirected by hand so that it never reaches the
// screen, and takes no input; its pixmap then holds the background over
// the whole area.
class RootBackdrop {
public:
    RootBackdrop() = default;
    RootBackdrop(const RootBackdrop&) = delete;
    RootBackdrop& operator=(const RootBackdrop&) = delete;
    ~RootBackdrop() { close(); }

    // Makes the window over `area` (root pixels) the first time; whether it
    // is there. Not where a compositing manager redirects windows by hand
    // (it would show the window), nor without Composite and Shape.
    bool open(const QRect& area) {
        if (m_window) return true;
        if (m_tried) return false;
        m_tried = true;
        xcb_connection_t* c = Xcb::connection();
        if (!c || !Xcb::hasExtension(c, &xcb_composite_id) || !Xcb::hasExtension(c, &xcb_shape_id)) return false;
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, Xcb::root(), int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0, nullptr);
        if (xcb_generic_error_t* err =
                xcb_request_check(c, xcb_composite_redirect_window_checked(c, w, XCB_COMPOSITE_REDIRECT_MANUAL))) {
            std::free(err);
            xcb_destroy_window(c, w);
            xcb_flush(c);
            return false;
        }
        const uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_map_window(c, w);
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        if (xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, w, pixmap))) {
            std::free(err);
            xcb_destroy_window(c, w);
            xcb_flush(c);
            return false;
        }
        m_window = w;
        m_pixmap = pixmap;
        m_area = area;
        return true;
    }

    void close() {
        xcb_connection_t* c = Xcb::connection();
        if (c && m_window) {
            xcb_free_pixmap(c, m_pixmap);
            xcb_destroy_window(c, m_window);
            xcb_flush(c);
        }
        m_window = 0;
        m_pixmap = 0;
        m_tried = false;
    }

    xcb_window_t window() const { return m_window; }
    xcb_pixmap_t pixmap() const { return m_pixmap; }
    QRect area() const { return m_area; }

private:
    xcb_window_t m_window = 0;
    xcb_pixmap_t m_pixmap = 0;
    QRect m_area;
    bool m_tried = false;
};

class ScreenStreamX11 final : public ScreenStream {
public:
    ~ScreenStreamX11() override { stop(); }

    void start(const StreamSettings& settings, FrameHandler onFrame, StopHandler onStopped) override {
        xcb_connection_t* c = Xcb::connection();
        if (!c) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("No X server to record from"));
        if (settings.fps < 1) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("The frame rate must be at least 1"));
        m_settings = settings;
        {
            // Windows named since the recorder made the settings are newer.
            std::lock_guard lock(m_mutex);
            if (!m_excludedSet) m_excluded = settings.excluded;
        }
        m_onFrame = std::move(onFrame);
        m_onStopped = std::move(onStopped);
        if (Xcb::hasExtension(c, &xcb_xfixes_id))
            std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        if (Xcb::hasExtension(c, &xcb_composite_id))
            std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));

        if (settings.windowId) {
            m_top = Xcb::topLevelOf(settings.windowId);
            if (!m_top || !Xcb::rootGeometry(m_top)) throw AppError(AppInfo::errorDomain, 2, QStringLiteral("Window not found"));
            if (!Xcb::hasExtension(c, &xcb_composite_id))
                throw AppError(AppInfo::errorDomain, -1, QStringLiteral("Windows cannot be recorded without the Composite extension"));
            // Kept in a pixmap of its own while it is within the bound.
            xcb_screen_t* s = Xcb::screen();
            m_kept.open(QSize(s->width_in_pixels, s->height_in_pixels), m_top);
        } else {
            xcb_screen_t* s = Xcb::screen();
            const QRect root(0, 0, s->width_in_pixels, s->height_in_pixels);
            m_settings.area = settings.area.intersected(root);
            if (m_settings.area.width() < 2 || m_settings.area.height() < 2)
                throw AppError(AppInfo::errorDomain, -1, QStringLiteral("The area lies outside the screen"));
            // Windows to leave out need the pixmaps of the others from the
            // first frame on, also those that appear later (a toast): a
            // pixmap made while one is shown would start with its pixels.
            // Where one covers the area now, the windows beneath start so:
            // the server asks them to draw those parts again, and the first
            // frame waits for that.
            watchUncovered(excludedNow());
            m_kept.open(root.size());
            m_watch.emplace();
            m_shm.prepare(Xcb::root(), m_settings.area, kSegmentsAtStart);
        }
        xcb_flush(c);
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    void stop() override {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
        m_uncovered.reset();
        m_shm.stopPreparing();
        m_last = QImage();
        m_watch.reset();
        m_backdrop.close();
        xcb_connection_t* c = Xcb::connection();
        if (!c) return;
        m_kept.close();
        m_deepHolders.clear();
        xcb_flush(c);
        Xcb::drainEvents();
    }

    void setExcluded(const QList<quint32>& windows) override {
        std::lock_guard lock(m_mutex);
        m_excluded = windows;
        m_excludedSet = true;
    }

    quint64 droppedFrames() const override { return m_dropped; }

    QString droppedWhy() const override {
        // Read once the stream has stopped: its thread has ended.
        if (m_running) return {};
        return QStringLiteral("%1 ticks went by while the capture thread was late, %2 found every frame buffer "
                              "held by the encoder, %3 grabs failed; the thread waited %4 ms for the X server's "
                              "grabs and spent %5 ms completing frames, %6 ms of it leaving our windows out")
            .arg(m_missedFor[int(Miss::late)])
            .arg(m_missedFor[int(Miss::held)])
            .arg(m_missedFor[int(Miss::failed)])
            .arg(m_time.serverNs / 1000000)
            .arg(m_time.completeNs / 1000000)
            .arg(m_time.leaveOutNs / 1000000);
    }

private:
    // Why a tick went by without a frame.
    enum class Miss { late, held, failed };

    void run() {
        raiseThreadPriority();
        const qint64 period = 1000000000LL / m_settings.fps;
        for (int held = firstFrameDelayMs(); held > 0 && m_running; held -= 10) usleep(10000);
        awaitUncovered();
        const qint64 start = monotonicNs();
        const auto tickNow = [&] { return (monotonicNs() - start) / period; };
        qint64 index = 0;
        qint64 unreadableSince = 0; // a window stream's grabs have failed since then (0: they have not)
        while (m_running) {
            const qint64 t = start + index * period;
            timespec ts{time_t(t / 1000000000LL), long(t % 1000000000LL)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
            if (!m_running) break;
            if (m_settings.windowId) {
                // A tick is served while its interval lasts, late or not, and
                // keeps its own time; ticks whose intervals went by are lost.
                if (const qint64 current = tickNow(); current > index) {
                    missed(index, current, Miss::late);
                    index = current;
                }
                const qint64 asked = monotonicNs();
                QImage frame;
                const WindowGrab grabbed = grabWindow(frame);
                m_time.serverNs += monotonicNs() - asked;
                if (grabbed == WindowGrab::gone) {
                    m_running = false;
                    m_onStopped(QStringLiteral("The window closed"));
                    return;
                }
                if (grabbed == WindowGrab::framed) {
                    unreadableSince = 0;
                    delivered(index);
                    m_onFrame(StreamFrame{std::move(frame), index, start + index * period});
                } else if (grabbed == WindowGrab::held) {
                    // Every frame buffer is still on its way to the encoder: the tick is lost.
                    missed(index, index + 1, Miss::held);
                } else {
                    missed(index, index + 1, Miss::failed);
                    if (grabbed != WindowGrab::refused) unreadableSince = 0;
                    else if (!unreadableSince) unreadableSince = monotonicNs();
                    if (unreadableSince && monotonicNs() - unreadableSince > kUnreadableNs) {
                        m_running = false;
                        m_onStopped(QStringLiteral("The X server did not give the window's pixels for %1 s")
                                        .arg(kUnreadableNs / 1000000000LL));
                        return;
                    }
                }
            } else {
                deliverArrived(false);
                // Too many answers outstanding: wait for the oldest.
                while (m_pending.size() >= size_t(kMaxGrabsInFlight)) deliverArrived(true);
                if (const qint64 current = tickNow(); current > index) {
                    missed(index, current, Miss::late);
                    index = current;
                }
                requestArea(index, start + index * period);
                deliverArrived(false);
            }
            const qint64 current = tickNow();
            if (current > index + 1) missed(index + 1, current, Miss::late);
            index = std::max(index + 1, current);
        }
        // The grabs already asked for are frames of ticks before the stop:
        // their answers are taken, the recorder keeps those it wants.
        while (!m_pending.empty()) deliverArrived(true);
    }

    // Ticks [from, to) went by without a frame, for `why`. The movie starts
    // with the first frame, so ticks before it are not counted.
    void missed(qint64 from, qint64 to, Miss why) {
        if (m_firstIndex) {
            from = std::max(from, *m_firstIndex + 1);
            if (to > from) {
                m_dropped += quint64(to - from);
                m_missedFor[int(why)] += quint64(to - from);
            }
        } else if (!m_missedEarly.empty() && m_missedEarly.back().second == from) {
            m_missedEarly.back().second = to;
        } else {
            m_missedEarly.emplace_back(from, to);
        }
    }
    void delivered(qint64 index) {
        if (m_firstIndex) return;
        m_firstIndex = index;
        for (const auto& [from, to] : m_missedEarly)
            if (to > index + 1) m_dropped += quint64(to - std::max(from, index + 1));
        m_missedEarly.clear();
    }

    // The ticks keep their time on a busy machine where the system lets the
    // thread run ahead of others (a privileged user, a raised RLIMIT_NICE);
    // elsewhere it stays as it is.
    static void raiseThreadPriority() {
        const pid_t thread = pid_t(syscall(SYS_gettid));
        for (int nice : {-10, -5, -1})
            if (setpriority(PRIO_PROCESS, id_t(thread), nice) == 0) return;
    }

    // A part of a drawable beneath the windows left out (a kept window's
    // pixmap, or the backdrop's), asked for through a segment of its own,
    // with the window's bounding shape as it is then: a window's pixmap
    // holds pixels outside its shape too (what lay there as the pixmap was
    // made, what the window drew before a smaller shape cut it, as a click
    // ripple does at each step), which the screen never shows.
    struct AskedPart {
        xcb_window_t window = 0; // 0 for the backdrop
        QRect rect;              // root pixels
        QPoint origin;           // the drawable's corner, root pixels
        int border = 0;          // the window's border: its shape's origin lies inside it
        bool named = false;      // a window's pixmap was named for it
        xcb_void_cookie_t naming{};
        std::optional<ShmGrabber::Request> pixels;
        xcb_shape_get_rectangles_cookie_t shape{}; // sequence 0: not asked

        AskedPart() = default;
        AskedPart(AskedPart&& o) noexcept
            : window(o.window), rect(o.rect), origin(o.origin), border(o.border), named(std::exchange(o.named, false)),
              naming(o.naming), pixels(std::move(o.pixels)), shape(std::exchange(o.shape, {})) {}
        AskedPart& operator=(AskedPart&&) = delete;
        ~AskedPart() {
            if (named) xcb_discard_reply(Xcb::connection(), naming.sequence);
            if (shape.sequence) xcb_discard_reply(Xcb::connection(), shape.sequence);
        }

        // What of `rect` the window shows: its part within its bounding
        // shape (the whole part for the backdrop, or when the shape could
        // not be read).
        QRegion shown() {
            if (!shape.sequence) return rect;
            const std::optional<Xcb::BoundingShape> s = Xcb::takeBoundingShape(std::exchange(shape, {}));
            if (!s) return rect;
            return s->region().translated(origin + QPoint(border, border)) & rect;
        }
    };

    // The frame of one tick of an area stream, as asked of the server on
    // the tick: the pixels (unless nothing was drawn in the area since the
    // last request) and the pointer.
    struct PendingFrame {
        qint64 index = 0;
        qint64 timeNs = 0;
        bool changed = true;        // drawing in the area since the request before
        std::optional<ShmGrabber::Request> grab;
        bool wantsPointer = false;
        xcb_xfixes_get_cursor_image_cookie_t pointerCookie{};
        bool pointerArrived = false;
        CursorImage pointer;
        QList<quint32> excluded;
        StackAsked stack;               // asked with the grab
        OursAsked ours;                 // the windows left out, asked with the grab
        std::vector<AskedPart> beneath; // asked after the grab, where the last frame's holes were

        PendingFrame() = default;
        PendingFrame(PendingFrame&& o) noexcept
            : index(o.index), timeNs(o.timeNs), changed(o.changed), grab(std::move(o.grab)),
              wantsPointer(std::exchange(o.wantsPointer, false)), pointerCookie(o.pointerCookie),
              pointerArrived(o.pointerArrived), pointer(std::move(o.pointer)), excluded(std::move(o.excluded)),
              stack(std::move(o.stack)), ours(std::move(o.ours)), beneath(std::move(o.beneath)) {}
        PendingFrame& operator=(PendingFrame&&) = delete;
        ~PendingFrame() {
            if (wantsPointer && !pointerArrived) xcb_discard_reply(Xcb::connection(), pointerCookie.sequence);
        }

        // Whether every answer is in (never waits). Answers come in the
        // order of the requests, and the pointer is asked for last.
        bool arrived() {
            if (wantsPointer && !pointerArrived) {
                void* reply = nullptr;
                xcb_generic_error_t* err = nullptr;
                if (!xcb_poll_for_reply(Xcb::connection(), pointerCookie.sequence, &reply, &err)) return false;
                pointer.reset(static_cast<xcb_xfixes_get_cursor_image_reply_t*>(reply));
                std::free(err);
                pointerArrived = true;
            }
            return !grab || grab->arrived();
        }
        // Waits for every answer.
        void arrive() {
            if (wantsPointer && !pointerArrived) {
                pointer.reset(xcb_xfixes_get_cursor_image_reply(Xcb::connection(), pointerCookie, nullptr));
                pointerArrived = true;
            }
            if (grab) grab->wait();
        }
        CursorImage takePointer() {
            if (!wantsPointer) return nullptr;
            arrive();
            if (pointer && (pointer->width == 0 || pointer->height == 0)) return nullptr;
            return std::move(pointer);
        }
    };

    void requestArea(qint64 index, qint64 timeNs) {
        xcb_connection_t* c = Xcb::connection();
        PendingFrame f;
        f.index = index;
        f.timeNs = timeNs;
        {
            std::lock_guard lock(m_mutex);
            f.excluded = m_excluded;
        }
        // Nothing drawn in the area since the last request: the pixels are
        // the last frame's, and the server is not asked for them.
        bool unchanged = false;
        if (m_watch && m_watch->valid()) {
            QRegion drawn;
            m_watch->collect(drawn);
            unchanged = !drawn.intersects(m_settings.area);
        }
        f.changed = !unchanged || !m_havePixels;
        m_havePixels = true;
        const bool leaving = !f.excluded.isEmpty() && Xcb::hasExtension(c, &xcb_composite_id);
        if (f.changed) {
            if (leaving) {
                // The pixels and where the windows are, in one go: no other
                // client's request (a window manager showing a frame, a
                // window moving) comes between them, so the holes are where
                // the pixels show our windows. The server holds the others
                // back only while it reads these (sent in one piece).
                xcb_grab_server(c);
            }
            f.grab = m_shm.request(Xcb::root(), m_settings.area, !leaving);
            if (leaving) {
                if (f.grab) {
                    f.stack.ask(m_lastChildren);
                    f.ours.ask(f.excluded);
                }
                xcb_ungrab_server(c);
                xcb_flush(c);
            }
            if (!f.grab && m_shm.usesShm()) {
                // Every segment is still on its way to the encoder: the tick is lost.
                m_havePixels = false;
                missed(index, index + 1, Miss::held);
                return;
            }
        }
        // What lies beneath our windows, asked ahead with the pixels: where
        // the last frame found it (our windows seldom move), so that
        // completing the frame seldom waits for the server.
        if (leaving && f.grab)
            for (const auto& [window, rect] : m_lastBeneath) f.beneath.push_back(askPart(window, rect));
        if (m_settings.showCursor && Xcb::hasExtension(c, &xcb_xfixes_id)) {
            f.wantsPointer = true;
            f.pointerCookie = xcb_xfixes_get_cursor_image(c);
            xcb_flush(c);
        }
        m_pending.push_back(std::move(f));
    }

    // Hands on the frames whose answers are in, in order; with `wait`, the
    // oldest one in any case.
    void deliverArrived(bool wait) {
        while (!m_pending.empty() && (wait || m_pending.front().arrived())) {
            PendingFrame f = std::move(m_pending.front());
            m_pending.pop_front();
            const qint64 waitFrom = monotonicNs();
            if (wait) f.arrive();
            const qint64 completeFrom = monotonicNs();
            if (wait) m_time.serverNs += completeFrom - waitFrom;
            wait = false;
            QImage frame = completeArea(f);
            m_time.completeNs += monotonicNs() - completeFrom;
            if (frame.isNull()) {
                missed(f.index, f.index + 1, Miss::failed);
                continue;
            }
            delivered(f.index);
            m_onFrame(StreamFrame{std::move(frame), f.index, f.timeNs});
        }
    }

    QImage completeArea(PendingFrame& f) {
        const QRect area = m_settings.area;
        // A window left out after the grab was asked for may still be in
        // its pixels: the server can take another client's map and drawing
        // before this connection's grab. It was named before it was mapped,
        // so the windows left out now cover every one the pixels can show.
        {
            std::lock_guard lock(m_mutex);
            for (quint32 id : std::as_const(m_excluded))
                if (!f.excluded.contains(id)) f.excluded.append(id);
        }
        const CursorImage cursor = f.takePointer();
        const PointerState pointer = cursor ? PointerState{cursor->x, cursor->y, cursor->cursor_serial} : PointerState{};
        QImage image;
        if (f.grab) {
            image = m_shm.receive(*f.grab);
        } else if (!f.changed && !m_last.isNull() && pointer == m_lastPointer && f.excluded == m_lastExcluded) {
            // The pointer as it was, the same windows left out: the last frame again.
            return m_last;
        } else {
            // No pooled segment was free, or only the pointer or the windows
            // left out changed: the pixels now, in one go with where the
            // windows are (as requestArea asks).
            xcb_connection_t* c = Xcb::connection();
            const bool leaving = !f.excluded.isEmpty() && Xcb::hasExtension(c, &xcb_composite_id);
            if (leaving) {
                xcb_grab_server(c);
                f.stack.ask(m_lastChildren);
                f.ours.ask(f.excluded);
            }
            image = m_shm.grab(Xcb::root(), area);
            if (leaving) {
                xcb_ungrab_server(c);
                xcb_flush(c);
            }
        }
        if (image.isNull()) {
            m_havePixels = false; // the next tick asks again
            return image;
        }
        if (!f.excluded.isEmpty()) {
            const qint64 from = monotonicNs();
            leaveOut(image, area, f.excluded, f.stack, f.ours, f.beneath);
            m_time.leaveOutNs += monotonicNs() - from;
        }
        if (cursor) drawCursorImage(image, area.topLeft(), *cursor);
        m_last = image;
        m_lastPointer = pointer;
        m_lastExcluded = f.excluded;
        return image;
    }

    // Watches the windows beneath the excluded ones that cover the area, when
    // the top-level windows are not redirected yet.
    void watchUncovered(const QList<quint32>& excluded) {
        xcb_connection_t* c = Xcb::connection();
        if (!Xcb::hasExtension(c, &xcb_composite_id)) return;
        std::vector<xcb_window_t> tops;
        for (quint32 id : excluded)
            if (const xcb_window_t top = Xcb::screenWindowOf(id)) tops.push_back(top);
        const std::vector<TopLevel> stack = viewableTopLevels();
        QRegion covered;
        size_t highest = 0;
        for (size_t i = 0; i < stack.size(); ++i)
            if (std::find(tops.begin(), tops.end(), stack[i].window) != tops.end()) {
                covered += stack[i].rect.intersected(m_settings.area);
                highest = i;
            }
        if (covered.isEmpty()) return;
        // Windows not kept (see KeptTopLevels) are not asked to draw again.
        const QSize screen(Xcb::screen()->width_in_pixels, Xcb::screen()->height_in_pixels);
        std::vector<xcb_window_t> beneath;
        for (size_t i = 0; i < highest; ++i)
            if (std::find(tops.begin(), tops.end(), stack[i].window) == tops.end() && covered.intersects(stack[i].rect) &&
                Xcb::KeptTopLevels::keepable(stack[i].rect.size(), screen))
                beneath.push_back(stack[i].window);
        if (!beneath.empty()) m_uncovered = std::make_unique<Xcb::RepaintWatch>(beneath);
    }

    // Holds the first frame until every window under ours has drawn what
    // ours covered and the drawing has paused (at most kUncoverWaitMs).
    void awaitUncovered() {
        if (!m_uncovered) return;
        constexpr int kUncoverWaitMs = 500, kQuietMs = 30;
        const qint64 until = monotonicNs() + qint64(kUncoverWaitMs) * 1000000;
        while (m_running && monotonicNs() < until) {
            if (m_uncovered->allDrew() && m_uncovered->sinceLastDrawingMs() >= kQuietMs) break;
            usleep(2000);
        }
        m_uncovered.reset();
    }

    QList<quint32> excludedNow() {
        std::lock_guard lock(m_mutex);
        return m_excluded;
    }

    // Where the windows left out are, as asked with the grab; `children`
    // are the root's children then, sorted. A window held deeper than a
    // child of the root (in a frame within a frame, as some window managers
    // make) is followed up to it once.
    std::map<quint32, OursAsked::Found> placesOf(const QList<quint32>& excluded, OursAsked& ours,
                                                 const std::vector<xcb_window_t>& children) {
        const auto isChild = [&](xcb_window_t w) { return std::binary_search(children.begin(), children.end(), w); };
        std::erase_if(m_deepHolders, [&](const auto& held) { return !isChild(held.second); });
        return ours.take(excluded, [&](xcb_window_t parent) -> xcb_window_t {
            if (isChild(parent)) return parent;
            if (auto it = m_deepHolders.find(parent); it != m_deepHolders.end()) return it->second;
            const xcb_window_t top = Xcb::topLevelOf(parent);
            if (top) m_deepHolders[parent] = top;
            return top;
        });
    }

    // Repaints the rectangles of the excluded top-level windows from the
    // windows that share their place on screen, as the server found them
    // with the grab (`stackAsked`, `ours`): each one's screen window, and
    // the window itself (its place then, also where its screen window is
    // new to the stream, and found only now). A window held inside another
    // program's window (a tray icon in its panel) stays: leaving out its top
    // level would leave out the panel. The parts beneath were mostly asked
    // for with the grab (`asked`); the others are asked for now, all at once.
    void leaveOut(QImage& image, const QRect& area, const QList<quint32>& excluded, StackAsked& stackAsked,
                  OursAsked& ours, std::vector<AskedPart>& asked) {
        xcb_connection_t* c = Xcb::connection();
        if (!Xcb::hasExtension(c, &xcb_composite_id)) return;
        std::vector<xcb_window_t> children;
        const std::vector<TopLevel> stack = stackAsked.take(&children);
        m_lastStack = stack;
        m_lastChildren = children;
        std::sort(children.begin(), children.end());
        std::vector<xcb_window_t> tops;
        QRegion holes;
        for (const auto& [id, found] : placesOf(excluded, ours, children)) {
            if (!found.top) continue; // held in another program's window
            tops.push_back(found.top);
            holes += found.shown.intersected(area);
        }
        const auto isOurs = [&](xcb_window_t w) { return std::find(tops.begin(), tops.end(), w) != tops.end(); };
        for (const TopLevel& t : stack)
            if (isOurs(t.window)) holes += t.rect.intersected(area);
        m_lastBeneath.clear();
        if (holes.isEmpty()) return;
        const QRect bounds = holes.boundingRect();

        // The parts needed, bottom to top: the backdrop, then every other window there.
        std::vector<std::pair<xcb_window_t, QRect>> needed;
        if (m_backdrop.open(m_settings.area)) needed.emplace_back(0, bounds.intersected(m_backdrop.area()));
        for (const TopLevel& t : stack)
            if (!isOurs(t.window) && t.window != m_backdrop.window()) needed.emplace_back(t.window, t.rect.intersected(bounds));
        std::erase_if(needed, [](const auto& n) { return n.second.isEmpty(); });
        m_lastBeneath = needed;
        std::vector<AskedPart> parts;
        for (const auto& [window, rect] : needed) {
            auto it = std::find_if(asked.begin(), asked.end(), [&, w = window, r = rect](const AskedPart& a) {
                return a.window == w && a.rect.contains(r) && a.origin == originOf(w) && a.pixels;
            });
            parts.push_back(it != asked.end() ? std::move(*it) : askPart(window, rect));
        }
        asked.clear();

        std::vector<QImage> pixels(parts.size());
        std::vector<QRgb> around(parts.size());
        std::vector<QRegion> shown(parts.size()); // root pixels, within the part
        for (size_t i = 0; i < parts.size(); ++i) {
            AskedPart& part = parts[i];
            if (part.pixels) {
                pixels[i] = m_shmWindows.receive(*part.pixels);
                if (part.rect != needed[i].second && !pixels[i].isNull()) // asked ahead, larger
                    pixels[i] = pixels[i].copy(needed[i].second.translated(-part.rect.topLeft()));
                part.rect = needed[i].second;
            }
            shown[i] = part.shown();
            if (part.named) {
                std::free(xcb_request_check(c, part.naming)); // answered by now: no wait
                part.named = false;
            }
            if (!part.pixels && pixels[i].isNull()) pixels[i] = grabNow(part);
            // A window not kept (larger than the screen) gives no pixels: its
            // part takes the colour most seen around the hole, from the grab.
            if (pixels[i].isNull() && part.window) around[i] = colourAround(image, area, holes, part.rect);
        }

        // Each part is painted within its window's shape, and only where no
        // part above hides it (a window beneath ours usually covers the
        // backdrop there).
        std::vector<QRegion> painted(parts.size());
        QRegion above;
        for (size_t i = parts.size(); i-- > 0;) {
            painted[i] = (holes & shown[i]).subtracted(above);
            if (!pixels[i].isNull() || parts[i].window) above += shown[i];
        }
        QPainter p(&image);
        p.translate(-area.topLeft());
        if (const QRegion bare = holes.subtracted(above); !bare.isEmpty()) {
            p.setClipRegion(bare);
            p.fillRect(bounds, Qt::black);
            if (parts.empty() || parts.front().window || pixels.front().isNull()) paintRootPicture(p, bounds);
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            if (painted[i].isEmpty()) continue;
            p.setClipRegion(painted[i]);
            if (!pixels[i].isNull()) p.drawImage(parts[i].rect.topLeft(), pixels[i]);
            else if (parts[i].window) p.fillRect(parts[i].rect, QColor::fromRgb(around[i]));
        }
    }

    // Asks for `rect` (root pixels) of the window's pixmap, or of the
    // backdrop's for window 0; without a free segment, nothing is asked.
    AskedPart askPart(xcb_window_t window, const QRect& rect) {
        xcb_connection_t* c = Xcb::connection();
        AskedPart part;
        part.window = window;
        part.rect = rect;
        part.origin = originOf(window);
        if (!window) {
            if (m_backdrop.window()) part.pixels = m_shmWindows.request(m_backdrop.pixmap(), rect.translated(-part.origin));
            return part;
        }
        // The shape with the pixels, as a click ripple is cut anew many
        // times a second (sent with them).
        part.border = borderOf(window);
        part.shape = Xcb::requestBoundingShape(window);
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        part.naming = xcb_composite_name_window_pixmap_checked(c, window, pixmap);
        part.named = true;
        part.pixels = m_shmWindows.request(pixmap, rect.translated(-part.origin));
        xcb_free_pixmap(c, pixmap);
        return part;
    }

    // A part that could not be asked for (every segment in use): its pixels now.
    QImage grabNow(const AskedPart& part) {
        xcb_connection_t* c = Xcb::connection();
        if (!part.window)
            return m_backdrop.window() ? m_shmWindows.grab(m_backdrop.pixmap(), part.rect.translated(-part.origin)) : QImage();
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        if (xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, part.window, pixmap))) {
            std::free(err);
            return {};
        }
        QImage pixels = m_shmWindows.grab(pixmap, part.rect.translated(-part.origin));
        xcb_free_pixmap(c, pixmap);
        return pixels;
    }

    // The corner of a window as the last frame found it (of the backdrop for 0).
    QPoint originOf(xcb_window_t window) const {
        if (!window) return m_backdrop.area().topLeft();
        for (const TopLevel& t : m_lastStack)
            if (t.window == window) return t.rect.topLeft();
        return {};
    }
    int borderOf(xcb_window_t window) const {
        for (const TopLevel& t : m_lastStack)
            if (t.window == window) return t.border;
        return 0;
    }

    // The colour most seen on the edge just outside the holes near `part`
    // (root pixels), read from the frame as grabbed.
    static QRgb colourAround(const QImage& image, const QRect& area, const QRegion& holes, const QRect& part) {
        std::map<QRgb, int> seen;
        const auto look = [&](int x, int y) {
            if (!area.contains(x, y) || holes.contains(QPoint(x, y))) return;
            ++seen[image.pixel(x - area.x(), y - area.y()) | 0xff000000u];
        };
        for (const QRect& r : holes) {
            if (!r.intersects(part)) continue;
            const QRect ring = r.adjusted(-1, -1, 1, 1);
            for (int x = ring.left(); x <= ring.right(); ++x) {
                look(x, ring.top());
                look(x, ring.bottom());
            }
            for (int y = ring.top() + 1; y < ring.bottom(); ++y) {
                look(ring.left(), y);
                look(ring.right(), y);
            }
        }
        QRgb best = 0xff000000u;
        int most = 0;
        for (const auto& [colour, n] : seen)
            if (n > most) {
                best = colour;
                most = n;
            }
        return best;
    }

    // The desktop picture named on the root, where the root's own
    // background cannot be read (see RootBackdrop).
    void paintRootPicture(QPainter& p, const QRect& rect) {
        const auto pixmap = Xcb::cardinal(Xcb::root(), Xcb::atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP);
        if (!pixmap || !*pixmap) return;
        xcb_connection_t* c = Xcb::connection();
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, *pixmap, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            &err));
        std::free(err);
        const QImage pixels = imageOf(r.get(), rect.size());
        if (!pixels.isNull()) p.drawImage(rect.topLeft(), pixels);
    }

    // What a tick of a window stream got.
    enum class WindowGrab {
        framed,    // the window's pixels
        gone,      // the window closed, was hidden or left its top level
        held,      // no frame buffer was free
        offScreen, // a window framed as what of it is on the screen has none there
        refused,   // the X server gave no pixels
    };
    // A window stream's grabs may fail this long before the stream ends with
    // that reason.
    static constexpr qint64 kUnreadableNs = 3000000000LL;

    // The window's pixels now, into `image`: the whole window from its pixmap
    // while it is kept, else what of it the screen shows (see
    // ScreenStream::recordedPartOfWindow), so a window far larger than the
    // screen costs the server and the frames no more than the screen.
    WindowGrab grabWindow(QImage& image) {
        xcb_connection_t* c = Xcb::connection();
        if (Xcb::topLevelOf(m_settings.windowId) != m_top) return WindowGrab::gone;
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_top), &err));
        std::free(err);
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return WindowGrab::gone;
        const auto geometry = Xcb::rootGeometry(m_top);
        if (!geometry || geometry->width() < 1 || geometry->height() < 1) return WindowGrab::gone;
        const QRect screen(0, 0, Xcb::screen()->width_in_pixels, Xcb::screen()->height_in_pixels);
        bool held = false;
        QPoint origin = geometry->topLeft(); // of the pixels, root pixels
        if (ScreenStream::keepsWholeWindow(geometry->size(), screen.size()) && m_kept.kept(m_top)) {
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            if ((err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, m_top, pixmap)))) {
                std::free(err);
                return Xcb::topLevelOf(m_settings.windowId) == m_top ? WindowGrab::refused : WindowGrab::gone;
            }
            image = m_shm.grab(pixmap, QRect(QPoint(0, 0), geometry->size()), &held);
            xcb_free_pixmap(c, pixmap);
        } else {
            // Not kept (too large, or just grown past the bound): the screen there.
            const QRect shown = geometry->intersected(screen);
            if (shown.width() < 2 || shown.height() < 2) return WindowGrab::offScreen;
            image = m_shm.grab(Xcb::root(), shown, &held);
            origin = shown.topLeft();
        }
        if (held) return WindowGrab::held;
        if (image.isNull()) return WindowGrab::refused;
        if (m_settings.showCursor)
            if (const CursorImage cursor = cursorImage()) drawCursorImage(image, origin, *cursor);
        return WindowGrab::framed;
    }

    StreamSettings m_settings;
    FrameHandler m_onFrame;
    StopHandler m_onStopped;
    std::mutex m_mutex;
    QList<quint32> m_excluded;
    xcb_window_t m_top = 0;
    bool m_excludedSet = false; // setExcluded() came before the start
    Xcb::KeptTopLevels m_kept;
    std::map<xcb_window_t, xcb_window_t> m_deepHolders; // windows within a child of the root, and that child (placesOf)
    ShmGrabber m_shm;
    ShmGrabber m_shmWindows; // what lies beneath the windows left out
    RootBackdrop m_backdrop;
    std::vector<std::pair<xcb_window_t, QRect>> m_lastBeneath; // the parts the last frame needed (0: the backdrop)
    std::vector<TopLevel> m_lastStack;                         // the viewable windows the last frame found
    std::vector<xcb_window_t> m_lastChildren;                  // the root's children the last frame found
    // Drawing on the screen since the last frame of an area stream.
    std::optional<Xcb::RepaintWatch> m_watch;
    std::unique_ptr<Xcb::RepaintWatch> m_uncovered; // until the first frame
    struct PointerState {
        int x = 0, y = 0;
        quint32 serial = 0;
        bool operator==(const PointerState&) const = default;
    };
    QImage m_last;
    bool m_havePixels = false; // the pixels were asked for since the stream started
    std::deque<PendingFrame> m_pending;
    PointerState m_lastPointer;
    QList<quint32> m_lastExcluded;
    std::atomic_bool m_running{false};
    std::atomic<quint64> m_dropped{0};
    quint64 m_missedFor[3] = {0, 0, 0}; // by Miss
    struct {
        qint64 serverNs = 0;   // waiting for the X server's answers
        qint64 completeNs = 0; // making frames of the answers
        qint64 leaveOutNs = 0; // of which: our windows left out (asking the X server for what lies beneath)
    } m_time;
    std::optional<qint64> m_firstIndex;                     // the first frame's tick
    std::vector<std::pair<qint64, qint64>> m_missedEarly;   // ticks missed before it
    std::thread m_thread;
};

} // namespace

std::unique_ptr<ScreenStream> createSystemScreenStream() { return std::make_unique<ScreenStreamX11>(); }
