#include "Editor/ProjectStore.h"
#include "HistoryTestSupport.h"
#include "History/KeptNames.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace inHistoryManagerTest {

using namespace HistoryTest;

namespace {

class HistoryManagerTest : public testing::Test {
protected:
    void SetUp() override { Prefs::registerDefaults(); }
    HistoryManager& history = HistoryManager::shared();
    QString dir = HistoryManager::shared().directory();
};

// Project documents and companion movies for a capture, as the editor and
// recorder leave them.
void addCompanions(const QString& name) {
    writeFile(ProjectStore::projectPath(name), "plist");
    for (const QString& p : TimelineStore::companionPaths(name)) writeFile(p, "mov");
    writeFile(TimelineStore::directory() + "/" + name + ".json", "{}");
}

bool hasCompanions(const QString& name) {
    return QFile::exists(ProjectStore::projectPath(name)) ||
           QFile::exists(TimelineStore::companionPaths(name).first()) ||
           QFile::exists(TimelineStore::companionPaths(name).last());
}

} // namespace

TEST_F(HistoryManagerTest, StoresUnderUniqueNames) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(history.store(png(), "png", named("Shot")));
    ASSERT_TRUE(history.store("a", "png", named("Build 4.2")));
    ASSERT_TRUE(history.store("b", "png", named("Build 4.2")));
    const QStringList all = names(history.allItems());
    for (const char* n : {"Shot.png", "Shot (2).png", "Shot (3).png", "Build 4.2.png", "Build 4.2 (2).png"})
        EXPECT_TRUE(all.contains(n)) << n;
    EXPECT_EQ(all.size(), 5);
    // Newest first.
    EXPECT_EQ(all.first(), "Build 4.2 (2).png");
    EXPECT_EQ(all.last(), "Shot.png");
    QFile f(dir + "/Shot (2).png");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), png());
    // A name cannot reach outside the folder.
    const auto escaped = history.store("c", "png", named("../../evil"));
    ASSERT_TRUE(escaped);
    EXPECT_EQ(QFileInfo(*escaped).absolutePath(), dir);

    // Bytes written ahead of their name get it the same way, and leave no
    // hidden file behind.
    const std::shared_ptr<HistoryManager::Written> written = history.startWriting();
    ASSERT_TRUE(written);
    written->append(QByteArrayView("ahead"));
    ASSERT_TRUE(written->finish());
    const auto ahead = history.store(*written, "png", named("Shot"));
    ASSERT_TRUE(ahead);
    EXPECT_EQ(QFileInfo(*ahead).fileName(), "Shot (4).png");
    QFile aheadFile(*ahead);
    ASSERT_TRUE(aheadFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(aheadFile.readAll(), "ahead");
    EXPECT_TRUE(QDir(dir).entryList({".*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(HistoryManagerTest, ADeletedCapturesTimelineDoesNotAttachToTheNextOfItsName) {
    HistoryManager::setFileNamer([](const QString& ext, const QDateTime&, const CaptureContext&, double) {
        return "Clip." + ext;
    });
    // Each way of storing takes the name after the capture that had it was deleted.
    const std::vector<std::pair<const char*, std::function<std::optional<QString>()>>> stores = {
        {"moved", [&] {
             writeFile(TestSupport::home() + "/take.mov", "movie");
             return history.storeMovingFile(TestSupport::home() + "/take.mov", "mov", {});
         }},
        {"written", [&] { return history.store("movie", "mov", {}); }},
        {"written ahead", [&]() -> std::optional<QString> {
             const auto written = history.startWriting();
             written->append(QByteArrayView("movie"));
             if (!written->finish()) return std::nullopt;
             return history.store(*written, "mov", {});
         }},
    };
    const auto first = history.store("old movie", "mov", {});
    ASSERT_TRUE(first);
    for (const auto& [how, store] : stores) {
        SCOPED_TRACE(how);
        TimelineStore::save(RecordingTimeline({{1, 0.5, 0.5}}, true), *first);
        for (const QString& p : TimelineStore::companionPaths(*first)) writeFile(p, "mov");
        ASSERT_TRUE(TimelineStore::load(*first));
        history.remove(*first);
        EXPECT_TRUE(QFile::exists(TimelineStore::sidecarPath(*first))); // deleting keeps the sidecar
        const auto next = store();
        ASSERT_TRUE(next);
        ASSERT_EQ(*next, *first);
        EXPECT_FALSE(TimelineStore::load(*next));
        EXPECT_FALSE(QFile::exists(TimelineStore::sidecarPath(*next)));
        EXPECT_FALSE(hasCompanions("Clip.mov"));
    }
    HistoryManager::setFileNamer({});
}

TEST_F(HistoryManagerTest, MovedFileKeepsItsNameRulesAndCreationDate) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    const QString source = TestSupport::home() + "/rec.mov";
    writeFile(source, "movie");
    QThread::msleep(15);
    ASSERT_TRUE(history.store("img", "png", named("Later")));
    CaptureContext ctx = named("Ignored");
    ctx.appName = "Editor";
    const auto moved = history.storeMovingFile(source, "mov", ctx);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(QFile::exists(source));
    // The caller's context does not name a moved file.
    EXPECT_EQ(QFileInfo(*moved).fileName(), "Framelux " + clock.now().toString("yyyy-MM-dd") + " at " +
                                                clock.now().toString("HH.mm.ss") + ".mov");
    // Listed by the date it was made, not the time of the move.
    EXPECT_EQ(names(history.allItems()), QStringList({"Later.png", QFileInfo(*moved).fileName()}));

    // A failed move changes nothing.
    EXPECT_FALSE(history.storeMovingFile(TestSupport::home() + "/missing.mov", "mov", {}));
    EXPECT_EQ(history.allItems().size(), 2);
    Clock::setCurrent(nullptr);
}

TEST_F(HistoryManagerTest, FailedWriteLeavesNothingBehind) {
    // The file-size limit makes the write fail part-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto stored = history.store(QByteArray(5000, 'x'), "png", named("Big"));
    // Written ahead of its name, the same: the write fails and nothing is
    // stored or left once the bytes are dropped.
    std::shared_ptr<HistoryManager::Written> written = history.startWriting();
    ASSERT_TRUE(written);
    written->append(QByteArrayView(QByteArray(5000, 'x')));
    const bool finished = written->finish();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(stored);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(history.store(*written, "png", named("Big")));
    written.reset();
    EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    TestSupport::spin(50);
    EXPECT_TRUE(HistoryIndex::shared().records().isEmpty());
}

TEST_F(HistoryManagerTest, PruneSparesKeptCapturesAndCleansUp) {
    // Two kept captures, the oldest of all, then six unkept ones.
    QStringList kept = {putCapture("k1.png"), putCapture("k2.png")};
    for (const QString& k : kept) HistoryIndex::shared().setKeep(true, k);
    QStringList unkept;
    for (int i = 1; i <= 6; ++i) {
        unkept << putCapture(QString("u%1.mov").arg(i));
        addCompanions(QString("u%1.mov").arg(i));
        writeFile(TimelineStore::sidecarPath(QString("u%1.mov").arg(i)) + ".unreadable", "{");
        HistoryIndex::shared().index(unkept.last(), {});
    }
    putCapture(".hidden.png");
    Defaults::shared().set("historyLimit", 3);
    history.pruneIfNeeded();
    EXPECT_EQ(names(history.allItems()), QStringList({"u6.mov", "u5.mov", "u4.mov", "k2.png", "k1.png"}));
    EXPECT_TRUE(QFile::exists(dir + "/.hidden.png"));
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(hasCompanions(QString("u%1.mov").arg(i))) << i;
    for (int i = 4; i <= 6; ++i) EXPECT_TRUE(hasCompanions(QString("u%1.mov").arg(i))) << i;
    // A pruned movie is gone for good, and so are its timeline and one set
    // aside as unreadable; the others keep theirs.
    for (int i = 1; i <= 6; ++i) {
        const QString sidecar = TimelineStore::sidecarPath(QString("u%1.mov").arg(i));
        EXPECT_EQ(QFile::exists(sidecar), i > 3) << i;
        EXPECT_EQ(QFile::exists(sidecar + ".unreadable"), i > 3) << i;
    }
    ASSERT_TRUE(TestSupport::waitUntil([] { return !HistoryIndex::shared().record("u1.mov"); }));
    EXPECT_TRUE(HistoryIndex::shared().record("u4.mov"));
    EXPECT_TRUE(HistoryIndex::shared().isKept(kept[0]));
}

TEST_F(HistoryManagerTest, LimitBelowOneKeepsTheNewest) {
    for (int limit : {0, -5}) {
        for (const QString& p : history.allItems()) QFile::remove(p);
        for (const char* name : {"old.png", "new.png"}) HistoryIndex::shared().index(putCapture(name), {});
        Defaults::shared().set("historyLimit", limit);
        history.pruneIfNeeded();
        EXPECT_EQ(names(history.allItems()), QStringList({"new.png"})) << limit;
    }
}

TEST_F(HistoryManagerTest, PruneWithinLimitTouchesNothing) {
    putCapture("a.png");
    writeFile(ProjectStore::projectPath("gone.png"), "orphan");
    history.pruneIfNeeded();
    EXPECT_TRUE(QFile::exists(ProjectStore::projectPath("gone.png")));
}

TEST_F(HistoryManagerTest, LaunchPruneReadsStoredKeepFlags) {
    // index.json from an earlier run keeps the oldest capture; nothing has
    // touched the index in this run yet.
    putCapture("kept.png");
    for (int i = 0; i < 3; ++i) putCapture(QString("n%1.png").arg(i));
    writeFile(indexPath(), R"({"version":1,"records":[{"name":"kept.png","keep":true},{"name":"n0.png"},{"name":"n1.png"},{"name":"n2.png"}]})");
    Defaults::shared().set("historyLimit", 1);
    history.pruneIfNeeded();
    EXPECT_EQ(names(history.allItems()), QStringList({"n2.png", "kept.png"}));
}

TEST_F(HistoryManagerTest, PruneNeverDeletesCapturesWhoseKeepFlagIsUnknown) {
    // A damaged index: a kept capture whose record has one wrong-typed
    // field, a capture whose record was cut off, one without any record,
    // and plain unkept ones.
    const QString kept = putCapture("kept.png");
    putCapture("cut.png");
    putCapture("norecord.png");
    for (int i = 0; i < 4; ++i) putCapture(QString("n%1.png").arg(i));
    writeFile(indexPath(), R"({"version":1,"records":[{"name":"kept.png","keep":true,"width":"40"},)"
                           R"({"name":"n0.png","keep":false},{"name":"n1.png","keep":false},{"name":"n2.png","keep":false},)"
                           R"({"name":"n3.png","keep":false},{"name":"cut.png","text":"par)");
    Defaults::shared().set("historyLimit", 1);
    history.pruneIfNeeded();
    // Only captures known to be unkept go, and they go outright.
    EXPECT_EQ(names(history.allItems()), QStringList({"n3.png", "norecord.png", "cut.png", "kept.png"}));
    EXPECT_TRUE(HistoryIndex::shared().isKept(kept));
    ASSERT_TRUE(HistoryIndex::shared().record("norecord.png"));
    EXPECT_TRUE(HistoryIndex::shared().record("norecord.png")->keepUnknown);
    EXPECT_TRUE(HistoryIndex::shared().record("cut.png")->keepUnknown);

    // Unknown flags reach the disk, so later runs spare them too, until the
    // user decides.
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QFile f(indexPath());
        return f.open(QIODevice::ReadOnly) && f.readAll().count("keepUnknown") == 2;
    }));
    HistoryIndex::shared().setKeep(false, history.directory() + "/cut.png");
    putCapture("n4.png");
    HistoryIndex::shared().index(history.directory() + "/n4.png", {});
    history.pruneIfNeeded();
    EXPECT_EQ(names(history.allItems()), QStringList({"n4.png", "norecord.png", "kept.png"}));

    // A capture that has no record yet (just stored, or never indexed before
    // a crash) is spared too.
    putCapture("fresh.png");
    history.pruneIfNeeded();
    EXPECT_TRUE(QFile::exists(history.directory() + "/fresh.png"));
}

