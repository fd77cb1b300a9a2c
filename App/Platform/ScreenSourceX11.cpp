// Displays from RandR monitors and images from the X server.
//
// Leaving windows out of a grab: without a compositor an X server keeps no
// pixels for hidden parts of the screen, so a window cannot be subtracted
// from an image after the fact. Before a grab that an excluded window
// overlaps, its top-level window (frame included) gets an empty bounding
// shape: the server exposes what lies beneath, the root background is
// repainted at once and the other clients repaint their windows within a
// few tens of milliseconds. The grab waits for that repaint: DAMAGE on the
// root reports every drawing on the screen, and once the uncovered area has
// been drawn and the drawing has paused, the screen is complete (at most
// kRepaintWaitMs). After the grab the old shape is put back. Unlike
// unmapping, shaping involves neither the window manager (no re-managing,
// no focus change) nor Qt (the widget stays "visible"), and compositors
// honour shapes as well.

#include "Platform/ScreenSource.h"

#include "Platform/Clock.h"
#include "Platform/Displays.h"
#include "Platform/X11/RepaintWatch.h"
#include "Platform/X11/ShmSegment.h"
#include "Platform/X11/Xcb.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <cmath>
#include <functional>
#include <utility>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

using Xcb::Reply;

namespace {

// Time other clients get at most to repaint what a hidden window uncovered
// before a grab.
constexpr int kRepaintWaitMs = 60;
// The repaint is over when the uncovered area has been drawn and nothing
// more has been drawn for this long.
constexpr int kRepaintQuietMs = 10;


bool onQtXcbGuiThread() {
    return qApp && QThread::currentThread() == qApp->thread() &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

QScreen* qtScreenNamed(const QString& name) {
    if (!onQtXcbGuiThread()) return nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name) return s;
    return nullptr;
}

// --- pixels ---------------------------------------------------------------

// Bits per pixel of the root window's depth.
int rootBitsPerPixel(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t depth = Xcb::screen()->root_depth;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel;
    return 0;
}

// 32-bit ZPixmap rows (BGRX in memory) to an opaque image.
QImage imageFromPixels(const uchar* data, int width, int height, int stride) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const quint32*>(data + qsizetype(y) * stride);
        auto* dst = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) dst[x] = src[x] | 0xff000000u;
    }
    return image;
}

// One shared-memory segment reused across grabs, grown when too small.
class ShmBuffer {
public:
    // Grabs `rect` of `drawable`; none when MIT-SHM is unusable here.
    std::optional<QImage> grab(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& rect) {
        QMutexLocker lock(&m_mutex);
        if (m_broken) return std::nullopt;
        const size_t size = size_t(rect.width()) * size_t(rect.height()) * 4;
        switch (m_segment.ensure(c, size)) {
        case Xcb::ShmSegment::Attach::ok: break;
        case Xcb::ShmSegment::Attach::refused: m_broken = true; return std::nullopt; // a remote server: plain GetImage from now on
        case Xcb::ShmSegment::Attach::unavailable: return std::nullopt;
        }
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, drawable, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                              uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment.id(), 0),
            &err));
        if (err) {
            std::free(err);
            throw CaptureErrors::windowNotFound(); // the drawable went away
        }
        if (!r) return std::nullopt;
        return imageFromPixels(m_segment.data(), rect.width(), rect.height(), rect.width() * 4);
    }

private:
    QMutex m_mutex;
    Xcb::ShmSegment m_segment;
    bool m_broken = false;
};

// The grabs themselves (the server's copy and ours) run on a thread of
// their own, so the GUI thread never waits for megabytes of pixels, and a
// pool busy with long jobs never delays a capture. They copy out of the
// segment, so it goes only once that thread has finished what it was
// given: a grab still in flight when the process ends (a logout right after
// a shortcut) completes first.
struct Grabbing {
    ShmBuffer buffer;
    QThreadPool thread;
    Grabbing() { thread.setMaxThreadCount(1); }
    ~Grabbing() { thread.waitForDone(); }
};

Grabbing& grabbing() {
    static Grabbing g;
    return g;
}

// The pixels of `rect` of a 32-bpp drawable of the root's depth. Throws
// "Window not found" when the drawable is gone.
QImage grabDrawable(xcb_drawable_t drawable, const QRect& rect, bool allowShm = true) {
    xcb_connection_t* c = Xcb::connection();
    if (!c) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("No X server to capture from"));
    if (rect.isEmpty()) return {};
    if (rootBitsPerPixel(c) != 32)
        throw AppError(AppInfo::errorDomain, -1, QStringLiteral("This screen depth cannot be captured"));
    if (allowShm)
        if (auto image = grabbing().buffer.grab(c, drawable, rect)) return *image;
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        &err));
    if (err || !r) {
        std::free(err);
        throw CaptureErrors::windowNotFound();
    }
    return imageFromPixels(xcb_get_image_data(r.get()), rect.width(), rect.height(), rect.width() * 4);
}

