// Rebinding shortcuts through the bindings model, with a fake registrar in
// place of the X server.

#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyManager.h"
#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace inHotkeyBindingsTest {

namespace {

using A = HotkeyAction;
constexpr Hotkey kShiftCtrl8{28, 0x300}; // captureWindow's default
constexpr Hotkey kShiftCtrl7{26, 0x300}; // captureArea's default

QString stored(A a) {
    const QVariant v = Defaults::shared().object(HotkeyManager::storageKey(a));
    return v.isValid() ? v.toString() : QStringLiteral("<absent>");
}

class HotkeyBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        HotkeyRegistrar::setCurrent(&registrar);
        for (A a : allCases<A>()) Defaults::shared().remove(HotkeyManager::storageKey(a));
        HotkeyManager::shared().registerAll();
    }
    void TearDown() override {
        HotkeyManager::shared().suspend();
        HotkeyRegistrar::setCurrent(nullptr);
    }
    FakeHotkeyRegistrar registrar;
    HotkeyBindings& bindings = HotkeyBindings::shared();
};

} // namespace

TEST_F(HotkeyBindingsTest, SetMovesTheCombinationAway) {
    struct Case {
        const char* name;
        std::vector<std::pair<A, const char*>> before; // stored values
        std::optional<Hotkey> hotkey;
        A action;
        std::optional<A> displaced;
        std::vector<std::pair<A, const char*>> after; // stored values to check
    };
    const Case cases[] = {
        {"the same shortcut again", {}, kShiftCtrl7, A::captureArea, std::nullopt,
         {{A::captureArea, "26:768"}, {A::captureWindow, "<absent>"}}},
        {"held by another only by default", {}, kShiftCtrl8, A::captureArea, A::captureWindow,
         {{A::captureArea, "28:768"}, {A::captureWindow, "none"}}},
        {"another's default, but it is cleared", {{A::captureWindow, "none"}}, kShiftCtrl8, A::captureArea,
         std::nullopt, {{A::captureArea, "28:768"}, {A::captureWindow, "none"}}},
        {"garbage stored: compared by its default", {{A::captureWindow, "8:x"}}, kShiftCtrl8, A::captureArea,
         A::captureWindow, {{A::captureWindow, "none"}}},
        {"clearing touches nobody else", {}, std::nullopt, A::captureWindow, std::nullopt,
         {{A::captureWindow, "none"}, {A::captureArea, "<absent>"}}},
        {"two holders both lose it; the later is named", {{A::recordGIF, "28:768"}, {A::togglePins, "28:768"}},
         kShiftCtrl8, A::captureArea, A::togglePins,
         {{A::captureWindow, "none"}, {A::recordGIF, "none"}, {A::togglePins, "none"}, {A::captureArea, "28:768"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (A a : allCases<A>()) Defaults::shared().remove(HotkeyManager::storageKey(a));
        for (const auto& [a, v] : c.before) Defaults::shared().set(HotkeyManager::storageKey(a), QString::fromUtf8(v));
        HotkeyManager::shared().registerAll();
        int registrations = 0;
        auto counting = QObject::connect(&HotkeyManager::shared(), &HotkeyManager::registrationsChanged,
                                         [&] { ++registrations; });
        const int revision = bindings.revision();

        EXPECT_EQ(bindings.set(c.hotkey, c.action), c.displaced);
        QObject::disconnect(counting);
        for (const auto& [a, v] : c.after) EXPECT_EQ(stored(a), v) << toRaw(a).toStdString();
        EXPECT_EQ(bindings.revision(), revision + 1);
        EXPECT_EQ(registrations, 1);
        // The registration saw the final bindings: no combination twice.
        EXPECT_EQ(HotkeyManager::shared().actionsByID().size(), registrar.registered.size());
        EXPECT_EQ(HotkeyManager::shared().hotkey(c.action), c.hotkey);
    }
}

TEST_F(HotkeyBindingsTest, RestoreDefaultsForgetsEveryStoredShortcut) {
    bindings.set(kShiftCtrl8, A::captureArea);
    bindings.set(std::nullopt, A::recordGIF);
    Defaults::shared().set(QStringLiteral("hotkey.togglePins"), QStringLiteral("garbage"));
    Defaults::shared().set(QStringLiteral("showQuickAccess"), false);
    const int revision = bindings.revision();

    bindings.restoreDefaults();
    EXPECT_EQ(bindings.revision(), revision + 1);
    for (A a : allCases<A>()) EXPECT_EQ(HotkeyManager::shared().hotkey(a), defaultHotkey(a)) << toRaw(a).toStdString();
    EXPECT_EQ(registrar.registered.size(), 10u);

    // Read back by an independent reader: no "hotkey." key is left, the rest stays.
    Defaults::shared().flush();
    const QString script = QStringLiteral(
        "import json,sys; d=json.load(open(sys.argv[1])); "
        "print(sorted(k for k in d if k.startswith('hotkey.')), d.get('showQuickAccess'))");
    EXPECT_EQ(TestSupport::output("python3", {"-c", script, Defaults::shared().filePath()}).trimmed(), "[] False");
}

TEST_F(HotkeyBindingsTest, OnlyTheRecordingActionEndsItsRecording) {
    int registrations = 0;
    auto counting = QObject::connect(&HotkeyManager::shared(), &HotkeyManager::registrationsChanged,
                                     [&] { ++registrations; });
    HotkeyManager::shared().suspend();
    bindings.endRecording(A::captureArea); // nothing records
    bindings.setRecording(A::captureArea);
    bindings.setRecording(A::recordGIF); // another recorder takes over
    bindings.endRecording(A::captureArea);
    EXPECT_EQ(bindings.recording(), A::recordGIF);
    EXPECT_EQ(registrations, 0);
    EXPECT_TRUE(registrar.registered.empty());

    bindings.endRecording(A::recordGIF);
    EXPECT_EQ(bindings.recording(), std::nullopt);
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(registrar.registered.size(), 10u);
    QObject::disconnect(counting);
}

TEST_F(HotkeyBindingsTest, RefusedShortcutsAreReportedWithTheirReason) {
    registrar.taken.push_back(*kShiftCtrl8.combination());
    registrar.missingKeys.push_back(XK_2);
    Defaults::shared().set(QStringLiteral("hotkey.captureText"), QStringLiteral("4294967295:0"));
    HotkeyManager::shared().registerAll();
    using R = HotkeyRegistrar::Refusal;
    EXPECT_EQ(HotkeyManager::shared().refusal(A::captureWindow), R::taken);
    EXPECT_EQ(HotkeyManager::shared().refusal(A::scrollingCapture), R::noKey); // Super+Shift+2
    EXPECT_EQ(HotkeyManager::shared().refusal(A::captureText), R::noKey);      // no such key code
    EXPECT_EQ(HotkeyManager::shared().refusal(A::captureArea), std::nullopt);
    EXPECT_EQ(HotkeyManager::shared().actionsByID().size(), 7u);
    // Refusals are kept while suspended and cleared with the binding.
    HotkeyManager::shared().suspend();
    EXPECT_EQ(HotkeyManager::shared().refusal(A::captureWindow), R::taken);
    HotkeyBindings::shared().set(std::nullopt, A::captureWindow);
    EXPECT_EQ(HotkeyManager::shared().refusal(A::captureWindow), std::nullopt);
}

// A combination typed while its recorder listens: nothing is grabbed while
// the recording lasts, its end registers every shortcut once with the new
// bindings, and the settings file has them by the next turn of the loop.
TEST_F(HotkeyBindingsTest, AShortcutTypedWhileRecordingIsGrabbedOnceThenWritten) {
    int registrations = 0;
    auto counting = QObject::connect(&HotkeyManager::shared(), &HotkeyManager::registrationsChanged,
                                     [&] { ++registrations; });
    bindings.setRecording(A::captureArea);
    HotkeyManager::shared().suspend(); // as the recorder does
    EXPECT_EQ(bindings.set(kShiftCtrl8, A::captureArea), A::captureWindow);
    EXPECT_EQ(registrations, 0);
    EXPECT_TRUE(registrar.registered.empty()) << "nothing is grabbed while the recorder listens";
    EXPECT_EQ(HotkeyManager::shared().hotkey(A::captureArea), kShiftCtrl8);
    EXPECT_EQ(HotkeyManager::shared().hotkey(A::captureWindow), std::nullopt);

    bindings.endRecording(A::captureArea);
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(registrar.registered.size(), 9u); // captureWindow has none now
    QObject::disconnect(counting);
    const auto& byID = HotkeyManager::shared().actionsByID();
    const auto area = std::find_if(byID.begin(), byID.end(), [](const auto& e) { return e.second == A::captureArea; });
    ASSERT_NE(area, byID.end());
    EXPECT_EQ(registrar.registered.at(area->first), *kShiftCtrl8.combination());

    QCoreApplication::processEvents();
    const QString script = QStringLiteral("import json,sys; d=json.load(open(sys.argv[1])); "
                                          "print(d.get('hotkey.captureArea'), d.get('hotkey.captureWindow'))");
    EXPECT_EQ(TestSupport::output("python3", {"-c", script, Defaults::shared().filePath()}).trimmed(), "28:768 none");
}

} // namespace inHotkeyBindingsTest
