// The Shortcuts tab offscreen, with a fake registrar: row colours, the small
// buttons, refusal notes, stored values that are not shortcuts and the
// confirmation before restoring the defaults.

#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/Brand.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/ShortcutRecorder.h"
#include "Main/Settings/ShortcutsTab.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace inShortcutsTabTest {

namespace {

using A = HotkeyAction;

struct ShortcutsTab : ::testing::Test {
    FakeHotkeyRegistrar registrar;
    ScriptedAlertPresenter alerts;
    void SetUp() override {
        HotkeyRegistrar::setCurrent(&registrar);
        AlertPresenter::setCurrent(&alerts);
        for (A a : allCases<A>()) Defaults::shared().remove(HotkeyManager::storageKey(a));
        HotkeyManager::shared().registerAll();
    }
    void TearDown() override {
        HotkeyManager::shared().suspend();
        AlertPresenter::setCurrent(nullptr);
        HotkeyRegistrar::setCurrent(nullptr);
    }
    static bool shown(QWidget* w) { return !w->isHidden(); }
};

} // namespace

TEST_F(ShortcutsTab, RowsInTheirCardsWithTheirColours) {
    ShortcutsSettingsTab tab;
    for (A a : allCases<A>()) {
        ASSERT_TRUE(tab.row(a)) << toRaw(a).toStdString();
        EXPECT_EQ(tab.row(a)->row()->info().id, "hotkey." + toRaw(a));
    }
    const QList<QColor> blue{Brand::blue(), Brand::sky()}, violet{Brand::violet(), Brand::sky()};
    const QList<QColor> coral{Brand::coral(), QColor::fromRgbF(0.95, 0.3, 0.5)};
    EXPECT_EQ(ShortcutRow::colors(A::allInOne), blue);
    EXPECT_EQ(ShortcutRow::colors(A::recordGIF), coral);
    EXPECT_EQ(ShortcutRow::colors(A::togglePins), violet);
}

TEST_F(ShortcutsTab, SmallButtonsFollowTheBinding) {
    ShortcutsSettingsTab tab;
    ShortcutRecorder* area = tab.row(A::captureArea)->recorder();
    ShortcutRecorder* window = tab.row(A::captureWindow)->recorder();
    // The default: only "Remove shortcut".
    EXPECT_TRUE(shown(area->removeButton()));
    EXPECT_FALSE(shown(area->restoreButton()));
    EXPECT_EQ(area->removeButton()->toolTip(), "Remove shortcut");
    EXPECT_EQ(area->pill()->toolTip(), "Click to change");

    HotkeyBindings::shared().set(Hotkey{28, 0x300}, A::captureArea);
    EXPECT_TRUE(shown(area->removeButton()));
    EXPECT_TRUE(shown(area->restoreButton()));
    EXPECT_EQ(area->restoreButton()->toolTip(), "Back to Ctrl+Shift+7");
    EXPECT_FALSE(shown(window->removeButton()));
    EXPECT_TRUE(shown(window->restoreButton()));
    EXPECT_EQ(window->text(), "Record Shortcut");

    // Going back to the default takes it from whoever holds it, and says so.
    HotkeyBindings::shared().set(Hotkey{26, 0x300}, A::togglePins);
    area->restoreButton()->click();
    EXPECT_EQ(Defaults::shared().stringOr("hotkey.captureArea", "<absent>"), "26:768");
    EXPECT_EQ(Defaults::shared().stringOr("hotkey.togglePins", "<absent>"), "none");
    EXPECT_EQ(Toast::panel()->accessibleName(), "Ctrl+Shift+7 moved here from “Hide / Show All Pins”");

    area->removeButton()->click();
    EXPECT_EQ(Defaults::shared().stringOr("hotkey.captureArea", "<absent>"), "none");
    EXPECT_FALSE(shown(area->removeButton()));
    EXPECT_EQ(area->caps(), QStringList());
}

TEST_F(ShortcutsTab, StoredValuesThatAreNotShortcutsAndRefusals) {
    Defaults::shared().set("hotkey.captureArea", "seven");
    Defaults::shared().set("hotkey.captureWindow", "4294967295:0");
    registrar.taken.push_back(*defaultHotkey(A::captureFullscreen).combination());
    HotkeyManager::shared().registerAll();
    ShortcutsSettingsTab tab;

    // Garbage shows the default and stays as stored.
    EXPECT_EQ(tab.row(A::captureArea)->recorder()->caps(), QStringList({"Ctrl", "Shift", "7"}));
    EXPECT_EQ(Defaults::shared().stringOr("hotkey.captureArea", "<absent>"), "seven");
    EXPECT_EQ(tab.row(A::captureArea)->note(), nullptr);
    // A code no key has: shown by number, refused without a fuss.
    EXPECT_EQ(tab.row(A::captureWindow)->recorder()->caps(), QStringList({"Key4294967295"}));
    EXPECT_EQ(ShortcutRow::noteText(A::captureWindow), "This keyboard has no such key.");
    ASSERT_TRUE(tab.row(A::captureWindow)->note());
    EXPECT_EQ(ShortcutRow::noteText(A::captureFullscreen),
              "Another program uses Ctrl+Shift+9 and gets it first. Free it there or choose another shortcut.");
    // Moving the shortcut elsewhere takes the note away.
    HotkeyBindings::shared().set(Hotkey{35, 0x300}, A::captureFullscreen);
    EXPECT_EQ(tab.row(A::captureFullscreen)->note(), nullptr);
}

TEST_F(ShortcutsTab, RestoreDefaultsAsksFirst) {
    HotkeyBindings::shared().set(std::nullopt, A::recordScreen);
    ShortcutsSettingsTab tab;
    alerts.answers = {AlertAnswer{1}};
    tab.restoreDefaultsButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts.asked.size() == 1; }, 1000));
    TestSupport::spin(20);
    EXPECT_EQ(alerts.asked[0].message, "Restore every shortcut to its default?");
    EXPECT_EQ(alerts.asked[0].buttons, QStringList({"Restore Defaults", "Cancel"}));
    EXPECT_EQ(Defaults::shared().stringOr("hotkey.recordScreen", "<absent>"), "none");

    alerts.answers = {AlertAnswer{0}};
    tab.restoreDefaultsButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([] { return !Defaults::shared().object("hotkey.recordScreen").isValid(); }, 1000));
    for (A a : allCases<A>()) {
        ShortcutRecorder* r = tab.row(a)->recorder();
        EXPECT_TRUE(shown(r->removeButton())) << toRaw(a).toStdString();
        EXPECT_FALSE(shown(r->restoreButton())) << toRaw(a).toStdString();
    }
}

} // namespace inShortcutsTabTest
