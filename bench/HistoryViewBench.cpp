// The history view with 20,000 captures, on a display (run it under
// scripts/with-display):
// - scrolling top to bottom by wheel steps while thumbnails stream in:
//   frame paint times against the 16.7 ms budget;
// - "invoice total 2026" typed key by key: key to repainted grid, beside
//   HistoryIndex::search alone (the floor);
// - ZIP of N captures against Info-ZIP's zip on the same files, alternating;
// - PDF of the PNGs among them, beside img2pdf;
// - frame paint times while a ZIP export runs.
// Runs in a throw-away HOME.
// Usage: HistoryViewBench [captures] [zip-files] [parts]
//   parts: a comma-separated choice of scroll, type, zip, pdf, export (all by default)
// BENCH_SHOTS=DIR saves the grid as painted (top, a scrolled place, while
// searching, selected) as PNGs there, to compare builds.

#include "../tests/History/LargeHistory.h"
#include "BenchSupport.h"
#include "History/HistoryBatch.h"
#include "History/HistoryGrid.h"
#include "History/HistoryIndex.h"
#include "History/HistoryView.h"
#include "Main/ThumbnailStore.h"
#include "Platform/Task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cstdio>
#include <numeric>

namespace {

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void printFrames(const char* what, const std::vector<double>& ms) {
    std::printf("%-44s frames %5zu  median %6.2f ms  p99 %6.2f ms  max %6.2f ms  budget 16.7 ms: %s\n", what, ms.size(),
                percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0),
                percentile(ms, 0.99) <= 16.7 ? "met" : "MISSED");
}

void pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// One wheel step down, then the grid painted: the frame time.
double wheelFrame(HistoryGrid* grid) {
    QElapsedTimer t;
    t.start();
    const QPointF at(grid->viewport()->width() / 2.0, grid->viewport()->height() / 2.0);
    QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    grid->viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

std::vector<double> scrollThrough(HistoryGrid* grid, int maxFrames = 1 << 30) {
    std::vector<double> frames;
    grid->verticalScrollBar()->setValue(0);
    QScrollBar* bar = grid->verticalScrollBar();
    while (bar->value() < bar->maximum() && int(frames.size()) < maxFrames) {
        frames.push_back(wheelFrame(grid));
        pumpEvents(); // thumbnails arrive meanwhile
    }
    return frames;
}

double runProgram(const QString& program, const QStringList& args, const QString& dir = {}) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    if (!dir.isEmpty()) p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const int zipCount = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;
    const QStringList parts = QString::fromLocal8Bit(argc > 3 ? argv[3] : "scroll,type,zip,pdf,export").split(u',');

    QElapsedTimer setup;
    setup.start();
    const QStringList paths = LargeHistory::make(count);
    std::printf("History view benchmark: %d captures (made in %.1f s)\n", count, setup.elapsed() / 1000.0);

    HistoryView view;
    view.resize(1200, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) std::printf("the window did not show\n");
    QElapsedTimer wait;
    wait.start();
    while (view.items().size() < count && wait.elapsed() < 30000) pumpEvents();
    HistoryGrid* grid = view.grid();
    // The search texts are made off the GUI thread once the listing is in;
    // a person opening the window takes longer than that to type.
    QElapsedTimer ready;
    ready.start();
    while (!view.searchReady() && ready.elapsed() < 30000) pumpEvents();
    std::printf("search ready %lld ms after the listing\n", ready.elapsed());

    if (const QString shots = qEnvironmentVariable("BENCH_SHOTS"); !shots.isEmpty()) {
        ThumbnailStore::shared().waitForIdle();
        const auto save = [&](const char* name) {
            for (int i = 0; i < 50; ++i) pumpEvents(); // thumbnails asked for by the last paint
            ThumbnailStore::shared().waitForIdle();
            for (int i = 0; i < 50; ++i) pumpEvents();
            grid->viewport()->repaint();
            grid->viewport()->grab().toImage().save(shots + "/" + name + ".png");
        };
        save("top");
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 3 + 7);
        save("scrolled");
        grid->verticalScrollBar()->setValue(0);
        view.setQuery(QStringLiteral("invoice tot"));
        save("search");
        view.selectAllVisible();
        save("selected");
        view.deselectAll();
        view.setQuery(QString());
        save("cleared");
    }

    // 1. Scrolling while thumbnails stream in (a cold store).
    if (parts.contains("scroll")) printFrames("scroll, thumbnails streaming in", scrollThrough(grid));
    ThumbnailStore::shared().waitForIdle();

    // 2. Typing a query key by key.
    const QString query = QStringLiteral("invoice total 2026");
    std::vector<double> keys, floor, filtering, painting;
    std::vector<QString> typedAt; // the query after each key
    for (int round = 0; round < (parts.contains("type") ? 10 : 0); ++round) {
        view.setQuery(QString());
        grid->viewport()->repaint();
        QLineEdit* field = view.findChild<QLineEdit*>();
        for (const QChar c : query) {
            QElapsedTimer t;
            t.start();
            QTest::keyClick(field, c.toLatin1());
            const double filtered = t.nsecsElapsed() / 1e6;
            grid->viewport()->repaint();
            keys.push_back(t.nsecsElapsed() / 1e6);
            filtering.push_back(filtered);
            painting.push_back(keys.back() - filtered);
            const QString typed = field->text();
            typedAt.push_back(typed);
            t.restart();
            HistoryIndex::shared().search(typed);
            floor.push_back(t.nsecsElapsed() / 1e6);
            pumpEvents();
        }
    }
    if (parts.contains("type")) {
        std::printf("%-44s keys %5zu  median %6.2f ms  p99 %6.2f ms (aim < 16)  search alone: median %6.2f ms  p99 %6.2f ms\n",
                    "type \"invoice total 2026\", key to grid", keys.size(), percentile(keys, 0.5),
                    percentile(keys, 0.99), percentile(floor, 0.5), percentile(floor, 0.99));
        std::printf("%-44s key handled: median %6.2f ms  p99 %6.2f ms  grid painted: median %6.2f ms  p99 %6.2f ms\n",
                    "  of which", percentile(filtering, 0.5), percentile(filtering, 0.99), percentile(painting, 0.5),
                    percentile(painting, 0.99));
        // The slowest keys, to tell a slow step from a busy machine.
        std::vector<size_t> order(keys.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] > keys[b]; });
        for (size_t k = 0; k < std::min<size_t>(3, order.size()); ++k) {
            const size_t i = order[k];
            std::printf("  slow key: \"%s\" %.2f ms (handled %.2f, painted %.2f, search alone %.2f)\n",
                        qPrintable(typedAt[i]), keys[i], filtering[i], painting[i], floor[i]);
        }
    }
    view.setQuery(QString());
    if (!parts.contains("zip") && !parts.contains("pdf") && !parts.contains("export")) return 0;

    // 3. ZIP against Info-ZIP on the same files.
    QTemporaryDir work;
    const QStringList zipFiles = paths.mid(0, zipCount);
    const QString stage = work.filePath("Framelux captures");
    QDir().mkpath(stage);
    for (const QString& p : zipFiles) QFile::copy(p, stage + "/" + QFileInfo(p).fileName());
    QStringList staged;
    for (const QString& p : zipFiles) staged << stage + "/" + QFileInfo(p).fileName();
    const QString ours = work.filePath("ours.zip"), theirs = work.filePath("theirs.zip");
    if (parts.contains("zip")) {
        const BenchSupport::SideBySide zips = BenchSupport::alternate(
            5,
            [&] {
                QElapsedTimer t;
                t.start();
                const auto n = HistoryBatch::zip(staged, ours);
                return n && *n == zipCount ? t.nsecsElapsed() / 1e6 : -1.0;
            },
            [&] {
                QFile::remove(theirs);
                return runProgram("zip", {"-q", "-r", "-n", ".png:.jpg:.gif:.mp4:.heic", theirs, "Framelux captures"},
                                  work.path());
            });
        BenchSupport::printComparison(qPrintable(QString("ZIP of %1 captures (aim <= 1.2)").arg(zipCount)), "zip", zips);
        // Both clocks stop at a complete archive: ours must test whole too.
        std::printf("  our archive, unzip -t: %s\n", runProgram("unzip", {"-tq", ours}) >= 0 ? "good" : "FAILED");
    }

    // 4. PDF of the PNGs among them, beside img2pdf.
    QStringList pngs;
    for (const QString& p : staged)
        if (p.endsWith(".png")) pngs << p;
    pngs = pngs.mid(0, 200);
    const QString pdfOurs = work.filePath("ours.pdf"), pdfTheirs = work.filePath("theirs.pdf");
    if (parts.contains("pdf")) {
        const BenchSupport::SideBySide pdfs = BenchSupport::alternate(
            3,
            [&] {
                QElapsedTimer t;
                t.start();
                return HistoryBatch::writePDF(pngs, pdfOurs) == pngs.size() ? t.nsecsElapsed() / 1e6 : -1.0;
            },
            [&] { return runProgram("img2pdf", QStringList(pngs) << "-o" << pdfTheirs); });
        BenchSupport::printComparison(qPrintable(QString("PDF of %1 PNGs").arg(pngs.size())), "img2pdf", pdfs);
    }
    if (!parts.contains("export")) return 0;

    // 5. The grid while an export runs.
    auto exportTask = runBlocking([&] {
        for (int i = 0; i < 3; ++i) HistoryBatch::zip(staged, ours);
        return 0;
    });
    bool exportDone = false;
    auto waiter = [](QCoro::Task<int> task, bool* done) -> QCoro::Task<> {
        co_await std::move(task);
        *done = true;
    };
    detach(waiter(std::move(exportTask), &exportDone));
    std::vector<double> during;
    while (!exportDone) {
        auto frames = scrollThrough(grid, 400);
        during.insert(during.end(), frames.begin(), frames.end());
    }
    printFrames("scroll during a ZIP export", during);
    return 0;
}
