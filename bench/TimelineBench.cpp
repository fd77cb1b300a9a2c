// The sidecar of a one-hour studio recording (the recorder's caps: 200,000
// pointer samples and 2,000 clicks; 30 pointer images, 1,000 captions;
// about 17 MB), written and read by TimelineStore against Python's
// C-accelerated json module on the same file, alternating, 5 runs each:
//   save (encode + atomic private write)  vs  json.dumps + write
//   load (read + decode into structs)     vs  read + json.loads
// Python's own time is measured inside Python, so its start-up is not billed.

#include "BenchSupport.h"
#include "StudioHour.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Python's side: a loop that answers one command per line with its time in ms.
const char* kPython = R"(
import json, os, sys, time
path, out = sys.argv[1], sys.argv[2]
obj = json.load(open(path, 'rb'))
for line in sys.stdin:
    cmd = line.strip()
    t0 = time.perf_counter()
    if cmd == 'load':
        with open(path, 'rb') as f:
            doc = json.loads(f.read())
        assert len(doc['cursor']) == 200000
    elif cmd in ('dump', 'dumpsync'):
        text = json.dumps(obj, separators=(',', ':'), ensure_ascii=False).encode()
        tmp = out + '.tmp' if cmd == 'dumpsync' else out
        with open(tmp, 'wb') as f:
            f.write(text)
            if cmd == 'dumpsync':
                f.flush()
                os.fsync(f.fileno())
        if cmd == 'dumpsync':
            os.replace(tmp, out)
    print('%.3f' % ((time.perf_counter() - t0) * 1000), flush=True)
)";

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/framelux-bench-XXXXXX");
    BenchSupport::useTemporaryHome(home.path());
    QCoreApplication app(argc, argv);

    const QString movie = Paths::historyFolder() + "/Bench Recording.mov";
    const RecordingTimeline timeline = studioHour();
    TimelineStore::save(timeline, movie);
    const QString sidecar = TimelineStore::sidecarPath(movie);
    std::printf("sidecar: %.1f MB\n", QFileInfo(sidecar).size() / 1e6);
    if (TimelineStore::load(movie) != timeline) {
        std::fprintf(stderr, "the sidecar does not read back\n");
        return 1;
    }

    QProcess python;
    python.start("python3", {"-c", kPython, sidecar, home.path() + "/python.json"});
    if (!python.waitForStarted(10000)) {
        std::fprintf(stderr, "python3 is needed for the comparison\n");
        return 1;
    }
    auto theirs = [&](const char* cmd) {
        return [&python, cmd]() -> double {
            python.write(QByteArray(cmd) + "\n");
            while (!python.canReadLine())
                if (!python.waitForReadyRead(60000)) return -1;
            return python.readLine().trimmed().toDouble();
        };
    };
    auto timed = [](const std::function<void()>& fn) {
        return [fn]() -> double {
            QElapsedTimer t;
            t.start();
            fn();
            return t.nsecsElapsed() / 1e6;
        };
    };

    const auto save = timed([&] { TimelineStore::save(timeline, movie); });
    const auto load = timed([&] {
        if (!TimelineStore::load(movie)) std::abort();
    });
    BenchSupport::printComparison("save (encode + atomic write)", "json.dumps+write",
                                  BenchSupport::alternate(5, save, theirs("dump")));
    BenchSupport::printComparison("save (encode + atomic write)", "json.dumps+fsync+rename",
                                  BenchSupport::alternate(5, save, theirs("dumpsync")));
    BenchSupport::printComparison("load (read + decode into structs)", "read+json.loads",
                                  BenchSupport::alternate(5, load, theirs("load")));
    python.closeWriteChannel();
    python.waitForFinished(10000);
    return 0;
}
