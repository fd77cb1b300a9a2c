// Transcribing recordings: real speech through the on-device recogniser
// (flite voices taking turns on the two tracks of a movie), the SubRip text
// read back by ffmpeg, and every outcome of a transcription with a scripted
// recogniser where the real one cannot reach it.

#include "../../Platform/AwaitTask.h"
#include "../../Platform/MovieFixtures.h"
#include "Platform/AudioReader.h"
#include "Platform/Paths.h"
#include "Platform/PermissionProbe.h"
#include "Platform/SpeechRecognizer.h"
#include "Recording/Captions/Captions.h"
#include "Recording/Timeline/TimelineStore.h"
#include "TestSupport.h"
#include "WordErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <functional>
#include <map>

namespace inCaptionsTest {

namespace {

using MovieFixtures::ffmpeg;

bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Seconds of a media file by ffprobe; negative when unknown.
double probeDuration(const QString& path) {
    const QString out = TestSupport::output("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                        "csv=p=0", path});
    bool ok = false;
    const double d = out.trimmed().toDouble(&ok);
    return ok ? d : -1;
}

struct Sentence {
    QString voice, text;
    double start = 0, end = 0; // where it is spoken in the movie
};

// The sentences spoken by flite, one after another, 1 s apart and after 1 s
// of silence, as two 48 kHz WAVs that take turns: the first has the even
// sentences, the second the odd ones, each silent while the other speaks.
// Fills in the sentences' spans.
bool speak(std::vector<Sentence>& sentences, const QString& first, const QString& second) {
    const QString dir = QFileInfo(first).absolutePath();
    QStringList args{"-f", "lavfi", "-t", "1", "-i", "anullsrc=r=48000:cl=mono"};
    QString graph = "[0]asplit[a0][b0];";
    QString a = "[a0]", b = "[b0]";
    double at = 1;
    for (size_t i = 0; i < sentences.size(); ++i) {
        const QString part = dir + QStringLiteral("/sentence%1.wav").arg(i);
        QProcess flite;
        flite.setStandardInputFile(QProcess::nullDevice());
        flite.start("flite", {"-voice", sentences[i].voice, "-t", sentences[i].text, "-o", part});
        if (!flite.waitForFinished(30000) || flite.exitCode() != 0) return false;
        const double length = probeDuration(part);
        if (length <= 0) return false;
        sentences[i].start = at;
        sentences[i].end = at + length;
        at += length + 1;
        args += {"-i", part};
        const QString volumeA = i % 2 == 0 ? "1" : "0", volumeB = i % 2 == 0 ? "0" : "1";
        graph += QStringLiteral("[%1]aresample=48000,apad=pad_dur=1,asplit[p%1][q%1];[p%1]volume=%2[a%1];[q%1]volume=%3[b%1];")
                     .arg(i + 1).arg(volumeA, volumeB);
        a += QStringLiteral("[a%1]").arg(i + 1);
        b += QStringLiteral("[b%1]").arg(i + 1);
    }
    const QString n = QString::number(sentences.size() + 1);
    graph += a + "concat=n=" + n + ":v=0:a=1[ta];" + b + "concat=n=" + n + ":v=0:a=1[tb]";
    return ffmpeg(args + QStringList{"-filter_complex", graph, "-map", "[ta]", "-ac", "1", first, "-map", "[tb]", "-ac",
                                     "1", second});
}

// A movie of test-pattern video and, for each audio graph, one AAC track.
bool makeMovie(const QString& path, double seconds, const QStringList& audioGraphs, const QStringList& audioFiles = {}) {
    QStringList args{"-f", "lavfi", "-i", QStringLiteral("testsrc=size=160x120:rate=10:d=%1").arg(seconds)};
    for (const QString& g : audioGraphs) args += {"-f", "lavfi", "-i", g};
    for (const QString& f : audioFiles) args += {"-i", f};
    args += {"-map", "0:v"};
    for (qsizetype i = 0; i < audioGraphs.size() + audioFiles.size(); ++i) args += {"-map", QString::number(i + 1) + ":a"};
    args += {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t",
             QString::number(seconds), path};
    return ffmpeg(args);
}

QString historyMovie(const QString& name) {
    QDir().mkpath(Paths::historyFolder());
    return Paths::historyFolder() + u'/' + name;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A temporary folder of the test's own while it lives, so that files left
// behind are seen.
struct PrivateTemp {
    QByteArray before = qgetenv("TMPDIR");
    PrivateTemp() {
        const QString dir = TestSupport::home() + "/tmp";
        QDir().mkpath(dir);
        qputenv("TMPDIR", QFile::encodeName(dir));
    }
    ~PrivateTemp() {
        if (before.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", before);
    }
};

// Files of the temporary folder, and files of the Timelines folder other
// than sidecars and those set aside.
QStringList temporaryFiles() {
    QStringList files = QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : QDir(TimelineStore::directory()).entryList(QDir::Files | QDir::Hidden))
        if (!f.endsWith(".json") && !f.endsWith(".json.unreadable")) files += f;
    return files;
}

// Installs a recogniser and a permission probe for one test.
struct Installed {
    FakeSpeechRecognizer recognizer;
    FakePermissionProbe probe;
    Installed() {
        SpeechRecognizer::setCurrent(&recognizer);
        PermissionProbe::setCurrent(&probe);
    }
    ~Installed() {
        SpeechRecognizer::setCurrent(nullptr);
        PermissionProbe::setCurrent(nullptr);
    }
};

} // namespace

TEST(CaptionsTest, TranscribesSpokenSentencesFromEveryTrack) {
    for (const char* tool : {"flite", "ffmpeg", "ffprobe"})
        ASSERT_TRUE(haveTool(tool)) << tool << " is missing: run scripts/setup";
    ASSERT_EQ(Captions::onDeviceLanguages(), QStringList{"en-US"}) << "the English speech model is missing: run scripts/setup";

    const QString dir = MovieFixtures::scratchFolder("captions-speech");
    std::vector<Sentence> sentences{{"kal16", "the children are playing in the garden"},
                                    {"awb", "please open the window"},
                                    {"rms", "the train was late again this morning"}};
    const QString system = dir + "/system.wav", microphone = dir + "/microphone.wav";
    ASSERT_TRUE(speak(sentences, system, microphone));
    const double length = sentences.back().end + 1;
    // The sentences take turns on the two tracks: all are heard only when
    // both tracks are.
    const QString movie = historyMovie("Spoken.mov");
    ASSERT_TRUE(makeMovie(movie, length, {}, {system, microphone}));
    ASSERT_EQ(AudioReader::streams(movie).size(), 2u);
    RecordingTimeline before({{1.5, 0.25, 0.75}}, true);
    TimelineStore::save(before, movie);
    PrivateTemp privateTemp;
    const QStringList temporary = temporaryFiles();

    const Captions::Transcription t = awaitTask(Captions::transcribe(movie, QStringLiteral("en-US")), 180000);
    EXPECT_EQ(t.language, "en-US");
    ASSERT_FALSE(t.lines.empty());
    QStringList heard;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        const CaptionLine& line = t.lines[i];
        SCOPED_TRACE(line.text.toStdString());
        if (i > 0) {
            EXPECT_GE(line.start, t.lines[i - 1].end);
        }
        // Within the sentence it starts in (lines linger up to 0.6 s).
        const auto home = std::find_if(sentences.begin(), sentences.end(), [&](const Sentence& s) {
            return line.start >= s.start - 0.3 && line.start <= s.end + 0.3;
        });
        ASSERT_NE(home, sentences.end()) << line.start;
        EXPECT_LE(line.end, home->end + 0.3 + 0.6);
        heard += WordErrors::words(line.text);
    }
    QStringList said;
    for (const Sentence& s : sentences) said += WordErrors::words(s.text);
    EXPECT_LE(WordErrors::rate(said, heard), 0.2) << heard.join(' ').toStdString();

    // The timeline keeps its clicks and gains the lines.
    const std::optional<RecordingTimeline> after = TimelineStore::load(movie);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->clicks, before.clicks);
    EXPECT_TRUE(after->clicksTracked);
    EXPECT_EQ(after->captions, t.lines);
    EXPECT_EQ(after->captionsLanguage, "en-US");
    EXPECT_EQ(temporaryFiles(), temporary);

