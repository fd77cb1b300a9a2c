#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/KeystrokeOverlay.h"
#include "Recording/RecordingOptions.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace inRecordingOptionsTest {

namespace {

struct StoredKeys {
    QStringList keys;
    ~StoredKeys() {
        for (const QString& k : keys) Defaults::shared().remove(k);
    }
    void set(const QString& key, const QVariant& value) {
        keys << key;
        Defaults::shared().set(key, value);
    }
};

} // namespace

TEST(RecordingOptions, FreshPreferencesGiveTheDocumentedRecording) {
    Prefs::registerDefaults();
    const RecordingOptions o = RecordingOptions::fromPreferences();
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.gifFPS, 10);
    EXPECT_EQ(o.gifMaxWidth, 1200);
    EXPECT_EQ(o.gifQuality, GIFQuality::balanced);
    EXPECT_TRUE(o.showCursor);
    EXPECT_TRUE(o.showClicks);
    EXPECT_TRUE(o.systemAudio);
    EXPECT_FALSE(o.microphone);
    EXPECT_FALSE(o.webcam);
    EXPECT_FALSE(o.monoAudio);
    EXPECT_EQ(o.maxResolution, RecordingResolution::uhd);
    EXPECT_EQ(o.codec, RecordingCodec::h264);
    EXPECT_TRUE(o.openEditorAfterStudio);
    EXPECT_FALSE(o.delivery.copyToClipboard.has_value());
    EXPECT_FALSE(o.delivery.autoSave.has_value());
}

TEST(RecordingOptions, StoredValuesAreReadWithTheirRules) {
    Prefs::registerDefaults();
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const RecordingOptions&)> check;
    };
    const std::vector<Case> cases = {
        {"recFPS", 0, [](const RecordingOptions& o) { return o.fps == 1; }},
        {"recFPS", -5, [](const RecordingOptions& o) { return o.fps == 1; }},
        {"recFPS", 60, [](const RecordingOptions& o) { return o.fps == 60; }},
        {"gifFPS", 0, [](const RecordingOptions& o) { return o.gifFPS == 1; }},
        {"gifMaxWidth", 120, [](const RecordingOptions& o) { return o.gifMaxWidth == 200; }},
        {"gifMaxWidth", 5000, [](const RecordingOptions& o) { return o.gifMaxWidth == 5000; }},
        {"recMaxResolution", "4k", [](const RecordingOptions& o) { return o.maxResolution == RecordingResolution::uhd; }},
        {"recMaxResolution", "hd", [](const RecordingOptions& o) { return o.maxResolution == RecordingResolution::hd; }},
        {"recCodec", "HEVC", [](const RecordingOptions& o) { return o.codec == RecordingCodec::h264; }},
        {"recCodec", "hevc", [](const RecordingOptions& o) { return o.codec == RecordingCodec::hevc; }},
        {"gifQuality", "Sharp", [](const RecordingOptions& o) { return o.gifQuality == GIFQuality::balanced; }},
        {"gifQuality", "small", [](const RecordingOptions& o) { return o.gifQuality == GIFQuality::small; }},
        {"recMic", true, [](const RecordingOptions& o) { return o.microphone; }},
        {"recSystemAudio", false, [](const RecordingOptions& o) { return !o.systemAudio; }},
        {"recStudio", true, [](const RecordingOptions& o) { return o.studio && o.openEditorAfterStudio; }},
    };
    for (const Case& c : cases) {
        StoredKeys stored;
        stored.set(c.key, c.stored);
        EXPECT_TRUE(c.check(RecordingOptions::fromPreferences())) << c.key << " = " << c.stored.toString().toStdString();
    }
}

