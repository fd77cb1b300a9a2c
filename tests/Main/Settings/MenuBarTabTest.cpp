// The tray tab offscreen: the preview's rows and click line from the real
// menu layout and the effective shortcuts, the glyph and click tiles with
// stored values that name no case, the hidden-icon state, and the seven
// tray glyphs being seven different drawings.

#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/Settings/MenuBarPickers.h"
#include "Main/Settings/MenuBarPreview.h"
#include "Main/Settings/MenuBarTab.h"
#include "Main/Settings/SettingControls.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "StatusBar/MenuBarIconGlyph.h"
#include "TestSupport.h"

#include <QLayout>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdlib>

namespace inMenuBarTabTest {

namespace {

using Mode = MenuBarPreviewRows::Mode;

struct MenuBarTab : ::testing::Test {
    void SetUp() override {
        Prefs::registerDefaults();
        clear();
        HotkeyBindings::shared().restoreDefaults();
    }
    void TearDown() override {
        clear();
        HotkeyBindings::shared().restoreDefaults();
    }
    static void clear() {
        for (const char* key : {"menuBarShowIcon", "menuBarIcon", "menuBarClick", "menuBarShortcutHints", "menuBarTimer"})
            Defaults::shared().remove(QString::fromUtf8(key));
        for (MenuBarGroup g : allCases<MenuBarGroup>()) Defaults::shared().remove(Prefs::menuBarGroupKey(g));
    }
    static QStringList ids(const std::vector<MockMenuRow>& rows) {
        QStringList out;
        for (const MockMenuRow& r : rows) out << r.id;
        return out;
    }
    static QStringList hinted(const std::vector<MockMenuRow>& rows) {
        QStringList out;
        for (const MockMenuRow& r : rows)
            if (r.shortcut) out << r.id + "=" + *r.shortcut;
        return out;
    }
    static void click(QWidget* w, QPointF at) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint());
    }
};

QString hintOf(HotkeyAction a) { return HotkeyManager::shared().hotkey(a)->display(); }

} // namespace

TEST_F(MenuBarTab, PreviewRowsFollowGroupsHintsAndShortcuts) {
    MenuBarPreview preview;
    ASSERT_EQ(preview.rows().size(), 28u);
    QStringList expected;
    for (const char* id : {"captureArea", "captureWindow", "captureFullscreen", "capturePreviousArea", "allInOne",
                           "captureText", "scrollingCapture"})
        expected << QString::fromUtf8(id) + "=" + hintOf(*fromRaw<HotkeyAction>(QString::fromUtf8(id)));
    expected << "quit=Ctrl+Q";
    EXPECT_EQ(hinted(preview.rows()), expected);

    // A shortcut changed elsewhere shows at once.
    const Hotkey other = defaultHotkey(HotkeyAction::captureText);
    HotkeyBindings::shared().set(std::nullopt, HotkeyAction::captureText);
    HotkeyBindings::shared().set(other, HotkeyAction::captureArea);
    EXPECT_TRUE(hinted(preview.rows()).contains("captureArea=" + other.display()));
    EXPECT_FALSE(hinted(preview.rows()).join(' ').contains("captureText="));

    Defaults::shared().set("menuBarShortcutHints", false);
    EXPECT_EQ(hinted(preview.rows()), QStringList{"quit=Ctrl+Q"});

    for (MenuBarGroup g : allCases<MenuBarGroup>()) Defaults::shared().set(Prefs::menuBarGroupKey(g), false);
    EXPECT_EQ(ids(preview.rows()),
              (QStringList{"openApp", "separator0", "captureArea", "captureWindow", "captureFullscreen",
                           "capturePreviousArea", "allInOne", "separator1", "settings", "separator2", "updates",
                           "about", "quit"}));

    preview.setMode(Mode::recording);
    EXPECT_EQ(ids(preview.rows()), (QStringList{"stop", "pause", "restart", "cancel"}));
}

TEST_F(MenuBarTab, ClickSummaryNamesTheLeftClick) {
    const std::pair<const char*, const char*> cases[] = {
        {"menu", "Click the icon to open this menu."},
        {"captureArea", "Click: Capture an area. Right click: this menu."},
        {"openApp", "Click: Open Framelux. Right click: this menu."},
        {"x", "Click the icon to open this menu."},
    };
    MenuBarPreview preview;
    for (const auto& [raw, text] : cases) {
        Defaults::shared().set("menuBarClick", raw);
        EXPECT_EQ(preview.clickSummary(), QString::fromUtf8(text)) << raw;
    }
}

