// The walks over accessibility snapshots: which scroll bar a point's view
// has, whether it floats over the content, and a window's largest scroll
// area, for the shapes GTK and Qt trees take.

#include "Capture/ScrollAreaFinder.h"

#include <gtest/gtest.h>

namespace inScrollAreaFinderTest {

namespace {

using E = AccessibleElement;
using ScrollAreaFinder::ScrollBar;

E el(const char* role, std::optional<QRectF> frame, std::vector<E> children = {}, std::optional<bool> vertical = {}) {
    return E{QString::fromLatin1(role), frame, vertical, std::move(children)};
}

std::string describe(const std::optional<ScrollBar>& bar) {
    if (!bar) return "none";
    const QRectF& f = bar->frame;
    std::string overlay = !bar->overlaysContent ? "?" : *bar->overlaysContent ? "over" : "beside";
    return std::to_string(int(f.x())) + "," + std::to_string(int(f.y())) + " " + std::to_string(int(f.width())) + "x" +
           std::to_string(int(f.height())) + " " + overlay;
}

} // namespace

TEST(ScrollAreaFinder, BarOfTheViewUnderThePoint) {
    const QRectF area(0, 0, 300, 400);
    const E vBar = el("scroll bar", QRectF(290, 150, 10, 40), {}, true); // a small knob
    const E content = el("text", QRectF(0, 0, 291, 400));                // one point under the bar
    const E list = el("filler", QRectF(0, 100, 300, 80),
                      {el("list item", QRectF(0, 100, 900, 80)), el("scroll bar", QRectF(0, 170, 300, 10), {}, false)});
    struct Case {
        const char* name;
        std::vector<E> chain;
        bool vertical;
        std::string expected;
    };
    const Case cases[] = {
        {"no scroll area up the chain", {el("label", QRectF(1, 1, 9, 9)), el("frame", area)}, true, "none"},
        {"the track spans the whole area; content one point under it sits beside",
         {el("text", QRectF(0, 0, 291, 400)), el("scroll pane", area, {content, vBar})}, true, "290,0 10x400 beside"},
        {"content further under the bar floats it",
         {el("scroll pane", area, {el("text", QRectF(0, 0, 292, 400)), vBar})}, true, "290,0 10x400 over"},
        {"content starting one point before the bar's right edge sits beside",
         {el("scroll pane", area, {el("text", QRectF(299, 0, 50, 400)), vBar})}, true, "290,0 10x400 beside"},
        {"no content frame: unknown", {el("scroll pane", area, {el("text", std::nullopt), vBar})}, true, "290,0 10x400 ?"},
        {"a sideways list in a page, asked for the vertical bar, gives the page's",
         {el("list item", QRectF(0, 100, 50, 50)), list, el("scroll pane", area, {content, vBar})}, true,
         "290,0 10x400 beside"},
        {"the same asked for the horizontal bar gives the list's", {list, el("scroll pane", area, {content, vBar})},
         false, "0,170 300x10 over"},
        {"a bar of no width is passed over",
         {el("scroll pane", QRectF(0, 0, 100, 100), {el("scroll bar", QRectF(90, 0, 0, 100), {}, true)}),
          el("scroll pane", area, {content, vBar})},
         true, "290,0 10x400 beside"},
        {"orientation from the extents when the state says neither",
         {el("filler", area, {content, el("scroll bar", QRectF(290, 0, 10, 400))})}, true, "290,0 10x400 beside"},
        // GTK: a hidden bar reports a 1 x 1 frame far off screen.
        {"GTK: the visible vertical bar, the hidden horizontal one ignored",
         {el("text", QRectF(1, 1, 298, 398)),
          el("scroll pane", area,
             {el("text", QRectF(1, 1, 298, 398)), el("scroll bar", QRectF(-2147483648.0, -2147483648.0, 1, 1), {}, false),
              el("scroll bar", QRectF(292, 1, 6, 398), {}, true)})},
         true, "292,0 6x400 over"},
        // Qt: each bar sits in a filler of its own beside the viewport.
        {"Qt: bars wrapped in fillers",
         {el("text", area,
             {el("filler", QRectF(0, 0, 286, 400)), el("filler", QRectF(0, 0, 0, 0), {el("scroll bar", QRectF(0, 0, 0, 0))}),
              el("filler", QRectF(286, 0, 14, 400), {el("scroll bar", QRectF(286, 0, 14, 400))})})},
         true, "286,0 14x400 beside"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(ScrollAreaFinder::barIn(c.chain, c.vertical)), c.expected) << c.name;

    // At most 40 elements upwards.
    std::vector<E> deep(39, el("filler", area));
    deep.push_back(el("scroll pane", area, {content, vBar}));
    EXPECT_TRUE(ScrollAreaFinder::barIn(deep, true));
    deep.insert(deep.begin(), el("filler", area));
    EXPECT_FALSE(ScrollAreaFinder::barIn(deep, true));
}

TEST(ScrollAreaFinder, LargestAreaOfAWindow) {
    const QRectF window(100, 50, 400, 300);
    const E bar = el("scroll bar", QRectF(480, 60, 12, 280), {}, true);
    struct Case {
        const char* name;
        E tree;
        std::optional<QRectF> expected;
    };
    const auto nested = [](int depth, E leaf) {
        for (int i = 0; i < depth; ++i) leaf = el("filler", QRectF(100, 50, 400, 300), {leaf});
        return leaf;
    };
    const Case cases[] = {
        {"none", el("frame", window, {el("text", window)}), std::nullopt},
        {"40 points across after clipping is too narrow",
         el("frame", window, {el("scroll pane", QRectF(60, 60, 80, 500))}), std::nullopt},
        {"clipped to the window", el("frame", window, {el("scroll pane", QRectF(120, 80, 390, 400))}),
         QRectF(120, 80, 380, 270)},
        {"the larger wins, equal ones keep the first met",
         el("frame", window,
            {el("filler", window, {el("scroll pane", QRectF(100, 60, 200, 200))}),
             el("scroll pane", QRectF(300, 60, 200, 200)), el("scroll pane", QRectF(100, 60, 100, 100))}),
         QRectF(300, 60, 200, 200)},
        {"a filler with a scroll bar child", el("frame", window, {el("filler", QRectF(120, 80, 300, 200), {bar})}),
         QRectF(120, 80, 300, 200)},
        {"Qt: a view whose bar sits in a filler",
         el("frame", window,
            {el("text", QRectF(110, 90, 380, 250),
                {el("filler", QRectF(110, 90, 366, 250)),
                 el("filler", QRectF(476, 90, 14, 250), {el("scroll bar", QRectF(476, 90, 14, 250))})})}),
         QRectF(110, 90, 380, 250)},
        {"depth 12 is walked", el("frame", window, {nested(11, el("scroll pane", QRectF(120, 80, 100, 100)))}),
         QRectF(120, 80, 100, 100)},
        {"depth 13 is not", el("frame", window, {nested(12, el("scroll pane", QRectF(120, 80, 100, 100)))}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ScrollAreaFinder::largestArea(c.tree, window), c.expected) << c.name;
}

} // namespace inScrollAreaFinderTest
