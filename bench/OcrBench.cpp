// Character accuracy and speed of the text engine on rendered screen text,
// side by side with the tesseract command line at its default settings and
// with `--psm 6` on the image enlarged three times.
//
//   OcrBench [--no-cli] [--terminal] [--diff] [--save FOLDER]
//            (bench/ocr.sh runs it on a private X display)
//   OcrBench --read IMAGE [--panels]   prints our reading of one image (or
//            of the rendered 1920 x 1080 screenshot for "desktop") and
//            the best time of five readings (--panels: as the sensitive-data
//            scan reads: text on panels too, no dictionaries)
//
// --terminal reads only the terminal samples; --diff prints each row ours
// reads differently from what was drawn; --save keeps the terminal images.
//
// Prints one row per sample: UI text, then terminal listings, logs, shell
// sessions, code and code with prose at 8 to 14 px, light and dark, drawn by
// real xterm windows when an X display and xterm are there (else rendered
// here). Rows count as lines: runs of spaces are one space, but a row read as
// several lines is wrong. Then the times for a 1920 x 1080 screenshot and a
// dense page of text, ours and the command line's alternating.

#include "../tests/OCR/ScreenTextSamples.h"
#include "BenchSupport.h"
#include "OCR/TextRecognizer.h"
#include "Platform/TextEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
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

QString ours(const QImage& image, double* ms, const TextRecognitionOptions& options = {}) {
    QElapsedTimer timer;
    timer.start();
    const QString text = TextRecognizer::joinedText(TextEngine::recognize(image, options));
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return text;
}

QString cli(const QImage& image, const QString& folder, double* ms, const QStringList& options = {}) {
    const QString path = folder + QStringLiteral("/sample.png");
    image.save(path);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("tesseract"), QStringList{path, QStringLiteral("stdout")} + options);
    process.waitForFinished(120000);
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The command line with --psm 6 on the image enlarged three times (the
// enlargement is not timed).
QString cliBlock(const QImage& image, const QString& folder) {
    double ms = 0;
    const QImage big = image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return cli(big, folder, &ms, {QStringLiteral("--psm"), QStringLiteral("6")});
}

// The rows drawn by a real xterm window (DejaVu Sans Mono at pixelSize),
// grabbed with ImageMagick's import; a null image when that is not possible.
QImage xtermImage(const QStringList& rows, int pixelSize, bool dark, const QString& folder) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        return {};
    const QString text = folder + QStringLiteral("/rows.txt");
    QFile file(text);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write((rows.join(u'\n') + u'\n').toUtf8());
    file.close();
    int columns = 0;
    for (const auto& row : rows) columns = std::max(columns, int(row.size()));
    const QString title = QStringLiteral("ocrbench-%1").arg(QCoreApplication::applicationPid());
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"),
                {"-fa", QStringLiteral("DejaVu Sans Mono:pixelsize=%1").arg(pixelSize), "-geometry",
                 QStringLiteral("%1x%2+0+0").arg(columns + 2).arg(rows.size() + 1), "-bg", dark ? "black" : "white",
                 "-fg", dark ? "gray90" : "black", "-title", title, "-e", "sh", "-c",
                 QStringLiteral("cat '%1'; printf '\\033[?25l'; sleep 60").arg(text)});
    QString window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {"search", "--name", QStringLiteral("^%1$").arg(title)});
        search.waitForFinished(5000);
        window = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
        if (window.isEmpty()) QThread::msleep(50);
    }
    QImage image;
    if (!window.isEmpty()) {
        QThread::msleep(400); // drawn
        const QString png = folder + QStringLiteral("/xterm.png");
        QProcess::execute(QStringLiteral("import"), {"-window", window, png});
        image.load(png);
    }
    xterm.kill();
    xterm.waitForFinished(5000);
    return image;
}

} // namespace

