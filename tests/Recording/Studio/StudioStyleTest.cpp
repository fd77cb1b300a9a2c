#include "Recording/Studio/StudioStyle.h"

#include <QColorSpace>
#include <gtest/gtest.h>
#include <cmath>

namespace inStudioStyleTest {

namespace {

TEST(StudioStyleTest, DefaultsAndEnums) {
    const StudioStyle s;
    EXPECT_FALSE(s.background);
    EXPECT_EQ(s.padding, 0.06);
    EXPECT_EQ(s.cornerRadius, 0.014);
    EXPECT_TRUE(s.shadow && s.followPointer && s.clickRipples && s.webcamVisible);
    EXPECT_FALSE(s.captions || s.webcamBlur);
    EXPECT_EQ(s.pointerScale, 1.0);
    EXPECT_EQ(s.pointerSmoothing, 0.6);
    EXPECT_EQ(s.captionScale, 1.0);
    EXPECT_EQ(s.webcamScale, 1.0);
    EXPECT_EQ(s.shape, VideoShape::original);
    EXPECT_EQ(s.framing, VideoFraming::fit);
    EXPECT_EQ(s.captionPosition, CaptionPosition::bottom);
    EXPECT_EQ(s.captionLook, CaptionLook::box);
    EXPECT_EQ(s.captionColor, CaptionColor::white);
    EXPECT_EQ(s.webcamCorner, WebcamCorner::recorded);
    EXPECT_EQ(s.webcamShape, WebcamShape::circle);

    EXPECT_EQ(allCases<VideoShape>(), (std::vector{VideoShape::original, VideoShape::wide, VideoShape::vertical,
                                                   VideoShape::square}));
    EXPECT_EQ(allCases<WebcamCorner>(),
              (std::vector{WebcamCorner::recorded, WebcamCorner::topLeft, WebcamCorner::topRight,
                           WebcamCorner::bottomLeft, WebcamCorner::bottomRight}));
    EXPECT_EQ(allCases<VideoFraming>().size(), 2u);
    EXPECT_EQ(fromRaw<VideoFraming>("follow"), VideoFraming::follow);
    EXPECT_EQ(fromRaw<CaptionColor>("yellow"), CaptionColor::yellow);
    EXPECT_EQ(fromRaw<CaptionLook>("outline"), CaptionLook::outline);
    EXPECT_EQ(fromRaw<CaptionPosition>("top"), CaptionPosition::top);
    EXPECT_EQ(fromRaw<WebcamShape>("rounded"), WebcamShape::rounded);
    EXPECT_FALSE(fromRaw<VideoShape>("Wide"));
    EXPECT_FALSE(fromRaw<WebcamCorner>("topleft"));
    EXPECT_FALSE(fromRaw<CaptionColor>(""));
}

TEST(StudioStyleTest, RenderSizes) {
    struct Case {
        QSizeF source;
        VideoShape shape;
        std::optional<double> limit;
        QSize expected;
    };
    const auto o = VideoShape::original, w = VideoShape::wide, v = VideoShape::vertical, s = VideoShape::square;
    std::vector<Case> cases = {
        {{1920, 1080}, o, 1600, {1600, 900}},
        {{1920, 1080}, o, 4000, {1920, 1080}},
        {{1920, 1080}, o, 1920, {1920, 1080}},
    };
    // The worked grid: per source, each shape without a limit and with 1600.
    struct Row {
        QSizeF source;
        QSize plain[4];
        QSize limited[4];
    };
    const Row grid[] = {
        {{2880, 1800}, {{2880, 1800}, {2880, 1620}, {1216, 2160}, {2160, 2160}},
         {{1600, 1000}, {1600, 900}, {900, 1600}, {1600, 1600}}},
        {{1080, 1920}, {{1080, 1920}, {1920, 1080}, {1080, 1920}, {1920, 1920}},
         {{900, 1600}, {1600, 900}, {900, 1600}, {1600, 1600}}},
        {{5120, 2880}, {{5120, 2880}, {3840, 2160}, {1216, 2160}, {2160, 2160}},
         {{1600, 900}, {1600, 900}, {900, 1600}, {1600, 1600}}},
        {{801, 601}, {{802, 602}, {802, 450}, {450, 802}, {802, 802}},
         {{802, 602}, {802, 450}, {450, 802}, {802, 802}}},
    };
    const VideoShape shapes[] = {o, w, v, s};
    for (const Row& row : grid)
        for (int i = 0; i < 4; ++i) {
            cases.push_back({row.source, shapes[i], std::nullopt, row.plain[i]});
            cases.push_back({row.source, shapes[i], 1600, row.limited[i]});
        }
    for (VideoShape shape : shapes) {
        cases.push_back({{0, 0}, shape, std::nullopt, {2, 2}});
        cases.push_back({{NAN, INFINITY}, shape, 1600, {2, 2}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1x%2 %3 limit %4")
                         .arg(c.source.width())
                         .arg(c.source.height())
                         .arg(toRaw(c.shape))
                         .arg(c.limit.value_or(-1))
                         .toStdString());
        StudioStyle style;
        style.shape = c.shape;
        EXPECT_EQ(style.renderSize(c.source, c.limit), c.expected);
    }
}

TEST(StudioStyleTest, BackgroundImages) {
    struct Case {
        const char* name;
        std::optional<QString> background;
        QSizeF size;
        QSize expected; // empty: none
        QRgb corner;    // premultiplied top-left pixel
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {100, 100}, {}, 0},
        {"unknown id", QString("plaid"), {100, 100}, {}, 0},
        {"too thin", QString("white"), {1, 500}, {}, 0},
        {"too large", QString("white"), {16385, 10}, {}, 0},
        {"not a number", QString("white"), {NAN, 10}, {}, 0},
        {"none is transparent", QString("none"), {64, 32}, {64, 32}, 0},
        {"desktop is transparent", QString("desktop"), {64, 32}, {64, 32}, 0},
        {"white is opaque white", QString("white"), {64, 32}, {64, 32}, 0xffffffff},
        {"sizes are truncated", QString("white"), {1920.9, 1080.5}, {1920, 1080}, 0xffffffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioStyle style;
        style.background = c.background;
        const std::optional<QImage> image = style.backgroundImage(c.size);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.expected);
        EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(image->pixel(0, 0), c.corner);
        EXPECT_EQ(image->pixel(image->width() - 1, image->height() - 1), c.corner);
    }
}

TEST(StudioStyleTest, GradientsRunAsInTheImageEditor) {
    // -55 degrees rises to the right: the first stop (ocean's deep blue) at
    // the bottom left, the light one at the top right.
    StudioStyle style;
    style.background = "ocean";
    const QImage image = *style.backgroundImage(QSizeF(200, 100));
    const QColor bottomLeft = image.pixelColor(1, 98), topRight = image.pixelColor(198, 1);
    EXPECT_LT(bottomLeft.green(), 140);
    EXPECT_GT(topRight.green(), 190);
}

TEST(StudioStyleTest, Equality) {
    EXPECT_EQ(StudioStyle(), StudioStyle());
    StudioStyle yellow;
    yellow.captionColor = CaptionColor::yellow;
    EXPECT_NE(yellow, StudioStyle());
    StudioStyle withBackground, same;
    withBackground.background = QString("white");
    same.background = QString("whi") + QString("te");
    EXPECT_EQ(withBackground, same);
    StudioStyle notANumber;
    notANumber.webcamScale = NAN;
    EXPECT_FALSE(notANumber == notANumber);
}

} // namespace

} // namespace inStudioStyleTest
