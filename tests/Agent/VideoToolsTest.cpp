// The video tools' small rules (names, zoom windows, corners, languages),
// and transcribe_recording with a scripted recogniser over real movies: the
// captions kept for History recordings only, where a SubRip file may go,
// and progress while a long recognition runs.

#include "Agent/AgentFiles.h"
#include "Settings/Prefs.h"
#include "Agent/MCPSession.h"
#include "Agent/VideoActions.h"
#include "History/HistoryManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/PermissionProbe.h"
#include "Platform/SpeechRecognizer.h"
#include "Recording/Captions/Captions.h"
#include "Recording/Timeline/TimelineStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSemaphore>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inVideoToolsTest {

namespace {

TEST(VideoToolsTest, NamesWindowsCornersAndLanguages) {
    for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{
             {"topLeft", "top_left"}, {"recorded", "recorded"}, {"", ""}, {"TopLeft", "_top_left"}, {"glassOcean2", "glass_ocean2"}})
        EXPECT_EQ(VideoActions::snake(in), out) << in.toStdString();

    // A zoom at 9.5 s held 1.6 s reaches 12.0 s with its 0.9 s margin.
    const ZoomKeyframe zoom{QUuid(), 9.5, 1.6, 2, {0.5, 0.5}};
    const struct {
        double start, end;
        bool in;
    } windows[] = {{11.9, 20, true}, {12.0, 20, false}, {0, 9.5, false}, {0, 9.6, true}};
    for (const auto& w : windows) EXPECT_EQ(VideoActions::inWindow(zoom, w.start, w.end), w.in) << w.start << ".." << w.end;

    std::vector<ZoomKeyframe> keyframes{{QUuid(), 3, 1}, {QUuid(), 1, 2}, {QUuid(), 3, 3}, {QUuid(), 0.5, 4}};
    VideoActions::sortByTime(keyframes);
    std::vector<double> holds;
    for (const ZoomKeyframe& k : keyframes) holds.push_back(k.hold);
    EXPECT_EQ(holds, (std::vector<double>{4, 2, 1, 3})); // equal times keep their order

    for (const auto& [name, corner] : std::vector<std::pair<QString, std::optional<WebcamCorner>>>{
             {"top_left", WebcamCorner::topLeft}, {"topLeft", WebcamCorner::topLeft}, {"TopLeft", std::nullopt},
             {"bottom_right", WebcamCorner::bottomRight}, {"recorded", WebcamCorner::recorded}, {"", std::nullopt}})
        EXPECT_EQ(VideoActions::cornerNamed(name), corner) << name.toStdString();

    FakeSpeechRecognizer recognizer;
    SpeechRecognizer::setCurrent(&recognizer);
    for (const auto& [models, listed] : std::vector<std::pair<QStringList, QStringList>>{
             {{}, {}}, {{"fr-FR", "en-US", "de-DE"}, {"de-DE", "en-US", "fr-FR"}}}) {
        recognizer.supported = models;
        EXPECT_EQ(Captions::onDeviceLanguages(), listed);
    }
    SpeechRecognizer::setCurrent(nullptr);
}

TEST(VideoToolsTest, ResolutionNames) {
    using R = VideoEditorModel::Resolution;
    for (const auto& [name, size] : std::vector<std::pair<std::optional<QString>, R>>{
             {"1080p", R::r1080}, {"R1080", R::r1080}, {"720P", R::r720}, {"r720", R::r720}, {"480p", R::r480},
             {"original", R::original}, {"4k", R::original}, {"", R::original}, {std::nullopt, R::original}})
        EXPECT_EQ(VideoActions::resolution(name), size) << name.value_or("(none)").toStdString();
}

class TranscribeToolTest : public ::testing::Test {
protected:
    FakeSpeechRecognizer recognizer;
    FakePermissionProbe probe;
    QString outside = MovieFixtures::scratchFolder("transcribe-tool");

    void SetUp() override {
        ASSERT_FALSE(TestSupport::output("which", {"ffmpeg"}).isEmpty()) << "ffmpeg is missing: run scripts/setup";
        SpeechRecognizer::setCurrent(&recognizer);
        PermissionProbe::setCurrent(&probe);
        AgentAccess::shared().setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
        recognizer.words = {{"hello", 0.5, 0.3}, {"there", 0.9, 0.3}};
        QDir().mkpath(HistoryManager::shared().directory());
    }
    void TearDown() override {
        SpeechRecognizer::setCurrent(nullptr);
        PermissionProbe::setCurrent(nullptr);
    }