TEST(RecordingMath, FrameSizes) {
    using R = RecordingResolution;
    struct Case {
        QSizeF area;
        double scale;
        R cap;
        QSize expected;
    };
    const std::vector<Case> movies = {
        {{1512, 982}, 2, R::uhd, {3024, 1964}},   {{1512, 982}, 2, R::fullHD, {1920, 1246}},
        {{1512, 982}, 2, R::hd, {1280, 830}},     {{1000, 1000}, 2, R::fullHD, {1920, 1920}},
        {{1441, 901}, 2, R::fullHD, {1920, 1200}}, {{1920, 1080}, 1, R::native, {1920, 1080}},
        {{3841, 2161}, 1, R::native, {3840, 2160}}, {{801, 601}, 1, R::uhd, {800, 600}},
        {{1.5, 100}, 1, R::uhd, {0, 100}},
    };
    for (const Case& c : movies)
        EXPECT_EQ(RecordingMath::movieFrameSize(c.area, c.scale, c.cap), c.expected)
            << c.area.width() << "x" << c.area.height() << " @" << c.scale;

    EXPECT_EQ(RecordingMath::gifFrameSize({1512, 982}, 2, 1200, GIFQuality::balanced), QSize(1200, 778));
    EXPECT_EQ(RecordingMath::gifFrameSize({1512, 982}, 2, 1200, GIFQuality::small), QSize(900, 584));
    EXPECT_EQ(RecordingMath::gifFrameSize({300, 200}, 2, 1200, GIFQuality::sharp), QSize(600, 400));
}

TEST(RecordingMath, BitRatesAndKeyFrames) {
    struct Case {
        QSize size;
        int fps;
        RecordingCodec codec;
        qint64 expected;
    };
    const std::vector<Case> cases = {
        {{1920, 1080}, 30, RecordingCodec::h264, 5598720},  {{1920, 1080}, 30, RecordingCodec::hevc, 3359232},
        {{3840, 2160}, 60, RecordingCodec::h264, 44789760}, {{3840, 2160}, 60, RecordingCodec::hevc, 26873856},
        {{640, 360}, 30, RecordingCodec::h264, 1500000},    {{5120, 2880}, 60, RecordingCodec::h264, 60000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingMath::movieBitRate(c.size, c.fps, c.codec), c.expected) << c.size.width() << "@" << c.fps;
    // A second between key frames, so a fragment holds a second at most.
    EXPECT_EQ(RecordingMath::keyFrameInterval(30), 30);
    EXPECT_EQ(RecordingMath::keyFrameInterval(10), 10);
    EXPECT_EQ(RecordingMath::keyFrameInterval(1), 1);
    EXPECT_EQ(RecordingMath::keyFrameInterval(60), 60);
}

TEST(RecoveryMarker, BytesAndReading) {
    EXPECT_EQ(RecoveryMarker({"video", "/a/framelux-X.mov", 0}).encode(),
              QByteArray(R"({"kind":"video","path":"/a/framelux-X.mov","fps":0})"));
    EXPECT_EQ(RecoveryMarker({"gif", "/a/b", 15}).encode(), QByteArray(R"({"kind":"gif","path":"/a/b","fps":15})"));

    const auto reordered = RecoveryMarker::decode(R"({"fps":7,"extra":[1],"path":"/p","kind":"gif"})");
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->kind, "gif");
    EXPECT_EQ(reordered->path, "/p");
    EXPECT_EQ(reordered->fps, 7);
    for (const char* bad : {"not json", R"({"kind":"video","path":"/p"})", R"({"kind":"video","path":"/p","fps":"0"})",
                            R"({"kind":1,"path":"/p","fps":0})", R"({"kind":"video","path":"/p","fps":1.5})", "[]"})
        EXPECT_FALSE(RecoveryMarker::decode(bad)) << bad;
}

