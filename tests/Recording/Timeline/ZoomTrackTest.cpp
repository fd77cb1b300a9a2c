// Automatic zooms built from clicks, and the zoom state at a moment.

#include "Recording/Timeline/ZoomTrack.h"

#include <gtest/gtest.h>
#include <limits>

namespace inZoomTrackTest {

namespace {

constexpr double kTolerance = 1e-9;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Expected {
    double time, hold, cx, cy;
};

void expectTrack(const ZoomTrack& track, const std::vector<Expected>& expected, double level) {
    ASSERT_EQ(track.keyframes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ZoomKeyframe& k = track.keyframes[i];
        EXPECT_NEAR(k.time, expected[i].time, kTolerance);
        EXPECT_NEAR(k.hold, expected[i].hold, kTolerance);
        EXPECT_NEAR(k.center.x(), expected[i].cx, kTolerance);
        EXPECT_NEAR(k.center.y(), expected[i].cy, kTolerance);
        EXPECT_EQ(k.level, level);
        EXPECT_FALSE(k.id.isNull());
    }
}

} // namespace

TEST(ZoomTrack, AutomaticTable) {
    static_assert(ZoomTrack::kLead == 0.36000000000000004);
    struct Case {
        const char* name;
        std::vector<ClickMark> clicks;
        double hold, duration;
        std::vector<Expected> expected;
    };
    const std::vector<ClickMark> three = {{1.0, 0.2, 0.3}, {1.5, 0.4, 0.5}, {5.0, 0.8, 0.8}};
    const std::vector<Case> cases = {
        {"a close click joins, a later one starts its own", three, 1.6, 10, {{0.64, 2.01, 0.3, 0.4}, {4.64, 1.6, 0.8, 0.8}}},
        {"the same clicks out of order", {three[2], three[0], three[1]}, 1.6, 10, {{0.64, 2.01, 0.3, 0.4}, {4.64, 1.6, 0.8, 0.8}}},
        {"an early click starts at 0", {{0.2, 0.1, 0.1}}, 1, 10, {{0, 1, 0.1, 0.1}}},
        {"a click past the end gives nothing", {{10.2, 0.5, 0.5}}, 1, 10, {}},
        {"a click at the end keeps the shortest hold", {{10.0, 0.5, 0.5}}, 1, 10, {{9.64, 0.1, 0.5, 0.5}}},
        {"a zoom 0.5 s before the end holds 0.1 s", {{9.86, 0.5, 0.5}}, 1, 10, {{9.5, 0.1, 0.5, 0.5}}},
        {"a zoom well before the end is not cut", {{2, 0.5, 0.5}}, 1.5, 10, {{1.64, 1.5, 0.5, 0.5}}},
        {"a zoom out that would pass the end is cut to it", {{8, 0.5, 0.5}}, 3, 10, {{7.64, 1.46, 0.5, 0.5}}},
        {"no clicks", {}, 1, 10, {}},
        {"clicks that are not numbers are skipped", {{kNaN, 0.5, 0.5}, {2, kInf, 0}, {3, 0.5, 0.5}}, 1, 10, {{2.64, 1, 0.5, 0.5}}},
        {"a duration that is not a number gives nothing", three, 1.6, kNaN, {}},
        {"an endless duration gives nothing", three, 1.6, kInf, {}},
        {"a hold that is not a number gives nothing", three, kNaN, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTrack(ZoomTrack::automatic(c.clicks, 2, c.hold, c.duration), c.expected, 2);
    }
    EXPECT_TRUE(ZoomTrack::automatic(three, kNaN, 1.6, 10).keyframes.empty());
    // Clicks at equal times join in their recorded order (each pulls the
    // centre halfway toward itself, so the order shows).
    const ZoomTrack tie = ZoomTrack::automatic({{1, 1, 1}, {0.5, 0, 0}, {1, 0, 0}}, 2, 1, 10);
    expectTrack(tie, {{0.14, 1.41, 0.25, 0.25}}, 2);
    // Each keyframe is its own; equality covers every field.
    const ZoomTrack a = ZoomTrack::automatic(three, 2, 1.6, 10), b = ZoomTrack::automatic(three, 2, 1.6, 10);
    EXPECT_NE(a.keyframes[0].id, b.keyframes[0].id);
    EXPECT_NE(a.keyframes[0], b.keyframes[0]);
    ZoomKeyframe same = a.keyframes[0];
    EXPECT_EQ(same, a.keyframes[0]);
    same.level = 3;
    EXPECT_NE(same, a.keyframes[0]);
}

TEST(ZoomTrack, StateTable) {
    ZoomTrack track = ZoomTrack::automatic({{1.0, 0.2, 0.3}, {1.5, 0.4, 0.5}}, 2, 1.6, 10);
    ASSERT_EQ(track.keyframes.size(), 1u);
    const double end = track.keyframes[0].time + ZoomTrack::kRamp + track.keyframes[0].hold + ZoomTrack::kRamp;
    struct Case {
        double at, scale, cx, cy, progress;
    };
    const std::vector<Case> cases = {
        {0.5, 1, 0.5, 0.5, 0},    {0.865, 1.5, 0.3, 0.4, 0.5}, {1.09, 2, 0.3, 0.4, 1},
        {3.1, 2, 0.3, 0.4, 1},    {3.325, 1.5, 0.3, 0.4, 0.5}, {3.55, 1, 0.3, 0.4, 0}, {end, 1, 0.3, 0.4, 0},
        {std::nextafter(end, 99), 1, 0.5, 0.5, 0}, {0.64 + 0.1125, 1.125, 0.3, 0.4, 0.125},
        {kNaN, 1, 0.5, 0.5, 0},    {-kInf, 1, 0.5, 0.5, 0},
    };
    EXPECT_NEAR(end, 3.55, kTolerance);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const ZoomState s = track.state(c.at);
        EXPECT_NEAR(s.scale, c.scale, kTolerance);
        EXPECT_NEAR(s.center.x(), c.cx, kTolerance);
        EXPECT_NEAR(s.center.y(), c.cy, kTolerance);
        EXPECT_NEAR(s.progress, c.progress, kTolerance);
    }
    // Overlapping keyframes: the one earlier in the list wins.
    ZoomKeyframe other = track.keyframes[0];
    other.time = 1;
    other.center = {0.9, 0.9};
    other.level = 4;
    track.keyframes.push_back(other);
    EXPECT_NEAR(track.state(2).center.x(), 0.3, kTolerance);
    EXPECT_EQ(ZoomTrack{}.state(1).scale, 1);
}

} // namespace inZoomTrackTest
