// Every reader of files given a FIFO, a folder or a link to a FIFO where it
// expects a file: it returns at once and takes it as the unreadable file it
// already handles. A reader that waits for a FIFO's writer would wait for
// ever; here a writer comes after a bound, so that the test can say so and
// go on.

#include "Editor/EditorModel.h"
#include "Formats/ImageFiles.h"
#include "Formats/ImageUtils.h"
#include "History/HistoryIndex.h"
#include "History/HistoryIndexFile.h"
#include "Platform/AudioReader.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopApps.h"
#include "Platform/Error.h"
#include "Platform/HeifReader.h"
#include "Platform/MediaProbe.h"
#include "Platform/MovieWriter.h"
#include "Platform/PdfPages.h"
#include "Platform/PngRowReader.h"
#include "Platform/SafeFiles.h"
#include "Agent/AgentImage.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace inHostileFilesTest {

namespace {

// Runs read on a thread of its own: whether it returned within a bound
// that holds on a busy machine, and what it gave. One that waits for the
// FIFO's writer is let go by writers that open it and go; one that still
// does not return is left behind.
struct Outcome {
    bool atOnce = false;
    bool value = false;
};
Outcome run(std::function<bool()> read, const QString& fifo) {
    struct Shared {
        std::atomic<bool> done{false}, value{false};
    };
    auto shared = std::make_shared<Shared>();
    QThread* thread = QThread::create([read = std::move(read), shared] {
        shared->value = read();
        shared->done = true;
    });
    thread->start();
    QElapsedTimer clock;
    clock.start();
    while (!shared->done && clock.elapsed() < 5000) ::usleep(5000);
    Outcome outcome{shared->done, false};
    while (!shared->done && clock.elapsed() < 15000) {
        if (!fifo.isEmpty()) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        ::usleep(20000);
    }
    if (!shared->done) return outcome; // stuck for good: the thread is left to the end of the process
    thread->wait();
    delete thread;
    outcome.value = shared->value;
    return outcome;
}

struct Reader {
    const char* name;
    QString path; // where the hostile file goes
    // Whether the reader took it as unreadable.
    std::function<bool(const QString& path)> unreadable;
};

} // namespace

TEST(HostileFiles, EveryReaderTakesThemAsUnreadableAtOnce) {
    const QString dir = TestSupport::home() + "/hostile";
    const QString apps = TestSupport::home() + "/.local/share/applications";
    const std::vector<Reader> readers{
        {"the settings store", dir + "/Framelux.json",
         [](const QString& p) {
             Defaults store(p);
             store.registerDefaults({{"recFPS", 30}});
             return store.integer("recFPS") == 30 && store.userValues().isEmpty();
         }},
        {"the history index", dir + "/index.json",
         [](const QString& p) {
             const IndexFile::Decoded loaded = IndexFile::load(p, QDateTime::currentDateTimeUtc());
             // Damaged: the Keep flags it held are unknown, so no prune
             // deletes a capture meanwhile.
             return loaded.records.empty() && loaded.damaged;
         }},
        {"PNG rows", dir + "/a.png", [](const QString& p) { return !PngRowReader::read(p, 64, 1 << 20); }},
        {"images", dir + "/b.png",
         [](const QString& p) {
             return !ImageUtils::readImage(p) && !ImageUtils::imageSize(p) && ImageUtils::read(p).isNull();
         }},
        {"HEIC pictures", dir + "/c.heic",
         [](const QString& p) { return !HeifReader::looksLikeHeif(p) && !HeifReader::size(p) && HeifReader::read(p).isNull(); }},
        {"movies", dir + "/d.mp4", [](const QString& p) { return !MediaProbe::probe(p, 0).opened; }},
        {"GIF timing", dir + "/e.gif", [](const QString& p) { return !MediaProbe::gifTiming(p); }},
        {"sound", dir + "/f.m4a",
         [](const QString& p) {
             try {
                 return AudioReader::streams(p).empty();
             } catch (const AppError&) {
                 return true;
             }
         }},
        {"PDF pages", dir + "/g.pdf", [](const QString& p) { return PdfPages::pageCount(p) <= 0; }},
        {"agent pictures", dir + "/h.png", [](const QString& p) { return !AgentImage::read(p, 0); }},
        {"editor backgrounds", dir + "/i.png", [](const QString& p) { return !EditorModel::readPicture(p); }},
        {"history scans", dir + "/j.png", [](const QString& p) { return HistoryIndex::scan(p).width == 0; }},
        {"movies left by a recording", dir + "/k.mov",
         [](const QString& p) {
             return MovieRepair::playableLength(p) == 0 && !MovieRepair::salvage(p, TestSupport::home() + "/saved.mov");
         }},
        {"copies", dir + "/l.png",
         [](const QString& p) { return SafeFiles::copyFile(p, TestSupport::home() + "/copy.png").has_value(); }},
        {"installed applications", apps + "/m.desktop",
         [](const QString&) {
             const DesktopAppIndex index = DesktopAppIndex::load();
             return !index.forExecutable("/bin/true");
         }},
    };
    for (const Reader& reader : readers) {
        for (const TestSupport::HostileKind& kind : TestSupport::kHostileKinds) {
            SCOPED_TRACE(std::string(reader.name) + " given " + kind.name);
            QString fifo;
            ASSERT_TRUE(TestSupport::putHostile(reader.path, kind.hostile, &fifo));
            const Outcome outcome = run([read = reader.unreadable, path = reader.path] { return read(path); }, fifo);
            EXPECT_TRUE(outcome.atOnce) << "waited for a writer";
            EXPECT_TRUE(outcome.value);
            // What the user put there stays: nothing renames it away.
            EXPECT_TRUE(QFileInfo::exists(reader.path) || QFileInfo(reader.path).isSymLink());
            TestSupport::clearHostile(reader.path);
        }
    }
}

} // namespace inHostileFilesTest
