#include "OCR/ScreenTextSamples.h"
#include "OCR/OcrTestSupport.h"
#include "OCR/TextRecognizer.h"
#include "Platform/Error.h"
#include "Platform/TextEngine.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace inTextRecognizerTest {

using namespace OcrTest;
using ScreenTextSamples::Style;

namespace {

// Whole-text character accuracy after making runs of spaces one.
double accuracy(const QString& expected, const QString& got) {
    const QString e = expected.simplified(), g = got.simplified();
    std::vector<int> row(size_t(g.size()) + 1);
    for (qsizetype j = 0; j <= g.size(); ++j) row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= e.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= g.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (e[i - 1] == g[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return 1.0 - double(row[size_t(g.size())]) / double(std::max<qsizetype>(1, e.size()));
}

} // namespace

class RecognizeRenderedText : public testing::TestWithParam<Style> {};

TEST_P(RecognizeRenderedText, ReadsLinesInOrderAndWordBoxesLandOnGlyphs) {
    const QStringList lines = ScreenTextSamples::uiLines().mid(0, 6);
    const auto sample = ScreenTextSamples::render(lines, GetParam());

    const QString text = await(TextRecognizer::recognize(sample.image));
    const QStringList got = text.split(QLatin1Char('\n'));
    ASSERT_EQ(got.size(), lines.size()) << text.toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_GE(accuracy(lines[i], got[i]), 0.95) << lines[i].toStdString() << " read as " << got[i].toStdString();
    EXPECT_GE(accuracy(lines.join(u'\n'), text), 0.98);

    // Every word box lies on one rendered line, and every line gets boxes
    // covering most of its width.
    const auto words = await(TextRecognizer::wordBoxes(sample.image));
    ASSERT_GE(words.size(), 20u);
    const double slack = 3 * GetParam().scale;
    std::vector<double> covered(sample.lineRects.size());
    for (const QRectF& word : words) {
        int owner = -1;
        for (size_t i = 0; i < sample.lineRects.size(); ++i)
            if (sample.lineRects[i].adjusted(-slack, -slack, slack, slack).contains(word)) owner = int(i);
        ASSERT_GE(owner, 0) << "word box off the text at " << word.x() << "," << word.y();
        covered[size_t(owner)] += word.width();
    }
    for (size_t i = 0; i < covered.size(); ++i) EXPECT_GT(covered[i], 0.7 * sample.lineRects[i].width()) << i;
}

INSTANTIATE_TEST_SUITE_P(Styles, RecognizeRenderedText,
                         testing::Values(Style{QStringLiteral("DejaVu Sans"), 13, 1, false},
                                         Style{QStringLiteral("Nimbus Sans"), 11, 1, true},
                                         Style{QStringLiteral("DejaVu Serif"), 13, 2, false},
                                         Style{QStringLiteral("DejaVu Sans"), 11, 2, true}),
                         [](const testing::TestParamInfo<Style>& info) {
                             QString name = QStringLiteral("%1_%2px_%3x_%4")
                                                .arg(info.param.family).arg(info.param.pixelSize)
                                                .arg(info.param.scale).arg(info.param.dark ? "dark" : "light");
                             return name.remove(u' ').toStdString();
                         });

TEST(TextRecognizer, BlankImageHasNoTextCodesOrWords) {
    QImage blank(300, 120, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_EQ(await(TextRecognizer::recognize(blank)), QString());
    EXPECT_TRUE(await(TextRecognizer::barcodePayloads(blank)).isEmpty());
    EXPECT_TRUE(await(TextRecognizer::wordBoxes(blank)).empty());
}

// Light text on coloured chat bubbles in a dark window, beside dark text on
// grey bubbles: read for text on panels (as the sensitive-data scan reads),
// every message comes back, whichever way round its colours are.
TEST(TextRecognizer, ReadsLightTextOnColouredBubbles) {
    const QStringList messages = {"Sure, see you at the station", "Call me on 020 7946 0958",
                                  "The train leaves at 9:40", "Server is at 172.16.254.1"};
    for (const QString& family : {QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")}) {
        QImage image(420, 40 * int(messages.size()) + 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(30, 31, 34));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font(family);
        font.setPixelSize(13);
        p.setFont(font);
        for (int i = 0; i < messages.size(); ++i) {
            const bool mine = i % 2 == 1;
            const QRectF bubble(mine ? 120 : 20, 10 + 40 * i, p.fontMetrics().horizontalAdvance(messages[i]) + 24, 30);
            QPainterPath path;
            path.addRoundedRect(bubble, 12, 12);
            p.fillPath(path, mine ? QColor(10, 132, 255) : QColor(58, 58, 60));
            p.setPen(mine ? QColor(Qt::white) : QColor(225, 226, 230));
            p.drawText(bubble, Qt::AlignCenter, messages[i]);
        }
        p.end();
        TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
        options.findTextOnPanels = true;
        const QStringList got = TextRecognizer::joinedText(TextEngine::recognize(image, options)).split(u'\n');
        ASSERT_EQ(got.size(), messages.size()) << got.join(" | ").toStdString();
        for (int i = 0; i < messages.size(); ++i)
            // Unread, these rows come back as a few letters of noise; the
            // bubble's edge may still be read as a bar.
            EXPECT_GE(accuracy(messages[i], got[i]), 0.7)
                << family.toStdString() << ": " << messages[i].toStdString() << " read as " << got[i].toStdString();
    }
}

TEST(TextRecognizer, UnreadableImageFailsOnlyRecognize) {
    EXPECT_THROW(await(TextRecognizer::recognize(QImage())), AppError);
    EXPECT_TRUE(await(TextRecognizer::wordBoxes(QImage())).empty());
    EXPECT_TRUE(await(TextRecognizer::barcodePayloads(QImage())).isEmpty());
}

TEST(TextRecognizer, ReadingOrderIsByCentreOnlyAndStable) {
    // Normalised boxes: a larger y is higher in the image.
    const std::vector<RecognizedTextLine> lines = {
        line("low left", {0.0, 0.10, 0.3, 0.1}),
        line("first of equal", {0.5, 0.50, 0.3, 0.1}),
        line("top right", {0.7, 0.5001, 0.3, 0.1}),
        line("second of equal", {0.0, 0.50, 0.3, 0.1}),
        line("", {0.0, 0.30, 0.3, 0.1}),
    };
    EXPECT_EQ(TextRecognizer::joinedText(lines), QStringLiteral("top right\nfirst of equal\nsecond of equal\n\nlow left"));
    EXPECT_EQ(TextRecognizer::joinedText({}), QString());
}

TEST(TextRecognizer, PayloadsDropEmptyBinaryAndRepeatedCodesTopToBottom) {
    const std::vector<DetectedBarcode> codes = {
        {QStringLiteral("bottom"), {0, 0.0, 0.2, 0.2}},
        {QStringLiteral("top"), {0, 0.8, 0.2, 0.2}},
        {std::nullopt, {0, 0.6, 0.2, 0.2}},
        {QString(), {0, 0.5, 0.2, 0.2}},
        {QStringLiteral("top"), {0.5, 0.4, 0.2, 0.2}},
        {QStringLiteral("middle"), {0.5, 0.3, 0.2, 0.2}},
    };
    EXPECT_EQ(TextRecognizer::payloads(codes), (QStringList{"top", "middle", "bottom"}));
}

TEST(TextRecognizer, WordRectsSplitOnRunsOfSpacesAndSkipWordsWithoutBoxes) {
    const QSizeF size(200, 100);
    auto spaced = line("  ab   cd  ", {0.0, 0.0, 1.0, 0.1});
    auto blank = line("    ", {0.0, 0.5, 1.0, 0.1});
    auto missing = line("xy zw", {0.0, 0.8, 0.5, 0.1});
    missing.glyphBoxes[0] = missing.glyphBoxes[1] = QRectF();   // no box for "xy"
    const auto rects = TextRecognizer::wordRects({spaced, blank, missing}, size);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_NEAR(rects[0].left(), 200.0 * 2 / 11, 1e-9);
    EXPECT_NEAR(rects[0].width(), 200.0 * 2 / 11, 1e-9);
    EXPECT_NEAR(rects[1].left(), 200.0 * 7 / 11, 1e-9);
    EXPECT_NEAR(rects[2].left(), 60.0, 1e-9);   // "zw" of the line at x 0…100

    // The conversion: normalised (0.1, 0.7, 0.2, 0.1) in 200 × 100 pixels.
    EXPECT_EQ(TextRecognizer::imageRect({0.1, 0.7, 0.2, 0.1}, size), QRectF(20, 20, 40, 10));
}

TEST(TextRecognizer, DecodesGeneratedCodesTopToBottomWithoutRepeats) {
    const QImage qr = barcode(ZXing::BarcodeFormat::QRCode, "https://example.com/a?b=1", 150, 150);
    const QImage ean = barcode(ZXing::BarcodeFormat::EAN13, "5901234123457", 260, 90);
    QImage page(700, 700, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(0xf4, 0xf4, 0xf4));
    {
        QPainter p(&page);
        p.drawImage(420, 40, ean);         // top, to the right
        p.drawImage(40, 260, qr);          // middle
        p.drawImage(420, 480, qr);         // same payload again, lower
    }
    EXPECT_EQ(await(TextRecognizer::barcodePayloads(page)),
              (QStringList{"5901234123457", "https://example.com/a?b=1"}));

    // Stacked codes are listed top to bottom whatever their horizontal place.
    QImage stacked(500, 700, QImage::Format_RGB32);
    stacked.fill(Qt::white);
    {
        QPainter p(&stacked);
        p.drawImage(300, 30, barcode(ZXing::BarcodeFormat::QRCode, "first", 150, 150));
        p.drawImage(20, 260, barcode(ZXing::BarcodeFormat::QRCode, "second", 150, 150));
        p.drawImage(200, 500, barcode(ZXing::BarcodeFormat::QRCode, "third", 150, 150));
    }
    EXPECT_EQ(await(TextRecognizer::barcodePayloads(stacked)), (QStringList{"first", "second", "third"}));
}

TEST(TextRecognizer, ReadsAFullScreenshotAndConcurrentRequests) {
    // A 1920 × 1080 screenshot is read in bands by several engines; no line
    // may be lost or cut where the bands meet.
    const auto desktop = ScreenTextSamples::desktop();
    const QString text = await(TextRecognizer::recognize(desktop.image));
    QStringList missed;
    for (const auto& line : desktop.lines)
        if (!text.contains(line)) missed << line;
    EXPECT_LE(missed.size(), 2) << missed.join(u'|').toStdString();

    // More requests at once than the pool has engines: each gets its answer.
    std::vector<QCoro::Task<QString>> tasks;
    QStringList expected;
    for (int i = 0; i < TextEngine::poolLimit() + 3; ++i) {
        expected << QStringLiteral("Request number %1 of many").arg(i + 1);
        tasks.push_back(TextRecognizer::recognize(ScreenTextSamples::render({expected.back()}, {}).image));
    }
    for (size_t i = 0; i < tasks.size(); ++i) EXPECT_EQ(await(std::move(tasks[i])), expected[int(i)]);
}

TEST(TextRecognizer, AScreenStrewnWithLabelsTakesAboutAsLongAsAPlainOne) {
    // Thousands of small overlapping labels in every colour over a full
    // screen (as a busy desktop picture shows them) against an ordinary
    // screenshot of the same size, both read as the sensitive-data scan
    // reads them. Laid out in one go, the labels took tens of seconds.
    const QImage plain = ScreenTextSamples::desktop().image;
    QImage busy(plain.size(), QImage::Format_RGB32);
    {
        QPainter p(&busy);
        QLinearGradient gradient(0, 0, busy.width(), busy.height());
        gradient.setColorAt(0, QColor(30, 60, 120));
        gradient.setColorAt(1, QColor(220, 120, 40));
        p.fillRect(busy.rect(), gradient);
        QRandomGenerator random(7);
        for (int i = 0; i < 4000; ++i) {
            p.setPen(QColor::fromRgb(random.generate()));
            p.drawText(random.bounded(busy.width()), random.bounded(busy.height()), QStringLiteral("Label %1").arg(i));
        }
    }
    TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
    options.findTextOnPanels = true;
    auto timed = [&](const QImage& image) {
        QElapsedTimer timer;
        timer.start();
        TextEngine::recognize(image, options);
        return double(timer.elapsed());
    };
    timed(plain); // engines started
    const double plainMs = timed(plain);
    const double busyMs = timed(busy);
    EXPECT_LT(busyMs, 10 * plainMs + 2000) << "busy " << busyMs << " ms, plain " << plainMs << " ms";
}

TEST(TextRecognizer, RowsWithoutGapsBetweenThemAreReadOnceWhereBandsOverlap) {
    // A tall terminal has no blank run to cut its bands at: they are cut
    // through its rows and overlap, and still every row comes back once, in
    // order.
    const QStringList listing = ScreenTextSamples::listingLines();
    QStringList rows;
    for (int i = 0; i < 80; ++i)
        rows << QStringLiteral("%1 %2").arg(i, 2, 10, QLatin1Char('0')).arg(listing[i % listing.size()]);
    const auto sample = ScreenTextSamples::renderTerminal(rows, 13, false);
    const QStringList got = await(TextRecognizer::recognize(sample.image)).split(QLatin1Char('\n'));
    ASSERT_EQ(got.size(), sample.lines.size()) << got.join(u'|').toStdString();
    for (int i = 0; i < got.size(); ++i)
        EXPECT_GE(accuracy(sample.lines[i], got[i]), 0.85) << sample.lines[i].toStdString() << " read as "
                                                          << got[i].toStdString();
}

TEST(TextRecognizer, BackgroundReadingTakesOneEngineAndIdleEnginesEnd) {
    // Engines earlier readings left idle end first.
    TextEngine::setIdleEngineLifetime(0);
    ASSERT_TRUE(TestSupport::waitUntil([] { return TextEngine::enginesAlive() == 0; }, 10000));
    TextEngine::setIdleEngineLifetime(600000);

    // A full screenshot read for the history index: one engine lays it out
    // and reads every row.
    const auto desktop = ScreenTextSamples::desktop();
    const QString text = TextRecognizer::recognizeBlocking(desktop.image, 1);
    EXPECT_TRUE(text.contains(desktop.lines.front())) << text.toStdString();
    EXPECT_EQ(TextEngine::enginesAlive(), 1);

    // Left idle for its lifetime, it ends.
    TextEngine::setIdleEngineLifetime(200);
    EXPECT_TRUE(TestSupport::waitUntil([] { return TextEngine::enginesAlive() == 0; }, 10000));
    TextEngine::setIdleEngineLifetime(20000);
}

TEST(TextRecognizer, AFullScanAndTheHistorysReaderKeepEachOthersEngines) {
    TextEngine::setIdleEngineLifetime(0);
    ASSERT_TRUE(TestSupport::waitUntil([] { return TextEngine::enginesAlive() == 0; }, 10000));
    TextEngine::setIdleEngineLifetime(600000);

    // The sensitive-data scan reads without dictionaries on every engine it
    // can have; the history's reader reads with them on one.
    const QImage line = ScreenTextSamples::render({QStringLiteral("Engines kept apart")}, {}).image;
    const auto scan = [&] {
        TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
        std::vector<std::thread> readers;
        for (int i = 0; i < TextEngine::poolLimit() + 2; ++i)
            readers.emplace_back([&] { TextEngine::recognize(line, options); });
        for (std::thread& reader : readers) reader.join();
    };
    const auto index = [&] { return TextRecognizer::recognizeBlocking(line, 1); };
    scan();
    EXPECT_EQ(index(), QStringLiteral("Engines kept apart"));
    const int started = TextEngine::enginesStarted();

    // Taking turns, neither ends the other's idle engines to start its own.
    for (int turn = 0; turn < 2; ++turn) {
        scan();
        index();
    }
    EXPECT_EQ(TextEngine::enginesStarted(), started);
    EXPECT_LE(TextEngine::enginesAlive(), TextEngine::poolLimit() + 1);
    TextEngine::setIdleEngineLifetime(20000);
}

// Terminal, log and code rows come back one line each, in order, with the
// words of a row together and underscores kept.
struct TerminalCase {
    const char* name;
    QStringList (*rows)();
    int pixelSize;
    bool dark;
};

class RecognizeTerminalRows : public testing::TestWithParam<TerminalCase> {};

TEST_P(RecognizeTerminalRows, RowsComeBackAsLines) {
    const auto& c = GetParam();
    const auto sample = ScreenTextSamples::renderTerminal(c.rows(), c.pixelSize, c.dark);
    const QString text = await(TextRecognizer::recognize(sample.image));
    const QStringList got = text.split(QLatin1Char('\n'));
    ASSERT_EQ(got.size(), sample.lines.size()) << text.toStdString();
    for (int i = 0; i < sample.lines.size(); ++i)
        EXPECT_GE(accuracy(sample.lines[i], got[i]), 0.85) << sample.lines[i].toStdString() << " read as "
                                                          << got[i].toStdString();
    EXPECT_GE(accuracy(sample.lines.join(u'\n'), text), 0.93) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Samples, RecognizeTerminalRows,
                         testing::Values(TerminalCase{"listing", ScreenTextSamples::listingLines, 13, false},
                                         TerminalCase{"log", ScreenTextSamples::logLines, 13, true},
                                         TerminalCase{"code", ScreenTextSamples::codeLines, 12, false},
                                         TerminalCase{"code_dark", ScreenTextSamples::codeLines, 14, true}),
                         [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

TEST(TextLayout, PiecesOnOneBaselineBecomeOneRowButColumnsStayApart) {
    struct Case {
        const char* what;
        std::vector<QRect> pieces;
        std::vector<QRect> rows;
    };
    const std::vector<Case> cases = {
        {"fields of a listing row, out of order", {{180, 10, 40, 12}, {0, 10, 80, 12}, {100, 11, 60, 11}},
         {{0, 10, 220, 12}}},
        {"a dot at the end of a row joins it", {{0, 10, 80, 12}, {90, 19, 2, 2}}, {{0, 10, 92, 12}}},
        {"code aligned on its = signs, seven characters apart", {{34, 88, 64, 12}, {156, 88, 156, 14}},
         {{34, 88, 278, 14}}},
        {"columns of a page stay apart", {{0, 10, 400, 13}, {520, 10, 400, 13}},
         {{0, 10, 400, 13}, {520, 10, 400, 13}}},
        {"rows one under another, top first", {{0, 40, 100, 12}, {0, 10, 100, 12}, {0, 25, 100, 12}},
         {{0, 10, 100, 12}, {0, 25, 100, 12}, {0, 40, 100, 12}}},
        {"an underscore split off the row above is no row", {{0, 10, 100, 12}, {20, 23, 7, 1}, {0, 26, 100, 12}},
         {{0, 10, 100, 12}, {0, 26, 100, 12}}},
        {"a lone rule far from text stays", {{0, 10, 100, 12}, {0, 80, 200, 2}}, {{0, 10, 100, 12}, {0, 80, 200, 2}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(TextLayout::rows(c.pieces), c.rows) << c.what;
}

TEST(TextLayout, RowsStackedIntoOnePieceAreSplitAtTheirBlankPixelRows) {
    // White with black ink: normal rows 12 px tall, one piece holding a long
    // row and a short one under it ("17" under a command), and one tall row
    // whose extra height is an underscore under its text.
    QImage grey(220, 160, QImage::Format_Grayscale8);
    grey.fill(255);
    QPainter p(&grey);
    auto ink = [&](int x, int y, int w, int h) { p.fillRect(x, y, w, h, Qt::black); };
    ink(0, 10, 200, 9);    // row, y 8..19 with its margins
    ink(0, 40, 200, 9);    // stacked: the long row ...
    ink(0, 50, 20, 8);     // ... and the short one right under it
    ink(0, 72, 200, 9);
    ink(0, 92, 200, 9);
    ink(0, 112, 200, 9);
    ink(0, 130, 200, 9);   // text ...
    ink(30, 141, 40, 1);   // ... and its underscore
    p.end();
    const std::vector<QRect> rows = {{0, 8, 210, 12}, {0, 38, 210, 22}, {0, 70, 210, 12},
                                     {0, 90, 210, 12}, {0, 110, 210, 12}, {0, 128, 210, 20}};
    const std::vector<QRect> expected = {{0, 8, 210, 12},  QRect(QPoint(0, 38), QPoint(209, 48)),
                                         QRect(QPoint(0, 50), QPoint(209, 59)), {0, 70, 210, 12},
                                         {0, 90, 210, 12}, {0, 110, 210, 12}, {0, 128, 210, 20}};
    EXPECT_EQ(TextLayout::splitStacked(rows, grey), expected);
}

TEST(TextRecognizer, LinesReadInsideACodeAreNotText) {
    // Normalised boxes, origin bottom-left: a QR code in the upper right.
    const std::vector<DetectedBarcode> codes = {{QStringLiteral("https://example.com"), {0.6, 0.6, 0.3, 0.3}}};
    const auto kept = TextRecognizer::outsideCodes(
        {line("Invoice 42", {0.05, 0.8, 0.4, 0.05}),      // beside the code
         line("[ml", {0.62, 0.8, 0.1, 0.04}),             // the code's modules
         line("oO", {0.7, 0.62, 0.15, 0.05}),
         line("caption under it", {0.6, 0.5, 0.3, 0.05}), // touches nothing
         line("half in", {0.45, 0.7, 0.2, 0.05})},        // mostly outside: kept
        codes);
    QStringList texts;
    for (const auto& l : kept) texts << l.text;
    EXPECT_EQ(texts, (QStringList{"Invoice 42", "caption under it", "half in"}));
    EXPECT_EQ(TextRecognizer::outsideCodes({line("no codes", {0, 0, 1, 0.1})}, {}).size(), 1u);
}

TEST(TextRecognizer, ACodeAloneGivesNoTextAndTextBesideItStays) {
    QImage page(900, 400, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.drawImage(560, 40, barcode(ZXing::BarcodeFormat::QRCode, "https://example.com/framelux", 300, 300));
    }
    EXPECT_EQ(await(TextRecognizer::recognize(page)), "");
    EXPECT_EQ(await(TextRecognizer::barcodePayloads(page)), QStringList{"https://example.com/framelux"});

    const auto sample = ScreenTextSamples::render({"Scan to open the page"}, {});
    {
        QPainter p(&page);
        p.drawImage(20, 150, sample.image);
    }
    EXPECT_EQ(await(TextRecognizer::recognize(page)), "Scan to open the page");
}

TEST(TextRecognizer, ACancelledReadingStopsAtItsNextBandOrRow) {
    // Read as the sensitive-data scan reads a full screenshot; the reading
    // asks whether to go on between bands and rows, and a yes that comes
    // part-way ends it within moments instead of at the end.
    const QImage desktop = ScreenTextSamples::desktop().image;
    TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
    options.findTextOnPanels = true;
    std::atomic<int> asked{0};
    QElapsedTimer sinceCancel;
    std::atomic<bool> cancelled{false};
    options.cancelled = [&] {
        if (++asked == 6 && !cancelled.exchange(true)) sinceCancel.start();
        return cancelled.load();
    };
    EXPECT_THROW(TextEngine::recognize(desktop, options), AppError);
    ASSERT_TRUE(cancelled.load()) << "asked only " << asked.load() << " times";
    // One band's reading on a loaded two-core machine; the whole desktop
    // takes many times longer.
    EXPECT_LT(sinceCancel.elapsed(), 3000);

    // Cancelled before it starts: nothing is read at all.
    options.cancelled = [] { return true; };
    QElapsedTimer whole;
    whole.start();
    EXPECT_THROW(TextEngine::recognize(desktop, options), AppError);
    EXPECT_LT(whole.elapsed(), 200);
}

namespace {

// A window as a screen shows it: a title bar, then rows of monospaced text
// (a terminal's) at its top left, `inset` pixels inside its edge, and a
// terminal's block cursor on the row under them.
struct Window {
    QRect frame;
    QColor background, ink;
    QStringList rows;
    int pixelSize = 15;
    int inset = 4;
};

QImage screenOf(QSize size, QColor desktop, const std::vector<Window>& windows) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(desktop);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    for (const Window& w : windows) {
        p.fillRect(QRect(w.frame.left(), w.frame.top() - 24, w.frame.width(), 24), QColor(150, 172, 210));
        p.fillRect(w.frame, w.background);
        font.setPixelSize(w.pixelSize);
        p.setFont(font);
        p.setPen(w.ink);
        const int row = p.fontMetrics().height();
        for (int i = 0; i < w.rows.size(); ++i)
            p.drawText(QPoint(w.frame.left() + w.inset, w.frame.top() + 4 + p.fontMetrics().ascent() + i * row), w.rows[i]);
        p.fillRect(QRect(w.frame.left() + w.inset, w.frame.top() + 4 + int(w.rows.size()) * row,
                         p.fontMetrics().horizontalAdvance(u'M'), row), w.ink);
    }
    return image;
}

} // namespace

// Screens where windows of both kinds of colours meet: a light window on a
// dark desktop, a dark one on a light desktop, two of opposite themes side
// by side. Each window's rows are read whatever covers most of the screen,
// and the edge of a window right beside its first letter is no letter.
TEST(TextRecognizer, EachWindowIsReadWhateverItsColoursAndTheDesktops) {
    const QColor black(Qt::black), white(Qt::white), light(0xec, 0xec, 0xee), dark(30, 31, 34), pale(220, 222, 226);
    const QStringList first = {"QUIVERMOSS lantern 8812 okapi", "mail: gravel.north@example.org"};
    const QStringList second = {"PLINTHWARE cobalt 3390 heron", "host: relay-7.example.net"};
    struct Case {
        const char* what;
        QImage screen;
        QStringList lines; // each read as one line
        bool exact = false; // word for word, as a search finds it; else nearly
    };
    const std::vector<Case> cases = {
        // A screenshot of a black desktop with a dark window and a white
        // terminal in front of it (the terminal's cursor under its text).
        {"a white terminal on a black desktop, from a screen",
         QImage(TestSupport::fixture("ocr/screen-line-missed.png")),
         {"ZEBRAFJORD quartz marmalade 4471", "contact: alice.smith@example.com"}, true},
        // The test display's xterm (white, its first letter four pixels
        // inside the window manager's one-pixel dark frame) on the black
        // desktop: the frame goes over with the desktop, not left as a
        // stroke beside the letters.
        {"a white xterm in its frame on a black desktop, from a screen",
         QImage(TestSupport::fixture("ocr/xterm-on-black-desktop.png")), {"READ THESE WORDS"}, true},
        {"a light window on a dark desktop, first letter at its edge",
         screenOf({1280, 720}, black, {{QRect(100, 66, 560, 110), white, black, {"READ THESE WORDS"}, 26, 2}}),
         {"READ THESE WORDS"}},
        {"a light window covering most of a small dark screen",
         screenOf({640, 200}, black, {{QRect(100, 66, 560, 110), white, black, {"READ THESE WORDS"}, 26, 2}}),
         {"READ THESE WORDS"}},
        {"a dark terminal on a light desktop",
         screenOf({1920, 1080}, light, {{QRect(700, 500, 620, 320), dark, pale, first}}), first},
        {"a dark and a light window side by side on a dark desktop",
         screenOf({1920, 1080}, black,
                  {{QRect(60, 200, 880, 500), dark, pale, first}, {QRect(980, 200, 880, 500), white, black, second}}),
         first + second},
        {"a dark and a light window side by side on a light desktop",
         screenOf({1920, 1080}, light,
                  {{QRect(60, 200, 880, 500), white, black, first}, {QRect(980, 200, 880, 500), dark, pale, second}}),
         first + second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.screen.isNull());
        const QStringList read = await(TextRecognizer::recognize(c.screen)).split(u'\n');
        for (const QString& line : c.lines) {
            double best = 0;
            for (const QString& got : read) best = std::max(best, accuracy(line, got));
            // Unread, a row comes back as a few letters of noise or not at
            // all; read, a glyph or a space may still differ.
            EXPECT_GE(best, c.exact ? 1.0 : 0.9) << line.toStdString() << " not in: " << read.join(" | ").toStdString();
        }
        if (!c.exact) continue;
        // The history's reader (one engine, as its search indexes captures)
        // reads the same.
        const QStringList indexed = TextRecognizer::recognizeBlocking(c.screen, 1).split(u'\n');
        for (const QString& line : c.lines)
            EXPECT_TRUE(indexed.contains(line)) << line.toStdString() << " not in: " << indexed.join(" | ").toStdString();
    }
}

} // namespace inTextRecognizerTest
