// Glyph boxes sit on their ink: the box of each character read spans the
// pixel rows its strokes cover, not the strip the row was read from.

#include "Platform/GlyphInk.h"
#include "Platform/TextEngine.h"

#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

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
