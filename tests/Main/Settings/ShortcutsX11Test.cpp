// Recording shortcuts on the settings page against a real X server: keys
// typed with XTest (xdotool) reach the recorder through its keyboard grab,
// the stored shortcut is grabbed at once, and a second X client holding a
// combination or the whole keyboard is told apart.

#include "Capture/CaptureCoordinator.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/ShortcutRecorder.h"
#include "Main/Settings/ShortcutsTab.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <iostream>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace inShortcutsX11Test {

namespace {

using A = HotkeyAction;

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }
void key(const QString& combo) { ASSERT_EQ(QProcess::execute("xdotool", {"key", combo}), 0) << combo.toStdString(); }

QString stored(A a) {
    // A shortcut typed into a recorder reaches the settings on the next
    // turn of the event loop, after its grab.
    QCoreApplication::processEvents();
    const QVariant v = Defaults::shared().object(HotkeyManager::storageKey(a));
    return v.isValid() ? v.toString() : QStringLiteral("<absent>");
}

// Another X client, on a connection of its own.
struct OtherClient {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~OtherClient() { xcb_disconnect(c); }
    // A passive grab of one key with modifiers, as a desktop's shortcut.
    bool grabKey(xcb_keysym_t sym, uint16_t mods) {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        xcb_generic_error_t* e =
            xcb_request_check(c, xcb_grab_key_checked(c, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC));
        free(codes);
        xcb_key_symbols_free(syms);
        free(e);
        return !e;
    }
    // An active grab of the whole keyboard.
    bool grabKeyboard() {
        auto* reply = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
        return ok;
    }
};

struct ShortcutsX11 : ::testing::Test {
    FakePermissionProbe permissions;
    void SetUp() override {
        REQUIRE_X_SERVER();
        PermissionProbe::setCurrent(&permissions);
        for (A a : allCases<A>()) Defaults::shared().remove(HotkeyManager::storageKey(a));
        CaptureCoordinator::shared().setDryRunForTesting(true);
        CaptureCoordinator::shared().clearRequests();
        MainNavigation::shared().setSettingsTab(SettingsTab::shortcuts);
        MainWindowController::show(MainSection::settings);
        QWidget* w = MainWindowController::current();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        run("xdotool", {"windowactivate", "--sync", QString::number(w->winId())});
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tab() != nullptr; }, 3000));
        HotkeyManager::shared().registerAll();
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) delete w;
        HotkeyManager::shared().suspend();
        CaptureCoordinator::shared().setDryRunForTesting(false);
        PermissionProbe::setCurrent(nullptr);
    }
    static ShortcutsSettingsTab* tab() {
        QWidget* w = MainWindowController::current();
        if (!w) return nullptr;
        for (QWidget* child : w->findChildren<QWidget*>())
            if (auto* tab = dynamic_cast<ShortcutsSettingsTab*>(child)) return tab;
        return nullptr;
    }
    static ShortcutRecorder* recorder(A a) { return tab()->row(a)->recorder(); }
    // Clicks the action's pill and waits until the keyboard is ours.
    static bool startRecording(A a) {
        QTest::mouseClick(recorder(a)->pill(), Qt::LeftButton);
        return TestSupport::waitUntil([a] { return recorder(a)->isRecording(); }, 2000);
    }
    static bool waitIdle(A a) { return TestSupport::waitUntil([a] { return !recorder(a)->isRecording(); }, 3000); }
    // What one key press asks of the capture layer (empty when nothing runs).
    static QString press(const QString& combo, int waitMs) {
        CaptureCoordinator::shared().clearRequests();
        key(combo);
        TestSupport::waitUntil([] { return !CaptureCoordinator::shared().requests().isEmpty(); }, waitMs);
        return CaptureCoordinator::shared().requests().join('|');
    }
};

} // namespace

