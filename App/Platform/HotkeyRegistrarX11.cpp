// Global shortcuts on X11: a passive key grab on every root window, one per
// variant of the Lock and NumLock states (so Caps Lock or Num Lock being on
// does not disable a shortcut), read back through a native event filter.

#include "Platform/HotkeyRegistrar.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <X11/keysym.h>
#include <algorithm>
#include <set>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

struct Grab {
    xcb_window_t root;
    xcb_keycode_t keycode;
    uint16_t modifiers; // the combination's own mask, without Lock/NumLock
};

class HotkeyRegistrarX11 final : public HotkeyRegistrar, public QAbstractNativeEventFilter {
public:
    explicit HotkeyRegistrarX11(xcb_connection_t* c) : m_conn(c), m_syms(xcb_key_symbols_alloc(c)) {
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
            m_roots.push_back(it.data->root);
        readModifierMasks();
        if (auto* xkb = xcb_query_extension_reply(m_conn, xcb_query_extension(m_conn, 9, "XKEYBOARD"), nullptr)) {
            if (xkb->present) m_xkbEvent = xkb->first_event;
            free(xkb);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~HotkeyRegistrarX11() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
        if (m_syms) xcb_key_symbols_free(m_syms);
    }

    std::optional<Refusal> registerHotkey(quint32 id, const Combination& combination) override {
        unregisterHotkey(id);
        std::vector<Grab> grabs;
        if (const auto refusal = grab(combination, grabs)) return refusal;
        m_registered[id] = {combination, std::move(grabs)};
        return std::nullopt;
    }

    void unregisterHotkey(quint32 id) override {
        auto it = m_registered.find(id);
        if (it == m_registered.end()) return;
        ungrab(it->second.grabs);
        m_registered.erase(it);
        xcb_flush(m_conn);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY || isKeymapChange(ev)) {
            // The keyboard layout changed: the same keys may sit elsewhere now.
            if (!m_regrabPending) {
                m_regrabPending = true;
                QMetaObject::invokeMethod(this, [this] { regrabAll(); }, Qt::QueuedConnection);
            }
            return false;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        if (type == XCB_KEY_RELEASE) // the modifiers may already be up: match the key alone
            return m_down.erase(key->detail) > 0;
        const auto id = idFor(key->root, key->detail, key->state & m_relevant);
        if (!id) return false;
        // Holding the keys repeats the press; one press is one action.
        if (!m_down.insert(key->detail).second) return true;
        const quint32 pressedId = *id;
        QMetaObject::invokeMethod(this, [this, pressedId] { emit pressed(pressedId); }, Qt::QueuedConnection);
        return true;
    }

private:
    struct Registration {
        Combination combination;
        std::vector<Grab> grabs;
    };

    uint16_t maskOfKeysym(const xcb_get_modifier_mapping_reply_t* reply, xcb_keysym_t sym) const {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perMod = reply->keycodes_per_modifier;
        xcb_keycode_t* wanted = xcb_key_symbols_get_keycode(m_syms, sym);
        uint16_t mask = 0;
        for (int mod = 0; wanted && mod < 8; ++mod)
            for (int i = 0; i < perMod; ++i)
                for (const xcb_keycode_t* w = wanted; *w; ++w)
                    if (codes[mod * perMod + i] == *w) mask |= uint16_t(1u << mod);
        free(wanted);
        return mask;
    }

    void readModifierMasks() {
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr);
        if (reply) {
            m_alt = maskOfKeysym(reply, XK_Alt_L) | maskOfKeysym(reply, XK_Alt_R);
            m_super = maskOfKeysym(reply, XK_Super_L) | maskOfKeysym(reply, XK_Super_R);
            m_numLock = maskOfKeysym(reply, XK_Num_Lock);
            free(reply);
        }
        if (!m_alt) m_alt = XCB_MOD_MASK_1;
        if (!m_super) m_super = XCB_MOD_MASK_4;
        m_relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_alt | m_super;
    }

