#include "HistoryTestSupport.h"
#include "History/HistoryIndexFile.h"
#include "History/KeptNames.h"
#include "Platform/Background.h"
#include "Platform/Clock.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <thread>
#include <condition_variable>
#include <mutex>

namespace inHistoryIndexTest {

using namespace HistoryTest;

namespace {

// A text reader that reports the size it was given and can be held inside
// a scan.
struct FakeScanner {
    std::mutex m;
    std::condition_variable cv;
    bool hold = false;
    int inside = 0;
    QStringList seen; // sizes seen, "WxH"

    HistoryIndex::TextScanner function() {
        return [this](const QImage& image) {
            std::unique_lock lock(m);
            ++inside;
            seen << QString("%1x%2").arg(image.width()).arg(image.height());
            cv.notify_all();
            cv.wait(lock, [this] { return !hold; });
            --inside;
            return QString("Total: 42\nINVOICE %1").arg(seen.size());
        };
    }
    void release() {
        std::lock_guard lock(m);
        hold = false;
        cv.notify_all();
    }
    bool isInside() {
        std::lock_guard lock(m);
        return inside > 0;
    }
};

class HistoryIndexTest : public testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        HistoryIndex::setTextScanner(scanner.function());
    }
    void TearDown() override {
        scanner.release();
        TestSupport::waitUntil([] { return HistoryIndex::shared().pending() == 0; });
        HistoryIndex::setTextScanner({});
    }
    FakeScanner scanner;
};

QByteArray readIndex() {
    QFile f(indexPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Holds an index's load on its thread until opened.
struct LoadGate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false, inside = false;
    LoadGate() {
        HistoryIndex::setLoadHookForTesting([this] {
            std::unique_lock lock(m);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
        });
    }
    ~LoadGate() {
        release();
        HistoryIndex::setLoadHookForTesting({});
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    void waitInside() {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return inside; });
    }
};

} // namespace

// The stored records are read off the GUI thread: the index is there at
// once, changes made before they land are made on them afterwards, in
// order, and are saved with them; nothing is announced before.
TEST_F(HistoryIndexTest, StoredRecordsLandLaterAndChangesMadeMeanwhileStay) {
    writeFile(indexPath(), R"({"version":1,"records":[)"
                           R"({"name":"a.png","text":"alpha","width":5,"height":5},)"
                           R"({"name":"b.png","text":"beta","keep":true,"width":5,"height":5},)"
                           R"({"name":"c.png","text":"gamma","app":"Notes","width":5,"height":5},)"
                           R"({"name":"e.png","width":5,"height":5}]})");
    const QString folder = HistoryManager::shared().directory() + "/";
    const QString d = putCapture("d.png", png());
    LoadGate gate;
    HistoryIndex index(indexPath(), HistoryIndex::Load::background);
    QSignalSpy loaded(&index, &HistoryIndex::loaded), changed(&index, &HistoryIndex::recordsChanged);
    gate.waitInside();
    EXPECT_FALSE(index.isLoaded());
    TestSupport::spin(50); // the event loop runs on meanwhile
    CaptureContext mail;
    mail.appName = "Mail";
    index.setKeep(true, folder + "a.png");
    index.remove(folder + "b.png");
    index.index(d, mail);
    index.setKeep(true, d);
    index.keepOnly({"a.png", "c.png", "d.png"}); // e.png goes
    EXPECT_FALSE(index.isLoaded());
    EXPECT_EQ(changed.count(), 0);

    gate.release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.isLoaded(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.count() == 1 && changed.count() >= 1; }));
    QStringList names = index.records().keys();
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.png", "c.png", "d.png"}));
    EXPECT_EQ(index.record("a.png")->text, "alpha") << "the stored record, with the change on it";
    EXPECT_TRUE(index.isKept(folder + "a.png"));
    EXPECT_EQ(index.record("c.png")->app, "Notes");
    EXPECT_EQ(index.record("d.png")->app, "Mail");
    EXPECT_TRUE(index.isKept(d));
    EXPECT_EQ(KeptNames::prunable(), (QSet<QString>{"c.png"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0; }));
    EXPECT_EQ(index.record("d.png")->width, 40) << "its scan ran once the records were in";
    ASSERT_TRUE(TestSupport::waitUntil([] {
        const QByteArray saved = readIndex();
        return saved.contains("\"d.png\"") && !saved.contains("\"b.png\"") && !saved.contains("\"e.png\"");
    }));
}

