// Typing in a caption of a one-hour studio recording (216,000 pointer
// samples, 1,000 captions) in the editor model: one edit every 0.3 s for
// 10 s, then the pause that saves. Ours: from the save's start on the GUI
// thread to the sidecar on the disk. Theirs: Python's C-accelerated json
// loading the same file, changing one caption and writing it, timed inside
// Python. Alternating, 5 runs. Meanwhile the longest time the GUI thread
// did not turn (a 1 ms timer) is kept, and stalls of 16 ms or more are
// sampled with their stacks.

#include "BenchSupport.h"
#include "StallSampler.h"
#include "StudioHour.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditorModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

const char* kPython = R"(
import json, os, sys, time
path = sys.argv[1]
for line in sys.stdin:
    t0 = time.perf_counter()
    with open(path, 'rb') as f:
        doc = json.loads(f.read())
    doc['captions'][500]['text'] = 'typed %f' % t0
    text = json.dumps(doc, separators=(',', ':'), ensure_ascii=False).encode()
    with open(path + '.tmp', 'wb') as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(path + '.tmp', path)
    print('%.3f' % ((time.perf_counter() - t0) * 1000), flush=True)
)";

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/framelux-bench-XXXXXX");
    BenchSupport::useTemporaryHome(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);

    const QString movie = Paths::historyFolder() + "/Bench Recording.mov";
    const QString theirFile = home.path() + "/python.json";
    TimelineStore::save(studioHour(216000), movie);
    QFile::copy(TimelineStore::sidecarPath(movie), theirFile);
    std::printf("sidecar: %.1f MB\n", QFileInfo(TimelineStore::sidecarPath(movie)).size() / 1e6);

    auto model = VideoEditorModel::create(movie, TimelineStore::load(movie));
    BenchSupport::spin(200);
    if (model->captions().size() != 1000) {
        std::fprintf(stderr, "the sidecar did not load\n");
        return 1;
    }

    QProcess python;
    python.start("python3", {"-c", kPython, theirFile});
    if (!python.waitForStarted(10000)) {
        std::fprintf(stderr, "python3 is needed for the comparison\n");
        return 1;
    }

    // The longest gap between turns of the GUI thread while typing.
    QElapsedTimer beat;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = beat.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });

    QElapsedTimer saveClock;
    double saveMs = 0;
    QObject::connect(model.get(), &VideoEditorModel::captionsWritten, [&](bool ok) {
        if (!ok) std::fprintf(stderr, "a save failed\n");
        saveMs = saveClock.nsecsElapsed() / 1e6;
    });

    int typed = 0;
    auto ours = [&]() -> double {
        // Typing: one character every 0.3 s for 10 s, as the caption editor
        // reports each change.
        const qint64 sampleStart = StallSampler::nowNs();
        StallSampler::start(16);
        beat.start();
        last = 0;
        longest = 0;
        ticker.start();
        for (int i = 0; i < 33; ++i) {
            std::vector<CaptionLine> lines = model->captions();
            lines[500].text += QChar(u'a' + (typed++ % 26));
            model->setCaptions(std::move(lines));
            model->captionsEdited();
            BenchSupport::spin(300);
        }
        // The pause: the save the last edit scheduled, started now so that
        // its own time is measured.
        saveMs = -1;
        BenchSupport::spin(200);
        saveClock.start();
        model->saveCaptions();
        QElapsedTimer waited;
        waited.start();
        while (saveMs < 0 && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        BenchSupport::spin(20);
        ticker.stop();
        StallSampler::report(sampleStart, 2);
        std::printf("  longest GUI gap while typing and saving: %.1f ms\n", longest / 1e6);
        const double ms = saveMs;
        saveClock.invalidate();
        return ms;
    };
    auto theirs = [&]() -> double {
        python.write("go\n");
        while (!python.canReadLine())
            if (!python.waitForReadyRead(60000)) return -1;
        return python.readLine().trimmed().toDouble();
    };
    BenchSupport::printComparison("caption save after typing (pause to sidecar on disk)",
                                  "json.loads+edit+dumps+fsync+rename", BenchSupport::alternate(5, ours, theirs));
    python.closeWriteChannel();
    python.waitForFinished(10000);
    return 0;
}