// --- hiding excluded windows ---------------------------------------------

struct HiddenWindow {
    xcb_window_t window = 0;
    bool shaped = false;
    uint8_t ordering = XCB_CLIP_ORDERING_UNSORTED;
    std::vector<xcb_rectangle_t> rects;
};

bool isBoundingShaped(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_shape_query_extents_reply_t> r(
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, w), nullptr));
    return r && r->bounding_shaped;
}

bool isViewable(xcb_connection_t* c, xcb_window_t w) {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &err));
    std::free(err);
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether what hiding `tops` (top-level windows, root pixels `rect`)
// uncovers is the root window alone: no other mapped window lies beneath
// them there and no compositing manager draws the screen. The server paints
// the root's background itself while it applies the shape change, so such
// a grab needs no wait for other clients to repaint.
bool uncoversOnlyRoot(xcb_connection_t* c, const std::vector<std::pair<xcb_window_t, QRect>>& tops,
                      const QRect& rect) {
    const auto owner = xcb_get_selection_owner(c, Xcb::atom("_NET_WM_CM_S0"));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, Xcb::root()), nullptr));
    Reply<xcb_get_selection_owner_reply_t> compositor(xcb_get_selection_owner_reply(c, owner, nullptr));
    if (!tree || !compositor || compositor->owner != XCB_WINDOW_NONE) return false;
    // Children come bottom to top: what lies beneath the highest of ours.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const auto isOurs = [&](xcb_window_t w) {
        return std::any_of(tops.begin(), tops.end(), [&](const auto& t) { return t.first == w; });
    };
    int highest = -1;
    for (int i = 0; i < count; ++i)
        if (isOurs(children[i])) highest = i;
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
    for (int i = 0; i < highest; ++i)
        cookies.emplace_back(xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i]));
    QRegion uncovered;
    for (const auto& [top, geometry] : tops) uncovered += geometry.intersected(rect);
    bool alone = true;
    // Every reply is taken, also after the answer is known.
    for (int i = 0; i < highest; ++i) {
        xcb_generic_error_t* e1 = nullptr;
        xcb_generic_error_t* e2 = nullptr;
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, cookies[size_t(i)].first, &e1));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, cookies[size_t(i)].second, &e2));
        std::free(e1);
        std::free(e2);
        if (!a || !g || isOurs(children[i]) || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int b = g->border_width;
        if (uncovered.intersects(QRect(g->x, g->y, g->width + 2 * b, g->height + 2 * b))) alone = false;
    }
    return alone;
}

// Hides the top-level windows of `windows` that overlap `rect` (root pixels),
// calling beforeFirst just before the first one goes, with whether other
// clients will have to repaint what they uncover.
std::vector<HiddenWindow> hideWindows(const QList<quint32>& windows, const QRect& rect,
                                      const std::function<void(bool)>& beforeFirst) {
    std::vector<HiddenWindow> hidden;
    xcb_connection_t* c = Xcb::connection();
    if (!c || !Xcb::hasExtension(c, &xcb_shape_id)) return hidden;
    std::vector<std::pair<xcb_window_t, QRect>> tops;
    for (quint32 id : windows) {
        const xcb_window_t top = Xcb::topLevelOf(id);
        if (!top || !isViewable(c, top)) continue;
        if (std::any_of(tops.begin(), tops.end(), [&](const auto& t) { return t.first == top; })) continue;
        const auto geometry = Xcb::rootGeometry(top);
        if (!geometry || !geometry->intersects(rect)) continue;
        tops.emplace_back(top, *geometry);
    }
    if (tops.empty()) return hidden;
    beforeFirst(!uncoversOnlyRoot(c, tops, rect));
    for (const auto& [top, geometry] : tops) {
        HiddenWindow h;
        h.window = top;
        h.shaped = isBoundingShaped(c, top);
        if (h.shaped)
            if (std::optional<Xcb::BoundingShape> shape = Xcb::boundingShape(top)) {
                h.rects = std::move(shape->rects);
                h.ordering = shape->ordering;
            }
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, top, 0, 0,
                             0, nullptr);
        hidden.push_back(std::move(h));
    }
    return hidden;
}

