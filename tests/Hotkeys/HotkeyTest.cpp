#include "Capture/CaptureCoordinator.h"
#include "Hotkeys/HotkeyManager.h"
#include "Platform/Defaults.h"
#include "Platform/KeyMap.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QKeyEvent>
#include <QWidget>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace inHotkeyTest {

using Combination = HotkeyRegistrar::Combination;

TEST(Hotkey, ActionsInOrderWithTheirDefaults) {
    struct Row { HotkeyAction action; const char* raw; const char* title; quint32 key, mods; const char* shown; };
    const Row rows[] = {
        {HotkeyAction::captureArea, "captureArea", "Capture Area", 26, 0x300, "Ctrl+Shift+7"},
        {HotkeyAction::captureWindow, "captureWindow", "Capture Window", 28, 0x300, "Ctrl+Shift+8"},
        {HotkeyAction::captureFullscreen, "captureFullscreen", "Capture Fullscreen", 25, 0x300, "Ctrl+Shift+9"},
        {HotkeyAction::capturePreviousArea, "capturePreviousArea", "Capture Previous Area", 22, 0x300, "Ctrl+Shift+6"},
        {HotkeyAction::allInOne, "allInOne", "All in One", 18, 0x1200, "Shift+Super+1"},
        {HotkeyAction::recordScreen, "recordScreen", "Record Screen / Stop", 29, 0x300, "Ctrl+Shift+0"},
        {HotkeyAction::recordGIF, "recordGIF", "Record GIF / Stop", 29, 0x1200, "Shift+Super+0"},
        {HotkeyAction::captureText, "captureText", "Capture Text (OCR)", 18, 0x300, "Ctrl+Shift+1"},
        {HotkeyAction::scrollingCapture, "scrollingCapture", "Scrolling Capture", 19, 0x1200, "Shift+Super+2"},
        {HotkeyAction::togglePins, "togglePins", "Hide / Show All Pins", 35, 0x1200, "Shift+Super+P"},
    };
    ASSERT_EQ(allCases<HotkeyAction>().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(allCases<HotkeyAction>()[i], r.action);
        EXPECT_EQ(toRaw(r.action), r.raw);
        EXPECT_EQ(fromRaw<HotkeyAction>(r.raw), r.action);
        EXPECT_EQ(title(r.action), r.title);
        EXPECT_EQ(defaultHotkey(r.action), (Hotkey{r.key, r.mods}));
        EXPECT_EQ(defaultHotkey(r.action).display(), r.shown);
    }
    EXPECT_EQ(detail(HotkeyAction::allInOne), "Pick area, window, screen, text or recording in one place");
    EXPECT_EQ(symbol(HotkeyAction::togglePins), "pin.fill");
    EXPECT_FALSE(fromRaw<HotkeyAction>("CaptureArea"));
    EXPECT_FALSE(fromRaw<HotkeyAction>("pins"));
}

