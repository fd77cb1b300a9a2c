#include "Desktop/DesktopIconHider.h"
#include "Platform/Defaults.h"
#include "Platform/ScreenSource.h"
#include "Platform/X11/Xcb.h"
#include "Platform/X11Clients.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include "Platform/AwaitTask.h"
#include <cstring>
#include <gtest/gtest.h>

namespace inDesktopIconHiderX11Test {

using namespace X11Clients;

namespace {

// A bare X window of "another app" with a window type or state, full screen.
class ForeignWindow {
public:
    ForeignWindow(const char* title, const char* typeOrState, bool isState) {
        xcb_connection_t* c = Xcb::connection();
        id = xcb_generate_id(c);
        const uint32_t values[] = {0x404040};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, Xcb::root(), 0, 0, 1920, 1080, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, strlen(title), title);
        const xcb_atom_t value = Xcb::atom(typeOrState);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id,
                            Xcb::atom(isState ? "_NET_WM_STATE" : "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &value);
        xcb_map_window(c, id);
        xcb_flush(c);
    }
    ~ForeignWindow() {
        xcb_destroy_window(Xcb::connection(), id);
        xcb_flush(Xcb::connection());
    }
    xcb_window_t id = 0;
};

QString xprop(quint32 id, const char* property) { return run("xprop", {"-id", QString::number(id), property}); }

// A wallpaper in the root's background pixmap, as wallpaper setters leave it.
class Wallpaper {
public:
    explicit Wallpaper(quint32 rgb) {
        xcb_connection_t* c = Xcb::connection();
        xcb_screen_t* s = Xcb::screen();
        pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, s->root_depth, pixmap, s->root, s->width_in_pixels, s->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, s->width_in_pixels, s->height_in_pixels};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        xcb_free_gc(c, gc);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, Xcb::atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1,
                            &pixmap);
        xcb_flush(c);
    }
    ~Wallpaper() {
        xcb_delete_property(Xcb::connection(), Xcb::root(), Xcb::atom("_XROOTPMAP_ID"));
        xcb_free_pixmap(Xcb::connection(), pixmap);
        xcb_flush(Xcb::connection());
    }
    xcb_pixmap_t pixmap = 0;
};

QColor screenPixel(const QPoint& at) {
    const DisplayInfo d = ScreenSource::current().displays().front();
    const QImage image = awaitTask(ScreenSource::current().grabArea(d, QRectF(at, QSizeF(1, 1)), false, {}));
    return image.pixelColor(0, 0);
}

struct Stack {
    int cover, desktop, logo;
};

Stack stackOf(QWidget* cover, xcb_window_t desktop, quint32 logo) {
    const auto stack = rootChildrenTopFirst();
    return {stackIndex(stack, Xcb::topLevelOf(cover->winId())), stackIndex(stack, Xcb::topLevelOf(desktop)),
            stackIndex(stack, Xcb::topLevelOf(logo))};
}

} // namespace

TEST(DesktopIconHiderX11, CoversSitJustAboveTheDesktopAndToggleOff) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    Defaults::shared().set("hideDesktopWidgets", false);
    ForeignWindow desktop("Fake desktop", "_NET_WM_WINDOW_TYPE_DESKTOP", false);
    ASSERT_TRUE(waitForWindow("Fake desktop"));
    Clients clients;
    auto logo = clients.xlogo("Logo over covers", "200x150+300+200");
    ASSERT_TRUE(logo);

    auto& hider = DesktopIconHider::shared();
    ASSERT_FALSE(hider.isActive());
    hider.toggle();
    ASSERT_TRUE(hider.isActive());
    ASSERT_EQ(hider.windows().size(), QGuiApplication::screens().size());
    QWidget* cover = hider.windows().front();
    ASSERT_TRUE(waitForWindow("Desktop cover"));
    EXPECT_EQ(cover->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(xprop(cover->winId(), "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_DESKTOP"));
    EXPECT_TRUE(xprop(cover->winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(xprop(cover->winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_BELOW"));

    const Stack s = stackOf(cover, desktop.id, logo->id);
    EXPECT_LT(s.logo, s.cover) << "ordinary windows stay above the covers";
    EXPECT_LT(s.cover, s.desktop) << "the covers hide the desktop";

    // No readable wallpaper: plain dark grey.
    EXPECT_TRUE(TestSupport::waitUntil([] { return screenPixel({1500, 900}) == QColor(31, 31, 31); }))
        << screenPixel({1500, 900}).name().toStdString();

    hider.toggle();
    EXPECT_FALSE(hider.isActive());
    EXPECT_TRUE(hider.windows().isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([] { return !waitForWindow("Desktop cover", 10); }));
    EXPECT_TRUE(TestSupport::waitUntil([] { return screenPixel({1500, 900}) == QColor(0x40, 0x40, 0x40); }))
        << "the desktop shows again";
}

TEST(DesktopIconHiderX11, WithWidgetsHiddenCoversGoAboveKeptBelowWindowsAndShowTheWallpaper) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    Defaults::shared().set("hideDesktopWidgets", true);
    Wallpaper wallpaper(0x3366cc);
    ForeignWindow desktop("Fake desktop", "_NET_WM_WINDOW_TYPE_DESKTOP", false);
    ForeignWindow widget("Fake widget", "_NET_WM_STATE_BELOW", true);
    ASSERT_TRUE(waitForWindow("Fake desktop") && waitForWindow("Fake widget"));
    Clients clients;
    auto logo = clients.xlogo("Logo over covers", "200x150+300+200");
    ASSERT_TRUE(logo);

    auto& hider = DesktopIconHider::shared();
    hider.toggle();
    ASSERT_TRUE(hider.isActive());
    QWidget* cover = hider.windows().front();
    ASSERT_TRUE(waitForWindow("Desktop cover"));
    EXPECT_TRUE(xprop(cover->winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_BELOW"));
    const Stack s = stackOf(cover, widget.id, logo->id);
    EXPECT_LT(s.logo, s.cover);
    EXPECT_LT(s.cover, s.desktop) << "the covers hide the widgets";
    EXPECT_TRUE(TestSupport::waitUntil([] { return screenPixel({1500, 900}) == QColor(0x33, 0x66, 0xcc); }))
        << screenPixel({1500, 900}).name().toStdString();
    hider.toggle();
    EXPECT_FALSE(hider.isActive());
}

} // namespace inDesktopIconHiderX11Test
