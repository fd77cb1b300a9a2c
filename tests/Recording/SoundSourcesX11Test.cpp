// Sound sources as users have them, each recorded by the real app driven by
// links on a sound server of the test's own: the monitor of an output that
// plays, a filter (a remapped source), a source that delivers in blocks, an
// output idle at the start, a source that never delivers, a server that
// goes away mid-recording and no server at all. Each written movie is
// measured with ffprobe and ffmpeg: its picture against the time from the
// record link to the stop link, each sound track against the picture,
// silence where the source had sound, and beeps against the flashes of a
// window that turns white as each starts (bench/avsync.py plays and reads
// them).

#include "Platform/Defaults.h"
#include "Recording/RecordingTestSupport.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

namespace inSoundSourcesX11Test {

using namespace RecordingTest;

namespace {

// How long each recording runs, from the record link to the stop link.
constexpr int kRecordMs = 5000;

// What plays while the app records.
enum class Marker {
    none,      // the source makes its own sound, or none
    beeps,     // a beep and a flash every second over a quiet floor, from before the recording
    lateBeeps, // the same, started 1 s into the recording (the output plays nothing before)
    lateTone,  // a 2-s tone with a flash as long, started 1 s into the recording
};

bool late(Marker m) { return m == Marker::lateBeeps || m == Marker::lateTone; }

enum class Fault {
    none,
    serverKilled, // SIGKILL to the sound server 3 s into the recording
    noServer,     // PULSE_SERVER names a socket nobody listens on
};

struct Source {
    const char* name;
    // The sound server's sources, after its null output "sys" (the default).
    const char* script;
    bool system, microphone; // what the recording asks for
    Marker marker;
    const char* sink; // where the marker plays; nullptr: the default output
    Fault fault;
    // Which sources fail ("system audio", "microphone"): each must be said,
    // with `why` when given, and its track is silent from the failure on.
    std::vector<const char*> failing;
    const char* why;
    // Whether the source has sound all the while (a quiet floor under the
    // beeps, a sine source), or from when late beeps start, so that any
    // other silence in its track, but after it failed, is sound lost; a
    // late tone has silence around it.
    bool steady;

    friend void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }
};

const Source kSources[] = {
    {"OutputMonitor", "set-default-source sys.monitor\n", true, false, Marker::beeps, nullptr, Fault::none, {}, nullptr,
     true},
    // A filter over an output's monitor, as echo cancelling and noise
    // filters are: the microphone plays what is played into "voice", where
    // nothing plays when the recording starts (the filter then delivers in
    // blocks).
    {"RemappedSource",
     "load-module module-null-sink sink_name=voice format=float32le rate=48000 channels=1\n"
     "load-module module-remap-source source_name=mic master=voice.monitor\n"
     "set-default-source mic\n",
     false, true, Marker::lateBeeps, "voice", Fault::none, {}, nullptr, true},
    // Delivers its samples in blocks of about 2 s.
    {"SineSource",
     "load-module module-sine-source source_name=mic frequency=440\n"
     "set-default-source mic\n",
     false, true, Marker::none, nullptr, Fault::none, {}, nullptr, true},
    // The desktop's default: an output that plays nothing is suspended
    // (here after 1 s idle), and wakes when the sound starts.
    {"SuspendedOutput",
     "load-module module-suspend-on-idle timeout=1\n"
     "set-default-source sys.monitor\n",
     true, false, Marker::lateTone, nullptr, Fault::none, {}, nullptr, false},
    // A microphone that never delivers: a pipe nobody writes to.
    {"SilentPipe",
     "load-module module-pipe-source source_name=mic file=@DIR@/mic format=s16le rate=48000 channels=1\n"
     "set-default-source mic\n",
     false, true, Marker::none, nullptr, Fault::none, {"microphone"}, "it never delivered sound", false},
    {"ServerKilled", "set-default-source sys.monitor\n", true, false, Marker::beeps, nullptr, Fault::serverKilled,
     {"system audio"}, nullptr, true},
    // Each source says the server could not be reached (the microphone
    // said that no microphone was found, as for a default input that is
    // only an output's monitor).
    {"NoServer", "", true, true, Marker::none, nullptr, Fault::noServer, {"system audio", "microphone"},
     "the sound server could not be reached", false},
};

// The flash-and-beep client of bench/avsync.py, playing until it is ended
// (or 60 s have passed).
struct MarkerClient {
    QProcess process;
    bool start(const Source& source) {
        QStringList args{TestSupport::sourceFolder() + "/bench/avsync.py", "play", "60"};
        if (source.sink) args << "--sink" << source.sink;
        if (source.marker != Marker::lateTone) args << "--floor";
        else args << "--lead" << "0" << "--period" << "60" << "--beep" << "2";
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("python3", args);
        // It says so once its sound plays (its first flash comes after the lead).
        return TestSupport::waitUntil([&] { return process.readAllStandardOutput().contains("playing") ||
                                                   process.state() == QProcess::NotRunning; },
                                      15000) &&
               process.state() == QProcess::Running;
    }
    ~MarkerClient() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
    }
};

