// Agent previews and PDF pages against ImageMagick and pdftoppm, alternating
// ours and theirs in one run. Prints the medians, ours ÷ theirs, and the
// spread (lowest to highest of each side).
//
//   preview  a 3840×2160 screen (text, photo, noise) read from its PNG file,
//            reduced to 1568 px and encoded as the agent receives it, beside
//            `convert in.png -resize 1568x1568 -quality 82 out.jpg`; also
//            whether our preview stays within the Base64 budget.
//   pdf      page 1 of an A4 page of text at 2 px/pt written as PPM, beside
//            `pdftoppm -r 144 -f 1 -l 1`.
// Run with QT_QPA_PLATFORM=offscreen from build/bin.

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "BenchSupport.h"
#include "Formats/ImageUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Stats {
    double median, low, high;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

QImage textScreen(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    for (int y = 20; y < size.height(); y += 18)
        p.drawText(10, y, QStringLiteral("%1  The quick brown fox jumps over the lazy dog; Framelux agent preview line.")
                              .arg(y)
                              .repeated(3));
    return image;
}

QImage noiseScreen(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = rng->generate() | 0xFF000000u;
    }
    return image;
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
    const Stats a = stats(ours), b = stats(theirs);
    std::printf("%-28s ours %8.1f ms [%.1f-%.1f]  theirs %8.1f ms [%.1f-%.1f]  ours/theirs %.2f\n", what, a.median, a.low,
                a.high, b.median, b.low, b.high, a.median / b.median);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const int runs = 7;
    const QSize size(3840, 2160);
    const std::vector<std::pair<const char*, QImage>> screens{
        {"text", textScreen(size)}, {"photo", BenchSupport::busyPicture(size, true)}, {"noise", noiseScreen(size)}};
    for (const auto& [name, image] : screens) {
        const QString input = dir.filePath(QStringLiteral("%1.png").arg(name));
        image.save(input);
        std::vector<double> ours, theirs;
        qsizetype bytes = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            // From the stored file, as take_screenshot reads its capture back.
            const std::optional<QImage> stored = ImageUtils::readImage(input);
            if (!stored) return 1;
            const auto [working, scale] = AgentFiles::reduced(*stored);
            const std::optional<AgentFiles::EncodedPreview> preview = AgentFiles::encodePreview(working, scale);
            ours.push_back(ms(t));
            bytes = preview ? preview->base64.size() : -1;
            t.restart();
            runTool(QStringLiteral("convert"), {input, QStringLiteral("-resize"), QStringLiteral("1568x1568"),
                                                QStringLiteral("-quality"), QStringLiteral("82"),
                                                dir.filePath(QStringLiteral("theirs.jpg"))});
            theirs.push_back(ms(t));
        }
        report(qPrintable(QStringLiteral("preview 3840x2160 %1").arg(name)), ours, theirs);
        std::printf("%-28s base64 %lld bytes, budget %lld: %s\n", "", qint64(bytes),
                    qint64(AgentFiles::previewBudgetBytes),
                    bytes >= 0 && bytes <= AgentFiles::previewBudgetBytes ? "within" : "OVER");
    }

    // An A4 page full of text.
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&writer);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        for (int y = 200; y < writer.height(); y += 160)
            p.drawText(100, y, QStringLiteral("Line %1 of a page that agents read through Framelux's PDF renderer.").arg(y));
    }
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const std::optional<QImage> page = AgentImage::renderPDF(pdf, 1);
        if (page) page->save(dir.filePath(QStringLiteral("ours.ppm")), "PPM");
        ours.push_back(ms(t));
        t.restart();
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-f"),
                                             QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf,
                                             dir.filePath(QStringLiteral("theirs"))});
        theirs.push_back(ms(t));
    }
    report("pdf page A4 at 144 dpi", ours, theirs);
    return 0;
}