    static std::shared_ptr<MCPSession> session() {
        static auto s = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
        return s;
    }
    // A movie of `seconds` with a tone track (or none), made once per name.
    QString movie(const QString& name, double seconds = 2, bool sound = true) {
        const QString path = outside + u'/' + name;
        if (QFile::exists(path)) return path;
        QStringList args{"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=160x120:rate=10:d=%1").arg(seconds)};
        if (sound) args += {"-f", "lavfi", "-i", QStringLiteral("sine=f=440:r=48000:d=%1").arg(seconds)};
        args += {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path};
        EXPECT_TRUE(MovieFixtures::ffmpeg(args)) << name.toStdString();
        return path;
    }
    QString inHistory(const QString& name, const QString& source) {
        const QString path = HistoryManager::shared().directory() + u'/' + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(source, path));
        return path;
    }
    static ToolOutput call(Json args, std::optional<Json> token = std::nullopt) {
        return awaitTask(VideoActions::transcribe(ToolArgs(std::move(args)), ToolContext{session(), token, {}}), 60000);
    }
    static QString failure(Json args) {
        try {
            call(std::move(args));
        } catch (const ToolError& e) {
            return e.message();
        }
        return "no error";
    }
};

TEST_F(TranscribeToolTest, SavedCaptionsAreReusedForHistoryMoviesOnly) {
    const QString recording = inHistory("Reused.mov", movie("tone.mov"));
    const ToolOutput first = call({{"path", recording.toStdString()}});
    EXPECT_EQ(first.json["reused_saved_captions"], false);
    EXPECT_EQ(first.json["language"], "en-US");
    EXPECT_EQ(first.json["lines"], Json::parse(R"([{"start":0.5,"end":1.8,"text":"hello there"}])")) << first.json.dump();
    EXPECT_EQ(first.json["transcript"], "[0:00] hello there");
    EXPECT_TRUE(first.notes.isEmpty()) << first.notes.join("|").toStdString();
    EXPECT_EQ(first.summary.value_or(""), "Transcribed 1 lines from Reused.mov");

    // The saved lines come back, unless asked to transcribe again.
    recognizer.words = {{"again", 0.2, 0.3}};
    const ToolOutput second = call({{"capture_id", "Reused.mov"}});
    EXPECT_EQ(second.json["reused_saved_captions"], true);
    EXPECT_EQ(second.json["lines"], first.json["lines"]);
    const ToolOutput redone = call({{"capture_id", "Reused.mov"}, {"redo", "yes"}});
    EXPECT_EQ(redone.json["reused_saved_captions"], false);
    EXPECT_EQ(redone.json["transcript"], "[0:00] again");
    EXPECT_EQ(TimelineStore::load(recording)->captions.front().text, "again");

    // The same movie outside the History: never reused, nothing stored.
    const QString copy = outside + "/Reused.mov";
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(recording, copy));
    recognizer.words = {{"elsewhere", 0.2, 0.3}};
    const ToolOutput there = call({{"path", copy.toStdString()}});
    EXPECT_EQ(there.json["reused_saved_captions"], false);
    EXPECT_EQ(there.json["transcript"], "[0:00] elsewhere");
    EXPECT_TRUE(there.notes.contains("Captions are saved only for captures in Framelux's history."));
    EXPECT_EQ(TimelineStore::load(recording)->captions.front().text, "again");

    // No speech: no lines, the note and the summary.
    recognizer.words = {};
    const ToolOutput silent = call({{"path", recording.toStdString()}, {"redo", true}});
    EXPECT_EQ(silent.json["lines"], Json::array());
    EXPECT_EQ(silent.json["transcript"], "");
    EXPECT_TRUE(silent.notes.contains("No speech was found. Was the microphone or system audio on while recording?"));
    EXPECT_EQ(silent.summary.value_or(""), "No speech found in Reused.mov");
}

