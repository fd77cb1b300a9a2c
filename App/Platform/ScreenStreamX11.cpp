// Screen frames from the X server for recording.
//
// An area stream grabs the root window through MIT-SHM segments of its own
// on every tick, unless DAMAGE reports nothing drawn in the area since the
// last frame and the pointer has not changed: then the last frame serves
// again, so a still screen costs the server nothing. Windows to leave out are handled with XComposite: while the
// stream runs the children of the root are redirected (automatically, so the
// screen looks the same), which keeps a pixmap of every top-level window.
// Each frame then repaints the rectangles of the left-out windows from the
// pixmaps of the other windows, bottom to top, over the desktop background.
//
// A window stream redirects its top-level window and reads that window's
// pixmap, so the window is framed wherever it is and whatever covers it.

#include "Platform/ScreenStream.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/X11/RepaintWatch.h"
#include "Platform/X11/ShmSegment.h"
#include "Platform/X11/Xcb.h"

#include <QPainter>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <time.h>
#include <vector>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

using Xcb::Reply;

namespace {

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
    return r && r->present;
}

// Images read through MIT-SHM segments of one stream, with plain GetImage as
// fallback. A frame's image is its segment itself: the segment returns to
// the pool when the last copy of the image goes (on whichever thread), so a
// frame is neither copied nor freshly allocated on its way to the encoder.
class ShmGrabber {
public:
    // The pixels of `rect` of `drawable` as an image of its own; a null
    // image when the drawable is gone.
    QImage grab(xcb_drawable_t drawable, const QRect& rect) {
        xcb_connection_t* c = Xcb::connection();
        const size_t size = size_t(rect.width()) * size_t(rect.height()) * 4;
        if (!m_shmBroken) {
            if (std::unique_ptr<Xcb::ShmSegment> segment = m_pool->take()) {
                const Xcb::ShmSegment::Attach attach = segment->ensure(c, size);
                if (attach == Xcb::ShmSegment::Attach::ok) {
                    if (!read(c, drawable, rect, *segment)) {
                        m_pool->give(std::move(segment));
                        return {};
                    }
                    auto* lease = new Lease{m_pool, std::move(segment)};
                    return QImage(lease->segment->data(), rect.width(), rect.height(), rect.width() * 4,
                                  QImage::Format_RGB32, &Lease::end, lease);
                }
                m_pool->give(std::move(segment));
                if (attach == Xcb::ShmSegment::Attach::refused) m_shmBroken = true; // a remote server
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
        if (err || !r || xcb_get_image_data_length(r.get()) < int(size)) {
            std::free(err);
            return {};
        }
        QImage image(rect.size(), QImage::Format_RGB32);
        copyRows(image, xcb_get_image_data(r.get()), size_t(rect.width()) * 4);
        return image;
    }

private:
    // Segments handed out as frames: a frame's image holds a lease.
    class Pool {
    public:
        // A free segment, a new one, or none when kMax are out.
        std::unique_ptr<Xcb::ShmSegment> take() {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                std::unique_ptr<Xcb::ShmSegment> s = std::move(m_free.back());
                m_free.pop_back();
                return s;
            }
            if (m_count >= kMax) return nullptr;
            ++m_count;
            return std::make_unique<Xcb::ShmSegment>();
        }
        void give(std::unique_ptr<Xcb::ShmSegment> s) {
            std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(s));
        }

    private:
        // The encoder's queue, the frame it encodes, one in hand-over, the
        // last frame kept for repeats and the one being grabbed.
        static constexpr int kMax = 12;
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
    bool m_shmBroken = false;
};

using CursorImage = Reply<xcb_xfixes_get_cursor_image_reply_t>;

// The pointer's image and place; null without XFixes.
CursorImage cursorImage() {
    xcb_connection_t* c = Xcb::connection();
    if (!hasExtension(c, &xcb_xfixes_id)) return nullptr;
    CursorImage r(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!r || r->width == 0 || r->height == 0) return nullptr;
    return r;
}

void drawPointer(QImage& image, const QPoint& originPx, const xcb_xfixes_get_cursor_image_reply_t& r) {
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
};

// Viewable children of the root, bottom to top.
std::vector<TopLevel> viewableTopLevels() {
    xcb_connection_t* c = Xcb::connection();
    std::vector<TopLevel> list;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, Xcb::root()), nullptr));
    if (!tree) return list;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attrs(static_cast<size_t>(n));
    std::vector<xcb_get_geometry_cookie_t> geos(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        attrs[size_t(i)] = xcb_get_window_attributes(c, children[i]);
        geos[size_t(i)] = xcb_get_geometry(c, children[i]);
    }
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attrs[size_t(i)], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geos[size_t(i)], nullptr));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        list.push_back({children[i], QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width)});
    }
    return list;
}

