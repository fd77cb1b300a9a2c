// The Timelines folder over a real temporary home: which movies have
// timeline files, atomic and private writes, companions kept across
// failures, and sidecars that must not be read.

#include "LogCapture.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace inTimelineStoreTest {

namespace {

using TimelineStore::Companion;

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

RecordingTimeline timelineWith(double x) { return RecordingTimeline({{1, x, 0.5}}, true); }

class TimelineStoreTest : public testing::Test {
protected:
    void TearDown() override { TimelineStore::setFileMovesForTesting({}); }
    // A movie of the History folder, with a name of this test's own.
    QString movie(const QString& name) const { return Paths::historyFolder() + u'/' + name; }
};

} // namespace

TEST_F(TimelineStoreTest, NamesFollowTheMovieFileName) {
    const QString clip = movie("Clip.mov");
    const QString folder = Paths::dataFolder() + "/Timelines/";
    EXPECT_EQ(TimelineStore::sidecarPath(clip), folder + "Clip.mov.json");
    EXPECT_EQ(TimelineStore::url(Companion::clean, clip), folder + "Clip.mov.clean.mov");
    EXPECT_EQ(TimelineStore::url(Companion::camera, clip), folder + "Clip.mov.camera.mov");
    // Elsewhere the paths are still named, for the same file name.
    EXPECT_EQ(TimelineStore::url(Companion::camera, TestSupport::home() + "/Videos/Clip.mov"), folder + "Clip.mov.camera.mov");

    TimelineStore::save(timelineWith(0.25), clip);
    const auto loaded = TimelineStore::load(clip);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, timelineWith(0.25));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(TimelineStore::sidecarPath(clip)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TimelineStoreTest, OnlyMoviesOfTheHistoryHaveTimelineFiles) {
    const QString history = Paths::historyFolder();
    const QString name = "Same.mov";
    const QString sidecar = TimelineStore::sidecarPath(movie(name));
    TimelineStore::save(timelineWith(0.5), movie(name));
    write(TimelineStore::url(Companion::clean, movie(name)), "clean");
    const QByteArray before = read(sidecar);
    ASSERT_FALSE(before.isEmpty());
    QDir().mkpath(history + "/sub");
    QDir().mkpath(TestSupport::home() + "/Videos");
    ASSERT_TRUE(QFile::link(history, TestSupport::home() + "/history-link"));
    ASSERT_TRUE(QFile::link(TestSupport::home() + "/Videos", history + "/videos-link"));

    struct Case {
        QString path;
        bool inHistory;
    };
    const std::vector<Case> cases = {
        {TestSupport::home() + "/Videos/" + name, false},
        {history + "/sub/" + name, false},
        {history + "/../" + name, false},
        {history + "/videos-link/" + name, false},
        {name, false}, // relative
        {history + "/sub/../" + name, true},
        {TestSupport::home() + "/history-link/" + name, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(TimelineStore::load(c.path).has_value(), c.inHistory);
        EXPECT_EQ(TimelineStore::existing(Companion::clean, c.path).has_value(), c.inHistory);
        if (c.inHistory) continue;
        LogCapture log;
        TimelineStore::save(timelineWith(0.9), c.path);
        TimelineStore::keep(TestSupport::home() + "/nothing.mov", Companion::camera, c.path);
        TimelineStore::removeCompanions(c.path);
        TimelineStore::remove(c.path);
        TimelineStore::move(c.path, movie("Other.mov"));
        TimelineStore::move(movie(name), c.path);
        EXPECT_EQ(read(sidecar), before);
        EXPECT_EQ(read(TimelineStore::url(Companion::clean, movie(name))), "clean");
        EXPECT_EQ(log.lines().size(), 6) << log.lines().join('\n').toStdString();
    }
}

TEST_F(TimelineStoreTest, ExistingFindsRegularFilesOnly) {
    const QString clip = movie("Cam.mov");
    write(TimelineStore::url(Companion::camera, clip), "camera");
    EXPECT_FALSE(TimelineStore::existing(Companion::clean, clip));
    EXPECT_EQ(TimelineStore::existing(Companion::camera, clip), TimelineStore::url(Companion::camera, clip));
    // A folder or a FIFO in a companion's place is no companion.
    QDir().mkpath(TimelineStore::url(Companion::clean, clip));
    EXPECT_FALSE(TimelineStore::existing(Companion::clean, clip));
    QFile::remove(TimelineStore::url(Companion::camera, clip));
    ASSERT_EQ(::mkfifo(QFile::encodeName(TimelineStore::url(Companion::camera, clip)).constData(), 0600), 0);
    EXPECT_FALSE(TimelineStore::existing(Companion::camera, clip));
}

TEST_F(TimelineStoreTest, KeepReplacesAndNeverLosesEitherFile) {
    const QString clip = movie("Kept.mov");
    const QString target = TimelineStore::url(Companion::clean, clip);
    const QString source = TestSupport::home() + "/clean.mov";
    auto rename = [](const QString&, const QString&) { return false; };
    // Copies only half of the file, as a full disk would.
    auto halfCopy = [](const QString& from, const QString& to) {
        QFile out(to);
        out.open(QIODevice::WriteOnly);
        out.write(read(from).left(3));
        return true;
    };
    struct Case {
        const char* name;
        TimelineStore::FileMoves moves;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"renamed over the old companion", {}, true},
        {"copied when the rename fails", {rename, {}}, true},
        {"failed copy", {rename, [](const QString&, const QString&) { return false; }}, false},
        {"short copy", {rename, halfCopy}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray old = "old " + QByteArray::number(n), fresh = "fresh movie " + QByteArray::number(n++);
        write(target, old);
        write(source, fresh);
        TimelineStore::setFileMovesForTesting(c.moves);
        TimelineStore::keep(source, Companion::clean, clip);
        EXPECT_EQ(read(target), c.kept ? fresh : old);
        EXPECT_EQ(QFile::exists(source), !c.kept);
        if (!c.kept) {
            EXPECT_EQ(read(source), fresh);
        }
        // Nothing half-written is left in the folder.
        EXPECT_EQ(QDir(TimelineStore::directory()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);
    }
}

TEST_F(TimelineStoreTest, SaveIsAtomicAndNeverWritesAnUnreadableFile) {
    const QString clip = movie("Nan.mov");
    const QString sidecar = TimelineStore::sidecarPath(clip);
    TimelineStore::save(timelineWith(0.5), clip);
    const QByteArray good = read(sidecar);

    RecordingTimeline bad = timelineWith(0.75);
    bad.cursor.resize(2);
    bad.cursor[1].x = std::numeric_limits<double>::quiet_NaN();
    LogCapture log;
    TimelineStore::save(bad, clip);
    EXPECT_EQ(read(sidecar), good);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains("cursor[1].x")) << log.lines()[0].toStdString();

    // The folder deleted while the program runs is made again.
    ASSERT_TRUE(QDir(TimelineStore::directory()).removeRecursively());
    TimelineStore::save(timelineWith(0.75), clip);
    EXPECT_EQ(TimelineStore::load(clip), timelineWith(0.75));

    // A link in the sidecar's place is replaced; what it points to stays.
    const QString elsewhere = TestSupport::home() + "/not-a-sidecar.json";
    write(elsewhere, "mine");
    QFile::remove(sidecar);
    ASSERT_TRUE(QFile::link(elsewhere, sidecar));
    TimelineStore::save(timelineWith(0.125), clip);
    EXPECT_FALSE(QFileInfo(sidecar).isSymLink());
    EXPECT_EQ(TimelineStore::load(clip), timelineWith(0.125));
    EXPECT_EQ(read(elsewhere), "mine");
}

TEST_F(TimelineStoreTest, UnreadableSidecarsGiveNoTimeline) {
    const QString clip = movie("Bad.mov");
    const QString sidecar = TimelineStore::sidecarPath(clip);
    TimelineStore::save(timelineWith(0.5), clip);
    QByteArray flipped = read(sidecar);
    flipped[flipped.indexOf("\"x\"") + 4] ^= 0x40; // a digit turns into a letter
    const QByteArray truncated = read(sidecar).left(read(sidecar).size() / 2);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"truncated", [&] { write(sidecar, truncated); }},
        {"bit-flipped", [&] { write(sidecar, flipped); }},
        {"100 levels deep", [&] { write(sidecar, "{\"captions\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}"); }},
        {"wrongly typed", [&] { write(sidecar, R"({"clicks":[{"time":"1","x":0,"y":0}]})"); }},
        {"over 256 MiB",
         [&] {
             write(sidecar, "{}");
             QFile f(sidecar);
             ASSERT_TRUE(f.resize(300ll << 20));
         }},
        {"a folder", [&] { QDir().mkpath(sidecar); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar).constData(), 0600), 0); }},
        {"a dangling link", [&] { ASSERT_TRUE(QFile::link(TestSupport::home() + "/gone.json", sidecar)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sidecar);
        QDir().rmdir(sidecar);
        c.make();
        const QFileInfo before(sidecar);
        const QByteArray bytes = before.isFile() && before.size() < (1 << 20) ? read(sidecar) : QByteArray();
        LogCapture log;
        EXPECT_FALSE(TimelineStore::load(clip));
        EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
        if (!bytes.isEmpty()) {
            EXPECT_EQ(read(sidecar), bytes);
        }
    }
    QFile::remove(sidecar);
    LogCapture quiet;
    EXPECT_FALSE(TimelineStore::load(clip));
    EXPECT_TRUE(quiet.lines().isEmpty()) << "no sidecar is no news";
}