void restoreWindows(const std::vector<HiddenWindow>& hidden) {
    xcb_connection_t* c = Xcb::connection();
    if (!c || hidden.empty()) return;
    for (const HiddenWindow& h : hidden) {
        if (h.shaped)
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, h.ordering, h.window, 0, 0,
                                 uint32_t(h.rects.size()), h.rects.data());
        else
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, h.window, 0, 0, XCB_NONE);
    }
    xcb_flush(c);
    Xcb::drainEvents();
}

// Waits until the server has applied everything sent so far.
void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Puts hidden windows back however the grab ends, also when the awaiting
// task is dropped while it waits for the repaint.
struct HiddenWindows {
    std::vector<HiddenWindow> list;
    ~HiddenWindows() { restoreWindows(list); }
};

using Xcb::RepaintWatch;

// Waits until `uncovered` (root pixels) has been repainted and the drawing
// has paused, at most mostMs; without DAMAGE, the whole time.
QCoro::Task<> awaitRepaint(RepaintWatch& watch, QRegion uncovered, int mostMs) {
    if (!watch.valid()) {
        co_await Clock::current().sleep(mostMs);
        co_return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QRegion drawn;
    qint64 lastDrawing = -1;
    while (elapsed.elapsed() < mostMs) {
        if (watch.collect(drawn)) lastDrawing = elapsed.elapsed();
        if (lastDrawing >= 0 && uncovered.subtracted(drawn).isEmpty() &&
            elapsed.elapsed() - lastDrawing >= kRepaintQuietMs)
            co_return;
        co_await Clock::current().sleep(1);
    }
}

// The image comes back with its pixel ratio set: set on this thread, it
// would copy the pixels (the future keeps a reference to them).
QCoro::Task<QImage> grabOffThread(QRect rect, double pixelRatio) {
    struct Grabbed {
        QImage image;
        std::exception_ptr error;
    };
    QFuture<Grabbed> future = QtConcurrent::run(&grabbing().thread, [rect, pixelRatio] {
        Grabbed g;
        try {
            g.image = grabDrawable(Xcb::root(), rect);
            g.image.setDevicePixelRatio(pixelRatio);
        } catch (...) {
            g.error = std::current_exception();
        }
        return g;
    });
    Grabbed grabbed = co_await future;
    if (grabbed.error) std::rethrow_exception(grabbed.error);
    co_return std::move(grabbed.image);
}

// Hides the windows of `windows` that overlap `rect` (root pixels) and
// waits until what they covered there has been drawn again; returns them
// hidden (put back if the awaiting task is dropped meanwhile). Watching
// starts before anything is uncovered, and only when other clients will
// repaint: no window of ours over the area, or only the bare root beneath
// them, means no wait at all.
QCoro::Task<std::vector<HiddenWindow>> hideAndAwaitRepaint(QList<quint32> windows, QRect rect, int mostMs) {
    std::optional<RepaintWatch> watch;
    HiddenWindows hidden{hideWindows(windows, rect, [&](bool othersRepaint) {
        if (othersRepaint) watch.emplace();
    })};
    if (!hidden.list.empty()) sync(Xcb::connection());
    if (watch) {
        QRegion uncovered;
        for (const HiddenWindow& h : hidden.list)
            if (const auto geometry = Xcb::rootGeometry(h.window)) uncovered += geometry->intersected(rect);
        auto repainting = awaitRepaint(*watch, uncovered, mostMs);
        co_await repainting;
    }
    std::vector<HiddenWindow> list = std::move(hidden.list);
    hidden.list.clear();
    co_return list;
}

// Grabs `rect` of the root with `excluded` windows left out.
QCoro::Task<QImage> grabRootWithout(QRect rect, QList<quint32> excluded, double pixelRatio = 1) {
    if (!Xcb::connection()) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("No X server to capture from"));
    auto hiding = hideAndAwaitRepaint(excluded, rect, kRepaintWaitMs);
    std::vector<HiddenWindow> list = co_await std::move(hiding);
    HiddenWindows hidden;
    hidden.list = std::move(list);
    auto grabbing = grabOffThread(rect, pixelRatio);
    co_return co_await std::move(grabbing);
}

// Gives `windowId`'s top-level window an empty shape and waits until what
// it covered has been drawn again (at most mostMs); the shape is not put
// back.
QCoro::Task<> uncoverWindow(quint32 windowId, int mostMs) {
    const xcb_screen_t* s = Xcb::connection() ? Xcb::screen() : nullptr;
    if (!s) co_return;
    auto hiding = hideAndAwaitRepaint({windowId}, QRect(0, 0, s->width_in_pixels, s->height_in_pixels), mostMs);
    co_await std::move(hiding);
}