TEST_F(ShortcutsX11, RecordingTakesACombinationFromItsHolder) {
    ASSERT_TRUE(startRecording(A::captureArea));
    EXPECT_TRUE(HotkeyManager::shared().actionsByID().empty()); // our grabs are suspended
    EXPECT_EQ(recorder(A::captureArea)->text(), "Type shortcut…");
    key("ctrl+shift+8");
    ASSERT_TRUE(waitIdle(A::captureArea));
    EXPECT_EQ(stored(A::captureArea), "28:768");
    EXPECT_EQ(stored(A::captureWindow), "none");
    ASSERT_TRUE(Toast::panel());
    EXPECT_EQ(Toast::panel()->accessibleName(), "Ctrl+Shift+8 moved here from “Capture Window”");
    EXPECT_EQ(recorder(A::captureArea)->caps(), QStringList({"Ctrl", "Shift", "8"}));
    EXPECT_EQ(recorder(A::captureWindow)->text(), "Record Shortcut");
    EXPECT_FALSE(recorder(A::captureWindow)->removeButton()->isVisible());
    EXPECT_EQ(recorder(A::captureWindow)->restoreButton()->toolTip(), "Back to Ctrl+Shift+8");
    // Registered again at once: the new combination runs its new action.
    EXPECT_EQ(HotkeyManager::shared().actionsByID().size(), 9u);
    EXPECT_EQ(press("ctrl+shift+8", 2000), "captureArea");

    // While recording, a shortcut of ours is recorded, never run.
    ASSERT_TRUE(startRecording(A::recordGIF));
    EXPECT_EQ(press("ctrl+shift+9", 500), "");
    ASSERT_TRUE(waitIdle(A::recordGIF));
    EXPECT_EQ(stored(A::recordGIF), "25:768");
    EXPECT_EQ(stored(A::captureFullscreen), "none");
}

TEST_F(ShortcutsX11, KeysWhileRecording) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    ShortcutRecorder* r = recorder(A::captureText);
    ASSERT_TRUE(startRecording(A::captureText));

    // Keys without Ctrl, Super or Alt shake the pill with the hint.
    key("a");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return r->shakes() == 1; }, 2000));
    EXPECT_EQ(r->text(), "Add Ctrl, Super or Alt");
    key("shift+a");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return r->shakes() == 2; }, 2000));
    EXPECT_TRUE(r->isRecording());
    EXPECT_TRUE(HotkeyManager::shared().actionsByID().empty());

    // Held modifiers show as caps and go with their release.
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "ctrl", "alt"}), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return r->caps() == QStringList({"Ctrl", "Alt"}); }, 2000))
        << r->caps().join(',').toStdString();
    ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "alt", "ctrl"}), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return r->caps().isEmpty(); }, 2000));
    EXPECT_EQ(r->text(), "Add Ctrl, Super or Alt");

    // A function key alone is enough.
    key("F5");
    ASSERT_TRUE(waitIdle(A::captureText));
    EXPECT_EQ(stored(A::captureText), "96:0");
    EXPECT_EQ(HotkeyManager::shared().actionsByID().size(), 10u);

    struct Case { const char* keys; const char* stored; };
    const Case cases[] = {
        {"Escape", "96:0"},        // cancels
        {"BackSpace", "none"},     // clears
        {"ctrl+Escape", "53:256"}, // with a modifier it is a shortcut
        {"Delete", "none"},
        {"ctrl+BackSpace", "51:256"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(startRecording(A::captureText)) << c.keys;
        key(c.keys);
        ASSERT_TRUE(waitIdle(A::captureText)) << c.keys;
        EXPECT_EQ(stored(A::captureText), c.stored) << c.keys;
    }
    EXPECT_EQ(r->caps(), QStringList({"Ctrl", QString(QChar(0x232B))}));

    // A recording nobody types into gives the keyboard back after 20 s.
    ASSERT_TRUE(startRecording(A::captureText));
    clock.advance(ShortcutRecorder::idleTimeoutMs - 1000);
    EXPECT_TRUE(r->isRecording());
    clock.advance(1000);
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(HotkeyManager::shared().actionsByID().size(), 10u);
    EXPECT_EQ(press("ctrl+shift+9", 2000), "captureFullscreen");
    Clock::setCurrent(nullptr);
}