// Rows of `got` that differ from `expected`, side by side.
void printDifferences(const QString& expected, const QString& got) {
    const QStringList want = normalised(expected).split(u'\n'), read = normalised(got).split(u'\n');
    for (qsizetype i = 0; i < std::max(want.size(), read.size()); ++i) {
        const QString w = i < want.size() ? want[i] : QString(), r = i < read.size() ? read[i] : QString();
        if (w != r) std::printf("    - %s\n    + %s\n", qPrintable(w), qPrintable(r));
    }
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool withCli = !app.arguments().contains(QStringLiteral("--no-cli")) &&
                         !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty();
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--read")); at > 0 && at + 1 < arguments.size()) {
        double ms = 0;
        TextRecognitionOptions options;
        if (arguments.contains(QStringLiteral("--panels"))) {
            options.findTextOnPanels = true;
            options.languageCorrection = false;
        }
        // Engines started first; the time is the best of a few readings.
        const QImage image = arguments[at + 1] == QLatin1String("desktop") ? ScreenTextSamples::desktop().image
                                                                          : QImage(arguments[at + 1]);
        TextEngine::recognize(ScreenTextSamples::render({QStringLiteral("warm up")}, {}).image, options);
        QString text = ours(image, &ms, options);
        for (int i = 0; i < 4; ++i) {
            double again = 0;
            ours(image, &again, options);
            ms = std::min(ms, again);
        }
        std::printf("%s\n(%.0f ms)\n", qPrintable(text), ms);
        return 0;
    }
    const qsizetype saveAt = arguments.indexOf(QStringLiteral("--save"));
    const QString saveFolder = saveAt > 0 && saveAt + 1 < arguments.size() ? arguments[saveAt + 1] : QString();
    const bool terminalOnly = app.arguments().contains(QStringLiteral("--terminal"));
    const bool showDifferences = app.arguments().contains(QStringLiteral("--diff"));
    QTemporaryDir folder;

    // Start an engine before timing anything.
    TextEngine::recognize(ScreenTextSamples::render({QStringLiteral("warm up")}, {}).image);

    std::printf("%-34s %8s %8s %9s %9s\n", "sample", "ours", "cli", "ours ms", "cli ms");
    double sum[2][2] = {}; // [scale 1x/2x][ours/cli]
    int count[2] = {};
    for (const QString family : {"DejaVu Sans", "Nimbus Sans", "DejaVu Serif"}) {
        if (terminalOnly) break;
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
    for (int s = 0; s < 2 && !terminalOnly; ++s)
        std::printf("mean %dx: ours %.2f%%, cli %.2f%%\n", s + 1, sum[s][0] / count[s] * 100, sum[s][1] / count[s] * 100);

    // Terminals, logs and code: rows as lines.
    struct Rows {
        const char* name;
        QStringList lines;
    };
    const Rows sets[] = {{"ls -la", ScreenTextSamples::listingLines()}, {"log", ScreenTextSamples::logLines()},
                         {"shell", ScreenTextSamples::shellLines()},    {"code", ScreenTextSamples::codeLines()},
                         {"code and prose", ScreenTextSamples::mixedLines()}};
    std::printf("\n%-34s %8s %8s %8s %9s\n", "terminal sample", "ours", "cli", "psm6 3x", "ours ms");
    double termSum[3] = {};
    double worst = 1;
    int termCount = 0;
    for (const auto& set : sets) {
        for (int px : {8, 11, 14}) {
            for (bool dark : {false, true}) {
                QImage image = xtermImage(set.lines, px, dark, folder.path());
                const bool real = !image.isNull();
                if (!real) image = ScreenTextSamples::renderTerminal(set.lines, px, dark).image;
                if (!saveFolder.isEmpty())
                    image.save(QStringLiteral("%1/%2-%3-%4.png").arg(saveFolder, QString::fromLatin1(set.name).replace(u' ', u'_'))
                                   .arg(px).arg(dark ? "dark" : "light"));
                QStringList expectedRows;
                for (const auto& line : set.lines) expectedRows << line.simplified();
                const QString expected = expectedRows.join(u'\n');
                double ourMs = 0;
                const QString read = ours(image, &ourMs);
                const double a = accuracy(expected, read);
                double cliMs = 0;
                const double c = withCli ? accuracy(expected, cli(image, folder.path(), &cliMs)) : 0;
                const double b = withCli ? accuracy(expected, cliBlock(image, folder.path())) : 0;
                termSum[0] += a;
                termSum[1] += c;
                termSum[2] += b;
                worst = std::min(worst, a);
                ++termCount;
                std::printf("%-34s %7.2f%% %7.2f%% %7.2f%% %9.0f\n",
                            qPrintable(QStringLiteral("%1 %2px %3 %4").arg(set.name).arg(px).arg(dark ? "dark" : "light")
                                           .arg(real ? "xterm" : "drawn")),
                            a * 100, c * 100, b * 100, ourMs);
                if (showDifferences) printDifferences(expected, read);
            }
        }
    }
    std::printf("terminal mean: ours %.2f%% (lowest %.2f%%), cli %.2f%%, psm6 3x %.2f%%\n\n", termSum[0] / termCount * 100,
                worst * 100, termSum[1] / termCount * 100, termSum[2] / termCount * 100);

    if (terminalOnly) return 0;
    const auto desktop = ScreenTextSamples::desktop();
    double ourMs = 0, coldMs = 0;
    ours(desktop.image, &coldMs); // the first large image also starts the other engines
    const QString got = ours(desktop.image, &ourMs);
    int found = 0;
    for (const auto& line : desktop.lines) found += got.contains(line) ? 1 : 0;
    std::printf("%s: %d/%lld lines exact (first reading %.0f ms)\n", qPrintable(desktop.name), found,
                static_cast<long long>(desktop.lines.size()), coldMs);
    for (const auto& line : desktop.lines)
        if (!got.contains(line)) std::printf("  missed: %s\n", qPrintable(line));

    // Speed, side by side: our reading against the command line at its
    // defaults on the same image, alternating.
    const auto dense = ScreenTextSamples::densePage();
    for (const auto* sample : {&desktop, &dense}) {
        const auto timing = BenchSupport::alternate(
            5, [&] { double ms = 0; ours(sample->image, &ms); return ms; },
            [&] {
                if (!withCli) return -1.0;
                double ms = 0;
                cli(sample->image, folder.path(), &ms);
                return ms;
            });
        BenchSupport::printComparison(qPrintable(sample->name), "cli", timing);
    }
    return 0;
}
