#pragma once
// Helpers of the recorder tests: a private PulseAudio server with a 1 kHz
// tone on the default output and a 440 Hz tone as the default input,
// ffprobe read back as JSON, the strength of a tone in an audio track and
// where a track is silent, and the movies that reach the History.

#include "Platform/AwaitTask.h"
#include "Platform/Paths.h"
#include "Platform/ScreenSource.h"
#include "Platform/SingleInstance.h"
#include "Recording/RecordingOptions.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace RecordingTest {

inline QCoro::Task<bool> asBool(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}
// Runs the event loop until a task without a value ends; rethrows its exception.
inline void awaitVoid(QCoro::Task<> task, int timeoutMs = 30000) { awaitTask(asBool(std::move(task)), timeoutMs); }

// Options from the defaults with nothing reaching past the recording itself:
// no click or key overlays, no thumbnail, clipboard, sound or auto-save.
inline RecordingOptions quietRecordingOptions() {
    Prefs::registerDefaults();
    RecordingOptions o = RecordingOptions::fromPreferences();
    o.showClicks = false;
    o.showKeystrokes = false;
    o.delivery.showQuickAccess = false;
    o.delivery.copyToClipboard = false;
    o.delivery.playSound = false;
    o.delivery.autoSave = false;
    return o;
}

// The real app, started by a test.
struct LinkedApp : TestSupport::RunningApp {
    // Whether it takes links within 20 s.
    bool waitUntilListening() {
        return TestSupport::waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }, 20000);
    }
};

// Hands `url` to the running app, as a second launch does.
inline void openLink(const QString& url) {
    QProcess second;
    second.start(TestSupport::binFolder() + "/framelux", {url});
    second.waitForFinished(10000);
}

// The movies in the History.
inline QStringList historyMovies() { return QDir(Paths::historyFolder()).entryList({"*.mov"}, QDir::Files); }

// The path of a movie in the History that is not in `before`.
inline QString newMovie(const QStringList& before) {
    QString movie;
    for (const QString& m : historyMovies())
        if (!before.contains(m)) movie = Paths::historyFolder() + "/" + m;
    return movie;
}

inline DisplayInfo primaryDisplay() { return ScreenSource::current().displays().front(); }

// A PulseAudio server of this test only; PULSE_SERVER points at it while it
// lives. Without `tones` its output and input are silent, so that only what
// the test plays is heard on the output's monitor.
class PulseServer {
public:
    // The script lines that make the sources, after the null sink "sys".
    struct Sources {
        QString script;
    };
    explicit PulseServer(bool tones = true)
        : PulseServer(Sources{tones ? "load-module module-sine sink=sys frequency=1000\n"
                                      "load-module module-sine-source source_name=mic frequency=440\n"
                                      "set-default-source mic\n"
                                    : "set-default-source sys.monitor\n"}) {}
    // A 1 kHz tone on the output and no microphone: the default input is
    // the output's monitor.
    static Sources toneWithoutMicrophone() {
        return {"load-module module-sine sink=sys frequency=1000\n"
                "set-default-source sys.monitor\n"};
    }
    // A microphone "mic" that plays what is played into the sink "voice"
    // (a monitor itself reads as no microphone).
    static Sources playedMicrophone() {
        return {"load-module module-null-sink sink_name=voice format=float32le rate=48000 channels=1\n"
                "load-module module-remap-source source_name=mic master=voice.monitor\n"
                "set-default-source mic\n"};
    }
    explicit PulseServer(const Sources& own) {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) return;
        const QString dir = m_dir.path();
        QFile script(dir + "/default.pa");
        script.open(QIODevice::WriteOnly);
        const QString& sources = own.script;
        script.write(QString("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                             "load-module module-null-sink sink_name=sys\n"
                             "set-default-sink sys\n%2")
                         .arg(dir, sources)
                         .toUtf8());
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_RUNTIME_PATH", dir);
        env.insert("PULSE_STATE_PATH", dir);
        env.insert("HOME", dir);
        env.insert("XDG_RUNTIME_DIR", dir);
        env.remove("PULSE_SERVER");
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.setStandardErrorFile(dir + "/server.log");
        m_server.start("pulseaudio", {"-n", "-F", dir + "/default.pa", "--daemonize=no", "--use-pid-file=no",
                                      "--exit-idle-time=-1", "--log-target=stderr"});
        if (!m_server.waitForStarted(5000)) return;
        m_previous = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", ("unix:" + dir + "/native").toUtf8());
        m_ready = TestSupport::waitUntil([&] { return QFile::exists(dir + "/native"); }, 8000);
    }
    ~PulseServer() {
        if (m_previous.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_previous);
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) m_server.kill();
    }
    bool ready() const { return m_ready; }
    qint64 pid() const { return m_server.processId(); }
    // Makes the default input the monitor of the output (no microphone).
    void dropMicrophone() {
        QProcess::execute("pactl", {"set-default-source", "sys.monitor"});
    }