// A reader before the records land waits for them: it never sees a part.
TEST_F(HistoryIndexTest, AReaderBeforeTheLandingWaitsForAllTheRecords) {
    QByteArray json = R"({"version":1,"records":[)";
    for (int i = 0; i < 2000; ++i)
        json += QStringLiteral(R"(%1{"name":"%2.png","text":"word %2","keep":%3})")
                    .arg(i ? "," : "").arg(i).arg(i % 2 ? "true" : "false").toUtf8();
    writeFile(indexPath(), json + "]}");
    LoadGate gate;
    HistoryIndex index(indexPath(), HistoryIndex::Load::background);
    gate.waitInside();
    std::thread opener([&] { gate.release(); });
    EXPECT_EQ(index.search("word").size(), 2000);
    opener.join();
    EXPECT_TRUE(index.isLoaded());
    EXPECT_EQ(index.records().size(), 2000);
    EXPECT_TRUE(index.isKept("/anywhere/1999.png"));
    // Told from the event loop, not from inside the reader.
    QSignalSpy loaded(&index, &HistoryIndex::loaded);
    EXPECT_TRUE(loaded.wait(2000));
}

TEST_F(HistoryIndexTest, StoredCaptureGetsTextSizeAndContext) {
    CaptureContext ctx = named("Shot");
    ctx.appName = "Mail";
    ctx.windowTitle = "Inbox";
    const auto path = HistoryManager::shared().store(png(300, 200), "png", ctx);
    ASSERT_TRUE(path);
    auto& index = HistoryIndex::shared();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.record("Shot.png") && index.pending() == 0 &&
                                                    !index.record("Shot.png")->text.isEmpty(); }));
    const HistoryRecord r = *index.record("Shot.png");
    EXPECT_EQ(r.text, "Total: 42\nINVOICE 1");
    EXPECT_EQ(r.app, "Mail");
    EXPECT_EQ(r.window, "Inbox");
    EXPECT_EQ(r.kind, HistoryRecord::Kind::image);
    EXPECT_EQ(QSize(r.width, r.height), QSize(300, 200));
    EXPECT_FALSE(r.duration);
    EXPECT_EQ(r.date, HistoryManager::creationDate(*path));
    // Re-indexing without a context keeps app and window.
    index.index(*path, {});
    EXPECT_EQ(index.record("Shot.png")->app, "Mail");
}

// Reading captures' text is idle-lane work: it runs at idle priority, and
// waits while the lane is paused (a recording runs, a window opens).
TEST_F(HistoryIndexTest, CapturesAreReadAtIdlePriorityAndNotWhileTheLaneIsPaused) {
    std::atomic<int> idle{-1};
    HistoryIndex::setTextScanner([&idle](const QImage&) {
        idle = Background::atIdlePriority() ? 1 : 0;
        return QString("read");
    });
    auto& index = HistoryIndex::shared();
    std::optional<Background::Pause> recording(std::in_place);
    ASSERT_TRUE(HistoryManager::shared().store(png(120, 80), "png", named("Paused")));
    EXPECT_FALSE(TestSupport::waitUntil([&] { return idle != -1; }, 800));
    recording.reset();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return index.pending() == 0 && index.record("Paused.png") && index.record("Paused.png")->text == "read";
    }));
    EXPECT_EQ(idle, 1);
}