TEST(Hotkey, StorageStrings) {
    const struct { const char* text; std::optional<Hotkey> parsed; } cases[] = {
        {"26:768", Hotkey{26, 768}}, {"35:4608", Hotkey{35, 4608}}, {"26::768", Hotkey{26, 768}},
        {"26:x:768", Hotkey{26, 768}}, {":26:768:", Hotkey{26, 768}}, {"26", std::nullopt}, {"a:b", std::nullopt},
        {"1:2:3", std::nullopt}, {"", std::nullopt}, {"-1:768", std::nullopt}, {"26:4294967296", std::nullopt},
        {" 26:768", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Hotkey::fromStorageString(c.text), c.parsed) << c.text;
    EXPECT_EQ((Hotkey{26, 768}).storageString(), "26:768");
}

TEST(Hotkey, DisplayUsableAndClash) {
    const Hotkey all{53, 0x1000 | 0x800 | 0x200 | 0x100};
    EXPECT_EQ(all.display(), "Ctrl+Alt+Shift+Super+\u238B");
    EXPECT_EQ(all.glyphs(), (QStringList{"Ctrl", "Alt", "Shift", "Super", "\u238B"}));
    EXPECT_EQ((Hotkey{65, 0}).display(), "Key65");
    EXPECT_EQ((Hotkey{70000, 0x100}).display(), "Ctrl+Key70000");

    const struct { Hotkey key; bool usable; } usable[] = {
        {{96, 0}, true},      // F5 alone
        {{113, 0}, true},     // F15 alone
        {{0, 0}, false},      // A
        {{49, 0}, false},     // Space
        {{3, 0}, false},      // the key named "F" is a letter
        {{0, 0x200}, false},  // Shift+A
        {{0, 0x800}, true},   // Alt+A
        {{0, 0x1000}, true},  // Super+A
        {{65, 0x200}, false}, // a key without a name
        {{65, 0x100}, true},
        {{70000, 0}, false},
    };
    for (const auto& c : usable) EXPECT_EQ(c.key.isUsable(), c.usable) << c.key.storageString().toStdString();

    const struct { Hotkey key; bool clash; } clashes[] = {
        {{20, 0x300}, true}, {{21, 0x300}, true}, {{23, 0x300}, true}, {{21, 0x1300}, true},
        {{22, 0x300}, false}, {{21, 0x100}, false}, {{21, 0x1200}, false},
    };
    for (const auto& c : clashes)
        EXPECT_EQ(c.key.clashesWithMacScreenshots(), c.clash) << c.key.storageString().toStdString();
}

TEST(Hotkey, KeyNamesAndTheirKeys) {
    EXPECT_EQ(KeyNames::map().size(), 76u);
    EXPECT_EQ(KeyNames::name(36), "\u21A9");
    EXPECT_EQ(KeyNames::name(42), "\\");
    EXPECT_EQ(KeyNames::name(50), "`");
    EXPECT_EQ(KeyNames::name(111), "F12");
    EXPECT_EQ(KeyNames::name(65), "Key65");
    // Every key that has a name can be grabbed, and maps back to itself.
    for (const auto& [code, name] : KeyNames::map()) {
        const quint32 keysym = KeyMap::keysymForKeyCode(code);
        EXPECT_NE(keysym, 0u) << name.toStdString();
        EXPECT_EQ(KeyMap::keyCodeForKeysym(keysym), code) << name.toStdString();
    }
    EXPECT_EQ(KeyMap::keyCodeForKeysym(XK_P), 35); // upper case letters too
    EXPECT_EQ((Hotkey{35, 0x1200}).combination(), (Combination{XK_p, Qt::ShiftModifier | Qt::MetaModifier}));
    EXPECT_EQ((Hotkey{21, 0x900}).combination(), (Combination{XK_4, Qt::ControlModifier | Qt::AltModifier}));
    EXPECT_FALSE((Hotkey{52, 0x100}).combination()); // no key at that position
}

TEST(Hotkey, FromKeyEvent) {
    // Lock and keypad state are not part of a combination.
    const QKeyEvent capsShift(QEvent::KeyPress, Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(Hotkey::fromEvent(capsShift), (Hotkey{21, 0x300}));
    const QKeyEvent all(QEvent::KeyPress, Qt::Key_Escape,
                        Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(Hotkey::fromEvent(all), (Hotkey{53, 0x1B00}));
    EXPECT_EQ(Hotkey::fromEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier)), (Hotkey{96, 0}));
    EXPECT_FALSE(Hotkey::fromEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier)));
}

class HotkeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        HotkeyRegistrar::setCurrent(&registrar);
        for (HotkeyAction a : allCases<HotkeyAction>()) Defaults::shared().remove(HotkeyManager::storageKey(a));
        CaptureCoordinator::shared().clearRequests();
        CaptureCoordinator::shared().setDryRunForTesting(true);
        CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::idle);
    }
    void TearDown() override {
        HotkeyManager::shared().suspend();
        HotkeyRegistrar::setCurrent(nullptr);
    }
    static Combination combo(HotkeyAction a) { return *defaultHotkey(a).combination(); }
    // Presses an action's default and waits for what it asks of the coordinator.
    QString pressAndWait(HotkeyAction a) {
        CaptureCoordinator::shared().clearRequests();
        EXPECT_TRUE(registrar.press(combo(a)));
        TestSupport::waitUntil([] { return !CaptureCoordinator::shared().requests().isEmpty(); }, 1000);
        return CaptureCoordinator::shared().lastRequest();
    }
    FakeHotkeyRegistrar registrar;
    HotkeyManager& manager = HotkeyManager::shared();
};

TEST_F(HotkeyManagerTest, RegistersDefaultsUnderIdsInActionOrder) {
    manager.registerAll();
    ASSERT_EQ(registrar.registered.size(), 10u);
    quint32 id = 1;
    for (HotkeyAction a : allCases<HotkeyAction>()) {
        EXPECT_EQ(registrar.registered.at(id), combo(a));
        EXPECT_EQ(manager.actionsByID().at(id), a);
        ++id;
    }
    EXPECT_EQ(registrar.registered.at(1), (Combination{XK_7, Qt::ControlModifier | Qt::ShiftModifier}));
}

