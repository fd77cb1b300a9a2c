#include "Recording/Studio/CaptionCache.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <gtest/gtest.h>
#include <cmath>

namespace inCaptionCacheTest {

namespace {

StudioStyle look(CaptionLook l, CaptionColor c = CaptionColor::white, double scale = 1) {
    StudioStyle s;
    s.captions = true;
    s.captionLook = l;
    s.captionColor = c;
    s.captionScale = scale;
    return s;
}

QFont captionFont(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPixelSize(int(std::lround(size)));
    return font;
}

TEST(CaptionCacheTest, Measures) {
    struct Case {
        QSize render;
        double scale;
        double font, padX, padY, radius;
    };
    for (const Case& c : std::vector<Case>{{{1920, 1080}, 1, 43.2, 25.92, 15.12, 19.44},
                                           {{1920, 1080}, 2, 86.4, 51.84, 30.24, 38.88},
                                           {{1080, 1920}, 1, 56.16, 33.696, 19.656, 25.272}}) {
        const CaptionCache::Measures m = CaptionCache::measures(c.render, c.scale);
        EXPECT_NEAR(m.fontSize, c.font, 1e-9);
        EXPECT_NEAR(m.padX, c.padX, 1e-9);
        EXPECT_NEAR(m.padY, c.padY, 1e-9);
        EXPECT_NEAR(m.radius, c.radius, 1e-9);
    }
}

TEST(CaptionCacheTest, ImageSizes) {
    const QSize hd(1920, 1080);
    // A short line: the text's width plus twice the padding, rounded up.
    const QString text = "Hello there";
    const double textWidth = QFontMetricsF(captionFont(43.2)).horizontalAdvance(text);
    const QImage shortLine = *CaptionCache::draw(text, hd, look(CaptionLook::box));
    EXPECT_EQ(shortLine.width(), int(std::ceil(textWidth + 51.84)));
    EXPECT_EQ(shortLine.format(), QImage::Format_ARGB32_Premultiplied);
    // Scale 2: twice the font, padding and corners.
    const QImage doubled = *CaptionCache::draw(text, hd, look(CaptionLook::box, CaptionColor::white, 2));
    EXPECT_NEAR(doubled.width(), 2 * textWidth + 2 * 51.84, 4);
    EXPECT_NEAR(doubled.height(), 2 * shortLine.height(), 3);

    // A long line wraps onto centred lines within 0.84 of the width.
    const QString longText = QString("several words that go on ").repeated(8).trimmed();
    const QImage wrapped = *CaptionCache::draw(longText, hd, look(CaptionLook::box));
    EXPECT_LE(wrapped.width(), int(std::ceil(1920 * 0.84 + 51.84)));
    EXPECT_GT(wrapped.width(), 1920 * 0.6);
    EXPECT_GE(wrapped.height(), 2 * shortLine.height() - 2 * 15.12 - 2);

    // Ten thousand characters: cut at the output's height.
    const QImage tall = *CaptionCache::draw(QString("word ").repeated(2000), hd, look(CaptionLook::outline));
    EXPECT_EQ(tall.height(), 1080);
    EXPECT_LE(tall.width(), int(std::ceil(1920 * 0.84 + 51.84)));

    // Empty text: the padding alone, a bare box or nothing at all.
    const QImage emptyBox = *CaptionCache::draw("", hd, look(CaptionLook::box));
    EXPECT_EQ(emptyBox.size(), QSize(52, 31));
    EXPECT_EQ(qAlpha(emptyBox.pixel(26, 15)), 158);
    const QImage emptyOutline = *CaptionCache::draw("", hd, look(CaptionLook::outline));
    EXPECT_EQ(emptyOutline.size(), QSize(52, 31));
    for (int y = 0; y < emptyOutline.height(); ++y)
        for (int x = 0; x < emptyOutline.width(); ++x) ASSERT_EQ(emptyOutline.pixel(x, y), 0u);
}

TEST(CaptionCacheTest, Looks) {
    // Probes of the four looks of one letter "I" (a plain vertical bar), as
    // a contact sheet of them showed: fill colour in the stem's middle, the
    // box or nothing beside the letter, the outline black at the stem's
    // edge, its shadow below.
    const QSize hd(1920, 1080);
    struct Case {
        CaptionLook look;
        CaptionColor color;
        QRgb stem;
    };
    for (const Case& c : std::vector<Case>{{CaptionLook::box, CaptionColor::white, qRgb(255, 255, 255)},
                                           {CaptionLook::box, CaptionColor::yellow, qRgb(255, 219, 51)},
                                           {CaptionLook::outline, CaptionColor::white, qRgb(255, 255, 255)},
                                           {CaptionLook::outline, CaptionColor::yellow, qRgb(255, 219, 51)}}) {
        SCOPED_TRACE(toRaw(c.look).toStdString() + " " + toRaw(c.color).toStdString());
        const QImage image = *CaptionCache::draw("I", hd, look(c.look, c.color));
        const int midX = image.width() / 2, midY = image.height() / 2;
        EXPECT_EQ(image.pixel(midX, midY), c.stem);
        // Beside the letter, within the padding.
        const QRgb beside = image.pixel(4, midY);
        if (c.look == CaptionLook::box) {
            EXPECT_EQ(beside, qRgba(0, 0, 0, 158));
        } else {
            EXPECT_LT(qAlpha(beside), 30);
            // Just outside the stem: the dark outline.
            int edge = midX;
            while (edge < image.width() - 1 && qRed(image.pixel(edge, midY)) > 200) ++edge;
            const QRgb outline = image.pixel(edge + 1, midY);
            EXPECT_GT(qAlpha(outline), 200);
            EXPECT_LT(qRed(outline), 40);
            // The shadow falls below the letter, not above it.
            int top = 0, bottom = image.height() - 1;
            while (top < midY && qRed(image.pixel(midX, top)) < 200) ++top;
            while (bottom > midY && qRed(image.pixel(midX, bottom)) < 200) --bottom;
            EXPECT_GT(qAlpha(image.pixel(midX, bottom + 6)), qAlpha(image.pixel(midX, top - 6)) + 10);
        }
    }
}

TEST(CaptionCacheTest, DrawnOncePerSceneKeyedByIdAndText) {
    const QSize hd(1920, 1080);
    const StudioStyle style = look(CaptionLook::box);
    const CaptionLine first{QUuid::createUuid(), 0, 1, "First"};
    CaptionLine edited = first;
    edited.text = "First, edited to be longer";
    CaptionCache cache;
    const QImage a = *cache.image(first, hd, style);
    EXPECT_EQ(cache.image(first, hd, style)->cacheKey(), a.cacheKey());
    EXPECT_EQ(cache.draws(), 1);
    // The same id with other text is its own image.
    EXPECT_GT(cache.image(edited, hd, style)->width(), a.width());
    EXPECT_EQ(cache.draws(), 2);
    // A new cache (a new scene) draws again.
    CaptionCache another;
    another.image(first, hd, style);
    EXPECT_EQ(another.draws(), 1);
}

} // namespace

} // namespace inCaptionCacheTest
