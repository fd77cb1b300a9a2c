// The editor model on small movies ffmpeg makes in the test's History: the
// look its sidecar gives, what the loader learns of the movie and its
// camera companions, and the writes with side effects.

#include "Platform/AwaitTask.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/EditorSeek.h"
#include "Recording/VideoEditorModel.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inVideoEditorModelTest {

using namespace MovieFixtures;

namespace {

struct SilentOutput {
    SilentOutput() { qputenv("FRAMELUX_AUDIO_OUTPUT", "null"); }
    ~SilentOutput() { qunsetenv("FRAMELUX_AUDIO_OUTPUT"); }
};

QString history(const QString& name) {
    QDir().mkpath(Paths::historyFolder());
    return Paths::historyFolder() + u'/' + name;
}

// A 2 s cell movie of 320 x 240 (made once), copied to `path`.
void copyMovie(const QString& path, const QStringList& extra = {}) {
    static const QString made = [] {
        const QString p = scratchFolder("editor-model") + "/movie.mp4";
        EXPECT_TRUE(makeCellMovie(p, {320, 240}, "30", 2));
        return p;
    }();
    QFile::remove(path);
    if (extra.isEmpty())
        ASSERT_TRUE(QFile::copy(made, path));
    else
        ASSERT_TRUE(ffmpeg(QStringList{"-i", made, "-c", "copy"} + extra + QStringList{path}));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

bool waitLoaded(const VideoEditorModel& model) {
    return TestSupport::waitUntil([&] { return model.isLoaded(); }, 20000);
}

std::shared_ptr<VideoEditorModel> loadedModel(const QString& path, std::optional<RecordingTimeline> timeline) {
    auto model = VideoEditorModel::create(path, std::move(timeline));
    EXPECT_TRUE(waitLoaded(*model)) << qPrintable(path);
    return model;
}

RecordingTimeline sidecar(bool studio, int clicks, int captions, std::optional<QString> language = {}) {
    RecordingTimeline t;
    t.studio = studio;
    t.clicksTracked = true;
    for (int i = 0; i < clicks; ++i) t.clicks.push_back({0.5 + i * 0.4, 0.3, 0.6});
    for (int i = 0; i < captions; ++i) t.captions.push_back({QUuid::createUuid(), i * 1.0, i + 0.8, "words"});
    t.captionsLanguage = language;
    return t;
}

} // namespace

// The sidecar sets the look, the zoom and the language before anything is
// loaded; the loader then builds zoom moves from the clicks.
TEST(VideoEditorModel, OpensWithTheLookItsSidecarGives) {
    SilentOutput silent;
    const QString movie = history("Look.mp4");
    copyMovie(movie);
    const QString locale = QLocale::system().name();
    struct Case {
        const char* name;
        std::optional<RecordingTimeline> timeline;
        bool studioLook, captionsOn, zoomEnabled, zoomActive, styled;
        QString language;
    };
    const Case cases[] = {
        {"no sidecar", std::nullopt, false, false, false, false, false, locale},
        {"captions", sidecar(false, 0, 2), false, true, false, false, true, locale},
        {"no captions", sidecar(false, 0, 0), false, false, false, false, false, locale},
        {"clicks, not studio", sidecar(false, 3, 0), false, false, false, false, true, locale},
        {"studio with clicks", sidecar(true, 3, 0, "de-DE"), true, false, true, true, true, "de-DE"},
        {"studio without clicks", sidecar(true, 0, 1), true, true, false, false, true, locale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = VideoEditorModel::create(movie, c.timeline);
        // In place before the first paint.
        StudioStyle look = c.studioLook ? VideoEditorModel::studioLook() : VideoEditorModel::defaultLook();
        look.captions = c.captionsOn;
        EXPECT_TRUE(model->style() == look);
        EXPECT_EQ(model->style().background.has_value(), c.studioLook);
        EXPECT_EQ(model->zoomEnabled(), c.zoomEnabled);
        EXPECT_EQ(model->captionLanguage(), c.language);
        EXPECT_EQ(model->hasTimeline(), c.timeline.has_value());
        EXPECT_EQ(model->clicksTracked(), c.timeline.has_value());
        EXPECT_EQ(model->isStudioRecording(), c.studioLook);
        EXPECT_EQ(model->duration(), 0);
        ASSERT_TRUE(waitLoaded(*model));
        EXPECT_NEAR(model->duration(), 2, 0.05);
        EXPECT_EQ(model->trimEnd(), model->duration());
        EXPECT_EQ(model->trimStart(), 0);
        // Zoom moves come from any clicks; they act only with zoom on.
        EXPECT_EQ(model->zoomTrack().keyframes.empty(), model->clicks().empty());
        EXPECT_EQ(model->zoomActive(), c.zoomActive);
        EXPECT_EQ(model->isStyled(), c.styled);
        // The renderer's timeline carries the model's captions.
        const auto current = model->currentTimeline();
        EXPECT_EQ(current.has_value(), c.timeline.has_value());
        if (current) EXPECT_EQ(current->captions, model->captions());
    }
    // Captions without a sidecar still reach the renderer.
    auto model = loadedModel(movie, std::nullopt);
    model->setCaptions({CaptionLine{QUuid::createUuid(), 0, 1, "hello"}});
    ASSERT_TRUE(model->currentTimeline());
    EXPECT_FALSE(model->currentTimeline()->clicksTracked);
    EXPECT_EQ(model->currentTimeline()->captions.size(), 1u);
}

// Duration and upright size come from the movie; anything that is not one
// gives zeros without hanging. The camera pair plays only when both
// companions are there, the sidecar names a camera, and the pair reads.
TEST(VideoEditorModel, LoadsTheMovieAndItsCameraPair) {
    SilentOutput silent;
    const QString plain = history("Plain.mp4");
    copyMovie(plain);
    const QString turned = history("Turned.mp4");
    copyMovie(turned, {"-metadata:s:v:0", "rotate=90"});
    const QString text = history("Text.mp4");
    writeFile(text, "not a movie");
    const QString folder = history("Folder.mp4");
    QDir().mkpath(folder);
    const QString fifo = history("Fifo.mp4");
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString truncated = history("Truncated.mp4");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        writeFile(truncated, f.read(3000));
    }
    struct Case {
        QString path;
        double duration;
        QSize size;
    };
    for (const Case& c : {Case{plain, 2, {320, 240}}, Case{turned, 2, {240, 320}}, Case{text, 0, {}},
                          Case{folder, 0, {}}, Case{fifo, 0, {}}, Case{truncated, -1, {}}}) {
        SCOPED_TRACE(c.path.toStdString());
        auto model = loadedModel(c.path, std::nullopt);
        if (c.duration >= 0) EXPECT_NEAR(model->duration(), c.duration, 0.05);
        EXPECT_EQ(model->trimEnd(), model->duration());
        if (c.path != truncated) EXPECT_EQ(model->videoSize(), c.size);
        EXPECT_EQ(model->player().duration() > 0, c.duration > 0);
    }

    // Camera companions.
    const QString clean = TimelineStore::url(TimelineStore::Companion::clean, plain);
    const QString camera = TimelineStore::url(TimelineStore::Companion::camera, plain);
    RecordingTimeline withCamera = sidecar(false, 0, 0);
    withCamera.webcam = WebcamInfo{{{0, 0.7, 0.7, 0.2}}, false};
    const RecordingTimeline withoutCamera = sidecar(false, 0, 0);
    enum Camera { movie, missing, notMovie, folderCamera };
    struct Pair {
        const char* name;
        RecordingTimeline timeline;
        bool cleanThere;
        Camera camera;
        bool before, after;
    };
    for (const Pair& c : {Pair{"both", withCamera, true, movie, true, true},
                          Pair{"clean only", withCamera, true, missing, false, false},
                          Pair{"camera only", withCamera, false, movie, false, false},
                          Pair{"camera not a movie", withCamera, true, notMovie, true, false},
                          Pair{"camera a folder", withCamera, true, folderCamera, false, false},
                          Pair{"no camera information", withoutCamera, true, movie, false, false}}) {
        SCOPED_TRACE(c.name);
        TimelineStore::removeCompanions(plain);
        QDir(camera).removeRecursively();
        QDir().mkpath(TimelineStore::directory());
        if (c.cleanThere) copyMovie(clean);
        if (c.camera == movie) copyMovie(camera);
        if (c.camera == notMovie) writeFile(camera, "not a movie");
        if (c.camera == folderCamera) QDir().mkpath(camera);
        auto model = VideoEditorModel::create(plain, c.timeline);
        EXPECT_EQ(model->hasWebcam(), c.before);
        ASSERT_TRUE(waitLoaded(*model));
        EXPECT_EQ(model->hasWebcam(), c.after);
        EXPECT_EQ(model->webcamTrackID().has_value(), c.after);
        EXPECT_EQ(model->isStyled(), c.after);
        // The pair plays the screen movie and the camera's picture.
        EXPECT_EQ(model->player().currentItem().videoTracks().size(), c.after ? 2u : 1u);
        if (c.after) {
            const AssetTrack* track = model->player().currentItem().track(*model->webcamTrackID());
            ASSERT_TRUE(track);
            EXPECT_EQ(track->file, camera);
        }
    }
    TimelineStore::removeCompanions(plain);
    QDir(camera).removeRecursively();
}

// Writes with side effects: sound reaches the player, the look asks for a
// preview only when it changes, zoom on every write; the playhead follows
// the player; the loader alone keeps a released model alive until it ends.
TEST(VideoEditorModel, WritesReachThePlayerAndThePreview) {
    SilentOutput silent;
    const QString movie = history("Writes.mp4");
    copyMovie(movie);
    auto model = loadedModel(movie, std::nullopt);
    QSignalSpy previews(model.get(), &VideoEditorModel::previewRequested);
    QSignalSpy changes(model.get(), &VideoEditorModel::changed);

    model->setVolume(1.5);
    EXPECT_EQ(model->volume(), 1.5);
    EXPECT_EQ(model->player().volume(), 1.0);
    model->setVolume(0.25);
    EXPECT_EQ(model->player().volume(), 0.25);
    model->setMute(true);
    EXPECT_TRUE(model->player().isMuted());
    model->setMute(false);
    EXPECT_FALSE(model->player().isMuted());
    EXPECT_EQ(previews.count(), 0);

    model->setStyle(model->style());
    EXPECT_EQ(previews.count(), 0);
    StudioStyle look = model->style();
    look.webcamBlur = true;
    model->setStyle(look);
    EXPECT_EQ(previews.count(), 1);
    model->setZoomEnabled(model->zoomEnabled());
    EXPECT_EQ(previews.count(), 2);
    model->setZoomTrack(model->zoomTrack());
    EXPECT_EQ(previews.count(), 3);
    // Every write is announced, also an equal one.
    EXPECT_EQ(changes.count(), 8);

    ASSERT_TRUE(seekShown(model->player(), 1.5));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(model->playhead() - 1.5) < 1e-6; }));

    // Released at once, the model lives until its loader ends, then goes.
    std::weak_ptr<VideoEditorModel> released = VideoEditorModel::create(movie, std::nullopt);
    EXPECT_FALSE(released.expired());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return released.expired(); }, 20000));
}

} // namespace inVideoEditorModelTest