    // ffmpeg reads our SubRip text back: every cue, its times and text.
    const QString srtPath = dir + "/out.srt";
    const QString srt = Captions::srt(t.lines, 0, length);
    {
        QFile f(srtPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(srt.toUtf8());
    }
    const QString vtt = TestSupport::output("ffmpeg", {"-v", "error", "-i", srtPath, "-f", "webvtt", "-"});
    const QRegularExpression cue(R"((\d\d:)?(\d\d):(\d\d)\.(\d\d\d) --> (\d\d:)?(\d\d):(\d\d)\.(\d\d\d)\n([^\n]*))");
    std::vector<QString> cues;
    for (auto it = cue.globalMatch(vtt); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        auto ms = [&](int first) {
            const qint64 h = m.captured(first).isEmpty() ? 0 : m.captured(first).left(2).toLongLong();
            return ((h * 60 + m.captured(first + 1).toLongLong()) * 60 + m.captured(first + 2).toLongLong()) * 1000 +
                   m.captured(first + 3).toLongLong();
        };
        cues.push_back(QStringLiteral("%1 %2 %3").arg(ms(1)).arg(ms(5)).arg(m.captured(9)));
    }
    ASSERT_EQ(cues.size(), t.lines.size()) << vtt.toStdString();
    for (size_t i = 0; i < cues.size(); ++i) {
        const CaptionLine& line = t.lines[i];
        EXPECT_EQ(cues[i], QStringLiteral("%1 %2 %3")
                               .arg(std::llround(line.start * 1000))
                               .arg(std::llround(std::min(length, line.end) * 1000))
                               .arg(line.text));
    }
}

TEST(CaptionsTest, OutcomesOfATranscription) {
    ASSERT_TRUE(haveTool("ffmpeg")) << "ffmpeg is missing: run scripts/setup";
    const QString tone = QStringLiteral("sine=f=440:r=48000:d=2");
    const std::vector<RecognizedWord> said{{"hello", 0.5, 0.3}, {"there", 0.9, 0.3}};
    const QString outside = MovieFixtures::scratchFolder("captions-elsewhere");

    struct Outcome {
        const char* name;
        std::function<QString()> prepare; // makes the movie, returns its path
        std::function<void(Installed&)> setUp;
        std::optional<QString> language;
        QString failure;               // the sentence expected; empty: success
        std::vector<QString> texts{};  // the lines' texts on success
        QString language_used{"en-US"};
        bool stored = true;            // the sidecar holds the lines afterwards
        bool cancel = false;           // cancelled while the audio is read
    };
    // Each kind of movie is made once and copied under each case's name.
    std::map<QStringList, QString> made;
    auto movieWith = [&](const QString& name, const QStringList& audio) {
        return [&made, name, audio, outside] {
            QString& source = made[audio];
            if (source.isEmpty()) {
                source = outside + QStringLiteral("/kind%1.mov").arg(made.size());
                EXPECT_TRUE(makeMovie(source, 2, audio)) << name.toStdString();
            }
            const QString path = historyMovie(name);
            EXPECT_TRUE(QFile::copy(source, path)) << name.toStdString();
            return path;
        };
    };
    const std::vector<Outcome> outcomes{
        {"no audio stream", movieWith("Silent-film.mov", {}), {}, std::nullopt,
         "This recording has no sound. Turn on the microphone or system audio when recording to get captions."},
        {"a text file named .mov",
         [] {
             const QString path = historyMovie("Text.mov");
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not a movie at all\n");
             return path;
         },
         {}, std::nullopt, "*"},
        {"an audio stream nothing decodes",
         [&] {
             const QString path = movieWith("Odd-codec.mov", {tone})();
             // The codec named nowhere: neither by its tag nor by its
             // decoder description.
             QByteArray bytes = readAll(path);
             EXPECT_GT(bytes.count("mp4a"), 0);
             bytes.replace("mp4a", "zzzz").replace("esds", "zzzz");
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(bytes);
             return path;
         },
         {}, std::nullopt, "Could not read the recording's audio."},
        {"silence gives no lines and stores that", movieWith("Quiet.mov", {"anullsrc=r=48000:cl=stereo"}),
         [](Installed& i) { i.recognizer.words.clear(); }, std::nullopt, "", {}},
        {"speech is grouped and stored", movieWith("Speech.mov", {tone, tone}), {}, std::nullopt, "", {"hello there"}},
        {"no model for any language", movieWith("No-model.mov", {tone}),
         [](Installed& i) { i.recognizer.supported.clear(); }, QStringLiteral("de-DE"),
         "Speech recognition does not support de-DE.", {}, "", false},
        // Asked for by name, no other language stands in for it.
        {"a language without a model", movieWith("German.mov", {tone}), {}, QStringLiteral("de-DE"),
         "Speech recognition does not support de-DE.", {}, "", false},
        {"a language named in another case", movieWith("English.mov", {tone}), {}, QStringLiteral("EN-us"), "",
         {"hello there"}},
        {"speech recognition refused", movieWith("Refused.mov", {tone}), [](Installed& i) { i.probe.speech = false; },
         std::nullopt,
         "Speech recognition is turned off for Framelux. Allow it in Settings, Privacy and Security, Speech Recognition.",
         {}, "", false},
        {"the recogniser fails before any word", movieWith("Failing.mov", {tone}),
         [](Installed& i) {
             i.recognizer.words.clear();
             i.recognizer.feedFailure = "broken";
         },
         std::nullopt, "broken", {}, "", false},
        {"the recogniser fails after some words", movieWith("Half.mov", {tone}),
         [](Installed& i) { i.recognizer.feedFailure = "broken"; }, std::nullopt, "", {"hello there"}},
        {"a movie outside the history",
         [&] {
             const QString path = outside + "/Speech.mov";
             QFile::copy(movieWith("Speech-source.mov", {tone})(), path);
             return path;
         },
         {}, std::nullopt, "", {"hello there"}, "en-US", false},
        {"quitting mid-way", movieWith("Quit.mov", {tone}), {}, std::nullopt, "Cancelled", {}, "", false, true},
    };

    PrivateTemp privateTemp;
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        Installed installed;
        installed.recognizer.words = said;
        if (o.setUp) o.setUp(installed);
        const QString movie = o.prepare();
        const QString sidecar = TimelineStore::sidecarPath(movie);
        const QByteArray sidecarBefore = readAll(sidecar);
        const QStringList temporary = temporaryFiles();
        CancellationToken cancel;
        if (o.cancel) installed.recognizer.onFeed = [cancel](size_t) { cancel.cancel(); };

        try {
            const Captions::Transcription t = awaitTask(Captions::transcribe(movie, o.language, cancel));
            EXPECT_TRUE(o.failure.isEmpty()) << "succeeded";
            EXPECT_EQ(t.language, o.language_used);
            std::vector<QString> texts;
            for (const CaptionLine& l : t.lines) texts.push_back(l.text);
            EXPECT_EQ(texts, o.texts);
            const std::optional<RecordingTimeline> stored = TimelineStore::load(movie);
            if (o.stored) {
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->captions, t.lines);
                EXPECT_EQ(stored->captionsLanguage, t.language);
                EXPECT_FALSE(stored->clicksTracked);
            }
        } catch (const AppError& e) {
            if (o.failure != "*") {
                EXPECT_EQ(e.message(), o.failure);
            }
            EXPECT_FALSE(e.message().isEmpty());
        }
        if (!o.stored || !o.failure.isEmpty()) {
            EXPECT_EQ(readAll(sidecar), sidecarBefore);
        }
        EXPECT_EQ(temporaryFiles(), temporary);
    }
}