// Where the flashes and beeps lie in a movie's track, by bench/avsync.py:
// the offset (ms, positive: sound late) of each beep's start from its
// flash's, and of each end from the flash's end.
struct Offsets {
    std::vector<double> onsets, ends;
    QString raw;
};

Offsets markerOffsets(const QString& movie, int track, double period, double beep) {
    QProcess p;
    p.start("python3", {TestSupport::sourceFolder() + "/bench/avsync.py", "measure", movie, "--json", "--track",
                        QString::number(track), "--period", QString::number(period), "--beep",
                        QString::number(beep)});
    p.waitForFinished(120000);
    Offsets found;
    found.raw = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    const QJsonObject o = QJsonDocument::fromJson(found.raw.toUtf8()).object();
    for (const QJsonValue v : o["onsets"].toArray()) found.onsets.push_back(v.toDouble());
    for (const QJsonValue v : o["ends"].toArray()) found.ends.push_back(v.toDouble());
    return found;
}

std::string list(const std::vector<double>& ms) {
    QStringList parts;
    for (double v : ms) parts << QString::number(v / 1000, 'f', 3);
    return parts.isEmpty() ? "none" : (parts.join(" ") + " s").toStdString();
}

// Whether the output "sys" is suspended.
bool outputSuspended() {
    const QStringList sinks = TestSupport::output("pactl", {"list", "short", "sinks"}).split('\n');
    return std::any_of(sinks.begin(), sinks.end(),
                       [](const QString& l) { return l.contains("\tsys\t") && l.contains("SUSPENDED"); });
}

// Preferences of a user recording the screen, without the countdown, and
// with sources as the case asks; taken back at the end.
struct SoundPreferences {
    explicit SoundPreferences(const Source& s) {
        Prefs::registerDefaults();
        Defaults& d = Defaults::shared();
        d.set("recCountdown", 0);
        d.set("showQuickAccess", false);
        d.set("copyToClipboard", false);
        d.set("captureSound", false);
        d.set("recMaxResolution", "hd");
        d.set("recSystemAudio", s.system);
        d.set("recMic", s.microphone);
        // Noise removal would take the quiet floor under the beeps for a fan.
        d.set("recCleanVoice", false);
        d.flush();
    }
    ~SoundPreferences() {
        for (const char* key : {"recCountdown", "showQuickAccess", "copyToClipboard", "captureSound",
                                "recMaxResolution", "recSystemAudio", "recMic", "recCleanVoice"})
            Defaults::shared().remove(key);
        Defaults::shared().flush();
    }
};

// PULSE_SERVER naming a socket nobody listens on, while it lives.
struct NoSoundServer {
    QTemporaryDir dir;
    QByteArray previous = qgetenv("PULSE_SERVER");
    NoSoundServer() { qputenv("PULSE_SERVER", ("unix:" + dir.path() + "/native").toUtf8()); }
    ~NoSoundServer() {
        if (previous.isEmpty()) qunsetenv("PULSE_SERVER");
        else qputenv("PULSE_SERVER", previous);
    }
};

class SoundSourcesX11 : public testing::TestWithParam<Source> {};

} // namespace

