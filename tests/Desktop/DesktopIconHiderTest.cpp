#include "Desktop/DesktopIconHider.h"

#include <gtest/gtest.h>

namespace inDesktopIconHiderTest {

TEST(DesktopIconHider, CoverLevel) {
    const int base = WindowLayer::desktop;
    auto window = [](int layer, bool ours = false) {
        WindowInfo w;
        w.layer = layer;
        w.isOurs = ours;
        return w;
    };
    struct Case {
        const char* name;
        bool hideWidgets;
        std::vector<WindowInfo> windows;
        int level;
    } cases[] = {
        {"widgets kept: one above the icons, whatever else", false, {window(-5), window(-1)}, base + 1},
        {"no widgets: one above the icons", true, {window(0), window(20)}, base + 1},
        {"a widget at -5", true, {window(-5), window(0)}, -4},
        {"the highest widget at -1 caps at -1", true, {window(-30), window(-1)}, -1},
        {"our own low windows do not count", true, {window(-5, true)}, base + 1},
        {"the kept-below layer", true, {window(WindowLayer::below), window(base)}, WindowLayer::below + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopIconHider::coverLevel(c.hideWidgets, base, c.windows), c.level) << c.name;
}

} // namespace inDesktopIconHiderTest