TEST_F(TimelineStoreTest, MoveCarriesReadableTimelinesAndClearsTheNewName) {
    const QString from = movie("From.mov"), to = movie("To.mov");
    auto stale = [&] {
        write(TimelineStore::sidecarPath(to), R"({"version":2,"clicks":[{"time":9,"x":9,"y":9}]})");
        write(TimelineStore::url(Companion::clean, to), "stale clean");
        write(TimelineStore::url(Companion::camera, to), "stale camera");
    };
    // A readable sidecar moves byte for byte (unknown keys too) with its
    // companions; the companion it lacks is not taken from the stale set.
    const QByteArray sidecar = R"({"version":1,"future":[1,2],"clicks":[]})";
    write(TimelineStore::sidecarPath(from), sidecar);
    write(TimelineStore::url(Companion::camera, from), "camera");
    stale();
    TimelineStore::move(from, to);
    EXPECT_EQ(read(TimelineStore::sidecarPath(to)), sidecar);
    EXPECT_EQ(read(TimelineStore::url(Companion::camera, to)), "camera");
    EXPECT_FALSE(QFile::exists(TimelineStore::url(Companion::clean, to)));
    const QStringList fromFiles = TimelineStore::companionPaths(from) + QStringList{TimelineStore::sidecarPath(from)};
    const QStringList toFiles = TimelineStore::companionPaths(to) + QStringList{TimelineStore::sidecarPath(to)};
    for (const QString& p : fromFiles) EXPECT_FALSE(QFile::exists(p)) << p.toStdString();

    // Without a readable sidecar nothing moves, and the new name's stale
    // files still go.
    for (const QByteArray& source : {QByteArray(), QByteArray("{not json")}) {
        SCOPED_TRACE(source.constData());
        if (!source.isEmpty()) write(TimelineStore::sidecarPath(from), source);
        write(TimelineStore::url(Companion::clean, from), "clean");
        stale();
        TimelineStore::move(from, to);
        EXPECT_FALSE(TimelineStore::load(to));
        for (const QString& p : toFiles) EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
        EXPECT_EQ(read(TimelineStore::url(Companion::clean, from)), "clean");
        if (!source.isEmpty()) {
            EXPECT_EQ(read(TimelineStore::sidecarPath(from)), source);
        }
    }
}

} // namespace inTimelineStoreTest