class ScreenStreamX11 final : public ScreenStream {
public:
    ~ScreenStreamX11() override { stop(); }

    void start(const StreamSettings& settings, FrameHandler onFrame, StopHandler onStopped) override {
        xcb_connection_t* c = Xcb::connection();
        if (!c) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("No X server to record from"));
        if (settings.fps < 1) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("The frame rate must be at least 1"));
        m_settings = settings;
        m_excluded = settings.excluded;
        m_onFrame = std::move(onFrame);
        m_onStopped = std::move(onStopped);
        if (hasExtension(c, &xcb_xfixes_id))
            std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        if (hasExtension(c, &xcb_composite_id))
            std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));

        if (settings.windowId) {
            m_top = Xcb::topLevelOf(settings.windowId);
            if (!m_top || !Xcb::rootGeometry(m_top)) throw AppError(AppInfo::errorDomain, 2, QStringLiteral("Window not found"));
            if (!hasExtension(c, &xcb_composite_id))
                throw AppError(AppInfo::errorDomain, -1, QStringLiteral("Windows cannot be recorded without the Composite extension"));
            xcb_composite_redirect_window(c, m_top, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            m_redirected = m_top;
        } else {
            xcb_screen_t* s = Xcb::screen();
            const QRect root(0, 0, s->width_in_pixels, s->height_in_pixels);
            m_settings.area = settings.area.intersected(root);
            if (m_settings.area.width() < 2 || m_settings.area.height() < 2)
                throw AppError(AppInfo::errorDomain, -1, QStringLiteral("The area lies outside the screen"));
            // Windows to leave out need the pixmaps of the others from the first frame on.
            if (!m_excluded.isEmpty()) redirectTopLevels();
            m_watch.emplace();
        }
        xcb_flush(c);
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    void stop() override {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
        m_last = QImage();
        m_watch.reset();
        xcb_connection_t* c = Xcb::connection();
        if (!c) return;
        if (m_redirected) xcb_composite_unredirect_window(c, m_redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        m_redirected = 0;
        if (m_rootRedirected) xcb_composite_unredirect_subwindows(c, Xcb::root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        m_rootRedirected = false;
        xcb_flush(c);
        Xcb::drainEvents();
    }

    void setExcluded(const QList<quint32>& windows) override {
        std::lock_guard lock(m_mutex);
        m_excluded = windows;
    }

    quint64 droppedFrames() const override { return m_dropped; }

private:
    void run() {
        const qint64 period = 1000000000LL / m_settings.fps;
        const qint64 start = monotonicNs();
        qint64 index = 0;
        while (m_running) {
            const qint64 t = start + index * period;
            timespec ts{time_t(t / 1000000000LL), long(t % 1000000000LL)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
            if (!m_running) break;
            QImage frame = m_settings.windowId ? grabWindow() : grabArea();
            if (frame.isNull()) {
                if (m_settings.windowId) {
                    m_running = false;
                    m_onStopped(QStringLiteral("The window closed"));
                    return;
                }
            } else {
                m_onFrame(StreamFrame{std::move(frame), index, t});
            }
            // Ticks that passed while this one was served are lost.
            const qint64 next = (monotonicNs() - start) / period + 1;
            if (next > index + 1) m_dropped += quint64(next - index - 1);
            index = std::max(index + 1, next);
        }
    }

    QImage grabArea() {
        const QRect area = m_settings.area;
        QList<quint32> excluded;
        {
            std::lock_guard lock(m_mutex);
            excluded = m_excluded;
        }
        const CursorImage cursor = m_settings.showCursor ? cursorImage() : nullptr;
        const PointerState pointer = cursor ? PointerState{cursor->x, cursor->y, cursor->cursor_serial} : PointerState{};
        // Nothing drawn in the area, the pointer as it was, the same windows
        // left out: the frame is the last one again, without asking the
        // server for its pixels.
        bool unchanged = false;
        if (m_watch && m_watch->valid()) {
            QRegion drawn;
            m_watch->collect(drawn);
            unchanged = !drawn.intersects(area);
        }
        if (unchanged && !m_last.isNull() && pointer == m_lastPointer && excluded == m_lastExcluded) return m_last;
        QImage image = m_shm.grab(Xcb::root(), area);
        if (image.isNull()) return image;
        if (!excluded.isEmpty()) leaveOut(image, area, excluded);
        if (cursor) drawPointer(image, area.topLeft(), *cursor);
        m_last = image;
        m_lastPointer = pointer;
        m_lastExcluded = excluded;
        return image;
    }

    // From now on every top-level window keeps its own pixmap.
    void redirectTopLevels() {
        xcb_connection_t* c = Xcb::connection();
        if (m_rootRedirected || !hasExtension(c, &xcb_composite_id)) return;
        xcb_composite_redirect_subwindows(c, Xcb::root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        m_rootRedirected = true;
        xcb_flush(c);
    }

    // Repaints the rectangles of the excluded top-level windows from the
    // windows that share their place on screen.
    void leaveOut(QImage& image, const QRect& area, const QList<quint32>& excluded) {
        xcb_connection_t* c = Xcb::connection();
        if (!hasExtension(c, &xcb_composite_id)) return;
        std::vector<xcb_window_t> tops;
        for (quint32 id : excluded)
            if (const xcb_window_t top = Xcb::topLevelOf(id)) tops.push_back(top);
        if (tops.empty()) return;
        const std::vector<TopLevel> stack = viewableTopLevels();
        QRegion holes;
        for (const TopLevel& t : stack)
            if (std::find(tops.begin(), tops.end(), t.window) != tops.end()) holes += t.rect.intersected(area);
        if (holes.isEmpty()) return;
        redirectTopLevels();
        QPainter p(&image);
        p.translate(-area.topLeft());
        p.setClipRegion(holes);
        p.fillRect(holes.boundingRect(), Qt::black);
        paintBackground(p, holes.boundingRect());
        for (const TopLevel& t : stack) {
            if (std::find(tops.begin(), tops.end(), t.window) != tops.end()) continue;
            const QRect part = t.rect.intersected(holes.boundingRect());
            if (part.isEmpty()) continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, t.window, pixmap));
            if (err) {
                std::free(err);
                continue;
            }
            const QImage pixels = m_shmWindows.grab(pixmap, part.translated(-t.rect.topLeft()));
            xcb_free_pixmap(c, pixmap);
            if (!pixels.isNull()) p.drawImage(part.topLeft(), pixels);
        }
    }

    void paintBackground(QPainter& p, const QRect& rect) {
        const auto pixmap = Xcb::cardinal(Xcb::root(), Xcb::atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP);
        if (!pixmap || !*pixmap) return;
        const QImage pixels = m_shmWindows.grab(*pixmap, rect);
        if (!pixels.isNull()) p.drawImage(rect.topLeft(), pixels);
    }

    QImage grabWindow() {
        xcb_connection_t* c = Xcb::connection();
        if (Xcb::topLevelOf(m_settings.windowId) != m_top) return {};
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_top), &err));
        std::free(err);
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return {};
        const auto geometry = Xcb::rootGeometry(m_top);
        if (!geometry || geometry->width() < 1 || geometry->height() < 1) return {};
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        if ((err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, m_top, pixmap)))) {
            std::free(err);
            return {};
        }
        QImage image = m_shm.grab(pixmap, QRect(QPoint(0, 0), geometry->size()));
        xcb_free_pixmap(c, pixmap);
        if (!image.isNull() && m_settings.showCursor)
            if (const CursorImage cursor = cursorImage()) drawPointer(image, geometry->topLeft(), *cursor);
        return image;
    }

    StreamSettings m_settings;
    FrameHandler m_onFrame;
    StopHandler m_onStopped;
    std::mutex m_mutex;
    QList<quint32> m_excluded;
    xcb_window_t m_top = 0;
    xcb_window_t m_redirected = 0;
    bool m_rootRedirected = false;
    ShmGrabber m_shm;
    ShmGrabber m_shmWindows;
    // Drawing on the screen since the last frame of an area stream.
    std::optional<Xcb::RepaintWatch> m_watch;
    struct PointerState {
        int x = 0, y = 0;
        quint32 serial = 0;
        bool operator==(const PointerState&) const = default;
    };
    QImage m_last;
    PointerState m_lastPointer;
    QList<quint32> m_lastExcluded;
    std::atomic_bool m_running{false};
    std::atomic<quint64> m_dropped{0};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<ScreenStream> createSystemScreenStream() { return std::make_unique<ScreenStreamX11>(); }
