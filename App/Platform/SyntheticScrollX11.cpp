#include "Platform/SyntheticScroll.h"

#include "Platform/ScreenSource.h"
#include "Platform/X11/Xcb.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>
#include <dlfcn.h>
#include <xcb/xtest.h>

namespace {

SyntheticScroll* g_scrollOverride = nullptr;

// GNOME's "overlay-scrolling" setting, read through GIO when the library
// and the schema are there; classic bars otherwise. FRAMELUX_OVERLAY_SCROLLERS
// (0 or 1) overrides it.
bool desktopOverlayScrolling() {
    void* gio = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!gio) return false;
    using SourceDefault = void* (*)();
    using Lookup = void* (*)(void*, const char*, int);
    using HasKey = int (*)(void*, const char*);
    using NewSettings = void* (*)(const char*);
    using GetBool = int (*)(void*, const char*);
    using Unref = void (*)(void*);
    const auto sourceDefault = reinterpret_cast<SourceDefault>(dlsym(gio, "g_settings_schema_source_get_default"));
    const auto lookup = reinterpret_cast<Lookup>(dlsym(gio, "g_settings_schema_source_lookup"));
    const auto hasKey = reinterpret_cast<HasKey>(dlsym(gio, "g_settings_schema_has_key"));
    const auto schemaUnref = reinterpret_cast<Unref>(dlsym(gio, "g_settings_schema_unref"));
    const auto newSettings = reinterpret_cast<NewSettings>(dlsym(gio, "g_settings_new"));
    const auto getBool = reinterpret_cast<GetBool>(dlsym(gio, "g_settings_get_boolean"));
    const auto objectUnref = reinterpret_cast<Unref>(dlsym(gio, "g_object_unref"));
    bool overlay = false;
    if (sourceDefault && lookup && hasKey && schemaUnref && newSettings && getBool && objectUnref) {
        constexpr const char* schemaId = "org.gnome.desktop.interface";
        void* source = sourceDefault();
        void* schema = source ? lookup(source, schemaId, 1) : nullptr;
        // g_settings_new aborts on a schema or key that is not installed.
        if (schema && hasKey(schema, "overlay-scrolling")) {
            void* settings = newSettings(schemaId);
            if (settings) {
                overlay = getBool(settings, "overlay-scrolling") != 0;
                objectUnref(settings);
            }
        }
        if (schema) schemaUnref(schema);
    }
    // GIO stays loaded: its types register themselves for the process.
    return overlay;
}

class SyntheticScrollX11 final : public SyntheticScroll {
public:
    void movePointer(QPointF global) override {
        xcb_connection_t* c = Xcb::connection();
        if (!c) return;
        const QRectF px = DisplayGeometry::pixelsFromPoints(QRectF(global, QSizeF(0, 0)),
                                                            ScreenSource::current().displays());
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Xcb::root(), qint16(qRound(px.x())),
                            qint16(qRound(px.y())), 0);
        xcb_flush(c);
    }

    bool scroll(int clicks, bool sideways) override {
        xcb_connection_t* c = Xcb::connection();
        if (!c || clicks == 0) return false;
        const quint8 button = sideways ? (clicks > 0 ? 7 : 6) : (clicks > 0 ? 5 : 4);
        for (int i = 0; i < std::abs(clicks); ++i) {
            xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(c);
        return true;
    }

    bool overlayScrollers() override {
        const QByteArray forced = qgetenv("FRAMELUX_OVERLAY_SCROLLERS");
        if (!forced.isEmpty()) return forced != "0";
        static const bool overlay = desktopOverlayScrolling();
        return overlay;
    }
};

} // namespace

SyntheticScroll& systemSyntheticScroll() {
    static SyntheticScrollX11 scroll;
    return scroll;
}

SyntheticScroll& SyntheticScroll::current() { return g_scrollOverride ? *g_scrollOverride : systemSyntheticScroll(); }
void SyntheticScroll::setCurrent(SyntheticScroll* scroll) { g_scrollOverride = scroll; }