TEST_F(HistoryManagerTest, DeleteMovesToTrashAndRemovesWhatBelongsToIt) {
    const QString path = putCapture("rec.mov", "movie bytes");
    addCompanions("rec.mov");
    HistoryIndex::shared().index(path, {});
    history.remove(path);
    EXPECT_FALSE(QFile::exists(path));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    EXPECT_TRUE(QFile::exists(trash + "/files/rec.mov"));
    QFile info(trash + "/info/rec.mov.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("Path=" + QUrl::toPercentEncoding(path, "/")));
    EXPECT_FALSE(hasCompanions("rec.mov"));
    EXPECT_TRUE(QFile::exists(TimelineStore::directory() + "/rec.mov.json")); // the sidecar stays
    EXPECT_TRUE(TestSupport::waitUntil([] { return HistoryIndex::shared().records().isEmpty(); }));
}

TEST_F(HistoryManagerTest, ClearAllTrashesKeptCapturesAndEveryProject) {
    const QString kept = putCapture("kept.png");
    putCapture("other.png");
    putCapture(".hidden");
    HistoryIndex::shared().setKeep(true, kept);
    writeFile(ProjectStore::projectPath("long-gone.png"), "orphan");
    addCompanions("other.png");
    history.clearAll();
    EXPECT_TRUE(history.allItems().isEmpty());
    EXPECT_TRUE(QFile::exists(dir + "/.hidden"));
    EXPECT_TRUE(QDir(ProjectStore::directory()).isEmpty());
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/kept.png"));
    EXPECT_TRUE(TestSupport::waitUntil([] { return HistoryIndex::shared().records().isEmpty(); }));
    EXPECT_TRUE(KeptNames::snapshot().isEmpty());
}

TEST_F(HistoryManagerTest, CapturesTheirTextAndTheirFoldersArePrivate) {
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    // A data folder left world-readable by an earlier version is tightened.
    ::chmod(QFile::encodeName(Paths::dataFolder()).constData(), 0755);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_EQ(mode(Paths::dataFolder()), 0700u);
    EXPECT_EQ(mode(Paths::historyFolder()), 0700u);

    const auto stored = history.store(png(), "png", named("Private"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(mode(*stored), 0600u);
    // A recording moved in keeps no wider mode than a written capture.
    const QString movie = Paths::inProgressFolder() + "/rec.mp4";
    writeFile(movie, "mov");
    ::chmod(QFile::encodeName(movie).constData(), 0644);
    const auto moved = history.storeMovingFile(movie, "mp4", {});
    ASSERT_TRUE(moved);
    EXPECT_EQ(mode(*moved), 0600u);

    HistoryIndex::shared().setKeep(true, *stored);
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFile::exists(indexPath()); }));
    EXPECT_EQ(mode(indexPath()), 0600u);
    for (const QString& folder : {Paths::projectsFolder(), Paths::timelinesFolder(), Paths::inProgressFolder(),
                                  Paths::crashesFolder()})
        EXPECT_EQ(mode(folder), 0700u) << folder.toStdString();
}