    uint16_t maskOf(Qt::KeyboardModifiers m) const {
        uint16_t mask = 0;
        if (m & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
        if (m & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
        if (m & Qt::AltModifier) mask |= m_alt;
        if (m & Qt::MetaModifier) mask |= m_super;
        return mask;
    }

    std::optional<Refusal> grab(const Combination& combination, std::vector<Grab>& grabs) {
        xcb_keycode_t* keycodes = combination.keysym ? xcb_key_symbols_get_keycode(m_syms, combination.keysym) : nullptr;
        if (!keycodes || !*keycodes) {
            free(keycodes);
            return Refusal::noKey;
        }
        const uint16_t mods = maskOf(combination.modifiers);
        std::set<uint16_t> variants;
        for (uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK)})
            for (uint16_t num : {uint16_t(0), m_numLock})
                variants.insert(lock | num);

        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_window_t root : m_roots) {
            for (const xcb_keycode_t* k = keycodes; *k; ++k) {
                grabs.push_back({root, *k, mods});
                for (uint16_t v : variants)
                    cookies.push_back(xcb_grab_key_checked(m_conn, 1, root, mods | v, *k, XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC));
            }
        }
        free(keycodes);
        // Another client holding any variant means the shortcut is taken.
        bool ok = true;
        for (const auto& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
                ok = false;
                free(error);
            }
        }
        if (!ok) {
            ungrab(grabs);
            grabs.clear();
            xcb_flush(m_conn);
            return Refusal::taken;
        }
        return std::nullopt;
    }

    void ungrab(const std::vector<Grab>& grabs) { ungrab(grabs, m_numLock); }
    void ungrab(const std::vector<Grab>& grabs, uint16_t numLock) {
        for (const Grab& g : grabs)
            for (uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK)})
                for (uint16_t num : {uint16_t(0), numLock})
                    xcb_ungrab_key(m_conn, g.keycode, g.root, g.modifiers | lock | num);
    }

    // Clients of the keyboard extension (Qt is one) hear of layout changes
    // through its own events rather than the core MappingNotify.
    bool isKeymapChange(const xcb_generic_event_t* ev) const {
        if (!m_xkbEvent || (ev->response_type & 0x7f) != m_xkbEvent) return false;
        const uint8_t xkbType = reinterpret_cast<const uint8_t*>(ev)[1];
        return xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify;
    }

    // The new grabs are made before the old ones go: the keyboard extension
    // tells of a new keyboard as the first key of another device (XTest,
    // a second keyboard) comes in, and a shortcut typed on it must still
    // find its grab while the keys are read again (the masks take a round
    // trip to the server).
    void regrabAll() {
        m_regrabPending = false;
        if (m_syms) xcb_key_symbols_free(m_syms);
        m_syms = xcb_key_symbols_alloc(m_conn);
        const uint16_t oldNumLock = m_numLock;
        readModifierMasks();
        for (auto& [id, reg] : m_registered) {
            std::vector<Grab> fresh;
            grab(reg.combination, fresh);
            std::vector<Grab> stale;
            for (const Grab& g : reg.grabs)
                if (std::none_of(fresh.begin(), fresh.end(), [&](const Grab& f) {
                        return f.root == g.root && f.keycode == g.keycode && f.modifiers == g.modifiers;
                    }))
                    stale.push_back(g);
            ungrab(stale, oldNumLock);
            reg.grabs = std::move(fresh);
        }
        xcb_flush(m_conn);
    }

    std::optional<quint32> idFor(xcb_window_t root, xcb_keycode_t keycode, uint16_t state) const {
        for (const auto& [id, reg] : m_registered)
            for (const Grab& g : reg.grabs)
                if (g.root == root && g.keycode == keycode && g.modifiers == state) return id;
        return std::nullopt;
    }

    xcb_connection_t* m_conn;
    xcb_key_symbols_t* m_syms;
    std::vector<xcb_window_t> m_roots;
    std::map<quint32, Registration> m_registered;
    std::set<xcb_keycode_t> m_down;
    uint16_t m_alt = 0, m_super = 0, m_numLock = 0, m_relevant = 0;
    uint8_t m_xkbEvent = 0; // first event number of the keyboard extension; 0 without it
    bool m_regrabPending = false;
    static constexpr uint8_t kXkbNewKeyboardNotify = 0, kXkbMapNotify = 1;
};

} // namespace

std::unique_ptr<HotkeyRegistrar> makeX11HotkeyRegistrar() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    return std::make_unique<HotkeyRegistrarX11>(x11->connection());
}