TEST_F(TranscribeToolTest, RefusedInputsAndSubRipPlaces) {
    const QString recording = inHistory("Places.mov", movie("tone.mov"));
    const QString mute = inHistory("Mute.mp4", movie("mute.mp4", 1, false));
    QFile gif(outside + "/anim.gif");
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write("GIF89a");
    gif.close();
    EXPECT_EQ(failure({{"path", gif.fileName().toStdString()}}),
              "transcribe_recording works on MP4/MOV recordings; anim.gif is not one.");
    EXPECT_EQ(failure({{"path", mute.toStdString()}}),
              "This recording has no sound. Turn on the microphone or system audio when recording to get captions. "
              "Languages available on this computer: en-US.");
    EXPECT_EQ(failure({}), "Pass `capture_id` (from Framelux's history) or `path` (an absolute file path).");

    // Places refused before anything is transcribed, nothing written.
    const QString folder = outside + "/srt";
    QDir().mkpath(folder + "/sub.srt");
    ASSERT_TRUE(QFile::link(recording, folder + "/link.srt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe.srt").constData(), 0600), 0);
    const struct {
        QString path, error;
    } refused[] = {
        {"notes/x.srt", "`srt_path` must be an absolute path (or start with \"~/\"): \u201Cnotes/x.srt\u201D."},
        {folder + "/sub.srt", folder + "/sub.srt is a folder. Pass a file path ending in .srt."},
        {folder + "/link", "`srt_path` can't pass through a symbolic link: " + folder +
                               "/link.srt is one. Name the folder it stands for."},
        {"/etc/cron.d/x", "`srt_path` must lie inside your home folder, a drive you mounted (" +
                              AgentFiles::WritablePlaces::current().drives.front() + ") or the save folder (" +
                              Prefs::saveDirectory() + "); /etc/cron.d/x does not."},
        {"~/.profile", "`srt_path` can't lie in a hidden folder of your home (such as ~/.config or ~/.ssh): " +
                           QDir::homePath() + "/.profile."},
        {folder + "/pipe.srt", folder + "/pipe.srt is not a regular file. Pass the path of a regular .srt file."},
        {folder + "/missing/x.srt", "The folder " + folder + "/missing does not exist."},
        {Paths::timelinesFolder() + "/Places.mov", "Framelux doesn't save copies into its own folder " +
                                                       QFileInfo(Paths::dataFolder()).canonicalFilePath() +
                                                       ". Choose another place."},
    };
    std::atomic<int> recognitions = 0;
    recognizer.onFeed = [&](size_t) { ++recognitions; };
    for (const auto& r : refused)
        EXPECT_EQ(failure({{"path", recording.toStdString()}, {"srt_path", r.path.toStdString()}}), r.error);
    EXPECT_EQ(recognitions, 0);
    EXPECT_FALSE(TimelineStore::load(recording));

    // "~/x" gains ".srt"; an existing file needs overwrite, and the captions
    // made before that refusal stay saved.
    const QString target = QDir::homePath() + "/x.srt";
    QFile::remove(target);
    const ToolOutput written = call({{"path", recording.toStdString()}, {"srt_path", "~/x"}});
    EXPECT_EQ(written.json["srt_path"], target.toStdString());
    const QString srt = QString::fromUtf8([&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }());
    EXPECT_EQ(srt.toStdString(), "1\n00:00:00,500 --> 00:00:01,800\nhello there\n\n");
    recognizer.words = {{"newer", 0.1, 0.2}};
    EXPECT_EQ(failure({{"path", recording.toStdString()}, {"srt_path", "~/x.srt"}, {"redo", true}}),
              target + " already exists. Pass overwrite: true to replace it.");
    EXPECT_EQ(TimelineStore::load(recording)->captions.front().text, "newer");
    call({{"path", recording.toStdString()}, {"srt_path", target.toStdString()}, {"overwrite", true}});
    EXPECT_TRUE(QFile(target).open(QIODevice::ReadOnly));
    EXPECT_TRUE([&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }().contains("newer"));
    QFile::remove(target);
}

TEST_F(TranscribeToolTest, ProgressWhileRecognising) {
    // The recogniser holds the first block until a report is out, so one
    // comes whatever the machine's speed.
    const QString recording = movie("long.mov", 20);
    QSemaphore reported;
    recognizer.onFeed = [&](size_t) { reported.tryAcquire(1, 10000); };
    std::vector<std::pair<double, double>> reports;
    auto transcribing = Captions::transcribe(recording, std::nullopt, {}, [&](double consumed, double total) {
        reports.emplace_back(consumed, total);
        reported.release(1000);
    });
    const Captions::Transcription made = awaitTask(std::move(transcribing), 60000);
    EXPECT_EQ(made.lines.size(), 1u);
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.back().first, 0);
    EXPECT_LE(reports.back().first, 20.1);
    EXPECT_NEAR(reports.front().second, 20, 0.1);
}

// When the user shares text only, video_info gives each still's text under
// its time, in the order asked, and no pictures.
TEST_F(TranscribeToolTest, TextOnlyStillsKeepEachText) {
    QStringList args;
    int n = 0;
    for (const char* word : {"ALPHA", "BRAVO"}) {
        QImage card(320, 240, QImage::Format_RGB32);
        card.fill(Qt::white);
        QPainter painter(&card);
        QFont font = painter.font();
        font.setPixelSize(56);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(card.rect(), Qt::AlignCenter, word);
        painter.end();
        const QString png = outside + QStringLiteral("/card%1.png").arg(++n);
        ASSERT_TRUE(card.save(png));
        args += {"-loop", "1", "-t", "1", "-i", png};
    }
    const QString cards = outside + "/cards.mp4";
    QFile::remove(cards);
    args += {"-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0", "-r", "10", "-c:v", "libx264", "-preset", "ultrafast",
             "-pix_fmt", "yuv420p", cards};
    ASSERT_TRUE(MovieFixtures::ffmpeg(args));
    const QString recording = inHistory("Cards.mp4", cards);

    AgentAccess::shared().setImageSharing(AgentAccess::ImageSharing::textOnly);
    const ToolOutput out = awaitTask(
        VideoActions::info(ToolArgs(Json{{"path", recording.toStdString()}, {"frames", {1.5, 0.5}}}),
                           ToolContext{session(), std::nullopt, {}}),
        60000);
    AgentAccess::shared().setImageSharing(AgentAccess::ImageSharing::full);
    EXPECT_TRUE(out.images.empty());
    EXPECT_EQ(out.json.at("frames_shown_at"), Json({1.5, 0.5}));
    const QString text = QString::fromStdString(out.json.value("image_text", std::string()));
    const qsizetype second = text.indexOf("At 1.5 s:\nBRAVO"), first = text.indexOf("At 0.5 s:\nALPHA");
    EXPECT_TRUE(second >= 0 && first > second) << text.toStdString();
}

} // namespace

} // namespace inVideoToolsTest