// The listing is reused while the folder is unchanged: files added, removed
// or renamed behind the app's back show at once, also when the folder's
// clock ticks too coarsely to tell two changes apart.
TEST_F(HistoryManagerTest, ListingFollowsEveryChangeToTheFolder) {
    for (const QString& p : history.allItems()) QFile::remove(p);
    const auto setFolderTime = [&](qint64 secondsAgo, long nanoseconds) {
        timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time(nullptr) - secondsAgo;
        times[1].tv_nsec = nanoseconds;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), times, 0), 0);
    };
    writeFile(dir + "/a.png", "a");
    setFolderTime(10, 0); // an old change: this listing is kept
    EXPECT_EQ(names(history.allItems()), QStringList({"a.png"}));
    writeFile(dir + "/b.png", "b");
    EXPECT_EQ(names(history.allItems()).size(), 2);
    ASSERT_TRUE(QFile::rename(dir + "/a.png", dir + "/c.png"));
    EXPECT_TRUE(names(history.allItems()).contains("c.png"));
    ASSERT_TRUE(QFile::remove(dir + "/b.png"));
    EXPECT_EQ(names(history.allItems()), QStringList({"c.png"}));

    // A change within the clock's tick of the listing: same folder time.
    setFolderTime(0, 5);
    EXPECT_EQ(names(history.allItems()), QStringList({"c.png"}));
    writeFile(dir + "/d.png", "d");
    setFolderTime(0, 5);
    EXPECT_EQ(names(history.allItems()).size(), 2);
    for (const QString& p : history.allItems()) QFile::remove(p);
}

} // namespace inHistoryManagerTest
