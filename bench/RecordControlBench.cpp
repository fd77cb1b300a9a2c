// Starting and stopping a recording from the outside, side by side with
// ffmpeg's x11grab: from the record link to the first recorded frame, and
// from the control bar's Stop click to the movie in the history (ffmpeg:
// from "q" on its standard input to its closed file). The first frame's time
// is read from the clock window that bench/record-control.sh shows: a row of
// 32 black or white squares, 16 pixels each, at (0, 100), spelling the
// monotonic clock's milliseconds (low 32 bits, most significant first).
// Then three long recordings, with and without the bar and with pointer and
// click tracking on a moving pointer: dropped frames and the app's
// GUI-thread CPU time. Run through bench/record-control.sh.
//   RecordControlBench [long-seconds]

#include "BenchSupport.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/RecorderHUD.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

quint32 monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32((qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000) & 0xFFFFFFFF);
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The clock value shown in the first frame of a movie.
std::optional<quint32> firstFrameClock(const QString& movie) {
    const QString png = QDir::tempPath() + QString("/framelux-clock-%1.png").arg(getpid());
    QFile::remove(png);
    run("ffmpeg", {"-v", "error", "-i", movie, "-frames:v", "1", png});
    const QImage frame(png);
    QFile::remove(png);
    if (frame.isNull()) return std::nullopt;
    quint32 value = 0;
    for (int i = 0; i < 32; ++i) value = (value << 1) | (qGray(frame.pixel(i * 16 + 8, 108)) > 128 ? 1u : 0u);
    return value;
}

QStringList historyMovies() { return QDir(Paths::historyFolder()).entryList({"*.mov", "*.mp4"}, QDir::Files); }

QString waitForNewMovie(const QStringList& before, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        for (const QString& m : historyMovies())
            if (!before.contains(m)) return Paths::historyFolder() + "/" + m;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return QString();
}

