// The caption editor on a 5,000-line transcript, beside a plain QListView
// (Qt's own lazily laid out list) over the same texts in a window of the
// same size, alternating, in the same run (bench/caption-editor.sh runs it
// on a fresh 1920x1080 display with a window manager):
//   (a) opening: from the call that makes the window to its first painted
//       frame;
//   (b) scrolling by the real wheel (xdotool, 60 notches 16 ms apart): the
//       95th percentile of the painted frames' handling times;
//   (c) ours only: "Replace All" changing every line, the GUI thread's time
//       for the click and for the frame painted after it (the sidecar is
//       written off the GUI thread).
// The editor opens over a real editor window of the movie, whose timeline
// card and studio preview follow the captions too.
//   CaptionEditorBench [runs]   (default 5)

#include "BenchSupport.h"
#include "PaintWatch.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/CaptionEditor.h"
#include "Recording/VideoEditor/CaptionEditorList.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Main/ThemeButtons.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QStringListModel>
#include <QTemporaryDir>

namespace {

constexpr int kLines = 5000;

// Runs xdotool with `args` while the event loop keeps going.
void xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    while (p.state() != QProcess::NotRunning) BenchSupport::spin(2);
}

bool makeMovie(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=20", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The p95 of the frames painted while the wheel turns 60 notches over `w`.
double wheelP95(QWidget* top, QWidget* over) {
    PaintWatch watch(top);
    const QPoint at = over->mapToGlobal(over->rect().center());
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    BenchSupport::spin(100);
    watch.frameMs.clear();
    xdotool({"click", "--repeat", "60", "--delay", "16", "5"});
    BenchSupport::spin(200);
    std::fprintf(stderr, "  %zu frames, longest %.1f ms\n", watch.frameMs.size(),
                 watch.frameMs.empty() ? 0.0 : *std::max_element(watch.frameMs.begin(), watch.frameMs.end()));
    return percentile(watch.frameMs, 0.95);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/framelux-bench-XXXXXX");
    BenchSupport::useTemporaryHome(home.path());
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);
    if (!BenchSupport::needsDisplay("CaptionEditorBench")) return 1;
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QDir().mkpath(Paths::historyFolder());
    const QString movie = Paths::historyFolder() + "/Talk.mp4";
    if (!makeMovie(movie)) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    RecordingTimeline timeline(std::vector<ClickMark>{}, false);
    QStringList texts;
    static const char* words[] = {"so", "the", "screen", "shows", "a", "window", "where", "we", "click", "next",
                                  "and", "then", "type", "our", "name", "into", "field", "below"};
    for (int i = 0; i < kLines; ++i) {
        QString text;
        for (int w = 0; w < 6 + i % 5; ++w) text += QLatin1String(words[(i * 7 + w * 3) % 18]) + u' ';
        text += QStringLiteral("talk %1").arg(i);
        texts += text;
        timeline.captions.push_back({QUuid::createUuid(), i * 2.0, i * 2.0 + 1.8, text});
    }
    TimelineStore::save(timeline, movie);
    // A real editor window: its timeline card and preview follow the
    // captions too, on the same GUI thread.
    VideoEditorWindowController::open(movie);
    VideoEditorWindow* window = nullptr;
    for (int i = 0; i < 3000 && !window; ++i) {
        BenchSupport::spin(10);
        if (!VideoEditorWindowController::windows().isEmpty()) window = VideoEditorWindowController::windows().back();
    }
    if (!window) return 1;
    std::shared_ptr<VideoEditorModel> model = window->model().shared_from_this();
    for (int i = 0; i < 3000 && !model->isLoaded(); ++i) BenchSupport::spin(10);
    if (model->captions().size() != size_t(kLines)) return 1;
    QWidget& host = *window;
    BenchSupport::spin(1000);

    // (a) Opening.
    auto ours = [&]() -> double {
        QElapsedTimer t0;
        t0.start();
        CaptionEditor* editor = CaptionEditor::open(model, &host);
        PaintWatch watch(editor);
        const double ms = untilPainted(watch, t0);
        BenchSupport::spin(200);
        editor->close();
        BenchSupport::spin(200);
        return ms;
    };
    auto theirs = [&]() -> double {
        QElapsedTimer t0;
        t0.start();
        auto* view = new QListView;
        view->setAttribute(Qt::WA_DeleteOnClose);
        auto* list = new QStringListModel(texts, view);
        view->setModel(list);
        view->resize(CaptionEditor::kSize);
        PaintWatch watch(view);
        view->show();
        const double ms = untilPainted(watch, t0);
        BenchSupport::spin(200);
        view->close();
        BenchSupport::spin(200);
        return ms;
    };
    std::printf("load average: %s\n", qPrintable(QString::fromLatin1([] {
        QFile f("/proc/loadavg");
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }())));
    const BenchSupport::SideBySide opening = BenchSupport::alternate(runs, ours, theirs);
    BenchSupport::printComparison("(a) open to first paint, 5,000 lines", "QListView", opening);

    // (b) Scrolling by the wheel.
    auto oursScroll = [&]() -> double {
        CaptionEditor* editor = CaptionEditor::open(model, &host);
        BenchSupport::spin(400);
        const double p95 = wheelP95(editor, editor->list());
        editor->close();
        BenchSupport::spin(200);
        return p95;
    };
    auto theirScroll = [&]() -> double {
        auto* view = new QListView;
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setModel(new QStringListModel(texts, view));
        view->resize(CaptionEditor::kSize);
        view->show();
        BenchSupport::spin(400);
        const double p95 = wheelP95(view, view);
        view->close();
        BenchSupport::spin(200);
        return p95;
    };
    BenchSupport::printComparison("(b) wheel scrolling, frame p95", "QListView",
                                  BenchSupport::alternate(runs, oursScroll, theirScroll));

    // (c) Replace All over every line, there and back.
    std::vector<double> clicks, frames;
    CaptionEditor* editor = CaptionEditor::open(model, &host);
    BenchSupport::spin(400);
    PaintWatch watch(editor);
    for (int i = 0; i < runs; ++i) {
        const bool there = i % 2 == 0;
        editor->findField()->setText(there ? "talk" : "speech");
        editor->replacementField()->setText(there ? "speech" : "talk");
        BenchSupport::spin(100);
        watch.frameMs.clear();
        QElapsedTimer t;
        t.start();
        editor->replaceAllButton()->click();
        clicks.push_back(double(t.nsecsElapsed()) / 1e6);
        const int before = watch.painted;
        while (watch.painted == before && t.elapsed() < 2000) pump();
        frames.push_back(watch.frameMs.empty() ? 0 : watch.frameMs.back());
        std::fprintf(stderr, "  replace: %s\n", qPrintable(editor->replaceNote()));
        BenchSupport::spin(700); // the debounced save runs off the GUI thread
    }
    const BenchSupport::Summary c = BenchSupport::summarize(clicks), f = BenchSupport::summarize(frames);
    std::printf("%-40s click %6.1f ms [%.1f-%.1f]  next frame %6.1f ms [%.1f-%.1f]  total %.1f ms  (n=%zu)\n",
                "(c) Replace All, 5,000 lines changed", c.median, c.low, c.high, f.median, f.low, f.high,
                c.median + f.median, clicks.size());
    editor->close();
    BenchSupport::spin(200);
    model->flushCaptions(true);
    VideoEditorWindowController::closeAll();
    BenchSupport::spin(200);
    return 0;
}
