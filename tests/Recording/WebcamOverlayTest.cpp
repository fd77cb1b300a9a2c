// The camera bubble's rules: what a placement sample records, and how the
// wheel and a pinch resize the bubble about its centre.

#include "Recording/WebcamOverlay.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace inWebcamOverlayTest {

TEST(WebcamOverlay, PlacementSamples) {
    const QRectF area(100, 50, 1000, 500);
    const QRectF bubble(868, 318, 200, 200);
    const WebcamPlacement at{0, 0.768, 0.536, 0.2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QRectF bubble, area;
        double elapsed;
        std::optional<WebcamPlacement> last;
        std::optional<WebcamPlacement> want;
    };
    const std::vector<Case> cases = {
        {"first", bubble, area, 0.004, std::nullopt, WebcamPlacement{0.004, 0.768, 0.536, 0.2}},
        {"negative time is 0", bubble, area, -1, std::nullopt, WebcamPlacement{0, 0.768, 0.536, 0.2}},
        {"time alone records nothing", bubble, area, 9, at, std::nullopt},
        {"moved under 0.002", bubble.translated(1.9, 0.9), area, 1, at, std::nullopt},
        {"moved past 0.002", bubble.translated(2.5, 0), area, 1, at, WebcamPlacement{1, 0.7705, 0.536, 0.2}},
        {"resized", QRectF(864, 314, 208, 208), area, 6, at, WebcamPlacement{6, 0.764, 0.528, 0.208}},
        {"outside the area kept", QRectF(1200, -300, 200, 200), area, 2, std::nullopt,
         WebcamPlacement{2, 1.1, -0.7, 0.2}},
        {"area of 1 pt", bubble, QRectF(0, 0, 1, 500), 1, std::nullopt, std::nullopt},
        {"empty area", bubble, QRectF(), 1, std::nullopt, std::nullopt},
        {"not finite", QRectF(nan, 0, 200, 200), area, 1, std::nullopt, std::nullopt},
        {"elapsed not finite", bubble, area, std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WebcamPlacement> got = WebcamOverlay::sample(c.bubble, c.area, c.elapsed, c.last);
        ASSERT_EQ(bool(got), bool(c.want));
        if (!got) continue;
        EXPECT_NEAR(got->time, c.want->time, 1e-9);
        EXPECT_NEAR(got->x, c.want->x, 1e-9);
        EXPECT_NEAR(got->y, c.want->y, 1e-9);
        EXPECT_NEAR(got->size, c.want->size, 1e-9);
    }
}

// A notch adds 8 pt, pixel deltas count as they come, a pinch scales; the
// side stays within 96…440 pt and the centre stays put.
TEST(WebcamOverlay, ResizesAboutItsCentre) {
    EXPECT_DOUBLE_EQ(WebcamOverlay::wheelSide(200, {}, {0, 120}), 208);
    EXPECT_DOUBLE_EQ(WebcamOverlay::wheelSide(200, {}, {0, -240}), 184);
    EXPECT_DOUBLE_EQ(WebcamOverlay::wheelSide(200, {0, 5}, {0, 120}), 205);
    EXPECT_DOUBLE_EQ(WebcamOverlay::pinchSide(200, 0.5), 300);

    WebcamOverlay bubble(QRect(0, 0, 1440, 900));
    EXPECT_EQ(bubble.geometry(), QRect(1440 - 232, 900 - 232, 200, 200));
    const QPoint centre = bubble.geometry().center();
    struct Case {
        double requested;
        int side;
    };
    for (const Case& c : {Case{208, 208}, Case{50, 96}, Case{1000, 440}, Case{300, 300}}) {
        SCOPED_TRACE(c.requested);
        bubble.resizeTo(c.requested);
        EXPECT_EQ(bubble.width(), c.side);
        EXPECT_EQ(bubble.height(), c.side);
        EXPECT_LE((bubble.geometry().center() - centre).manhattanLength(), 2);
    }
}

// Before the first camera frame the bubble is a dark disc under a white
// rim, at every size it takes (the cut and the rim are kept per size).
TEST(WebcamOverlay, DarkDiscUnderItsRim) {
    WebcamOverlay bubble(QRect(0, 0, 1440, 900));
    for (double side : {200.0, 300.0, 96.0}) {
        SCOPED_TRACE(side);
        bubble.resizeTo(side);
        const QImage shot = bubble.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int w = shot.width(), h = shot.height();
        ASSERT_EQ(w, bubble.width());
        EXPECT_EQ(shot.pixel(w / 2, h / 2), qRgb(30, 30, 30));
        EXPECT_EQ(shot.pixel(w / 4, h / 2), qRgb(30, 30, 30));
        // The rim lies on the circle: top, bottom, left and right middles.
        for (const QPoint p : {QPoint(w / 2, 1), QPoint(w / 2, h - 2), QPoint(1, h / 2), QPoint(w - 2, h / 2)})
            EXPECT_GT(qGray(shot.pixel(p)), 200) << p.x() << "," << p.y();
        // A corner is outside it: the window's own background, untouched.
        EXPECT_NE(shot.pixel(1, 1), qRgb(30, 30, 30));
        EXPECT_EQ(shot.pixel(1, 1), shot.pixel(0, 0));
        EXPECT_EQ(shot.pixel(w - 2, h - 2), shot.pixel(w - 1, h - 1));
    }
}

} // namespace inWebcamOverlayTest
