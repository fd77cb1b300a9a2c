#include "Platform/AwaitTask.h"
#include "Platform/PrintDialog.h"
#include "Shell/ImagePrinter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inImagePrinterTest {

namespace {

// Runs a print job to its end.
void printAndWait(QImage image, QString jobName) {
    awaitTask([](QImage image, QString jobName) -> QCoro::Task<bool> {
        QCoro::Task<> job = ImagePrinter::print(std::move(image), std::move(jobName));
        co_await job;
        co_return true;
    }(std::move(image), std::move(jobName)));
}

QString output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& pdf) {
    const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(output("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A picture whose every row has its own colour, so strips can be told apart.
QImage rows(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const int r = y * 255 / std::max(1, size.height() - 1);
        const QRgb c = qRgb(r, 255 - r, (y / 16) % 2 ? 60 : 180);
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = x < size.width() / 4 ? qRgb(0, 0, 0) : c;
    }
    return img;
}

// Paper 200 × 300 points with 10-point margins: printable 180 × 280.
ScriptedPrintDialogPresenter::Answer toPdf(const QString& file) {
    ScriptedPrintDialogPresenter::Answer a;
    a.pdfFile = file;
    a.pageLayout = QPageLayout(QPageSize(QSizeF(200, 300), QPageSize::Point), QPageLayout::Portrait,
                               QMarginsF(10, 10, 10, 10), QPageLayout::Point);
    return a;
}

struct Printing : ::testing::Test {
    ScriptedPrintDialogPresenter dialog;
    QString dir;
    void SetUp() override {
        PrintDialogPresenter::setCurrent(&dialog);
        dir = TestSupport::home() + "/print-" +
              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    void TearDown() override { PrintDialogPresenter::setCurrent(nullptr); }
};

} // namespace

TEST(ImagePrinterLayout, PagesAndScale) {
    const QSizeF page(180, 280);
    const struct {
        QSize image;
        double scale;
        int pages;
    } cases[] = {
        {{90, 100}, 2.0, 1},    // narrow: scaled up
        {{360, 100}, 0.5, 1},   // wide: scaled down
        {{180, 560}, 1.0, 2},   // exactly two printable heights
        {{180, 561}, 1.0, 3},   // one point more
        {{1200, 20000}, 0.15, 11},
    };
    for (const auto& c : cases) {
        const auto l = ImagePrinter::layout(c.image, page);
        ASSERT_TRUE(l);
        EXPECT_DOUBLE_EQ(l->scale, c.scale);
        EXPECT_EQ(l->pages, c.pages) << c.image.height();
        EXPECT_NEAR(l->strip(l->pages - 1).bottom(), c.image.height() * c.scale, 1e-9);
    }
    EXPECT_NEAR(ImagePrinter::layout({180, 561}, page)->strip(2).height(), 1.0, 1e-9);
    // Nothing to print: a zero-size picture, no printable area.
    EXPECT_FALSE(ImagePrinter::layout({0, 100}, page));
    EXPECT_FALSE(ImagePrinter::layout({100, 0}, page));
    EXPECT_FALSE(ImagePrinter::layout({100, 100}, {1, 280}));
    EXPECT_FALSE(ImagePrinter::layout({100, 100}, {180, 0.5}));
}

TEST_F(Printing, PdfPagesMatchTheStrips) {
    const struct {
        QSize image;
        int pages;
        const char* name;
    } cases[] = {{{90, 100}, 1, "narrow"}, {{360, 100}, 1, "wide"}, {{180, 560}, 2, "two"}, {{180, 561}, 3, "three"}};
    for (const auto& c : cases) {
        const QString pdf = dir + "/" + c.name + ".pdf";
        dialog.answers.push_back(toPdf(pdf));
        const QImage image = rows(c.image);
        printAndWait(image, QStringLiteral("Capture %1").arg(c.name));
        ASSERT_TRUE(QFile::exists(pdf)) << c.name;
        EXPECT_EQ(pdfPages(pdf), c.pages) << c.name;
        const QString info = output("pdfinfo", {pdf});
        EXPECT_TRUE(QRegularExpression(QStringLiteral("Title:\\s+Capture %1\n").arg(c.name)).match(info).hasMatch())
            << info.toStdString();
        EXPECT_TRUE(info.contains("200 x 300 pts")) << info.toStdString();

        // Each page at one pixel per point against the picture scaled to 180 wide.
        ASSERT_TRUE(QProcess::execute("pdftoppm", {"-r", "72", "-png", pdf, dir + "/" + c.name}) == 0);
        const double scale = 180.0 / c.image.width();
        const int scaledHeight = int(std::round(c.image.height() * scale));
        for (int page = 0; page < c.pages; ++page) {
            QString png = QStringLiteral("%1/%2-%3.png").arg(dir, c.name).arg(page + 1);
            if (!QFile::exists(png)) png = QStringLiteral("%1/%2-%3.png").arg(dir, c.name).arg(page + 1, 2, 10, QChar('0'));
            const QImage sheet(png);
            ASSERT_EQ(sheet.size(), QSize(200, 300)) << png.toStdString();
            const int stripRows = std::min(280, scaledHeight - page * 280);
            int bad = 0, checked = 0;
            for (int y = 1; y < stripRows - 1; y += 3)
                for (int x = 50; x < 180; x += 20) {
                    // The picture's own pixel under this point of the sheet,
                    // away from the colour bands' edges (which scaling blends).
                    const double sy = (page * 280 + y + 0.5) / scale, sx = (x + 0.5) / scale;
                    const double inBand = std::fmod(sy, 16.0), guard = 1.0 / scale + 0.5;
                    if (inBand < guard || inBand > 16 - guard) continue;
                    const QColor want = image.pixelColor(int(sx), int(sy));
                    const QColor got = sheet.pixelColor(10 + x, 10 + y);
                    ++checked;
                    bad += std::abs(want.red() - got.red()) > 24 || std::abs(want.green() - got.green()) > 24 ||
                           std::abs(want.blue() - got.blue()) > 24;
                }
            EXPECT_LE(bad, checked / 10) << c.name << " page " << page + 1;
            // Below the strip the sheet stays white (the last strip sits at the top).
            if (stripRows < 270) EXPECT_EQ(sheet.pixelColor(100, 10 + stripRows + 5), QColor(Qt::white)) << c.name;
            // The printable area's margin stays white.
            EXPECT_EQ(sheet.pixelColor(100, 4), QColor(Qt::white));
        }
    }
    EXPECT_EQ(dialog.askedJobNames.front(), QStringLiteral("Capture narrow"));
}

TEST_F(Printing, CancelWritesNothingAndNullPicturesAskNothing) {
    const QString pdf = dir + "/cancelled.pdf";
    auto answer = toPdf(pdf);
    answer.print = false;
    dialog.answers.push_back(answer);
    printAndWait(rows({100, 100}), QStringLiteral("Cancelled"));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(dialog.askedJobNames.size(), 1);

    printAndWait(QImage(), QStringLiteral("Nothing"));
    EXPECT_EQ(dialog.askedJobNames.size(), 1);
}

TEST_F(Printing, DialogChangesApplyToThatJobOnly) {
    const QString pdf = dir + "/landscape.pdf";
    ScriptedPrintDialogPresenter::Answer a;
    a.pdfFile = pdf;
    a.orientation = QPageLayout::Landscape;
    dialog.answers.push_back(a);
    const QPageLayout before = ImagePrinter::sharedPageLayout();
    printAndWait(rows({100, 100}), QStringLiteral("Landscape"));
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(output("pdfinfo", {pdf}).contains("landscape") || [&] {
        // pdfinfo gives the size; landscape has the wider side across.
        const auto m = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+))").match(output("pdfinfo", {pdf}));
        return m.hasMatch() && m.captured(1).toDouble() > m.captured(2).toDouble();
    }());
    EXPECT_EQ(ImagePrinter::sharedPageLayout().orientation(), before.orientation());
    // The next job starts from the shared settings again.
    const QString next = dir + "/next.pdf";
    ScriptedPrintDialogPresenter::Answer b;
    b.pdfFile = next;
    dialog.answers.push_back(b);
    printAndWait(rows({100, 100}), QStringLiteral("Next"));
    const auto m = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+))").match(output("pdfinfo", {next}));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_LT(m.captured(1).toDouble(), m.captured(2).toDouble());
}

} // namespace inImagePrinterTest
