// The tray tab against a real tray on the test display: a glyph tile
// clicked with real pointer events stores its case and the icon the panel
// shows changes.

#include "Main/Settings/MenuBarPickers.h"
#include "Main/Settings/MenuBarTab.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "StatusBar/StatusBarController.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

namespace inMenuBarX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// The right end of the panel strip at the top of the screen, where the
// tray sits (windows open below the strip).
QImage panel() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect all = screen->geometry();
    return screen->grabWindow(0, all.width() * 3 / 4, 0, all.width() / 4, 40).toImage();
}

} // namespace

TEST(MenuBarX11, AGlyphTileChangesTheIconInThePanel) {
    REQUIRE_X_SERVER();
    if (!TestSupport::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000))
        GTEST_SKIP() << "no system tray on this display (the harness starts trayer when it is installed)";
    Prefs::registerDefaults();
    Defaults::shared().set("menuBarShowIcon", true);
    Defaults::shared().set("menuBarIcon", "viewfinder");
    StatusBarController bar(nullptr);
    // The icon is embedded and drawn: the strip holds still.
    QImage before = panel();
    for (int steady = 0, i = 0; steady < 3 && i < 40; ++i) {
        TestSupport::spin(100);
        const QImage now = panel();
        steady = now == before ? steady + 1 : 0;
        before = now;
    }

    MenuBarSettingsTab tab;
    tab.setFixedWidth(640);
    tab.resize(640, 900);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    run("xdotool", {"windowactivate", "--sync", QString::number(tab.winId())});
    ChoiceTiles* icons = tab.iconPicker();
    const QPoint at = icons->mapToGlobal(icons->tile(4).center().toPoint());
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    run("xdotool", {"click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return Defaults::shared().object("menuBarIcon").toString() == "camera"; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return panel() != before; }, 2000))
        << "the tray icon in the panel did not change";
    // Back to the first glyph: the panel shows exactly what it showed.
    Defaults::shared().set("menuBarIcon", "viewfinder");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return panel() == before; }, 2000));
    Defaults::shared().remove("menuBarIcon");
}

} // namespace inMenuBarX11Test
