// The rule that keeps a window's title bar on a screen.

#include "Shell/WindowPlace.h"

#include <gtest/gtest.h>

namespace inWindowPlaceTest {

TEST(WindowPlace, ATitleBarOffEveryScreenComesBackTheLeastWay) {
    // Two screens side by side, the left one with a 30-point panel at the top.
    const QList<QRect> areas{QRect(0, 30, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    const int bar = 24;
    struct Case {
        const char* what;
        QRect frame;
        QRect expected;
    };
    const Case cases[] = {
        {"on the screen", QRect(100, 80, 1160, 760), QRect(100, 80, 1160, 760)},
        {"title bar right under the panel", QRect(100, 54, 1160, 760), QRect(100, 54, 1160, 760)},
        {"title bar under the panel", QRect(100, 40, 1160, 760), QRect(100, 54, 1160, 760)},
        // The place the Settings window was left at: the right screen is nearer.
        {"above the top", QRect(1480, -321, 1160, 760), QRect(1480, 24, 1160, 760)},
        {"above the top of the left one", QRect(200, -321, 1160, 760), QRect(200, 54, 1160, 760)},
        {"off to the left", QRect(-1100, 200, 1160, 760), QRect(-1000, 200, 1160, 760)},
        {"off to the right of both", QRect(3150, 200, 1160, 760), QRect(3040, 200, 1160, 760)},
        {"below the bottom", QRect(300, 1200, 1160, 760), QRect(300, 1080, 1160, 760)},
        {"across both screens", QRect(1500, 10, 1160, 760), QRect(1500, 24, 1160, 760)},
        {"the right screen's top is higher", QRect(2000, 10, 800, 600), QRect(2000, 24, 800, 600)},
        {"narrower than the grip", QRect(-150, 300, 100, 100), QRect(0, 300, 100, 100)},
        {"taller than the screen", QRect(100, 100, 900, 2000), QRect(100, 100, 900, 2000)},
    };
    for (const Case& c : cases) {
        const QRect placed = WindowPlace::madeReachable(c.frame, bar, areas);
        EXPECT_EQ(placed, c.expected) << c.what;
        EXPECT_TRUE(WindowPlace::reachable(placed, bar, areas)) << c.what;
        EXPECT_EQ(WindowPlace::reachable(c.frame, bar, areas), placed == c.frame) << c.what;
    }
    // No screen: nothing to go by.
    EXPECT_EQ(WindowPlace::madeReachable(QRect(0, -500, 10, 10), bar, {}), QRect(0, -500, 10, 10));
}

} // namespace inWindowPlaceTest
