// Redactions, the sensitive-data scan and smart highlight on the editing
// model. The irreversibility check renders real text (DejaVu Sans and Mono)
// under both redaction styles and reads the output back with the text
// recognizer: no secret may come back.

#include "Editor/EditorModel.h"
#include "Editor/SensitiveScanner.h"
#include "OCR/TextLocator.h"
#include "OCR/TextRecognizer.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QFontDatabase>
#include <QPainter>
#include <QWidget>
#include <cstring>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inRedactionTest {

namespace {

QImage plain(int w, int h, QColor c = Qt::white) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

SensitiveHit hitAt(QRectF r) {
    SensitiveHit h;
    h.rect = r;
    h.kind = QStringLiteral("email");
    return h;
}

void dump(const QImage& image) {
    const QString folder = qEnvironmentVariable("FRAMELUX_DUMP_SCENES");
    if (!folder.isEmpty()) image.save(folder + QStringLiteral("/redacted-text.png"));
}

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

// A scanner that answers when released, counting its calls.
struct FakeScanner {
    int calls = 0;
    bool release = false;
    QList<SensitiveHit> hits;
    void install() {
        SensitiveScanner::setScanner([this](QImage, CancellationToken) -> QCoro::Task<QList<SensitiveHit>> {
            ++calls;
            FakeScanner* self = this;
            while (!self->release) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return self->hits;
        });
    }
    ~FakeScanner() { SensitiveScanner::setScanner(nullptr); }
};

} // namespace

TEST(Redaction, PatchesAreCachedClippedAndRestyledInOneStep) {
    EditorModel m(plain(300, 200), 1);
    Annotation a(EditorTool::blur, {250.4, 150.2}, {400, 300});
    m.setAnnotations({a});
    EXPECT_EQ(m.redactionRect(a), QRectF(250, 150, 50, 50));
    ASSERT_TRUE(m.blurPatch(a));
    EXPECT_EQ(m.blurPatch(a)->size(), QSize(50, 50));
    EXPECT_EQ(m.blurPatch(a)->cacheKey(), m.blurCache().value(a.id).image.cacheKey()); // from the cache
    EXPECT_FALSE(m.blurPatch(Annotation(EditorTool::blur, {310, 10}, {400, 60})));      // wholly outside
    EXPECT_FALSE(m.blurPatch(Annotation(EditorTool::blur, {10, 10}, {11, 60})));        // under 2 wide

    // With the redaction selected, the style applies to it as one step.
    m.setSelectedID(a.id);
    const int before = m.undoCount();
    m.setBlurStyle(BlurStyle::gaussian);
    EXPECT_EQ(m.undoCount(), before + 1);
    EXPECT_EQ(m.annotations()[0].blurStyle, BlurStyle::gaussian);
    EXPECT_FALSE(m.blurCache().contains(a.id));
    // Without a redaction selected only the setting changes.
    m.setSelectedID(std::nullopt);
    m.setBlurStyle(BlurStyle::pixelate);
    EXPECT_EQ(m.undoCount(), before + 1);
    EXPECT_EQ(m.blurStyle(), BlurStyle::pixelate);
    EXPECT_EQ(m.annotations()[0].blurStyle, BlurStyle::gaussian);
}

TEST(Redaction, FlatteningBakesBlursAndKeepsTheRest) {
    QImage base = plain(200, 100);
    { QPainter p(&base); for (int x = 0; x < 200; x += 4) p.fillRect(x, 0, 2, 100, Qt::black); }
    EditorModel m(base, 1);
    EXPECT_EQ(m.flattenedRedactions().status, EditorModel::Flattened::Status::noBlurs);
    const Annotation arrow(EditorTool::arrow, {0, 0}, {50, 50});
    const Annotation blur(EditorTool::blur, {0, 0}, {100, 100});
    const Annotation rect(EditorTool::rect, {10, 10}, {20, 20});
    m.setAnnotations({arrow, blur, rect});
    const auto flat = m.flattenedRedactions();
    ASSERT_EQ(flat.status, EditorModel::Flattened::Status::baked);
    ASSERT_EQ(flat.annotations.size(), 2);
    EXPECT_EQ(flat.annotations[0].id, arrow.id);
    EXPECT_EQ(flat.annotations[1].id, rect.id);
    EXPECT_EQ(flat.image.pixel(150, 50), base.pixel(150, 50));   // outside: untouched
    EXPECT_NE(flat.image.pixel(0, 50), base.pixel(0, 50));       // under the blur: gone
    EXPECT_EQ(m.baseImage().pixel(0, 50), base.pixel(0, 50));    // the model keeps its pixels
}

