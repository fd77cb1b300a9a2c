// Project documents of a 3840 x 2160 capture with 50 annotations: building
// and saving one against a single PNG encode of the image (its floor),
// loading and restoring one against a single PNG decode, and the longest
// stretch for which persisting an edit holds up the GUI thread.

#include "BenchSupport.h"
#include "Editor/EditorModel.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Support/ImageUtils.h"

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

    QByteArray png;
    const double encodeMs = timed([&] { png = *ImageUtils::pngData(image); });
    std::optional<QString> saved;
    const double buildSaveMs = timed([&] {
        const std::optional<ProjectDocument> document = model.makeProject();
        saved = ProjectStore::save(*document, QStringLiteral("bench.png"));
    });
    if (!saved) {
        std::fprintf(stderr, "saving failed\n");
        return 1;
    }

    QImage decoded;
    const double decodeMs = timed([&] { decoded.loadFromData(png, "PNG"); });
    std::shared_ptr<EditorModel> restored;
    const double loadMs = timed([&] {
        QFile f(*saved);
        f.open(QIODevice::ReadOnly);
        restored = EditorModel::make(ProjectDocument::decode(f.readAll()));
    });
    if (!restored || restored->annotations().size() != 50) {
        std::fprintf(stderr, "restoring failed\n");
        return 1;
    }

    // The longest gap between turns of the event loop while a persist runs.
    QElapsedTimer gap;
    double longestGap = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    bool finished = false;
    double persistMs = 0;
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

    std::printf("PNG encode of the image:          %8.1f ms (%lld bytes)\n", encodeMs, qlonglong(png.size()));
    std::printf("makeProject + save:               %8.1f ms  ratio %.2f (target <= 1.2)\n", buildSaveMs,
                buildSaveMs / encodeMs);
    std::printf("PNG decode of the image:          %8.1f ms\n", decodeMs);
    std::printf("load + make(from:):               %8.1f ms  ratio %.2f (target <= 1.2)\n", loadMs, loadMs / decodeMs);
    std::printf("persistProject, total:            %8.1f ms\n", persistMs);
    std::printf("persistProject, longest GUI block: %7.1f ms (target <= 50)\n", longestGap);
    return 0;
}