private:
    QTemporaryDir m_dir{QDir::tempPath() + "/framelux-pulse-XXXXXX"};
    QProcess m_server;
    QByteArray m_previous;
    bool m_ready = false;
};

// A tmpfs of a given size mounted on a folder while the object lives, for
// the file system faults of small and full disks. Mounting needs root (the
// tests run as root here and in CI); `why` says what stood in the way.
class Tmpfs {
public:
    Tmpfs(const QString& folder, const QString& size) : m_folder(folder) {
        if (::getuid() != 0) {
            why = "mounting a tmpfs needs root";
            return;
        }
        QDir().mkpath(folder);
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=" + size + ",mode=0700", "tmpfs", folder});
        if (!mount.waitForFinished(10000) || mount.exitCode() != 0) {
            why = "could not mount a tmpfs: " + QString::fromUtf8(mount.readAllStandardError()).toStdString();
            return;
        }
        m_mounted = true;
    }
    ~Tmpfs() {
        if (m_mounted) QProcess::execute("umount", {"-l", m_folder});
    }
    bool mounted() const { return m_mounted; }
    bool resize(const QString& size) {
        return QProcess::execute("mount", {"-o", "remount,size=" + size, m_folder}) == 0;
    }
    // Fills the file system but `leaveBytes` with a file named `name`.
    void fill(const QString& name, qint64 leaveBytes) {
        QFile filler(m_folder + "/" + name);
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        for (;;) {
            struct statvfs st {};
            if (::statvfs(QFile::encodeName(m_folder).constData(), &st) != 0) break;
            const qint64 free = qint64(st.f_bavail) * qint64(st.f_frsize);
            if (free <= leaveBytes) break;
            if (filler.write(block.constData(), std::min<qint64>(block.size(), free - leaveBytes)) <= 0 || !filler.flush()) break;
        }
    }
    std::string why;

private:
    QString m_folder;
    bool m_mounted = false;
};

inline QJsonObject ffprobe(const QString& path, const QStringList& extra = {}) {
    QProcess p;
    p.start("ffprobe", QStringList{"-v", "error", "-show_streams", "-show_format", "-of", "json"} + extra + QStringList{path});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QJsonArray streams(const QString& path) { return ffprobe(path)["streams"].toArray(); }

// Errors that a full decode of the file reports (empty when it decodes cleanly).
inline QString decodeErrors(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// Mono float samples of the n-th audio track at 48 kHz.
inline std::vector<float> audioSamples(const QString& path, int track) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-map", QString("0:a:%1").arg(track), "-ac", "1", "-ar", "48000",
                       "-f", "f32le", "-"});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<float> samples(size_t(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

// A stretch of silence in a movie's sound, in seconds of the movie.
struct Silence {
    double start = 0, end = 0;
};

// Where audio track `track` of `movie` is silent (below -40 dB for
// `shortest` seconds or more), by ffmpeg's silencedetect; a silence that
// runs to the end ends at `trackEnd`.
inline std::vector<Silence> silences(const QString& movie, double trackEnd, int track = 0, double shortest = 0.3) {
    QProcess p;
    p.start("ffmpeg", {"-nostats", "-i", movie, "-map", QString("0:a:%1").arg(track), "-af",
                       QString("silencedetect=n=-40dB:d=%1").arg(shortest), "-f", "null", "-"});
    p.waitForFinished(60000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    std::vector<Silence> found;
    auto it = QRegularExpression(R"(silence_(start|end): (-?[\d.]+))").globalMatch(log);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1) == "start") found.push_back({m.captured(2).toDouble(), trackEnd});
        else if (!found.empty()) found.back().end = m.captured(2).toDouble();
    }
    return found;
}

inline std::string describe(const std::vector<Silence>& found) {
    QStringList parts;
    for (const Silence& s : found) parts << QString("%1–%2 s").arg(s.start, 0, 'f', 2).arg(s.end, 0, 'f', 2);
    return parts.isEmpty() ? "none" : parts.join(", ").toStdString();
}

// Power of one frequency in the samples (Goertzel), normalised by length.
inline double tonePower(const std::vector<float>& samples, double frequency, int rate = 48000) {
    const double w = 2 * M_PI * frequency / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return samples.empty() ? 0 : power / (double(samples.size()) * double(samples.size()));
}

} // namespace RecordingTest