TEST_F(HistoryIndexTest, LargeImagesAreRecognisedScaledDownAndBadFilesGiveEmptyRecords) {
    const QString big = putCapture("big.png", png(3000, 1000));
    const QString edge = putCapture("edge.png", png(2400, 10));
    const QString bad = putCapture("bad.png", "not an image");
    const QString gif = HistoryManager::shared().directory() + "/anim.GIF";
    ASSERT_EQ(run("convert", {"-size", "50x20", "xc:red", "-size", "50x20", "xc:blue", "-loop", "0", gif}), 0);
    auto& index = HistoryIndex::shared();
    for (const QString& p : {big, edge, bad, gif}) index.index(p, {});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0 && index.record("anim.GIF"); }));
    TestSupport::waitUntil([&] { return index.pending() == 0; });
    EXPECT_EQ(scanner.seen, QStringList({"2400x800", "2400x10", "50x20"}));
    const HistoryRecord anim = *index.record("anim.GIF");
    EXPECT_EQ(anim.kind, HistoryRecord::Kind::gif);
    EXPECT_EQ(QSize(anim.width, anim.height), QSize(50, 20));
    EXPECT_FALSE(anim.duration);
    EXPECT_FALSE(anim.text.isEmpty());
    EXPECT_EQ(QSize(index.record("big.png")->width, index.record("big.png")->height), QSize(3000, 1000));
    EXPECT_EQ(index.record("bad.png")->width, 0);
    EXPECT_TRUE(index.record("bad.png")->text.isEmpty());
}

TEST_F(HistoryIndexTest, ChangesDuringScansWinAndPendingCounts) {
    auto& index = HistoryIndex::shared();
    QStringList files;
    for (const char* n : {"a.png", "b.png", "c.png", "d.png"}) files << putCapture(n, png());
    scanner.hold = true;
    for (const QString& f : files) index.index(f, {});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return scanner.isInside(); }));
    EXPECT_EQ(index.pending(), 4); // three queued, one being scanned

    index.remove(files[0]);         // removed during its scan
    index.remove(files[1]);         // removed while queued
    index.setKeep(true, files[2]);  // kept before its scan
    scanner.release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0; }));
    EXPECT_FALSE(index.record("a.png"));
    EXPECT_FALSE(index.record("b.png"));
    EXPECT_EQ(scanner.seen.size(), 3); // b was never scanned
    ASSERT_TRUE(index.record("c.png"));
    EXPECT_TRUE(index.record("c.png")->keep);
    EXPECT_FALSE(index.record("c.png")->text.isEmpty());
    EXPECT_FALSE(index.record("d.png")->text.isEmpty());
}

TEST_F(HistoryIndexTest, ARewrittenCaptureLosesItsOldTextAtOnceAndIsReadAgainAheadOfTheQueue) {
    auto& index = HistoryIndex::shared();
    const QString path = putCapture("rewritten.png", png(300, 200));
    const QString other = putCapture("waiting.png", png(50, 50));
    index.index(path, {});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0 && index.record("rewritten.png")->width == 300; }));
    // The old pixels are being read again when the edit is written over them.
    scanner.hold = true;
    index.index(path, {});
    index.index(other, {});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return scanner.isInside(); }));
    writeFile(path, png(120, 80));
    bool reread = false;
    const auto rereadAndNote = [&]() -> QCoro::Task<> {
        co_await index.reread(path);
        reread = true;
    };
    auto rereading = rereadAndNote();
    const HistoryRecord cleared = *index.record("rewritten.png");
    EXPECT_TRUE(cleared.text.isEmpty());
    EXPECT_EQ(cleared.width, 0);
    EXPECT_FALSE(index.search("invoice").contains("rewritten.png"));
    EXPECT_EQ(index.pending(), 3); // the scan under way, the capture waiting, the reread

    scanner.release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reread; }));
    {
        std::lock_guard lock(scanner.m);
        EXPECT_EQ(scanner.seen.mid(0, 3), QStringList({"300x200", "300x200", "120x80"}));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0; }));
    const HistoryRecord r = *index.record("rewritten.png");
    EXPECT_EQ(QSize(r.width, r.height), QSize(120, 80));
    EXPECT_EQ(r.text, "Total: 42\nINVOICE 3"); // the scan of the old pixels was dropped
}

