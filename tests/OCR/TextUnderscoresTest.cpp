// Underscores put back from the pixels between words: rows drawn in a
// monospaced font, "read" the way the recogniser reads them (underscores
// turned into word breaks, or kept with a break added), then mended.

#include "Platform/TextUnderscores.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <gtest/gtest.h>

namespace inTextUnderscoresTest {

namespace {

struct Drawn {
    QString text;
    QImage grey;
    QRect row;
    std::vector<QRectF> cells;   // pixels, one per character drawn
};

// Draws text at pixelSize; underlined draws the whole row underlined.
Drawn draw(const QString& text, int pixelSize, bool underlined = false) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixelSize);
    font.setUnderline(underlined);
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(QLatin1Char('x'));
    const int height = int(std::ceil(metrics.height())) + 6;
    QImage image(int(advance * text.size()) + 20, height, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double baseline = 3 + metrics.ascent();
    painter.drawText(QPointF(10, baseline), text);
    painter.end();
    Drawn drawn{text, image, QRect(0, 0, image.width(), image.height()), {}};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QRectF ink = metrics.boundingRect(text[i]).translated(10 + advance * i, baseline);
        drawn.cells.push_back(ink);
    }
    return drawn;
}

QRectF normalised(const QRectF& r, QSize size) {
    return QRectF(r.left() / size.width(), 1.0 - r.bottom() / size.height(), r.width() / size.width(),
                  r.height() / size.height());
}

// The line as the recogniser gives it: `read` is the drawn text with its
// mistakes; a space in `read` has no box, every other character the box of
// the drawn character at its column: `read` keeps the drawn columns, but
// for one space standing for a run of underscores, and for at most one
// extra space, given as `extraSpaceAt`.
RecognizedTextLine reading(const Drawn& drawn, const QString& read, qsizetype extraSpaceAt = -1) {
    RecognizedTextLine line;
    line.text = read;
    qsizetype column = 0;
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (i == extraSpaceAt) {
            line.glyphBoxes.emplace_back();
            continue;
        }
        if (read[i] == QLatin1Char(' ')) {
            line.glyphBoxes.emplace_back();
            if (drawn.text[column] == QLatin1Char(' ')) ++column;
            else
                while (column < drawn.text.size() && drawn.text[column] == QLatin1Char('_')) ++column;
            continue;
        }
        line.glyphBoxes.push_back(normalised(drawn.cells[size_t(column)], drawn.grey.size()));
        ++column;
    }
    return line;
}

} // namespace

TEST(TextUnderscores, StrokesInGapsBecomeUnderscoresButUnderlinesAndSpacesStay) {
    struct Case {
        const char* what;
        QString drawnText, read;
        qsizetype extraSpaceAt;
        bool underlined;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"underscores read as word breaks", "read_timeout_ms=500", "read timeout ms=500", -1, false, "read_timeout_ms=500"},
        {"an underscore kept, with a break added", "raw_data = 1", "raw _data = 1", 3, false, "raw_data = 1"},
        {"real spaces stay", "max retries = 3", "max retries = 3", -1, false, "max retries = 3"},
        {"a space before an underscore stays", "a _b", "a _b", -1, false, "a _b"},
        {"an underlined row keeps its spaces", "click here now", "click here now", -1, true, "click here now"},
        {"a double underscore read as one break", "x__init y", "x init y", -1, false, "x__init y"},
    };
    for (int pixelSize : {8, 11, 14}) {
        for (const auto& c : cases) {
            const Drawn drawn = draw(c.drawnText, pixelSize, c.underlined);
            RecognizedTextLine line = reading(drawn, c.read, c.extraSpaceAt);
            TextUnderscores::restore(line, drawn.grey, drawn.row);
            EXPECT_EQ(line.text, c.expected) << c.what << " at " << pixelSize << " px";
            EXPECT_EQ(line.glyphBoxes.size(), size_t(line.text.size())) << c.what;
        }
    }
}

} // namespace inTextUnderscoresTest
