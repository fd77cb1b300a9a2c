#include "OCR/OcrTestSupport.h"
#include "OCR/ScreenTextSamples.h"
#include "OCR/TextLocator.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace inTextLocatorTest {

using namespace OcrTest;

namespace {

const QSizeF kSize(1000, 500);

QStringList texts(const std::vector<TextBox>& boxes) {
    QStringList out;
    for (const auto& b : boxes) out << b.text;
    return out;
}

} // namespace

TEST(TextLocator, FoldMapsLookAlikesOneToOne) {
    EXPECT_EQ(TextLocator::folded(QStringLiteral("LOGIN")), QStringLiteral("logln"));
    EXPECT_EQ(TextLocator::folded(QStringLiteral("l0g1n")), QStringLiteral("logln"));
    EXPECT_EQ(TextLocator::folded(QStringLiteral("login")), QStringLiteral("login"));
    EXPECT_EQ(TextLocator::folded(QStringLiteral("|íì don’t ‘x` “q”")), QStringLiteral("lll don't 'x' \"q\""));
    const QString odd = QStringLiteral("İ Straße");   // İ lower-cases to two characters: kept
    EXPECT_EQ(TextLocator::folded(odd), QStringLiteral("İ straße"));
}

TEST(TextLocator, FindPassesPlainThenFolded) {
    struct Case {
        const char* query;
        std::vector<QString> lines;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"total", {"TOTAL due", "Tötal"}, {"TOTAL", "Tötal"}},
        {"  total\n", {"Grand total"}, {"total"}},
        {"cafe", {"Café", "CAFE\u0301 decomposed"}, {"Café", "CAFE\u0301"}},
        {"l0g1n", {"LOGIN", "login"}, {"LOGIN"}},
        {"don't", {"don’t stop"}, {"don’t"}},
        // One plain hit suppresses the folded pass.
        {"log", {"log", "L0G"}, {"log"}},
        {"aa", {"aaa"}, {"aa"}},
        {"nothing", {"something else"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<RecognizedTextLine> lines;
        for (size_t i = 0; i < c.lines.size(); ++i) lines.push_back(line(c.lines[i], {0.1, 0.9 - 0.1 * i, 0.5, 0.05}));
        EXPECT_EQ(texts(TextLocator::find(QString::fromUtf8(c.query), lines, kSize)), c.expected) << c.query;
    }
    EXPECT_TRUE(TextLocator::find(QStringLiteral(" \n\t "), {line("anything", {0, 0, 1, 1})}, kSize).empty());
}

TEST(TextLocator, MatchCarriesRangeBoxAndWholeLine) {
    const auto l = linePx(QStringLiteral("say hello world now"), QRectF(100, 50, 190, 20), kSize, 0.75f);
    const auto found = TextLocator::find(QStringLiteral("hello world"), {l}, kSize);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, QStringLiteral("hello world"));
    EXPECT_NEAR(found[0].rect.left(), 140, 1e-6);    // 10 px per character
    EXPECT_NEAR(found[0].rect.width(), 110, 1e-6);
    EXPECT_NEAR(found[0].line.left(), 100, 1e-6);
    EXPECT_NEAR(found[0].line.width(), 190, 1e-6);
    EXPECT_FLOAT_EQ(found[0].confidence, 0.75f);
}

TEST(TextLocator, MatchOrderGroupsRowsWithinFourPixels) {
    auto boxAt = [](double x, double y) { return TextBox{QString::number(x), QRectF(x, y, 10, 10), 1, {}}; };
    std::vector<TextBox> boxes = {boxAt(50, 103.9), boxAt(10, 100)};
    TextLocator::sortInMatchOrder(boxes);
    EXPECT_EQ(texts(boxes), (QStringList{"10", "50"}));
    boxes = {boxAt(50, 100), boxAt(10, 104)};
    TextLocator::sortInMatchOrder(boxes);
    EXPECT_EQ(texts(boxes), (QStringList{"50", "10"}));
    // A chain of near tops (0, 3, 6) that a pairwise rule cannot order
    // consistently: the row is anchored at its first box.
    boxes = {boxAt(10, 6), boxAt(30, 0), boxAt(20, 3)};
    TextLocator::sortInMatchOrder(boxes);
    EXPECT_EQ(texts(boxes), (QStringList{"20", "30", "10"}));
}

