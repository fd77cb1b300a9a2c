// The smaller copies of an image the canvas draws from, the opaque part
// that lets the renderer skip what the image covers, and that skipping it
// leaves the rendered scene as it was.

#include "Editor/AnnotationRenderer.h"
#include "Editor/EditorModel.h"
#include "Editor/ImageLevels.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace inImageLevelsTest {

namespace {

QImage checker(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, (x + y) % 2 ? qRgb(200, 40, 0) : qRgb(0, 40, 200));
    return image;
}

int largestDifference(const QImage& a, const QImage& b, const QRect& skip = {}) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (skip.contains(x, y)) continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST(ImageLevels, CopiesAreJustLargerThanTheScaleAndAreaAveraged) {
    const QImage image = checker(801, 400);
    EXPECT_EQ(ImageLevels::forScale(image, 1).cacheKey(), image.cacheKey());
    EXPECT_EQ(ImageLevels::forScale(image, 0.5).cacheKey(), image.cacheKey());
    const QImage half = ImageLevels::forScale(image, 0.3);
    EXPECT_EQ(half.size(), QSize(400, 200));
    // 801 / 4 rounds down under 0.25 of the width: the half copy serves.
    EXPECT_EQ(ImageLevels::forScale(image, 0.25).size(), QSize(400, 200));
    const QImage quarter = ImageLevels::forScale(image, 0.2);
    EXPECT_EQ(quarter.size(), QSize(200, 100));
    // The checkerboard averages to one flat colour, not to one of its squares.
    const QColor mid = QColor::fromRgba(quarter.pixel(50, 50));
    EXPECT_NEAR(mid.red(), 100, 2);
    EXPECT_NEAR(mid.blue(), 100, 2);
    // Made once: the same copy again.
    EXPECT_EQ(ImageLevels::forScale(image, 0.2).cacheKey(), quarter.cacheKey());
    // An edited image gets its own.
    QImage edited = image;
    edited.setPixel(0, 0, qRgb(0, 0, 0));
    EXPECT_NE(ImageLevels::forScale(edited, 0.2).cacheKey(), quarter.cacheKey());
}

TEST(ImageLevels, OpaqueCoreAllInsetOrNothing) {
    QImage opaque = checker(200, 100);
    EXPECT_EQ(ImageLevels::opaqueCore(opaque), opaque.rect());
    EXPECT_EQ(ImageLevels::opaqueCore(opaque.convertToFormat(QImage::Format_RGB32)), opaque.rect());
    QImage corner = checker(200, 100);
    corner.setPixel(1, 1, qRgba(0, 0, 0, 0)); // a window's rounded corner
    EXPECT_EQ(ImageLevels::opaqueCore(corner), QRect(25, 25, 150, 50));
    QImage middle = checker(200, 100);
    middle.setPixel(100, 50, qRgba(10, 10, 10, 128));
    EXPECT_TRUE(ImageLevels::opaqueCore(middle).isEmpty());
}

// The renderer neither draws the background nor works out the image's
// shadow under an opaque image. An image with one see-through pixel in its
// middle is drawn in full; the scenes must agree everywhere else, but for
// the last bit of the background's gradients (QPainter steps a gradient
// along each clipped run of pixels from where the run starts).
TEST(ImageLevels, SkippingWhatTheImageCoversChangesNoPixel) {
    for (const bool rounded : {false, true}) {
        for (const double scale : {1.0, 0.35}) {
            QImage image = checker(360, 240);
            QImage holed = image;
            holed.setPixel(180, 120, qRgba(0, 0, 0, 0));
            QImage scenes[2];
            for (int k = 0; k < 2; ++k) {
                EditorModel model(k ? holed : image, 1);
                model.setBackground(BackgroundStyle::glassTarnwick);
                model.setPadding(60);
                model.setCornerRadius(rounded ? 20 : 0);
                const QSizeF content = model.contentSize();
                QImage out(int(content.width() * scale) + 1, int(content.height() * scale) + 1, QImage::Format_RGB32);
                out.fill(Qt::darkGray);
                QPainter p(&out);
                p.scale(scale, scale);
                AnnotationRenderer::drawScene(p, model, std::nullopt, std::nullopt, false);
                scenes[k] = out;
            }
            const QPoint centre = QPointF((60 + 180) * scale, (60 + 120) * scale).toPoint();
            EXPECT_LE(largestDifference(scenes[0], scenes[1], QRect(centre - QPoint(3, 3), QSize(7, 7))), 1)
                << "rounded " << rounded << " scale " << scale;
        }
    }
}

} // namespace inImageLevelsTest
