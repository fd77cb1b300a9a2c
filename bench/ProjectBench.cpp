// Project documents of a 3840 x 2160 capture with 50 annotations: building
// and saving one against a single PNG encode of the image (its floor),
// loading and restoring one against a single PNG decode, and the longest
// stretch for which persisting an edit holds up the GUI thread (the first
// persist renders with cold caches, as after opening an editor). Each pair
// alternates ours and the floor over several rounds.

#include "BenchSupport.h"
#include "Editor/EditorModel.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Formats/ImageUtils.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

QList<Annotation> fiftyAnnotations() {
    const EditorTool tools[] = {EditorTool::arrow, EditorTool::rect, EditorTool::ellipse, EditorTool::line,
                                EditorTool::text, EditorTool::counter, EditorTool::freehand, EditorTool::highlight};
    QList<Annotation> list;
    for (int i = 0; i < 50; ++i) {
        Annotation a(tools[i % 8], QPointF(100 + 60 * i, 200 + 30 * i), QPointF(300 + 60 * i, 400 + 30 * i));
        a.text = QStringLiteral("Note %1").arg(i);
        a.number = i + 1;
        for (int k = 0; k < 40 && a.tool == EditorTool::freehand; ++k) a.points.push_back(QPointF(100 + 5 * k, 300 + k));
        list.push_back(a);
    }
    return list;
}

template <typename F>
double timed(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Defaults::shared().set("saveEditableProjects", true);

    const QImage image = BenchSupport::busyScreenshot().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EditorModel model(image, 2);
    model.setAnnotations(fiftyAnnotations());

    // Alternating rounds, so both sides meet the same machine state.
    QByteArray png = *ImageUtils::pngData(image);
    std::optional<QString> saved;
    const BenchSupport::SideBySide building = BenchSupport::alternate(
        5,
        [&] {
            return timed([&] {
                const std::optional<ProjectDocument> document = model.makeProject();
                saved = ProjectStore::save(*document, QStringLiteral("bench.png"));
            });
        },
        [&] { return timed([&] { png = *ImageUtils::pngData(image); }); });
    if (!saved) {
        std::fprintf(stderr, "saving failed\n");
        return 1;
    }

    std::shared_ptr<EditorModel> restored;
    const BenchSupport::SideBySide loading = BenchSupport::alternate(
        7,
        [&] {
            restored.reset();
            return timed([&] {
                QFile f(*saved);
                f.open(QIODevice::ReadOnly);
                restored = EditorModel::make(ProjectDocument::decode(f.readAll()));
            });
        },
        [&] {
            QImage decoded;
            return timed([&] { decoded.loadFromData(png, "PNG"); });
        });
    if (!restored || restored->annotations().size() != 50) {
        std::fprintf(stderr, "restoring failed\n");
        return 1;
    }
    restored.reset();

    // The longest gap between turns of the event loop while a persist runs.
    auto longestBlock = [&](double& persistMs) {
        QElapsedTimer gap;
        double longestGap = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        bool finished = false;
        auto run = [&]() -> QCoro::Task<> {
            QElapsedTimer total;
            total.start();
            gap.start();
            auto persisting = model.persistProject();
            longestGap = std::max(longestGap, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
            co_await std::move(persisting);
            longestGap = std::max(longestGap, double(gap.nsecsElapsed()) / 1e6);
            persistMs = double(total.nsecsElapsed()) / 1e6;
            finished = true;
        };
        ticker.start();
        auto task = run();
        while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
        return longestGap;
    };
    std::vector<double> blocks, totals;
    for (int i = 0; i < 3; ++i) {
        double total = 0;
        blocks.push_back(longestBlock(total));
        totals.push_back(total);
        // A new edit each time, so every persist renders afresh.
        QList<Annotation> moved = model.annotations();
        moved[0].translate(10, 10);
        model.setAnnotations(moved);
    }

    BenchSupport::printComparison("makeProject + save vs PNG encode", "encode", building);
    std::printf("  (aim: ours/theirs <= 1.2; PNG of the image %lld bytes)\n", qlonglong(png.size()));
    BenchSupport::printComparison("load + make(from:) vs PNG decode", "decode", loading);
    std::printf("  (aim: ours/theirs <= 1.2)\n");
    const BenchSupport::Summary t = BenchSupport::summarize(totals);
    std::printf("persistProject, total: median %.1f ms [%.1f-%.1f]\n", t.median, t.low, t.high);
    std::printf("persistProject, longest GUI block: first %.1f ms, worst %.1f ms of %zu (aim <= 50)\n", blocks.front(),
                *std::max_element(blocks.begin(), blocks.end()), blocks.size());
    return 0;
}