TEST(TextLocator, ReadOrdersLinesByTopThenLeft) {
    const std::vector<RecognizedTextLine> lines = {
        linePx(QStringLiteral("b right"), QRectF(500, 50.1, 100, 20), kSize),
        linePx(QStringLiteral("a left"), QRectF(10, 50.0, 100, 20), kSize),
        linePx(QString(), QRectF(10, 200, 100, 20), kSize),
        linePx(QStringLiteral("c second"), QRectF(400, 200, 100, 20), kSize),
    };
    const auto reading = TextLocator::read(lines, kSize);
    EXPECT_EQ(texts(reading.lines), (QStringList{"a left", "b right", "", "c second"}));
    EXPECT_EQ(texts(reading.words), (QStringList{"b", "right", "a", "left", "c", "second"}));
    for (const auto& box : reading.lines) EXPECT_EQ(box.line, QRectF());
    for (const auto& box : reading.words) EXPECT_EQ(box.line, QRectF());

    const auto converted = TextLocator::read({line("x", {0.1, 0.8, 0.5, 0.1})}, kSize);
    EXPECT_EQ(converted.lines[0].rect, QRectF(100, 50, 500, 50));
}

TEST(TextLocator, FindsRenderedTextWhereItIsDrawn) {
    const QStringList lines = {QStringLiteral("Sign in to continue"), QStringLiteral("TOTAL: 42.00 EUR"),
                               QStringLiteral("Café Menu"), QStringLiteral("LOGIN with your account")};
    for (double scale : {1.0, 2.0}) {
        const auto sample = ScreenTextSamples::render(lines, {QStringLiteral("DejaVu Sans"), 13, scale, false});
        struct Query { QString query; int line; };
        for (const auto& q : {Query{"sign in", 0}, Query{"total", 1}, Query{"cafe", 2}, Query{"l0g1n", 3}}) {
            const auto found = await(TextLocator::find(q.query, sample.image));
            ASSERT_EQ(found.size(), 1u) << q.query.toStdString() << " at " << scale << "x";
            const QRectF expected = sample.lineRects[size_t(q.line)];
            const double slack = 3 * scale;
            EXPECT_TRUE(expected.adjusted(-slack, -slack, slack, slack).contains(found[0].rect))
                << q.query.toStdString();
            EXPECT_TRUE(found[0].line.adjusted(-1, -1, 1, 1).contains(found[0].rect));
            // The match starts at the line's left edge for these queries.
            EXPECT_NEAR(found[0].rect.left(), expected.left(), 4 * scale) << q.query.toStdString();
        }
        const auto reading = await(TextLocator::read(sample.image));
        EXPECT_EQ(texts(reading.lines), lines);
    }
}

TEST(TextLocator, LeavesOutLinesReadInsideCodes) {
    // The modules of a QR code can read as a line of their own.
    QImage image(1000, 360, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(40, 90, QStringLiteral("Invoice 2041"));
        p.drawText(40, 250, QStringLiteral("Total due 120 EUR"));
        p.drawImage(700, 60, barcode(ZXing::BarcodeFormat::QRCode, "https://example.com/pay", 240, 240));
    }
    const QRectF code(700, 60, 240, 240);
    const auto reading = await(TextLocator::read(image));
    EXPECT_EQ(texts(reading.lines), (QStringList{"Invoice 2041", "Total due 120 EUR"}));
    for (const auto& word : reading.words) EXPECT_FALSE(code.intersects(word.rect)) << word.text.toStdString();
}

TEST(TextLocator, BoxesSitOnTheirTextsInkNotOnACursorBelow) {
    // A terminal's row with its block cursor on the row below, under the
    // first letter: the strip the row is read from holds both.
    QImage image(700, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(27);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(20, 50), QStringLiteral("READ THESE WORDS"));
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    ASSERT_GE(top, 0);
    {
        QPainter p(&image);
        p.fillRect(QRect(20, bottom + 8, 16, 32), Qt::black);
    }
    const auto onInk = [&](const QRectF& r) { return std::abs(r.top() - top) <= 2 && std::abs(r.bottom() - (bottom + 1)) <= 2; };

    const auto found = await(TextLocator::find(QStringLiteral("READ THESE WORDS"), image));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(onInk(found[0].rect)) << found[0].rect.top() << ".." << found[0].rect.bottom() << " ink " << top << ".." << bottom;
    EXPECT_TRUE(onInk(found[0].line));
    // The cursor itself may read as a line of its own ("|"): the words are checked.
    const auto reading = await(TextLocator::read(image));
    QStringList words;
    for (const TextBox& word : reading.words) {
        if (word.rect.top() > bottom) continue;
        words << word.text;
        EXPECT_TRUE(onInk(word.rect)) << word.text.toStdString() << " " << word.rect.top() << ".." << word.rect.bottom();
    }
    EXPECT_EQ(words, (QStringList{"READ", "THESE", "WORDS"}));
}

} // namespace inTextLocatorTest