TEST(RecoveryMarker, WrittenAtomicallyAndReplaced) {
    RecoveryFiles::writeMarker({"video", "/x/one.mov", 0});
    RecoveryFiles::writeMarker({"gif", "/x/two", 12});
    EXPECT_EQ(*RecoveryFiles::readMarker(), QByteArray(R"({"kind":"gif","path":"/x/two","fps":12})"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(RecoveryFiles::inProgressDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"recovery.json"});
    RecoveryFiles::removeMarker();
    RecoveryFiles::removeMarker();
    EXPECT_FALSE(RecoveryFiles::readMarker());
}

TEST(RecoveryMarker, OnlyRecorderFilesInsideInProgressAreTrusted) {
    const QString dir = RecoveryFiles::inProgressDir();
    const QString movie = dir + "/" + RecoveryFiles::newMovieName();
    const QString frames = dir + "/" + RecoveryFiles::newFrameFolderName();
    QFile(movie).open(QIODevice::WriteOnly);
    QDir().mkpath(frames);
    EXPECT_EQ(RecoveryFiles::checkedPath(movie), movie);
    EXPECT_EQ(RecoveryFiles::checkedPath(frames), frames);

    const QString outside = TestSupport::home() + "/" + RecoveryFiles::newMovieName();
    QFile(outside).open(QIODevice::WriteOnly);
    const QString link = dir + "/" + RecoveryFiles::newMovieName();
    QFile::link(outside, link);
    const QStringList bad = {
        outside,                                              // not in InProgress
        link,                                                 // a symbolic link
        dir + "/../" + QFileInfo(outside).fileName(),         // climbs out
        dir + "/notes.txt",                                   // not a recorder name
        dir + "/framelux-1234.mov",                           // not a UUID
        dir + "/" + RecoveryFiles::newMovieName().toLower(),  // lower-case UUID
        "relative/" + RecoveryFiles::newMovieName(),
        dir + "/framelux-gif-" + QFileInfo(movie).completeBaseName().mid(9) + ".mov",
    };
    for (const QString& p : bad) EXPECT_FALSE(RecoveryFiles::checkedPath(p)) << p.toStdString();
    QFile::remove(link);
    QFile::remove(movie);
    QDir(frames).removeRecursively();
    QFile::remove(outside);
}

TEST(TimelineStore, SidecarAndCompanions) {
    const QString movie = Paths::historyFolder() + "/Framelux movie.mov";
    RecordingTimeline t({{1.5, 0.25, 0.5}}, true);
    t.studio = true;
    t.areaWidth = 640;
    t.areaHeight = 360;
    t.microphone = false;
    TimelineStore::save(t, movie);
    QFile sidecar(TimelineStore::sidecarPath(movie));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const QByteArray text = sidecar.readAll();
    EXPECT_TRUE(text.startsWith(R"({"version":2,"clicks":[{"time":1.5,"x":0.25,"y":0.5}],"clicksTracked":true,)")) << text.constData();
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(o.keys().size(), 10);
    EXPECT_FALSE(o.contains("webcam"));
    EXPECT_FALSE(o["microphone"].toBool(true));

    // keep moves the file; a failed copy keeps the source.
    const QString clean = TestSupport::home() + "/clean.mov";
    QFile f(clean);
    f.open(QIODevice::WriteOnly);
    f.write("clean");
    f.close();
    TimelineStore::keep(clean, TimelineStore::Companion::clean, movie);
    EXPECT_FALSE(QFile::exists(clean));
    EXPECT_TRUE(QFile::exists(TimelineStore::companionPaths(movie)[0]));
    TimelineStore::keep(TestSupport::home() + "/missing.mov", TimelineStore::Companion::camera, movie);
    EXPECT_FALSE(QFile::exists(TimelineStore::companionPaths(movie)[1]));
}

TEST(KeystrokeCaption, OnlyShortcutsAndCommandKeysShow) {
    struct Case {
        quint32 keysym;
        Qt::KeyboardModifiers mods;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        {XK_s, Qt::ControlModifier, "Ctrl+S"},
        {XK_4, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+4"},
        {XK_a, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, "Ctrl+Alt+Shift+Super+A"},
        {XK_h, Qt::NoModifier, std::nullopt},
        {XK_h, Qt::ShiftModifier, std::nullopt},
        {XK_space, Qt::NoModifier, std::nullopt},
        {XK_KP_1, Qt::NoModifier, std::nullopt},
        {XK_KP_Enter, Qt::NoModifier, std::nullopt},
        {XK_Escape, Qt::NoModifier, QString(QChar(0x238B))},
        {XK_Tab, Qt::ShiftModifier, "Shift+" + QString(QChar(0x21E5))},
        {XK_F5, Qt::NoModifier, "F5"},
        {XK_Left, Qt::NoModifier, QString(QChar(0x2190))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(KeystrokeOverlay::describe(c.keysym, c.mods), c.text);
    }
}

} // namespace inRecordingOptionsTest
