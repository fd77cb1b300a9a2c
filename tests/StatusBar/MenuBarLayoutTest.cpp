#include "StatusBar/MenuBarLayout.h"
#include "Shell/FrameluxMark.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <set>

namespace inMenuBarLayoutTest {

namespace {
QStringList ids(const std::vector<MenuBarEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.id();
    return out;
}
auto allOn = [](MenuBarGroup) { return true; };
} // namespace

TEST(MenuBarLayout, FullMenuHasTwentyEightRowsInOrder) {
    const auto entries = MenuBarEntry::layout(allOn, true);
    EXPECT_EQ(ids(entries).join(' '),
              "openApp agents separator0 captureArea captureWindow captureFullscreen capturePreviousArea allInOne "
              "separator1 recordScreen recordGIF separator2 captureText scrollingCapture timedCapture separator3 "
              "desktopIcons pins restoreThumbnail separator4 history openProject openClipboard settings separator5 "
              "updates about quit");
    const QStringList all = ids(entries);
    EXPECT_EQ(std::set<QString>(all.begin(), all.end()).size(), entries.size());
    EXPECT_EQ(entries[0].title(), QString::fromUtf8("Open Framelux\u2026"));
    EXPECT_EQ(MenuBarEntry::of(MenuBarEntry::Kind::scrollingCapture).title(), "Scrolling Capture (Beta)");
}

TEST(MenuBarLayout, GroupSwitchesShapeTheMenu) {
    const auto none = MenuBarEntry::layout([](MenuBarGroup) { return false; }, false);
    EXPECT_EQ(ids(none).join(' '),
              "openApp separator0 captureArea captureWindow captureFullscreen capturePreviousArea allInOne "
              "separator1 settings separator2 updates about quit");
    // Agents are asked about only when one is connected.
    std::vector<MenuBarGroup> asked;
    MenuBarEntry::layout([&](MenuBarGroup g) { asked.push_back(g); return true; }, false);
    EXPECT_EQ(asked, (std::vector<MenuBarGroup>{MenuBarGroup::recording, MenuBarGroup::tools, MenuBarGroup::desktop,
                                                MenuBarGroup::files}));
    const auto noAgentsGroup = MenuBarEntry::layout([](MenuBarGroup g) { return g != MenuBarGroup::agents; }, true);
    EXPECT_FALSE(ids(noAgentsGroup).contains("agents"));
    const auto noDesktop = MenuBarEntry::layout([](MenuBarGroup g) { return g != MenuBarGroup::desktop; }, false);
    const QStringList nd = ids(noDesktop);
    EXPECT_EQ(nd.indexOf("separator3") + 1, nd.indexOf("history"));
    EXPECT_TRUE(nd.contains("separator4"));
    EXPECT_FALSE(nd.contains("separator5"));
}

TEST(MenuBarLayout, IconSymbols) {
    EXPECT_EQ(menuBarIconSymbol(MenuBarIcon::frame), QString("viewfinder"));
    EXPECT_EQ(menuBarIconSymbol(MenuBarIcon::viewfinder), QString("camera.viewfinder"));
    EXPECT_EQ(menuBarIconSymbol(MenuBarIcon::mark), std::nullopt);
}

TEST(FrameluxMark, GeometryOfAHundredSquare) {
    const auto p = FrameluxMark::paths(QRectF(0, 0, 100, 100));
    EXPECT_DOUBLE_EQ(p.lineWidth, 8.9);
    EXPECT_NEAR(p.dot.boundingRect().width(), 16, 1e-9);
    EXPECT_EQ(p.dot.boundingRect().center(), QPointF(50, 50));
    const QRectF bounds = p.stroke.boundingRect();
    EXPECT_EQ(bounds, QRectF(0, 0, 100, 100));
    EXPECT_EQ(p.stroke.elementAt(0), QPointF(25, 0));
    // A wide rectangle sizes everything by its width.
    const auto wide = FrameluxMark::paths(QRectF(0, 0, 200, 20));
    EXPECT_NEAR(wide.dot.boundingRect().width(), 32, 1e-9);
}

TEST(FrameluxMark, MenuBarImageIsDrawnInTheGivenColour) {
    const QImage img = FrameluxMark::menuBarImage(18, Qt::white, 2.0);
    EXPECT_EQ(img.size(), QSize(36, 36));
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(img.pixel(18, 18)), 200); // the centre dot
    EXPECT_EQ(qRed(img.pixel(18, 18)), qAlpha(img.pixel(18, 18)));
}

} // namespace inMenuBarLayoutTest