TEST_F(ShortcutsX11, OtherClientsAndEndings) {
    // Another program holds Super+E passively: the recorder's active grab
    // still hears it, and the row then says why the shortcut does nothing.
    // (The window manager's own Super+E binding may hold it already; then
    // this grab fails, and it is held by another client all the same.)
    OtherClient other;
    other.grabKey(XK_e, XCB_MOD_MASK_4);
    OtherClient third;
    ASSERT_FALSE(third.grabKey(XK_e, XCB_MOD_MASK_4));
    ASSERT_TRUE(startRecording(A::togglePins));
    key("super+e");
    ASSERT_TRUE(waitIdle(A::togglePins));
    EXPECT_EQ(stored(A::togglePins), "14:4096");
    ASSERT_TRUE(tab()->row(A::togglePins)->note());
    EXPECT_TRUE(TestSupport::waitUntil([] { return tab()->row(A::togglePins)->note()->isVisible(); }, 2000));
    EXPECT_EQ(ShortcutRow::noteText(A::togglePins),
              "Another program uses Super+E and gets it first. Free it there or choose another shortcut.");
    EXPECT_EQ(tab()->row(A::captureArea)->note(), nullptr);

    // A second recorder clicked mid-recording takes over.
    ASSERT_TRUE(startRecording(A::captureArea));
    ASSERT_TRUE(startRecording(A::captureWindow));
    EXPECT_FALSE(recorder(A::captureArea)->isRecording());
    EXPECT_EQ(recorder(A::captureArea)->caps(), QStringList({"Ctrl", "Shift", "7"}));
    EXPECT_EQ(QWidget::keyboardGrabber(), recorder(A::captureWindow));

    // Another window taking the focus ends the recording; shortcuts work again.
    TestSupport::Child xterm;
    xterm.process.start("xterm", {"-T", "shortcuts-other", "-geometry", "40x5+400+400"});
    QString id;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        id = run("xdotool", {"search", "--onlyvisible", "--name", "^shortcuts-other$"}).trimmed();
        return !id.isEmpty();
    }, 10000));
    run("xdotool", {"windowactivate", id});
    ASSERT_TRUE(waitIdle(A::captureWindow));
    EXPECT_EQ(stored(A::captureWindow), "<absent>");
    EXPECT_EQ(press("ctrl+shift+9", 2000), "captureFullscreen");

    // A client holding the whole keyboard: nothing starts, shortcuts stay live.
    QWidget* w = MainWindowController::current();
    run("xdotool", {"windowactivate", "--sync", QString::number(w->winId())});
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ASSERT_TRUE(other.grabKeyboard());
    QTest::mouseClick(recorder(A::captureArea)->pill(), Qt::LeftButton);
    EXPECT_FALSE(recorder(A::captureArea)->isRecording());
    EXPECT_EQ(HotkeyBindings::shared().recording(), std::nullopt);
    ASSERT_TRUE(Toast::panel());
    EXPECT_EQ(Toast::panel()->accessibleName(), "Another program holds the keyboard. Try again.");
    EXPECT_EQ(HotkeyManager::shared().actionsByID().size(), 9u); // all but Super+E
}

TEST_F(ShortcutsX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    OtherClient other;
    ASSERT_TRUE(other.grabKey(XK_4, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    HotkeyBindings::shared().set(Hotkey{21, 0x300}, A::captureFullscreen); // refused: the note shows
    HotkeyBindings::shared().set(std::nullopt, A::recordGIF);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ASSERT_TRUE(startRecording(A::captureArea));
        ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "ctrl", "shift"}), 0);
        TestSupport::waitUntil([] { return recorder(A::captureArea)->caps().size() == 2; }, 2000);
        TestSupport::spin(500);
        const QString file = QStringLiteral("%1/shortcuts-%2.png")
                                 .arg(folder, scheme == Appearance::Scheme::dark ? "dark" : "light");
        EXPECT_TRUE(MainWindowController::current()->grab().save(file));
        std::cout << "saved " << file.toStdString() << "\n";
        ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "shift", "ctrl"}), 0);
        key("Escape");
        ASSERT_TRUE(waitIdle(A::captureArea));
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inShortcutsX11Test