// The preview's panel holds what a tray shows: icons. No menus, no clock,
// no time beside the icon while recording; the line below the picture says
// the time is in the icon's tooltip instead.
TEST_F(MenuBarTab, ThePanelHoldsOnlyTrayIconsAndTheTimerIsInTheTooltip) {
    MenuBarPreview preview;
    preview.resize(460, 700);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // The panel strip, without the picture's rounded corners.
    const auto stripRect = [&] {
        const QRectF pic = preview.pictureRect();
        return QRectF(pic.left() + 14, pic.top(), pic.width() - 28, 26).toRect();
    };
    const auto strip = [&] { return preview.grab(stripRect()).toImage(); };
    // Text has hard edges; the wallpaper under the panel changes softly.
    const auto sharpestEdge = [&](const QImage& image, const QRect& skip) {
        int sharpest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 1; x < image.width(); ++x)
                if (!skip.contains(x, y) && !skip.contains(x - 1, y))
                    sharpest = std::max(sharpest, std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y))));
        return sharpest;
    };
    struct Case {
        Mode mode;
        bool timer;
    };
    QImage recordingWithTimer;
    for (const Case& c : {Case{Mode::idle, true}, Case{Mode::recording, true}, Case{Mode::recording, false}}) {
        SCOPED_TRACE(std::string(c.mode == Mode::idle ? "idle" : "recording") + (c.timer ? " with timer" : ""));
        Defaults::shared().set("menuBarTimer", c.timer);
        preview.setMode(c.mode);
        TestSupport::spin(50);
        const QImage picture = strip();
        const QRect tray =
            preview.trayRect().translated(-QPointF(stripRect().topLeft())).toAlignedRect().adjusted(-1, 0, 1, 0);
        EXPECT_LT(sharpestEdge(picture, tray), 40) << "text in the panel outside the tray";
        // The tray itself is the same with the timer on or off.
        const QImage trayPicture = preview.grab(preview.trayRect().toAlignedRect()).toImage();
        if (c.mode == Mode::recording && c.timer) recordingWithTimer = trayPicture;
        if (c.mode == Mode::recording && !c.timer) {
            // (The wallpaper under it may shift a shade with the line below.)
            ASSERT_EQ(trayPicture.size(), recordingWithTimer.size());
            int most = 0;
            for (int y = 0; y < trayPicture.height(); ++y)
                for (int x = 0; x < trayPicture.width(); ++x)
                    most = std::max(most, std::abs(qGray(trayPicture.pixel(x, y)) - qGray(recordingWithTimer.pixel(x, y))));
            EXPECT_LT(most, 12) << "the timer changed the tray";
        }
        EXPECT_EQ(preview.summaryText().contains("the elapsed time is in the icon's tooltip"), c.timer)
            << preview.summaryText().toStdString();
    }
}

TEST_F(MenuBarTab, TilesStoreTheirCaseAndUnknownValuesSelectNothing) {
    Defaults::shared().set("menuBarIcon", "sparkle");
    Defaults::shared().set("menuBarClick", "x");
    MenuBarSettingsTab tab;
    tab.resize(700, 1400);
    tab.show();
    ChoiceTiles* icons = tab.iconPicker();
    ChoiceTiles* clicks = tab.clickPicker();
    icons->resize(icons->sizeHint());
    clicks->resize(clicks->sizeHint());
    EXPECT_EQ(icons->selectedIndex(), std::nullopt);
    EXPECT_EQ(clicks->selectedIndex(), std::nullopt);
    EXPECT_EQ(Defaults::shared().object("menuBarIcon").toString(), "sparkle"); // not rewritten

    click(icons, icons->tile(4).center());
    EXPECT_EQ(Defaults::shared().object("menuBarIcon").toString(), "camera");
    click(clicks, clicks->tile(1).center());
    EXPECT_EQ(Defaults::shared().object("menuBarClick").toString(), "captureArea");
}

TEST_F(MenuBarTab, HiddenIconDimsTheTilesAndShowsTheNote) {
    MenuBarSettingsTab tab;
    tab.show();
    EXPECT_FALSE(tab.hiddenNote());
    EXPECT_EQ(tab.row("showIcon")->detail(), "One click away from every capture tool.");
    Defaults::shared().set("menuBarShowIcon", false);
    ASSERT_TRUE(tab.hiddenNote());
    EXPECT_EQ(tab.row("showIcon")->detail(), "Hidden. While you record it comes back so you can stop.");
    EXPECT_FALSE(tab.iconPicker()->isEnabled());
    EXPECT_FALSE(tab.row("dockIcon"));

    tab.iconPicker()->resize(tab.iconPicker()->sizeHint());
    click(tab.iconPicker(), tab.iconPicker()->tile(4).center());
    EXPECT_EQ(Defaults::shared().object("menuBarIcon").toString(), "mark"); // inert: still the default

    Defaults::shared().set("menuBarShowIcon", true);
    EXPECT_FALSE(tab.hiddenNote());
    EXPECT_TRUE(tab.iconPicker()->isEnabled());
}

TEST_F(MenuBarTab, WideTabsPutThePreviewAtTheLeft) {
    MenuBarSettingsTab tab;
    tab.show();
    // The settings page gives its content a fixed width.
    tab.setFixedWidth(900);
    tab.layout()->activate();
    EXPECT_TRUE(tab.isWide());
    EXPECT_EQ(tab.preview()->width(), 330);
    tab.setFixedWidth(640);
    tab.layout()->activate();
    EXPECT_FALSE(tab.isWide());
    EXPECT_EQ(tab.preview()->width(), 640);
}

TEST(MenuBarIconGlyph, EveryChoiceIsItsOwnDrawing) {
    std::vector<QImage> drawn;
    for (MenuBarIcon i : allCases<MenuBarIcon>()) {
        const QImage image = MenuBarIconGlyph::image(i, 22, Qt::white, 1.0);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(ink, 20) << toRaw(i).toStdString();
        for (size_t j = 0; j < drawn.size(); ++j) EXPECT_NE(image, drawn[j]) << toRaw(i).toStdString() << " vs " << j;
        drawn.push_back(image);
    }
    // A stored value that names no glyph draws the mark.
    EXPECT_EQ(MenuBarIconGlyph::image(std::nullopt, 22, Qt::white), drawn.front());
}

} // namespace inMenuBarTabTest