// CPU seconds of one thread of a process.
double threadCpu(qint64 pid, qint64 tid) {
    QFile f(QString("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Movie {
    qint64 frames = 0;
    double duration = 0;
};
Movie probe(const QString& movie) {
    const QString out = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames:format=duration", "-of", "default=nw=1", movie});
    Movie m;
    m.frames = QRegularExpression("nb_read_frames=(\\d+)").match(out).captured(1).toLongLong();
    m.duration = QRegularExpression("duration=([0-9.]+)").match(out).captured(1).toDouble();
    return m;
}

void link(const QString& app, const QString& url) { QProcess::execute(app, {url}); }

std::optional<quint32> barWindow(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QString id = run("xdotool", {"search", "--name", "^Recording controls$"}).trimmed();
        if (!id.isEmpty()) return id.split('\n').last().toUInt();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return std::nullopt;
}

QPoint windowOrigin(quint32 id) {
    const QString out = run("xwininfo", {"-id", QString::number(id)});
    const auto value = [&](const char* key) {
        return QRegularExpression(QString(key) + ":\\s+(-?\\d+)").match(out).captured(1).toInt();
    };
    return QPoint(value("Absolute upper-left X"), value("Absolute upper-left Y"));
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("RecordControlBench")) return 1;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication qapp(argc, argv);
    const int longSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const QString app = QCoreApplication::applicationDirPath() + "/framelux";
    Prefs::registerDefaults();
    Defaults& d = Defaults::shared();
    for (const char* key : {"captureSound", "showQuickAccess", "copyToClipboard", "recMic", "recSystemAudio",
                            "recShowCursor", "recShowClicks", "recShowKeystrokes", "autoSaveToDisk"})
        d.set(key, false);
    d.set("recCountdown", 0);
    d.set("recFPS", 30);
    d.set("recShowHUD", true);
    d.flush();

    // Where Stop sits in a bar like the app's (same preferences, same fonts).
    ScreenRecorder idle;
    const RecorderHUDPanel model(&idle, false, nullptr, std::nullopt, {});
    const QPoint stopInBar = model.view()->itemRect(RecorderHUDView::Item::stop).center();

    QProcess framelux;
    framelux.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    framelux.start(app, {});
    framelux.waitForStarted();
    BenchSupport::spin(3000);

    // Ours: link → first frame, Stop click → movie in the history.
    QStringList before = historyMovies();
    const quint32 linkAt = monotonicMs();
    link(app, "framelux://record?mode=screen");
    const std::optional<quint32> bar = barWindow(20000);
    if (!bar) {
        std::fprintf(stderr, "no control bar appeared\n");
        return 1;
    }
    BenchSupport::spin(3000);
    const QPoint stop = windowOrigin(*bar) + stopInBar;
    run("xdotool", {"mousemove", "--sync", QString::number(stop.x()), QString::number(stop.y())});
    const quint32 clickAt = monotonicMs();
    run("xdotool", {"click", "1"});
    const QString movie = waitForNewMovie(before, 60000);
    const quint32 storedAt = monotonicMs();
    const std::optional<quint32> ourFirst = movie.isEmpty() ? std::nullopt : firstFrameClock(movie);

    // Theirs: start → first frame, "q" → closed file.
    const QString out = home.path() + "/peer.mp4";
    QProcess ffmpeg;
    const quint32 peerAt = monotonicMs();
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "x11grab", "-framerate", "30", "-i",
                            qEnvironmentVariable("DISPLAY"), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                            "yuv420p", out});
    ffmpeg.waitForStarted();
    BenchSupport::spin(3000);
    const quint32 quitAt = monotonicMs();
    ffmpeg.write("q");
    ffmpeg.waitForFinished(60000);
    const quint32 closedAt = monotonicMs();
    const std::optional<quint32> peerFirst = firstFrameClock(out);

    const auto ms = [](quint32 from, std::optional<quint32> to) { return to ? double(qint32(*to - from)) : -1.0; };
    std::printf("link to first frame: ours %.0f ms, ffmpeg start to first frame %.0f ms\n", ms(linkAt, ourFirst),
                ms(peerAt, peerFirst));
    std::printf("stop to file: ours (Stop click to history) %.0f ms, ffmpeg (q to closed file) %.0f ms\n",
                double(qint32(storedAt - clickAt)), double(qint32(closedAt - quitAt)));
    std::fflush(stdout);

    // Long recordings with and without the bar, then without the bar but
    // with the pointer drawn and clicks shown while xdotool moves the
    // pointer about (the pointer and click tracking's cost).
    for (const int pass : {0, 1, 2}) {
        const bool withBar = pass == 0;
        const bool tracking = pass == 2;
        d.set("recShowHUD", withBar);
        d.set("recShowCursor", tracking);
        d.set("recShowClicks", tracking);
        d.flush();
        BenchSupport::spin(500);
        before = historyMovies();
        link(app, "framelux://record?mode=screen");
        BenchSupport::spin(2000);
        const qint64 pid = framelux.processId();
        const double cpu0 = threadCpu(pid, pid);
        QProcess mover;
        if (tracking)
            mover.start("bash", {"-c", "while true; do for x in 300 700 1100 1500; do xdotool mousemove $x 600; "
                                       "sleep 0.25; done; done"});
        BenchSupport::spin(longSeconds * 1000);
        const double cpu = threadCpu(pid, pid) - cpu0;
        if (tracking) {
            mover.kill();
            mover.waitForFinished();
        }
        link(app, "framelux://stop-recording");
        const QString file = waitForNewMovie(before, 120000);
        const Movie m = probe(file);
        std::printf("%d s %s: %lld frames in %.2f s (%.0f dropped), GUI thread %.2f %% of a core\n", longSeconds,
                    withBar ? "with the bar" : tracking ? "with pointer and click tracking, moving pointer" : "without the bar",
                    static_cast<long long>(m.frames), m.duration,
                    std::max(0.0, std::round(m.duration * 30) - double(m.frames)), 100.0 * cpu / longSeconds);
        std::fflush(stdout);
    }
    framelux.terminate();
    framelux.waitForFinished(10000);
    return 0;
}
