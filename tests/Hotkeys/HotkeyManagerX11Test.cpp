// Global shortcuts against a real X server: keys pressed with XTest (through
// xdotool) reach the grabs and run their actions.

#include "Capture/CaptureCoordinator.h"
#include "Hotkeys/HotkeyManager.h"
#include "Platform/Defaults.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QProcess>
#include <QWidget>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <cstdlib>

namespace inHotkeyManagerX11Test {

namespace {

void key(const QString& combo) { ASSERT_EQ(QProcess::execute("xdotool", {"key", combo}), 0) << combo.toStdString(); }

// What one key press asks of the coordinator (empty when nothing runs).
QString press(const QString& combo, int waitMs = 1500) {
    CaptureCoordinator::shared().clearRequests();
    key(combo);
    TestSupport::waitUntil([] { return !CaptureCoordinator::shared().requests().isEmpty(); }, waitMs);
    TestSupport::spin(50); // a repeated or doubled dispatch would show up now
    const QStringList r = CaptureCoordinator::shared().requests();
    EXPECT_LE(r.size(), 1) << combo.toStdString();
    return r.join(QLatin1Char('|'));
}

// Whether Ctrl+Shift with the key that types `keysym` in the current layout
// is free to grab (no client holds it): asked by grabbing it from a
// connection of our own, then letting go before it returns.
bool freeToGrab(xcb_keysym_t keysym) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool available = true;
    if (!xcb_connection_has_error(c)) {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, keysym);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        if (codes) {
            if (xcb_generic_error_t* e = xcb_request_check(
                    c, xcb_grab_key_checked(c, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))) {
                std::free(e);
                available = false;
            } else {
                std::free(xcb_request_check(c, xcb_ungrab_key_checked(c, codes[0], root, mods)));
            }
            std::free(codes);
        }
        xcb_key_symbols_free(syms);
    }
    xcb_disconnect(c);
    return available;
}

// Another test's app may still be on its way out and hold the default
// shortcuts for a moment: wait until Ctrl+Shift+7 can be grabbed.
void waitForFreeShortcuts() { TestSupport::waitUntil([] { return freeToGrab(XK_7); }, 15000); }

class HotkeyX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        waitForFreeShortcuts();
        for (HotkeyAction a : allCases<HotkeyAction>()) Defaults::shared().remove(HotkeyManager::storageKey(a));
        // The shortcuts' requests are what is tested: no overlay opens.
        CaptureCoordinator::shared().setDryRunForTesting(true);
        CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::idle);
    }
    void TearDown() override {
        HotkeyManager::shared().suspend();
        CaptureCoordinator::shared().setDryRunForTesting(false);
    }
};

} // namespace

TEST_F(HotkeyX11Test, DefaultsRunTheirActionsWhateverTheLocks) {
    REQUIRE_X_SERVER();
    HotkeyManager::shared().registerAll();
    ASSERT_EQ(HotkeyManager::shared().actionsByID().size(), 10u);
    const struct { const char* keys; const char* request; } rows[] = {
        {"ctrl+shift+7", "captureArea"},
        {"ctrl+shift+8", "captureWindow"},
        {"ctrl+shift+9", "captureFullscreen"},
        {"ctrl+shift+6", "capturePreviousArea"},
        {"super+shift+1", "captureAllInOne"},
        {"ctrl+shift+0", "recordArea gif=0"},
        {"super+shift+0", "recordArea gif=1"},
        {"ctrl+shift+1", "captureText"},
        {"super+shift+2", "scrollingCapture"},
        {"ctrl+shift+5", ""}, // not a shortcut
        {"ctrl+7", ""},       // a shortcut's key without all of its modifiers
        {"ctrl+shift+alt+7", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(press(r.keys, *r.request ? 1500 : 300), r.request) << r.keys;

    // Caps Lock and Num Lock do not get in the way.
    key("Caps_Lock");
    EXPECT_EQ(press("ctrl+shift+7"), "captureArea");
    key("Num_Lock");
    EXPECT_EQ(press("ctrl+shift+8"), "captureWindow");
    key("Caps_Lock");
    EXPECT_EQ(press("super+shift+2"), "scrollingCapture");
    key("Num_Lock");

    if (Toast::panel()) delete Toast::panel();
    key("super+shift+p");
    ASSERT_TRUE(TestSupport::waitUntil([] { return Toast::panel() != nullptr; }, 1500));
    EXPECT_EQ(Toast::panel()->accessibleName(), "No pinned screenshots");
}

TEST_F(HotkeyX11Test, ChangedSuspendedAndTakenShortcuts) {
    REQUIRE_X_SERVER();
    HotkeyManager& manager = HotkeyManager::shared();
    manager.registerAll();
    manager.setHotkey(Hotkey{21, 0x300}, HotkeyAction::captureFullscreen);
    EXPECT_EQ(press("ctrl+shift+4"), "captureFullscreen");
    EXPECT_EQ(press("ctrl+shift+9", 300), ""); // the old combination is free again

    manager.suspend();
    EXPECT_EQ(press("ctrl+shift+4", 300), "");

    // Another program holds Ctrl+Shift+7: that grab is refused quietly and
    // every other shortcut still works.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, XK_7);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC)),
              nullptr);
    manager.registerAll();
    EXPECT_EQ(manager.actionsByID().size(), 9u);
    EXPECT_EQ(manager.actionsByID().count(1), 0u);
    EXPECT_EQ(press("ctrl+shift+7", 300), "");
    EXPECT_EQ(press("ctrl+shift+8"), "captureWindow");

    // Once the other program lets go, the next registration takes it.
    xcb_ungrab_key(other, codes[0], root, mods);
    xcb_flush(other);
    free(codes);
    xcb_key_symbols_free(syms);
    xcb_disconnect(other);
    TestSupport::spin(50);
    manager.registerAll();
    EXPECT_EQ(manager.actionsByID().size(), 10u);
    EXPECT_EQ(press("ctrl+shift+7"), "captureArea");
}

TEST_F(HotkeyX11Test, FollowsKeyboardLayoutChanges) {
    REQUIRE_X_SERVER();
    // Z sits on another key in a German layout; the shortcut follows the letter.
    HotkeyManager::shared().setHotkey(Hotkey{6, 0x300}, HotkeyAction::captureArea);
    EXPECT_EQ(press("ctrl+shift+z"), "captureArea");
    ASSERT_EQ(QProcess::execute("setxkbmap", {"de"}), 0);
    // The shortcut is taken again on the key that types Z now.
    EXPECT_TRUE(TestSupport::waitUntil([] { return !freeToGrab(XK_z); }, 10000));
    const QString afterChange = press("ctrl+shift+z");
    QProcess::execute("setxkbmap", {"us"});
    EXPECT_EQ(afterChange, "captureArea");
}

} // namespace inHotkeyManagerX11Test