TEST_F(HotkeyManagerTest, StoredValuesClearedAndRefusedShortcuts) {
    Defaults::shared().set("hotkey.captureArea", "none");
    Defaults::shared().set("hotkey.captureWindow", "NONE");     // not the marker: the default
    Defaults::shared().set("hotkey.captureFullscreen", "21:768"); // Ctrl+Shift+4
    registrar.taken.push_back(combo(HotkeyAction::allInOne));     // held by another program
    manager.registerAll();

    EXPECT_EQ(manager.hotkey(HotkeyAction::captureArea), std::nullopt);
    EXPECT_EQ(manager.hotkey(HotkeyAction::captureWindow), defaultHotkey(HotkeyAction::captureWindow));
    EXPECT_EQ(manager.hotkey(HotkeyAction::captureFullscreen), (Hotkey{21, 768}));
    // captureWindow is 1 now; allInOne keeps its id 4 although refused.
    EXPECT_EQ(manager.actionsByID().at(1), HotkeyAction::captureWindow);
    EXPECT_EQ(manager.actionsByID().at(2), HotkeyAction::captureFullscreen);
    EXPECT_EQ(manager.actionsByID().count(4), 0u);
    EXPECT_EQ(manager.actionsByID().at(5), HotkeyAction::recordScreen);
    EXPECT_EQ(manager.actionsByID().size(), 8u);
    EXPECT_EQ(registrar.registered.at(2), (Combination{XK_4, Qt::ControlModifier | Qt::ShiftModifier}));

    manager.setHotkey(std::nullopt, HotkeyAction::recordGIF);
    EXPECT_EQ(Defaults::shared().string("hotkey.recordGIF"), "none");
    EXPECT_EQ(manager.hotkey(HotkeyAction::recordGIF), std::nullopt);
    EXPECT_EQ(manager.actionsByID().size(), 7u);
    manager.setHotkey(Hotkey{0, 0x800}, HotkeyAction::recordGIF);
    EXPECT_EQ(Defaults::shared().string("hotkey.recordGIF"), "0:2048");
    EXPECT_EQ(manager.actionsByID().size(), 8u);
}

TEST_F(HotkeyManagerTest, PressesRunTheirActions) {
    manager.registerAll();
    const struct { HotkeyAction action; const char* request; } rows[] = {
        {HotkeyAction::captureArea, "captureArea"},
        {HotkeyAction::captureWindow, "captureWindow"},
        {HotkeyAction::captureFullscreen, "captureFullscreen"},
        {HotkeyAction::capturePreviousArea, "capturePreviousArea"},
        {HotkeyAction::allInOne, "captureAllInOne"},
        {HotkeyAction::recordScreen, "recordArea gif=0"},
        {HotkeyAction::recordGIF, "recordArea gif=1"},
        {HotkeyAction::captureText, "captureText"},
        {HotkeyAction::scrollingCapture, "scrollingCapture"},
    };
    for (const auto& r : rows) EXPECT_EQ(pressAndWait(r.action), r.request) << toRaw(r.action).toStdString();

    // Either recording shortcut stops any running recording.
    CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::recording);
    EXPECT_EQ(pressAndWait(HotkeyAction::recordScreen), "stopRecording");
    CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::paused);
    EXPECT_EQ(pressAndWait(HotkeyAction::recordGIF), "stopRecording");

    ASSERT_TRUE(registrar.press(combo(HotkeyAction::togglePins)));
    ASSERT_TRUE(TestSupport::waitUntil([] { return Toast::panel() != nullptr; }, 1000));
    EXPECT_EQ(Toast::panel()->accessibleName(), "No pinned screenshots");
}

TEST_F(HotkeyManagerTest, SuspendedAndStaleIdsAreIgnored) {
    manager.registerAll();
    manager.suspend();
    EXPECT_TRUE(registrar.registered.empty());
    EXPECT_TRUE(manager.actionsByID().empty());
    emit registrar.pressed(1); // a press that was under way
    TestSupport::spin(50);
    EXPECT_TRUE(CaptureCoordinator::shared().requests().isEmpty());
    manager.registerAll();
    EXPECT_EQ(pressAndWait(HotkeyAction::captureText), "captureText");
}

} // namespace inHotkeyTest
