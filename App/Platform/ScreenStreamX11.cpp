// Screen frames from the X server for recording.
//
// An area stream grabs the root window through a MIT-SHM segment of its own
// on every tick. Windows to leave out are handled with XComposite: while the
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
#include "Platform/X11/ShmSegment.h"
#include "Platform/X11/Xcb.h"

#include <QPainter>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <time.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

using Xcb::Reply;

namespace {

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
    return r && r->present;
}

// A shared-memory segment of one stream, with plain GetImage as fallback.
class ShmSegment {
public:
    // The pixels of `rect` of `drawable` as an image of its own; a null
    // image when the drawable is gone.
    QImage grab(xcb_drawable_t drawable, const QRect& rect) {
        xcb_connection_t* c = Xcb::connection();
        const size_t size = size_t(rect.width()) * size_t(rect.height()) * 4;
        if (m_segment.ensure(c, size) == Xcb::ShmSegment::Attach::ok) {
            xcb_generic_error_t* err = nullptr;
            Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, drawable, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                                  uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment.id(), 0),
                &err));
            if (err || !r) {
                std::free(err);
                return {};
            }
            QImage image(rect.size(), QImage::Format_RGB32);
            const uchar* src = m_segment.data();
            const size_t row = size_t(rect.width()) * 4;
            if (size_t(image.bytesPerLine()) == row)
                std::memcpy(image.bits(), src, size);
            else
                for (int y = 0; y < rect.height(); ++y) std::memcpy(image.scanLine(y), src + y * row, row);
            return image;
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
        const uchar* src = xcb_get_image_data(r.get());
        for (int y = 0; y < rect.height(); ++y) std::memcpy(image.scanLine(y), src + y * rect.width() * 4, size_t(rect.width()) * 4);
        return image;
    }

private:
    Xcb::ShmSegment m_segment;
};

void drawPointer(QImage& image, const QPoint& originPx) {
    xcb_connection_t* c = Xcb::connection();
    if (!hasExtension(c, &xcb_xfixes_id)) return;
    Reply<xcb_xfixes_get_cursor_image_reply_t> r(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!r || r->width == 0 || r->height == 0) return;
    const QRect where(QPoint(r->x - r->xhot, r->y - r->yhot) - originPx, QSize(r->width, r->height));
    if (!where.intersects(image.rect())) return;
    const quint32* px = xcb_xfixes_get_cursor_image_cursor_image(r.get());
    QImage cursor(reinterpret_cast<const uchar*>(px), r->width, r->height, r->width * 4,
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
        }
        xcb_flush(c);
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    void stop() override {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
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
        QImage image = m_shm.grab(Xcb::root(), area);
        if (image.isNull()) return image;
        QList<quint32> excluded;
        {
            std::lock_guard lock(m_mutex);
            excluded = m_excluded;
        }
        if (!excluded.isEmpty()) leaveOut(image, area, excluded);
        if (m_settings.showCursor) drawPointer(image, area.topLeft());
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
        if (!image.isNull() && m_settings.showCursor) drawPointer(image, geometry->topLeft());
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
    ShmSegment m_shm;
    ShmSegment m_shmWindows;
    std::atomic_bool m_running{false};
    std::atomic<quint64> m_dropped{0};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<ScreenStream> createSystemScreenStream() { return std::make_unique<ScreenStreamX11>(); }