TEST_F(HistoryIndexTest, SavesOnceAfterQuietPeriodInExactShape) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    auto& index = HistoryIndex::shared();
    const QString path = putCapture("Shot.png", png());
    CaptureContext ctx;
    ctx.appName = "Mail \"quoted\"";
    scanner.hold = true;
    index.index(path, ctx);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return scanner.isInside(); }));
    clock.advance(1000); // nothing to save before the scan has finished
    TestSupport::spin(50);
    EXPECT_FALSE(QFile::exists(indexPath()));
    scanner.release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0; }));
    clock.advance(399);
    TestSupport::spin(50);
    EXPECT_FALSE(QFile::exists(indexPath()));
    index.setKeep(true, path); // restarts the wait
    clock.advance(399);
    TestSupport::spin(50);
    EXPECT_FALSE(QFile::exists(indexPath()));
    clock.advance(1);
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFile::exists(indexPath()); }));

    // A video record with a duration, written by the same encoder.
    HistoryRecord video = HistoryRecord::blank("clip.mov");
    video.duration = 3.25;
    video.window = "Editor\nline";
    video.date = QDateTime::fromSecsSinceEpoch(1'772'357'405, Qt::UTC);
    writeFile(TestSupport::home() + "/video.json", IndexFile::encode({video}));

    const char* check = R"PY(
import json, re, sys
for path in sys.argv[1:]:
    raw = open(path, encoding="utf-8").read()
    doc = json.loads(raw)
    assert raw == json.dumps(doc, separators=(",", ":"), ensure_ascii=False), "not compact"
    assert list(doc) == ["version", "records"] and doc["version"] == 1, list(doc)
    for r in doc["records"]:
        keys = [k for k in ["name", "text", "app", "window", "date", "kind", "width", "height", "duration", "keep"] if k in r]
        assert list(r) == keys, list(r)
        for k in ["name", "text", "date", "kind", "width", "height", "keep"]:
            assert k in r, k
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", r["date"]), r["date"]
        assert r["kind"] in ("image", "video", "gif")
        assert type(r["width"]) is int and type(r["height"]) is int and type(r["keep"]) is bool
        if "duration" in r: assert type(r["duration"]) in (int, float)
        print(json.dumps(r, ensure_ascii=False))
)PY";
    QByteArray out;
    ASSERT_EQ(run("python3", {"-c", check, indexPath(), TestSupport::home() + "/video.json"}, &out), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(R"("app": "Mail \"quoted\"")")) << lines[0].constData();
    EXPECT_TRUE(lines[0].contains(R"("keep": true)"));
    EXPECT_TRUE(lines[0].contains(R"("text": "Total: 42\nINVOICE 1")"));
    EXPECT_EQ(lines[1], R"({"name": "clip.mov", "text": "", "window": "Editor\nline", "date": "2026-03-01T09:30:05Z", "kind": "video", "width": 0, "height": 0, "duration": 3.25, "keep": false})");
    Clock::setCurrent(nullptr);
}

// A quit before a capture's scan (which waits for a quiet moment: a quit
// during a recording comes first) still writes its record, which the next
// launch scans; a quit with nothing new writes nothing.
TEST_F(HistoryIndexTest, AQuitBeforeTheScanStillListsTheCapture) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    auto& index = HistoryIndex::shared();
    index.flush();
    EXPECT_FALSE(QFile::exists(indexPath())) << "nothing was changed";
    const QString path = putCapture("Quit.png", png());
    CaptureContext ctx;
    ctx.appName = "Terminal";
    scanner.hold = true;
    index.index(path, ctx);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return scanner.isInside(); }));
    index.flush();
    const IndexFile::Decoded saved = IndexFile::decode(readIndex(), QDateTime::currentDateTimeUtc());
    ASSERT_EQ(saved.records.size(), 1u) << readIndex().constData();
    EXPECT_EQ(saved.records[0].name, "Quit.png");
    EXPECT_EQ(saved.records[0].app, "Terminal");
    EXPECT_EQ(saved.records[0].width, 0) << "unscanned: the next launch scans it";
    scanner.release();
    Clock::setCurrent(nullptr);
}