TEST_P(SoundSourcesX11, TheMovieKeepsThePictureAndEverySoundInPlace) {
    REQUIRE_X_SERVER();
    const Source& source = GetParam();
    for (const char* tool : {"pulseaudio", "pactl", "pacat", "python3", "ffmpeg", "ffprobe"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing: run scripts/setup";

    QTemporaryDir pipes;
    std::unique_ptr<PulseServer> pulse;
    std::unique_ptr<NoSoundServer> none;
    if (source.fault == Fault::noServer) {
        none = std::make_unique<NoSoundServer>();
    } else {
        pulse = std::make_unique<PulseServer>(
            PulseServer::Sources{QString::fromUtf8(source.script).replace("@DIR@", pipes.path())});
        ASSERT_TRUE(pulse->ready()) << "the test's sound server did not start";
    }
    const SoundPreferences preferences(source);
    MarkerClient client;
    if (source.marker == Marker::beeps) ASSERT_TRUE(client.start(source)) << "the beeps did not start";
    if (QByteArray(source.script).contains("suspend-on-idle"))
        ASSERT_TRUE(TestSupport::waitUntil(outputSuspended, 15000)) << "the idle output was not suspended";

    LinkedApp app;
    ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
    const QStringList before = historyMovies();
    // The recording runs from the record link's end at the latest to the
    // stop link's start at the earliest (each link is a launch of the app
    // that hands it over and ends), and within the two links' whole spans.
    QElapsedTimer clock;
    clock.start();
    openLink("framelux://record?mode=screen");
    const qint64 recordHandedMs = clock.elapsed();
    ASSERT_TRUE(app.waitForLog("recordFullscreen", 10000)) << app.log.constData();
    // The movie starts with this frame: by when it is logged, at the latest.
    ASSERT_TRUE(app.waitForLog("the recording's first frame arrived", 10000)) << app.log.constData();
    const qint64 firstFrameMs = clock.elapsed();
    const auto spinUntil = [&](qint64 ms) { TestSupport::spin(int(std::max<qint64>(0, ms - clock.elapsed()))); };
    qint64 stopAtMs = recordHandedMs + kRecordMs;
    if (late(source.marker)) {
        spinUntil(recordHandedMs + 1000);
        ASSERT_TRUE(client.start(source)) << "the sound did not start";
        // The tone and 1.5 s after it, or the first three beeps (a busy
        // machine starts the player late).
        stopAtMs = std::max(stopAtMs, clock.elapsed() + 3500);
    }
    qint64 killedMs = 0;
    if (source.fault == Fault::serverKilled) {
        spinUntil(recordHandedMs + 3000);
        ASSERT_EQ(::kill(pid_t(pulse->pid()), SIGKILL), 0);
        killedMs = clock.elapsed();
    }
    spinUntil(stopAtMs);
    const qint64 stopAskedMs = clock.elapsed();
    openLink("framelux://stop-recording");
    const qint64 stopHandedMs = clock.elapsed();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return historyMovies().size() > before.size(); }, 30000))
        << app.log.constData();
    const QString movie = newMovie(before);
    const double inner = double(stopAskedMs - recordHandedMs) / 1000, outer = double(stopHandedMs) / 1000;

    const QJsonArray s = streams(movie);
    ASSERT_GE(s.size(), 1);
    ASSERT_EQ(s[0]["codec_type"].toString(), "video");
    const double picture = s[0]["duration"].toString().toDouble();
    std::cout << source.name << ": link to stop " << inner << "–" << outer << " s, picture " << picture << " s\n";
    // The movie starts with its first frame whatever the sources do: the
    // app's start (the screen stream and its first frame, beside the writer
    // and the sources) costs a busy 2-core machine up to half a second, and
    // up to 1.3 s one with five times as much to run as it has cores. A
    // picture held back for the sound lost 1.8-3 s here (a source that
    // never delivers, one that delivers in blocks, an output that delivers
    // nothing until its sound starts 1 s in).
    EXPECT_GT(picture, inner - 1.5) << "link to stop: " << inner << " s";
    EXPECT_LT(picture, outer + 0.1) << "link to stop: " << outer << " s";

    // A sound track when sound was asked for, whatever failed (voice
    // levelling puts the system's sound and the microphone in one), as long
    // as the picture: a stop that does not read the last block of a source
    // loses up to 2 s of its end.
    int tracks = 0;
    for (const QJsonValue& stream : s) tracks += stream["codec_type"].toString() == "audio";
    EXPECT_EQ(tracks, source.system || source.microphone ? 1 : 0) << "sound tracks";
    // Where the source had sound, the track has it: from the source's first
    // sound (the sources open beside the screen stream, so the movie may
    // start a moment before any source can have sound; nothing of a late
    // start or a held picture), to the last (no block left unread at the
    // stop: the stop pads every track to the picture's end, so that shows
    // as silence at the end), or to the moment the source failed (the kill,
    // no earlier in the movie than from when its first frame was seen; the
    // last samples before it may have been on their way).
    const double failedAt = source.fault == Fault::serverKilled ? double(killedMs - firstFrameMs) / 1000 - 0.1
                            : source.failing.empty()              ? 1e9
                                                                  : 0;
    std::vector<std::vector<Silence>> quiet;
    for (int track = 0; track < tracks; ++track)
        quiet.push_back(silences(movie, s[1 + track]["duration"].toString().toDouble(), track, 0.1));
    // The first sound in the written tracks, in s from the movie's start:
    // the end of the silence a track starts with, of the track that has
    // sound first.
    std::optional<double> firstSound;
    for (const std::vector<Silence>& q : quiet) {
        const double at = !q.empty() && q.front().start < 0.05 ? q.front().end : 0.0;
        firstSound = std::min(firstSound.value_or(at), at);
    }
    std::cout << source.name << ": the first sound " << firstSound.value_or(-1) << " s into the movie\n";
    // A source that plays from the start gives its first sound within
    // moments of the first frame: one opened after the screen stream had
    // started, not beside it, gave it a second or more in.
    if (source.steady && !late(source.marker) && source.failing.empty())
        EXPECT_LT(firstSound.value_or(1e9), 1.0) << "the first sound came late";
    for (int track = 0; track < tracks; ++track) {
        SCOPED_TRACE("sound track " + std::to_string(track));
        const double sound = s[1 + track]["duration"].toString().toDouble();
        const std::vector<Silence>& silent = quiet[size_t(track)];
        std::cout << source.name << ": track " << track << " " << sound << " s, silent " << describe(silent) << "\n";
        // The silence a track starts with is the first sound's, checked above.
        if (source.steady)
            for (const Silence& q : silent)
                if (q.start >= 0.05 && q.start < failedAt)
                    ADD_FAILURE() << "silent " << describe({q}) << " (the first sound came " << firstSound.value_or(-1)
                                  << " s into the movie)";
    }

    // Each beep where its flash is: within 0.1 s, from the start of the
    // sound to its end (a sound placed by when it arrived lay 1.1-1.5 s late
    // for its whole length after an idle output woke).
    if (source.marker != Marker::none && tracks > 0) {
        const double period = source.marker == Marker::lateTone ? 60.0 : 1.0;
        const Offsets found = markerOffsets(movie, 0, period, source.marker == Marker::lateTone ? 2.0 : 0.2);
        std::cout << source.name << ": beep starts against their flashes " << list(found.onsets) << ", ends "
                  << list(found.ends) << "\n" << found.raw.toStdString() << "\n";
        // Beeps from before the recording to its end, or to the kill 3 s
        // in; late beeps; one tone (a busy machine now and then stalls the
        // player, which cuts a beep short: it is not counted).
        const size_t least = source.marker == Marker::beeps && source.fault == Fault::none ? 2 : 1;
        EXPECT_GE(found.onsets.size(), least) << found.raw.toStdString();
        // The tone whole, its end where its flash ends: sound the source
        // delivered late, or not at all, before the stop is not there (the
        // stop pads every track to the picture's end, so the track's length
        // does not show it).
        if (source.marker == Marker::lateTone)
            EXPECT_EQ(found.ends.size(), 1u)
                << "the tone's end is not where its flash ends: " << found.raw.toStdString();
        for (const std::vector<double>* offsets : {&found.onsets, &found.ends})
            for (double ms : *offsets) EXPECT_LT(std::abs(ms), 100) << list(*offsets);
    }

    // Each source that failed is said, with the time from which it has no
    // sound: on the control bar at once and in the message after the
    // stop, as the log says.
    for (const char* what : source.failing) {
        const QByteArray said = QByteArray("no sound from the ") + what;
        const qsizetype at = app.log.indexOf(said);
        EXPECT_GE(at, 0) << "nothing says the " << what << " failed";
        if (at >= 0 && source.why)
            EXPECT_TRUE(app.log.mid(at, app.log.indexOf('\n', at) - at).contains(source.why))
                << "the " << what << "'s failure is not said as \"" << source.why << "\"";
    }
    if (HasFailure()) std::cout << "The app's log:\n" << app.log.constData();
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundSourcesX11, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

} // namespace inSoundSourcesX11Test
