// Quality and speed of the sensitive-data scan, side by side with its
// physical limit: the same patterns on the exact rendered text, boxed where
// the fixture drew each character (what a perfect reader would give).
//
//   ScanBench [--quick] [--runs N] [--misses] [--save FOLDER]
//
// Quality: the scanner tests' screenshots (form, terminal, chat, settings;
// DejaVu Sans, DejaVu Sans Mono, Nimbus Sans; 11 to 20 px; 1x and 2x; light
// and dark). A hit of ours counts when it covers at least half of a limit
// hit of the same kind. Per kind: precision and recall against the limit,
// for 13 px and up at 1x with everything at 2x, and apart for 11-12 px at 1x.
// Then the patterns' own false hits on decoys (exact text).
// Speed: scan of a 1920 x 1080 screenshot against recognition alone,
// alternating, median and spread.
// --misses lists every limit hit the scan missed, with what recognition read
// on the lines around it; --save writes every screenshot there as PNG.

#include "../tests/Editor/SensitiveFixtures.h"
#include "BenchSupport.h"
#include "Editor/SensitiveScanner.h"
#include "Platform/TextEngine.h"

#include <QGuiApplication>
#include <QMap>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <cstdio>

using namespace SensitiveFixtures;

namespace {

struct Tally {
    int oursTotal = 0, oursTrue = 0, limitTotal = 0, limitFound = 0;
};

bool covers(const SensitiveHit& ours, const SensitiveHit& limit) {
    const QRectF common = ours.rect.intersected(limit.rect);
    return ours.kind == limit.kind &&
           common.width() * common.height() >= 0.5 * limit.rect.width() * limit.rect.height();
}

void printTallies(const char* title, const QMap<QString, Tally>& tallies) {
    std::printf("\n%s\n%-14s %9s %9s %12s\n", title, "kind", "precision", "recall", "ours/limit");
    Tally all;
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        const Tally& t = it.value();
        all.oursTotal += t.oursTotal, all.oursTrue += t.oursTrue;
        all.limitTotal += t.limitTotal, all.limitFound += t.limitFound;
        std::printf("%-14s %9.3f %9.3f %7d/%d\n", qPrintable(it.key()),
                    t.oursTotal ? double(t.oursTrue) / t.oursTotal : 1.0,
                    t.limitTotal ? double(t.limitFound) / t.limitTotal : 1.0, t.oursTotal, t.limitTotal);
    }
    std::printf("%-14s %9.3f %9.3f %7d/%d\n", "all", all.oursTotal ? double(all.oursTrue) / all.oursTotal : 1.0,
                all.limitTotal ? double(all.limitFound) / all.limitTotal : 1.0, all.oursTotal, all.limitTotal);
}