TEST(CaptionsTest, AnUnreadableTimelineIsSetAsideNotOverwritten) {
    Installed installed;
    installed.recognizer.words = {{"kept", 0.2, 0.3}};
    const QString movie = historyMovie("Damaged.mov");
    ASSERT_TRUE(makeMovie(movie, 1, {"sine=f=440:r=48000:d=1"}));
    const QString sidecar = TimelineStore::sidecarPath(movie);
    QDir().mkpath(TimelineStore::directory());
    {
        QFile f(sidecar);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"version\": 2, \"clicks\": [tru");
    }
    const Captions::Transcription t = awaitTask(Captions::transcribe(movie));
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(readAll(sidecar + ".unreadable"), "{\"version\": 2, \"clicks\": [tru");
    const std::optional<RecordingTimeline> stored = TimelineStore::load(movie);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->captions, t.lines);
    EXPECT_FALSE(stored->clicksTracked);
}

TEST(CaptionsTest, TheModelFolderDecidesTheLanguages) {
    SpeechRecognizerPocketSphinx recognizer;
    qputenv("FRAMELUX_SPEECH_MODEL", QFile::encodeName(TestSupport::home() + "/no-model"));
    EXPECT_TRUE(recognizer.languages().isEmpty());
    qunsetenv("FRAMELUX_SPEECH_MODEL");
    EXPECT_EQ(recognizer.languages(), QStringList{"en-US"}) << "the English speech model is missing: run scripts/setup";
}

} // namespace inCaptionsTest