TEST(Redaction, DetectedHitsBecomeRedactionsInOneStep) {
    EditorModel m(plain(300, 200), 1);
    m.setBlurStyleSetting(BlurStyle::gaussian);
    m.setSensitiveHits({hitAt({10, 10, 50, 20})});
    m.redactDetected();
    ASSERT_EQ(m.annotations().size(), 1);
    EXPECT_EQ(m.annotations()[0].tool, EditorTool::blur);
    EXPECT_EQ(m.annotations()[0].p2, QPointF(60, 30));
    EXPECT_EQ(m.annotations()[0].blurStyle, BlurStyle::gaussian);
    EXPECT_EQ(toastText(), "Redacted 1 item");

    m.setSensitiveHits({hitAt({10, 40, 50, 20}), hitAt({10, 70, 50, 20}), hitAt({10, 100, 50, 20})});
    const int before = m.undoCount();
    m.redactDetected();
    EXPECT_EQ(m.annotations().size(), 4);
    EXPECT_EQ(m.undoCount(), before + 1);
    EXPECT_TRUE(m.sensitiveHits().isEmpty());
    EXPECT_FALSE(m.selectedID());
    EXPECT_EQ(toastText(), "Redacted 3 items");
    m.undo();
    EXPECT_EQ(m.annotations().size(), 1);
    m.redactDetected(); // nothing to redact: no step
    EXPECT_EQ(m.undoCount(), before);
}

TEST(Redaction, ScansRunOnceAndDropResultsForAReplacedImage) {
    FakeScanner scanner;
    scanner.install();
    scanner.hits = {hitAt({5, 5, 20, 10})};
    EditorModel m(plain(100, 100), 1);
    m.scanForSensitive();
    m.scanForSensitive(); // while the first runs: nothing
    EXPECT_TRUE(m.scanningSensitive());
    EXPECT_TRUE(m.sensitiveScanned());
    scanner.release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.scanningSensitive(); }));
    EXPECT_EQ(scanner.calls, 1);
    EXPECT_EQ(m.sensitiveHits().size(), 1);

    // A new image clears the hits; a scan that ends after the image changed
    // leaves nothing behind.
    m.rotate(true);
    EXPECT_TRUE(m.sensitiveHits().isEmpty());
    EXPECT_FALSE(m.sensitiveScanned());
    scanner.release = false;
    m.scanForSensitive();
    m.flip(true);
    scanner.release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.scanningSensitive(); }));
    EXPECT_TRUE(m.sensitiveHits().isEmpty());

    // Nothing found says so.
    scanner.hits = {};
    m.scanForSensitive();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.scanningSensitive(); }));
    EXPECT_EQ(toastText(), "Nothing sensitive found");
}

TEST(SmartHighlight, SnapsToRecognisedWords) {
    QImage page = plain(420, 80);
    {
        QPainter p(&page);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(28);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QPointF(20, 50), QStringLiteral("Quarterly numbers ready"));
    }
    EditorModel m(page, 1);
    m.setTool(EditorTool::highlight); // the default preparer reads the words
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.wordBoxes().isEmpty(); }, 20000));
    EXPECT_FALSE(m.wordBoxTask());
    ASSERT_GE(m.wordBoxes().size(), 3);
    const QRectF first = m.wordBoxes()[0], second = m.wordBoxes()[1];

    // A click on a word: that word, grown by 8 % and 16 % of its height.
    const QRectF click = m.snappedHighlightRect(QRectF(first.center(), QSizeF(2, 2)));
    const double h = first.height();
    EXPECT_NEAR(click.left(), first.left() - 0.08 * h, 0.01);
    EXPECT_NEAR(click.top(), first.top() - 0.16 * h, 0.01);
    EXPECT_NEAR(click.right(), first.right() + 0.08 * h, 0.01);
    // A stroke over two words: one box over both.
    const QRectF both = m.snappedHighlightRect(QRectF(first.center(), second.center()));
    EXPECT_LE(both.left(), first.left());
    EXPECT_GE(both.right(), second.right());
    // Empty space and smart highlight off: as drawn.
    const QRectF empty(400, 70, 2, 2);
    EXPECT_EQ(m.snappedHighlightRect(empty), empty);
    m.setSmartHighlight(false);
    EXPECT_EQ(m.snappedHighlightRect(QRectF(first.center(), second.center())), QRectF(first.center(), second.center()));
}