// A 1920 x 1080 desktop with the four pages on it.
QImage screenshot() {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(58, 86, 120));
    QPainter p(&image);
    const Spec specs[] = {{Layout::form, "DejaVu Sans", 14, 1, false},
                          {Layout::terminal, "DejaVu Sans Mono", 13, 1, true},
                          {Layout::chat, "Nimbus Sans", 15, 1, false},
                          {Layout::settings, "DejaVu Sans", 13, 1, true}};
    const QPoint at[] = {{40, 40}, {980, 40}, {40, 560}, {980, 560}};
    for (int i = 0; i < 4; ++i) p.drawImage(at[i], render(specs[i]).image);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains("--quick");
    const int runs = args.indexOf("--runs") > 0 ? args.value(args.indexOf("--runs") + 1).toInt() : 7;

    std::vector<Spec> specs = allSpecs();
    if (quick) {
        std::vector<Spec> some;
        for (size_t i = 0; i < specs.size(); i += 4) some.push_back(specs[i]);
        specs = some;
    }
    const bool listMisses = args.contains("--misses");
    const QString saveTo = args.indexOf("--save") > 0 ? args.value(args.indexOf("--save") + 1) : QString();
    struct Outcome {
        Spec spec;
        QList<SensitiveHit> limit, ours;
        std::vector<RecognizedTextLine> read;
        QSize size;
    };
    const std::function<Outcome(const Spec&)> scanOne = [&saveTo](const Spec& spec) {
        const Fixture f = render(spec);
        if (!saveTo.isEmpty()) f.image.save(saveTo + "/" + f.name + ".png");
        TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
        options.findTextOnPanels = true; // as the scan reads
        std::vector<RecognizedTextLine> read = TextEngine::recognize(f.image, options);
        return Outcome{spec, SensitiveScanner::hitsInLines(f.lines, f.image.size()),
                       SensitiveScanner::hitsInLines(read, f.image.size()), std::move(read), f.image.size()};
    };
    // A pool of its own: recognition enlarges images with QImage, which
    // splits that work over the global pool and waits for it, so a global
    // pool full of waiting recognitions would never get it done.
    QThreadPool readers;
    readers.setMaxThreadCount(3);
    const QList<Outcome> outcomes =
        QtConcurrent::blockingMapped(&readers, QList<Spec>(specs.begin(), specs.end()), scanOne);

    QMap<QString, Tally> main, small;
    QMap<QString, int> missedBySize;
    for (const Outcome& o : outcomes) {
        auto& tallies = (o.spec.scale == 1 && o.spec.pixelSize < 13) ? small : main;
        for (const SensitiveHit& h : o.ours) {
            Tally& t = tallies[h.kind];
            ++t.oursTotal;
            t.oursTrue += std::any_of(o.limit.begin(), o.limit.end(), [&](const auto& l) { return covers(h, l); });
        }
        for (const SensitiveHit& l : o.limit) {
            Tally& t = tallies[l.kind];
            ++t.limitTotal;
            const bool found = std::any_of(o.ours.begin(), o.ours.end(), [&](const auto& h) { return covers(h, l); });
            t.limitFound += found;
            if (found) continue;
            ++missedBySize[QStringLiteral("%1px %2x").arg(o.spec.pixelSize, 2).arg(o.spec.scale)];
            if (!listMisses) continue;
            std::printf("missed %s-%s-%dpx-%dx-%s %s:\n", qPrintable(layoutName(o.spec.layout)),
                        qPrintable(QString(o.spec.family).remove(' ')), o.spec.pixelSize, o.spec.scale,
                        o.spec.dark ? "dark" : "light", qPrintable(l.kind));
            for (const RecognizedTextLine& line : o.read) {
                const QRectF box(line.boundingBox.x() * o.size.width(), (1 - line.boundingBox.bottom()) * o.size.height(),
                                 line.boundingBox.width() * o.size.width(), line.boundingBox.height() * o.size.height());
                if (box.intersects(l.rect)) std::printf("    read \"%s\"\n", qPrintable(line.text));
            }
        }
    }
    std::printf("%zu screenshots\n", specs.size());
    printTallies("13 px and up at 1x, all sizes at 2x (aim: precision >= 0.97, recall >= 0.95)", main);
    printTallies("11-12 px at 1x", small);
    std::printf("\nlimit hits missed, by size:");
    for (auto it = missedBySize.cbegin(); it != missedBySize.cend(); ++it)
        std::printf("  %s: %d", qPrintable(it.key()), it.value());
    std::printf("\n");

    // The patterns' own false hits: decoys that look like data, exact text.
    const QStringList decoys = {
        "4111 1111 1111 1112",  "4539 1488 0343 6468", "Order #48213",      "Order: #A-10023-77",
        "Invoice 2024-00017",   "2024-03-15",          "12.03.2024",        "15/03/2024 14:22",
        "3f2b8c1e-9d4a-4e7b-8c2d-5a6f7e8d9c0b",        "123e4567-e89b-12d3-a456-426614174000",
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
        "commit 2f1e9a7c4b3d", "version 10.2.3",      "v1.2.3.4",          "tracking 1Z999AA10123456784",
        "ISBN 978-3-16-148410-0", "pi 3.14159265358979",
    };
    std::printf("\npatterns on decoys (exact text):\n");
    int falseHits = 0;
    for (const QString& d : decoys) {
        const auto r = SensitiveScanner::redactText(d);
        falseHits += int(r.hidden.size());
        if (!r.hidden.isEmpty()) std::printf("  %-70s -> %s\n", qPrintable(d), qPrintable(r.hidden.join(", ")));
    }
    std::printf("  %d false hits on %lld decoys\n", falseHits, qsizetype(decoys.size()));

    // Speed: the scan against recognition alone on the same screenshot.
    const QImage shot = screenshot();
    const auto result = BenchSupport::alternate(
        runs,
        [&] {
            QElapsedTimer t;
            t.start();
            const auto hits = SensitiveScanner::recognizeAndScanBlocking(shot);
            return hits.isEmpty() ? -1.0 : t.nsecsElapsed() / 1e6;
        },
        [&] {
            QElapsedTimer t;
            t.start();
            const auto lines = TextEngine::recognize(shot, {TextRecognitionLevel::accurate, false});
            return lines.empty() ? -1.0 : t.nsecsElapsed() / 1e6;
        });
    std::printf("\n");
    BenchSupport::printComparison("scan 1920x1080 (aim: <= 1.2)", "recognition", result);
    return 0;
}