void drawPointerOver(QImage& image, const QPoint& imageOriginPx) {
    xcb_connection_t* c = Xcb::connection();
    if (!c || !Xcb::hasExtension(c, &xcb_xfixes_id)) return;
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    Reply<xcb_xfixes_get_cursor_image_reply_t> r(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!r || r->width == 0 || r->height == 0) return;
    const quint32* px = xcb_xfixes_get_cursor_image_cursor_image(r.get());
    // XFixes gives premultiplied ARGB, one 32-bit value per pixel.
    QImage cursor(r->width, r->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < r->height; ++y)
        std::memcpy(cursor.scanLine(y), px + y * r->width, size_t(r->width) * 4);
    QPainter p(&image);
    p.drawImage(QPoint(r->x - r->xhot, r->y - r->yhot) - imageOriginPx, cursor);
}

// Clears the pixels outside the window's bounding shape.
void applyShape(QImage& image, xcb_window_t w) {
    xcb_connection_t* c = Xcb::connection();
    if (!Xcb::hasExtension(c, &xcb_shape_id) || !isBoundingShaped(c, w)) return;
    const std::optional<Xcb::BoundingShape> shape = Xcb::boundingShape(w);
    const QRegion region = shape ? shape->region() : QRegion();
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setClipRegion(QRegion(image.rect()).subtracted(region));
    p.fillRect(image.rect(), Qt::transparent);
}

// The window's pixels from its off-screen pixmap when a compositor
// redirects it (so covered parts are right too); none otherwise.
std::optional<QImage> grabRedirected(xcb_window_t top, const QSize& size) {
    xcb_connection_t* c = Xcb::connection();
    if (!Xcb::hasExtension(c, &xcb_composite_id)) return std::nullopt;
    std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap))) {
        std::free(err);
        return std::nullopt; // not redirected
    }
    std::optional<QImage> image;
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u),
        &err));
    std::free(err);
    if (r && r->depth >= 24 && xcb_get_image_data_length(r.get()) >= size.width() * size.height() * 4) {
        image = imageFromPixels(xcb_get_image_data(r.get()), size.width(), size.height(), size.width() * 4);
        if (r->depth == 32) {
            // An ARGB window keeps its own (premultiplied) alpha.
            const auto* src = reinterpret_cast<const quint32*>(xcb_get_image_data(r.get()));
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(image->scanLine(y), src + y * size.width(), size_t(size.width()) * 4);
        }
    }
    xcb_free_pixmap(c, pixmap);
    return image;
}

// --- the backend ----------------------------------------------------------

