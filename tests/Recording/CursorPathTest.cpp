#include "Recording/CursorPath.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace inCursorPathTest {

namespace {

TEST(CursorPathTest, Resampling) {
    struct Case {
        const char* name;
        std::vector<CursorSample> samples;
        double duration;
        size_t points;
        double at;   // a time to look at
        double x, y; // expected position there
        int shape;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"one sample after the end holds everywhere", {{2, 0.3, 0.4, 5}}, 1, 62, 0.5, 0.3, 0.4, 5},
        {"no samples", {}, 5, 0, 0, 0, 0, 0},
        {"zero duration", {{0, 0.1, 0.1, 0}}, 0, 0, 0, 0, 0, 0},
        {"duration not a number", {{0, 0.1, 0.1, 0}}, nan, 0, 0, 0, 0, 0},
        {"linear between samples, shape of the earlier", {{0, 0, 0, 1}, {1, 1, 2, 2}}, 1, 62, 0.5, 0.5, 1.0, 1},
        {"last position held past the samples", {{0, 0, 0, 1}, {0.5, 1, 1, 3}}, 2, 122, 1.5, 1, 1, 3},
        {"samples 0.00001 s apart do not divide by zero", {{0, 0, 0, 0}, {0.00001, 1, 1, 1}}, 0.1, 8, 0.05, 1, 1, 1},
        {"values outside the area stay", {{0, -0.5, 1.5, 0}}, 1, 62, 0.2, -0.5, 1.5, 0},
        {"an endless duration is capped at a day", {{0, 0.2, 0.2, 0}}, inf, size_t(86400 * 60) + 2, 10, 0.2, 0.2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CursorPath path(c.samples, c.duration);
        ASSERT_EQ(path.size(), c.points);
        if (!c.points) {
            EXPECT_FALSE(path.position(c.at));
            EXPECT_EQ(path.shape(c.at), 0);
            continue;
        }
        EXPECT_EQ(path.xs.size(), path.shapes.size());
        const QPointF p = *path.position(c.at);
        EXPECT_NEAR(p.x(), c.x, 1e-9);
        EXPECT_NEAR(p.y(), c.y, 1e-9);
        EXPECT_EQ(path.shape(c.at), c.shape);
    }
}

TEST(CursorPathTest, LookupsAtTheEdges) {
    const CursorPath path({{0, 0, 0, 1}, {1, 1, 0, 2}}, 1); // 62 points
    EXPECT_EQ(*path.position(-1), QPointF(0, 0));
    EXPECT_EQ(*path.position(std::nan("")), QPointF(0, 0));
    EXPECT_EQ(*path.position(100), QPointF(path.xs.back(), path.ys.back()));
    // Between two points the position interpolates, the image does not.
    EXPECT_NEAR(path.position(1.5 / 60)->x(), 1.5 / 60, 1e-9);
    const CursorPath shapes({{0, 0, 0, 1}, {1.0 / 60, 0, 0, 2}}, 0.1);
    EXPECT_EQ(shapes.shape(0.9 / 60), 1);
    EXPECT_EQ(shapes.shape(1.0 / 60), 2);
    EXPECT_EQ(shapes.shape(-5), 1);
    EXPECT_EQ(shapes.shape(std::numeric_limits<double>::infinity()), shapes.shapes.back());
}

TEST(CursorPathTest, Smoothing) {
    // A step from 0 to 1 at half a second.
    const CursorPath step({{0, 0, 0, 0}, {0.5, 0, 0, 0}, {0.5001, 1, 1, 4}}, 1);
    EXPECT_EQ(step.smoothed(0.01).xs, step.xs);
    const CursorPath smooth = step.smoothed(0.1); // sigma 2.4 points, radius 7
    EXPECT_EQ(smooth.shapes, step.shapes);
    EXPECT_EQ(smooth.xs.front(), 0);
    EXPECT_EQ(smooth.xs.back(), 1);
    EXPECT_GT(smooth.xs[30], 0.3);
    EXPECT_LT(smooth.xs[30], 0.7);
    // Radius 7: the first point past the step (31) reaches back to 24.
    EXPECT_EQ(smooth.xs[23], 0);
    EXPECT_GT(smooth.xs[24], 0);
    // Two points are never smoothed; an endless window does not fail.
    CursorPath two;
    two.xs = {0, 1};
    two.ys = {0, 1};
    two.shapes = {0, 0};
    EXPECT_EQ(two.smoothed(5).xs, two.xs);
    const CursorPath wide = step.smoothed(std::numeric_limits<double>::infinity());
    EXPECT_EQ(wide.size(), step.size());
    EXPECT_TRUE(std::isfinite(wide.xs[10]));
}

} // namespace

} // namespace inCursorPathTest