TEST(Redaction, NoSecretSurvivesInTheOutput) {
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")) ||
        !QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")))
        GTEST_SKIP() << "DejaVu Sans and DejaVu Sans Mono are not installed";
    const QStringList secrets = {QStringLiteral("jane.doe@example.com"), QStringLiteral("4111 1111 1111 1111"),
                                 QStringLiteral("Password Marmalade")};
    const int sizes[] = {11, 16, 22, 32};
    // Every secret in both fonts at every size, twice: the left column gets
    // pixelated, the right one blurred.
    QImage page = plain(900, 680);
    QList<QRectF> left, right;
    QRect control;
    {
        QPainter p(&page);
        p.setPen(Qt::black);
        double y = 10;
        for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")})
            for (int size : sizes)
                for (const QString& s : secrets) {
                    QFont f(family);
                    f.setPixelSize(size);
                    p.setFont(f);
                    const QFontMetricsF fm(f);
                    for (double x : {20.0, 470.0}) {
                        const QRectF box(x, y, fm.horizontalAdvance(s), fm.height());
                        p.drawText(QPointF(box.left(), y + fm.ascent()), s);
                        (x < 400 ? left : right) << box;
                    }
                    if (size == 16 && family.endsWith(QLatin1String("Sans"))) control |= QRectF(0, y - 4, 450, fm.height() + 8).toAlignedRect();
                    y += fm.height() * 1.15;
                }
    }
    QStringList tokens;
    for (const QString& s : secrets)
        for (const QString& t : s.split(QRegularExpression(QStringLiteral("[ .@]")), Qt::SkipEmptyParts))
            if (t.size() >= 4) tokens << t.toLower();
    tokens.removeDuplicates();
    auto found = [&](QString text) {
        text = text.toLower().remove(QLatin1Char(' '));
        QStringList out;
        for (const QString& t : tokens)
            if (text.contains(t)) out << t;
        return out;
    };
    // The recognizer reads the secrets when nothing covers them.
    EXPECT_GE(found(QCoro::waitFor(TextRecognizer::recognize(page.copy(control)))).size(), 3);

    EditorModel m(page, 1);
    QList<Annotation> blurs;
    for (const QRectF& r : left) blurs << Annotation(EditorTool::blur, r.topLeft(), r.bottomRight());
    for (const QRectF& r : right) {
        blurs << Annotation(EditorTool::blur, r.topLeft(), r.bottomRight());
        blurs.last().blurStyle = BlurStyle::gaussian;
    }
    m.setAnnotations(blurs);
    const QImage rendered = *m.renderFinal();
    dump(rendered);
    // What a project stores is the same pixels as the output.
    const QImage flat = m.flattenedRedactions().image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(flat.size(), rendered.size());
    for (int y = 0; y < flat.height(); y += 3)
        ASSERT_EQ(std::memcmp(flat.constScanLine(y), rendered.constScanLine(y), size_t(flat.width()) * 4), 0) << y;
    // Both readers at once (each runs on the thread pool).
    auto text = TextRecognizer::recognize(rendered);
    auto reading = TextLocator::read(rendered);
    EXPECT_EQ(found(QCoro::waitFor(std::move(text))), QStringList());
    QString words;
    for (const TextBox& w : QCoro::waitFor(std::move(reading)).words) words += w.text + QLatin1Char(' ');
    EXPECT_EQ(found(words), QStringList());
}

} // namespace inRedactionTest
