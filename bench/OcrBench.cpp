// Character accuracy and speed of the text engine on rendered screen text,
// side by side with the tesseract command line at its default settings.
//
//   OcrBench [--no-cli]
//
// Prints one row per sample, then the mean accuracy of 1x and 2x samples and
// the time for a 1920 x 1080 screenshot.

#include "../tests/OCR/ScreenTextSamples.h"
#include "OCR/TextRecognizer.h"
#include "Platform/TextEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Lines trimmed, inner runs of spaces made one, blank lines dropped.
QString normalised(const QString& text) {
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.simplified();
        if (!line.isEmpty()) lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

int editDistance(const QString& a, const QString& b) {
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

double accuracy(const QString& expected, const QString& got) {
    const QString e = normalised(expected), g = normalised(got);
    return std::max(0.0, 1.0 - double(editDistance(e, g)) / std::max<qsizetype>(1, e.size()));
}

QString ours(const QImage& image, double* ms) {
    QElapsedTimer timer;
    timer.start();
    const QString text = TextRecognizer::joinedText(TextEngine::recognize(image));
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return text;
}

QString cli(const QImage& image, const QString& folder, double* ms) {
    const QString path = folder + QStringLiteral("/sample.png");
    image.save(path);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("tesseract"), {path, QStringLiteral("stdout")});
    process.waitForFinished(120000);
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool withCli = !app.arguments().contains(QStringLiteral("--no-cli")) &&
                         !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty();
    QTemporaryDir folder;

    // Start an engine before timing anything.
    TextEngine::recognize(ScreenTextSamples::render({QStringLiteral("warm up")}, {}).image);

    std::printf("%-34s %8s %8s %9s %9s\n", "sample", "ours", "cli", "ours ms", "cli ms");
    double sum[2][2] = {}; // [scale 1x/2x][ours/cli]
    int count[2] = {};
    for (const QString family : {"DejaVu Sans", "Nimbus Sans", "DejaVu Serif"}) {
        for (int size : {11, 13}) {
            for (double scale : {1.0, 2.0}) {
                for (bool dark : {false, true}) {
                    const auto sample = ScreenTextSamples::render(ScreenTextSamples::uiLines(),
                                                                  {family, size, scale, dark});
                    const QString expected = sample.lines.join(QLatin1Char('\n'));
                    double ourMs = 0, cliMs = 0;
                    const double a = accuracy(expected, ours(sample.image, &ourMs));
                    const double c = withCli ? accuracy(expected, cli(sample.image, folder.path(), &cliMs)) : 0;
                    const int s = scale > 1 ? 1 : 0;
                    sum[s][0] += a;
                    sum[s][1] += c;
                    ++count[s];
                    std::printf("%-34s %7.2f%% %7.2f%% %9.0f %9.0f\n",
                                qPrintable(QStringLiteral("%1 %2px %3x %4").arg(family).arg(size).arg(scale).arg(dark ? "dark" : "light")),
                                a * 100, c * 100, ourMs, cliMs);
                }
            }
        }
    }
    for (int s = 0; s < 2; ++s)
        std::printf("mean %dx: ours %.2f%%, cli %.2f%%\n", s + 1, sum[s][0] / count[s] * 100, sum[s][1] / count[s] * 100);

    const auto desktop = ScreenTextSamples::desktop();
    double ourMs = 0, cliMs = 0, coldMs = 0;
    ours(desktop.image, &coldMs); // the first large image also starts the other engines
    const QString got = ours(desktop.image, &ourMs);
    int found = 0;
    for (const auto& line : desktop.lines) found += got.contains(line) ? 1 : 0;
    std::printf("%s: ours %.0f ms (first %.0f ms), %d/%lld lines exact", qPrintable(desktop.name), ourMs, coldMs, found,
                static_cast<long long>(desktop.lines.size()));
    if (withCli) {
        const QString theirs = cli(desktop.image, folder.path(), &cliMs);
        int cliFound = 0;
        for (const auto& line : desktop.lines) cliFound += theirs.contains(line) ? 1 : 0;
        std::printf("; cli %.0f ms, %d lines exact", cliMs, cliFound);
    }
    std::printf("\n");
    for (const auto& line : desktop.lines)
        if (!got.contains(line)) std::printf("  missed: %s\n", qPrintable(line));
    return 0;
}