class ScreenSourceX11 final : public ScreenSource {
public:
    std::vector<DisplayInfo> displays() override {
        std::vector<DisplayInfo> list;
        xcb_connection_t* c = Xcb::connection();
        if (!c) return list;
        if (Xcb::hasExtension(c, &xcb_randr_id)) {
            Reply<xcb_randr_get_monitors_reply_t> r(
                xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, Xcb::root(), 1), nullptr));
            if (r)
                for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                     xcb_randr_monitor_info_next(&it))
                    list.push_back(make(Xcb::atomName(it.data->name),
                                        QRect(it.data->x, it.data->y, it.data->width, it.data->height),
                                        it.data->primary));
        }
        if (list.empty()) {
            // No RandR monitors: the whole root is one display.
            xcb_screen_t* s = Xcb::screen();
            QString name = QStringLiteral("default");
            if (onQtXcbGuiThread() && QGuiApplication::primaryScreen()) name = QGuiApplication::primaryScreen()->name();
            list.push_back(make(name, QRect(0, 0, s->width_in_pixels, s->height_in_pixels), true));
        }
        if (std::none_of(list.begin(), list.end(), [](const DisplayInfo& d) { return d.primary; }))
            list.front().primary = true;
        std::stable_partition(list.begin(), list.end(), [](const DisplayInfo& d) { return d.primary; });
        return list;
    }

    QCoro::Task<QImage> grabArea(DisplayInfo display, QRectF area, bool showCursor,
                                 QList<quint32> excludedWindows) override {
        const QRectF part = area.intersected(display.frame);
        const double s = display.scale;
        const QPointF o = display.frame.topLeft();
        // Points to pixels about the display's origin; sizes truncate. A
        // point value that is a whole pixel after rounding errors stays one.
        const auto whole = [](double px) { return std::floor(px + 1e-6); };
        const QRect px(int(whole(o.x() + (part.x() - o.x()) * s)), int(whole(o.y() + (part.y() - o.y()) * s)),
                       int(whole(part.width() * s)), int(whole(part.height() * s)));
        if (px.isEmpty()) throw AppError(AppInfo::errorDomain, -1, QStringLiteral("The area lies outside the display"));
        QImage image = co_await grabRootWithout(px, excludedWindows, s);
        if (showCursor) drawPointerOver(image, px.topLeft());
        image.setDevicePixelRatio(s);
        co_return image;
    }

    QCoro::Task<> uncover(quint32 windowId, int mostMs) override {
        auto uncovering = uncoverWindow(windowId, mostMs);
        co_await std::move(uncovering);
    }

    QCoro::Task<QImage> grabWindow(quint32 windowId, QList<quint32> excludedWindows) override {
        xcb_connection_t* c = Xcb::connection();
        const xcb_window_t top = c ? Xcb::topLevelOf(windowId) : 0;
        const auto geometry = top ? Xcb::rootGeometry(top) : std::nullopt;
        if (!geometry || geometry->isEmpty() || !isViewable(c, top)) throw CaptureErrors::windowNotFound();

        std::optional<QImage> image = grabRedirected(top, geometry->size());
        if (!image) {
            // Not redirected: the part of the screen the window covers, with
            // our own windows out of the way; off-screen parts stay clear.
            xcb_screen_t* s = Xcb::screen();
            const QRect visible = geometry->intersected(QRect(0, 0, s->width_in_pixels, s->height_in_pixels));
            QImage full(geometry->size(), QImage::Format_ARGB32_Premultiplied);
            full.fill(Qt::transparent);
            if (!visible.isEmpty()) {
                excludedWindows.removeAll(windowId);
                const QImage crop = co_await grabRootWithout(visible, excludedWindows);
                QPainter p(&full);
                p.drawImage(visible.topLeft() - geometry->topLeft(), crop);
            }
            image = full;
        }
        // A window that closed or was unmapped meanwhile must not yield what lay beneath it.
        if (!isViewable(c, top) || Xcb::topLevelOf(windowId) != top) throw CaptureErrors::windowNotFound();
        applyShape(*image, top);
        co_return *image;
    }

    std::optional<QImage> desktopPicture(const DisplayInfo& display) override {
        xcb_connection_t* c = Xcb::connection();
        if (!c) return std::nullopt;
        std::optional<quint32> pixmap;
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
            if ((pixmap = Xcb::cardinal(Xcb::root(), Xcb::atom(name), XCB_ATOM_PIXMAP)) && *pixmap) break;
        if (!pixmap || !*pixmap) return std::nullopt;
        xcb_generic_error_t* err = nullptr;
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, *pixmap), &err));
        std::free(err);
        if (!g || g->depth != Xcb::screen()->root_depth) return std::nullopt;
        const QRect px = pixelRect(display).intersected(QRect(0, 0, g->width, g->height));
        if (px.isEmpty()) return std::nullopt;
        try {
            return grabDrawable(*pixmap, px, false);
        } catch (const AppError&) {
            return std::nullopt;
        }
    }

private:
    static QRect pixelRect(const DisplayInfo& d) {
        return QRect(d.frame.topLeft().toPoint(), (d.frame.size() * d.scale).toSize());
    }

    static DisplayInfo make(const QString& name, const QRect& px, bool primary) {
        DisplayInfo d;
        d.name = name;
        d.id = Displays::idForMonitorName(name);
        d.primary = primary;
        QScreen* qs = qtScreenNamed(name);
        d.scale = qs ? qs->devicePixelRatio() : 1.0;
        d.frame = QRectF(px.topLeft(), QSizeF(px.size()) / d.scale);
        d.visibleFrame = qs ? QRectF(qs->availableGeometry()) : workArea().intersected(d.frame);
        if (d.visibleFrame.isEmpty()) d.visibleFrame = d.frame;
        return d;
    }

    // The EWMH work area of the current desktop (one rectangle for all monitors).
    static QRectF workArea() {
        const xcb_window_t root = Xcb::root();
        const quint32 desktop =
            Xcb::cardinal(root, Xcb::atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL).value_or(0);
        const auto areas = Xcb::cardinals(root, Xcb::atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
        if (areas.size() < size_t(desktop + 1) * 4) return {};
        const quint32* a = areas.data() + desktop * 4;
        return QRectF(a[0], a[1], a[2], a[3]);
    }
};

} // namespace

ScreenSource& systemScreenSource() {
    static ScreenSourceX11 source;
    return source;
}
