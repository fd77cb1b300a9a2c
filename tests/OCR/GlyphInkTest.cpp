// Glyph boxes sit on their ink: the box of each character read spans the
// pixel rows its strokes cover, not the strip the row was read from.

#include "Platform/GlyphInk.h"
#include "Platform/TextEngine.h"

#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

namespace inGlyphInkTest {

namespace {

QRect pixelRect(const QRectF& normalised, QSize size) {
    const int top = qRound((1.0 - normalised.bottom()) * size.height());
    const int bottom = qRound((1.0 - normalised.top()) * size.height()) - 1;
    return QRect(QPoint(qRound(normalised.left() * size.width()), top),
                 QPoint(qRound(normalised.right() * size.width()) - 1, bottom));
}

// The rows of `grey` with ink between columns left and right.
std::pair<int, int> inkRows(const QImage& grey, int left, int right) {
    int first = -1, last = -1;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = std::max(0, left); x <= std::min(grey.width() - 1, right); ++x)
            if (qGray(grey.pixel(x, y)) < 128) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

} // namespace

TEST(GlyphInk, BoxesOfReadCharactersSpanTheirStrokes) {
    QImage image(520, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(20, 50), QStringLiteral("READ THESE WORDS"));
    painter.end();
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);

    const auto lines = TextEngine::recognize(image);
    ASSERT_EQ(lines.size(), 1u);
    const RecognizedTextLine& line = lines.front();
    EXPECT_EQ(line.text, QStringLiteral("READ THESE WORDS"));
    int checked = 0;
    for (size_t i = 0; i < line.glyphBoxes.size(); ++i) {
        if (line.glyphBoxes[i].isEmpty()) continue;
        const QRect box = pixelRect(line.glyphBoxes[i], image.size());
        const auto [first, last] = inkRows(grey, box.left(), box.right());
        EXPECT_NEAR(box.top(), first, 2) << "glyph " << i;
        EXPECT_NEAR(box.bottom(), last, 2) << "glyph " << i;
        ++checked;
    }
    EXPECT_GE(checked, 14);
    const QRect whole = pixelRect(line.boundingBox, image.size());
    EXPECT_LE(whole.height(), 16) << "the line's box holds its capitals, no more";
}

TEST(GlyphInk, TallBoxesAreNarrowedAndLightTextOnDarkIsLeftAlone) {
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(255);
    for (int y = 10; y <= 19; ++y)
        for (int x = 5; x <= 12; ++x) grey.setPixel(x, y, 0);   // one "glyph", rows 10-19
    RecognizedTextLine line;
    line.text = QStringLiteral("I");
    // The whole strip's height: rows 0-29.
    line.glyphBoxes = {QRectF(5.0 / 40, 0, 8.0 / 40, 1.0)};
    GlyphInk::fitBoxes(line, grey, grey.rect());
    EXPECT_EQ(pixelRect(line.glyphBoxes[0], grey.size()), QRect(QPoint(5, 10), QPoint(12, 19)));
    EXPECT_EQ(line.boundingBox, line.glyphBoxes[0]);

    grey.invertPixels();   // now mostly dark: no light background to tell ink from
    RecognizedTextLine onDark = line;
    onDark.glyphBoxes = {QRectF(5.0 / 40, 0, 8.0 / 40, 1.0)};
    GlyphInk::fitBoxes(onDark, grey, grey.rect());
    EXPECT_EQ(onDark.glyphBoxes[0], QRectF(5.0 / 40, 0, 8.0 / 40, 1.0));
}

TEST(GlyphInk, OwnInkKeepsTheTextsBandWithItsDotsAndDropsOtherInk) {
    // A 200×60 box, white, with "text" strokes over most of columns 10-189
    // in rows 20-39 and whatever else each case draws.
    struct Mark {
        QRect rect;
        int value;
    };
    struct Case {
        const char* name;
        std::vector<Mark> extra;
        bool inverted;
        QRect expected;
    };
    const QRect box(0, 0, 200, 60);
    const QRect text(QPoint(0, 20), QPoint(199, 39));
    const Case cases[] = {
        {"a block cursor below, 7 rows off", {{QRect(QPoint(10, 47), QPoint(29, 59)), 0}}, false, text},
        {"a glyph reaching down from above", {{QRect(QPoint(60, 0), QPoint(64, 10)), 0}}, false, text},
        {"dots 3 rows above join", {{QRect(QPoint(40, 14), QPoint(43, 16)), 0}}, false,
         QRect(QPoint(0, 14), QPoint(199, 39))},
        {"an underscore 2 rows below joins", {{QRect(QPoint(100, 42), QPoint(140, 42)), 0}}, false,
         QRect(QPoint(0, 20), QPoint(199, 42))},
        {"light text on a dark panel", {{QRect(QPoint(10, 47), QPoint(29, 59)), 0}}, true, text},
    };
    for (const Case& c : cases) {
        QImage grey(box.size(), QImage::Format_Grayscale8);
        grey.fill(255);
        QPainter p(&grey);
        for (int x = 10; x < 190; x += 6) p.fillRect(QRect(x, 20, 3, 20), Qt::black);
        for (const Mark& m : c.extra) p.fillRect(m.rect, QColor(m.value, m.value, m.value));
        p.end();
        if (c.inverted) grey.invertPixels();
        EXPECT_EQ(GlyphInk::ownInk(grey, box), c.expected) << c.name;
    }

    QImage flat(box.size(), QImage::Format_Grayscale8);
    flat.fill(200);
    EXPECT_EQ(GlyphInk::ownInk(flat, box), box) << "no ink: the box stays";
}

} // namespace inGlyphInkTest