TEST(HistoryIndexFile, ReadsLenientlyAndSetsDamagedFilesAside) {
    const QDateTime loadTime = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        const char* json;
        QStringList names;
        bool damaged;
    };
    const Case cases[] = {
        {R"({"version":1,"records":[{"name":"a.png"}]})", {"a.png"}, false},
        // A field of the wrong type loses only that field.
        {R"({"version":7,"records":[{"name":"a.png","kind":"png"},{"name":"b.gif","kind":"gif"}]})", {"a.png", "b.gif"}, true},
        {R"({"version":1,"records":[{"name":"a.png","width":"9"},{"name":"b.png","date":"2026-03-01 09:30"}]})", {"a.png", "b.png"}, true},
        {R"({"version":1,"records":[{"text":"no name"},{"name":"ok.png","extra":[1]},{"name":7}]})", {"ok.png"}, true},
        {R"({"records":[]})", {}, true},
        {R"({"version":1})", {}, true},
        // Files that do not parse are read record by record.
        {R"({"version":1,"records":[{"name":"a.png"})", {"a.png"}, true},
        {R"({"version":1,"records":[{"name":"a.png","text":"{[\"}"},{"name":"b.png","keep":true},{"name":"c.png","te)", {"a.png", "b.png"}, true},
        {R"({"version":1,"records":[{"name":"a.png"},{"name":"b.png",,"keep":true},{"name":"c.png"}]})", {"a.png", "c.png"}, true},
        {"", {}, true},
    };
    for (const Case& c : cases) {
        const IndexFile::Decoded d = IndexFile::decode(c.json, loadTime);
        QStringList got;
        for (const auto& r : d.records) got << r.name;
        EXPECT_EQ(got, c.names) << c.json;
        EXPECT_EQ(d.damaged, c.damaged) << c.json;
    }
    // Absent fields take their defaults; dates with offsets are read.
    const auto d = IndexFile::decode(
        R"({"version":1,"records":[{"name":"a.png"},{"name":"b.mov","date":"2026-03-01T10:30:05+01:00","duration":2,"app":null,"width":3.0}]})",
        loadTime);
    ASSERT_EQ(d.records.size(), 2u);
    EXPECT_EQ(d.records[0].text, "");
    EXPECT_EQ(d.records[0].date, loadTime);
    EXPECT_FALSE(d.records[0].keep);
    EXPECT_EQ(d.records[0].kind, HistoryRecord::Kind::image);
    EXPECT_EQ(d.records[1].date, QDateTime::fromSecsSinceEpoch(1'772'357'405, Qt::UTC));
    EXPECT_EQ(d.records[1].duration, 2.0);
    EXPECT_EQ(d.records[1].width, 3);
    EXPECT_FALSE(d.records[1].app);

    // A Keep flag that cannot be read is unknown; a record read in part is
    // scanned again (no size) but keeps what could be read.
    const auto partial = IndexFile::decode(
        R"({"version":1,"records":[{"name":"k.png","keep":"yes","width":5,"height":5,"text":"kept"},{"name":"v.MOV","keep":true,"width":[],"height":4,"app":"Mail"},{"name":"u.png","keepUnknown":true}]})",
        loadTime);
    ASSERT_EQ(partial.records.size(), 3u);
    EXPECT_TRUE(partial.damaged);
    EXPECT_TRUE(partial.records[0].keepUnknown);
    EXPECT_FALSE(partial.records[0].keep);
    EXPECT_EQ(partial.records[0].text, "kept");
    EXPECT_EQ(partial.records[0].width, 0);
    EXPECT_TRUE(partial.records[1].keep);
    EXPECT_FALSE(partial.records[1].keepUnknown);
    EXPECT_EQ(partial.records[1].kind, HistoryRecord::Kind::video);
    EXPECT_EQ(partial.records[1].app, "Mail");
    EXPECT_EQ(partial.records[1].height, 0);
    EXPECT_TRUE(partial.records[2].keepUnknown);
    // The unknown flag survives a round trip.
    const auto again = IndexFile::decode(IndexFile::encode(partial.records), loadTime);
    EXPECT_FALSE(again.damaged);
    EXPECT_TRUE(again.records[0].keepUnknown);
    EXPECT_FALSE(again.records[1].keepUnknown);
}

TEST_F(HistoryIndexTest, DamagedIndexKeepsReadableRecordsAndACopy) {
    const QByteArray damaged =
        R"({"version":1,"records":[{"name":"a.png","keep":true},{"name":"a.png"},{"name":"b.png","kind":"png"},{"name":"c.png","text":"hello"}]})";
    writeFile(indexPath(), damaged);
    auto& index = HistoryIndex::shared();
    EXPECT_EQ(index.records().size(), 3);
    EXPECT_TRUE(index.isKept(HistoryManager::shared().directory() + "/a.png")); // first of two wins
    EXPECT_EQ(index.record("c.png")->text, "hello");
    EXPECT_EQ(index.record("b.png")->kind, HistoryRecord::Kind::image);
    const QStringList aside = QDir(Paths::dataFolder()).entryList({"index.damaged-*.json"});
    ASSERT_EQ(aside.size(), 1);
    QFile copy(Paths::dataFolder() + "/" + aside.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    // The readable records are written back.
    ASSERT_TRUE(TestSupport::waitUntil([] { return !readIndex().contains("\"png\"") && !readIndex().isEmpty(); }));
    const auto reread = IndexFile::decode(readIndex(), QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(reread.damaged);
    EXPECT_EQ(reread.records.size(), 3u);
}

TEST_F(HistoryIndexTest, BackfillRunsOncePerRun) {
    writeFile(indexPath(), R"({"version":1,"records":[{"name":"gone.png"},{"name":"sized.png","width":5,"height":5,"app":"Mail"},{"name":"unsized.png","app":"Notes"}]})");
    putCapture("sized.png", png());
    putCapture("unsized.png", png());
    putCapture("new.png", png());
    auto& index = HistoryIndex::shared();
    index.backfill();
    EXPECT_FALSE(index.record("gone.png"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0 && index.record("new.png") &&
                                                    index.record("new.png")->width == 40; }));
    EXPECT_EQ(scanner.seen.size(), 2); // unsized and new
    EXPECT_EQ(index.record("unsized.png")->app, "Notes");
    EXPECT_EQ(index.record("unsized.png")->width, 40);
    EXPECT_EQ(index.record("sized.png")->width, 5);

    putCapture("later.png", png());
    index.backfill();
    TestSupport::spin(100);
    EXPECT_FALSE(index.record("later.png"));
}

TEST_F(HistoryIndexTest, BackgroundBackfillSparesCapturesStoredMeanwhile) {
    writeFile(indexPath(), R"({"version":1,"records":[{"name":"gone.png"},{"name":"sized.png","width":5,"height":5}]})");
    putCapture("sized.png", png());
    putCapture("new.png", png());
    auto& index = HistoryIndex::shared();
    index.startBackfill();
    EXPECT_TRUE(index.record("gone.png")); // listed off the GUI thread: nothing yet
    // A capture stored while the folder is listed keeps its record, whether
    // or not the listing saw it.
    putCapture("stored.png", png());
    index.setKeep(true, HistoryManager::shared().directory() + "/stored.png");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !index.record("gone.png") && index.pending() == 0 &&
                                                    index.record("new.png") && index.record("new.png")->width == 40; }));
    ASSERT_TRUE(index.record("stored.png"));
    EXPECT_TRUE(index.record("stored.png")->keep);
    EXPECT_EQ(index.record("sized.png")->width, 5);
}

TEST_F(HistoryIndexTest, BackfillFinishesAtOnceWhileABackgroundOneLists) {
    writeFile(indexPath(), R"({"version":1,"records":[{"name":"gone.png"}]})");
    putCapture("new.png", png());
    auto& index = HistoryIndex::shared();
    index.startBackfill();
    index.backfill(); // what an agent's search waits for
    EXPECT_FALSE(index.record("gone.png"));
    EXPECT_TRUE(index.record("new.png"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0; }));
    TestSupport::spin(100); // the background listing ends and changes nothing
    EXPECT_EQ(scanner.seen.size(), 1);
}

} // namespace inHistoryIndexTest
