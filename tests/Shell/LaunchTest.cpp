#include "AppDelegate.h"
#include "Platform/PermissionProbe.h"
#include "Base/Coords.h"
#include "Shell/Permissions.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace inLaunchTest {

TEST(Launch, FirstWindowChoice) {
    using W = AppDelegate::FirstWindow;
    struct Case { bool onboarded, quiet, agent, background, home; W expected; };
    const Case cases[] = {
        {false, false, false, false, false, W::welcomeTour},
        {false, false, false, true, true, W::welcomeTour},
        {false, false, true, false, true, W::none},
        {false, true, false, false, true, W::none},
        {true, false, false, false, false, W::none},
        {true, false, false, false, true, W::mainWindow},
        {true, false, false, true, true, W::none},
        {true, true, false, false, true, W::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppDelegate::chooseFirstWindow(c.onboarded, c.quiet, c.agent, c.background, c.home), c.expected);
}

TEST(Launch, OptionsAndQuietLaunch) {
    const auto plain = LaunchOptions::parse(QStringList{"framelux"}, QStringLiteral("/tmp"));
    EXPECT_FALSE(plain.quiet());
    const auto flags = LaunchOptions::parse(QStringList{"framelux", "--background", "--agent-launch"}, QStringLiteral("/tmp"));
    EXPECT_TRUE(flags.background);
    EXPECT_TRUE(flags.agentLaunch);
    EXPECT_FALSE(flags.quiet());
    EXPECT_TRUE(LaunchOptions::parse(QStringList{"framelux", "--login-item"}, QStringLiteral("/tmp")).quiet());
    const auto open = LaunchOptions::parse(QStringList{"framelux", "framelux://history", "a.png"}, QStringLiteral("/home/u"));
    EXPECT_EQ(open.open, (QStringList{"framelux://history", "/home/u/a.png"}));
    EXPECT_TRUE(open.quiet());
}

TEST(Coords, ConversionIsItsOwnInverse) {
    QScreen* primary = QGuiApplication::screens().front();
    const double h = primary->geometry().y() + primary->geometry().height();
    const QRectF cocoa(100, 100, 200, 50);
    const QRectF cg = Coords::cgFromCocoa(cocoa);
    EXPECT_EQ(cg, QRectF(100, h - 150, 200, 50));
    EXPECT_EQ(Coords::cocoaFromCG(cg), cocoa);
    EXPECT_NE(Coords::displayID(primary), 0u);
    EXPECT_EQ(Coords::displayID(nullptr), 0u);
    EXPECT_EQ(Coords::screenUnderMouse() != nullptr, true);
}

TEST(Permissions, DeniedCaptureShowsToastAndOpensPane) {
    FakePermissionProbe probe;
    PermissionProbe::setCurrent(&probe);
    EXPECT_TRUE(Permissions::ensureScreenCapture());
    EXPECT_EQ(probe.screenRequests, 0);
    EXPECT_TRUE(probe.lastOpenedPane().isEmpty());
    probe.screen = false;
    EXPECT_FALSE(Permissions::ensureScreenCapture());
    EXPECT_EQ(probe.screenRequests, 1);
    EXPECT_EQ(probe.lastOpenedPane(), "Privacy_ScreenCapture");
    ASSERT_NE(Toast::panel(), nullptr);
    EXPECT_EQ(Toast::panel()->accessibleName(), "Grant Screen Recording access to Framelux in Settings, then try again");
    PermissionProbe::setCurrent(nullptr);
}

} // namespace inLaunchTest
