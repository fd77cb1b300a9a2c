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
#include "Platform/MovieDecoder.h"
#include "Platform/MovieEncoder.h"
#include "Platform/MovieFixtures.h"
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
#include <QPdfWriter>
#include <QPainter>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <thread>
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

namespace {

// Puts a FIFO in place of a file the moment something first opens it: the
// open that was asked for goes on with the file, and whoever opens the
// path again by its name finds the FIFO. The system holds each open of the
// file until it is answered here (a permission event), so the swap always
// falls between a first open and any later one.
class SwapOnFirstOpen {
public:
    SwapOnFirstOpen(const QString& path, const QString& fifo) : m_path(QFile::encodeName(path)), m_fifo(QFile::encodeName(fifo)) {
        m_fanotify = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (m_fanotify < 0) {
            m_why = QStringLiteral("no open permission events here (%1)").arg(SafeFiles::reason(errno));
            return;
        }
        if (::fanotify_mark(m_fanotify, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, m_path.constData()) != 0) {
            m_why = QStringLiteral("the file cannot be watched for opens (%1)").arg(SafeFiles::reason(errno));
            return;
        }
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { answer(); });
    }
    ~SwapOnFirstOpen() {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_stop >= 0) ::close(m_stop);
        if (m_fanotify >= 0) ::close(m_fanotify); // anything unanswered is allowed
    }
    bool watching() const { return m_thread.joinable(); }
    const QString& why() const { return m_why; }
    bool swapped() const { return m_swapped; }

private:
    void answer() {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{m_fanotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            const ssize_t got = ::read(m_fanotify, buffer, sizeof buffer);
            if (got <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (!m_swapped && ::rename(m_fifo.constData(), m_path.constData()) == 0) m_swapped = true;
                const fanotify_response allow{event->fd, FAN_ALLOW};
                [[maybe_unused]] const ssize_t n = ::write(m_fanotify, &allow, sizeof allow);
                if (event->fd >= 0) ::close(event->fd);
            }
        }
    }

    QByteArray m_path, m_fifo;
    int m_fanotify = -1, m_stop = -1;
    QString m_why;
    std::atomic<bool> m_swapped{false};
    std::thread m_thread;
};

} // namespace

// Readers that hand a file to a library (the media demuxer, libheif,
// poppler) open it once, as a regular file that cannot block, and give the
// library that very file: a FIFO put at the path after that open is never
// opened, and the reading gets what the file held.
TEST(HostileFiles, AFifoSwappedInAfterTheCheckIsNeverOpened) {
    using namespace MovieFixtures;
    const QString dir = scratchFolder("swapped");
    const QString movie = dir + "/source.mp4", picture = dir + "/source.heic", document = dir + "/source.pdf";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", cellGraph({160, 96}, "30", 1), "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-shortest", movie}));
    QImage pixels(64, 48, QImage::Format_RGB888);
    pixels.fill(QColor(30, 140, 200));
    const std::optional<QByteArray> heic = HeifWriter::encode(pixels, 80, {});
    ASSERT_TRUE(heic) << "no HEIC encoder";
    ASSERT_FALSE(SafeFiles::writeFile(picture, *heic));
    {
        QPdfWriter pdf(document);
        QPainter painter(&pdf);
        painter.drawText(100, 100, "page one");
        pdf.newPage();
        painter.drawText(100, 100, "page two");
    }

    struct Case {
        const char* what;
        QString source;
        // Whether the reader read the file (not the FIFO, nor nothing).
        std::function<bool(const QString& path)> read;
    };
    const std::vector<Case> cases{
        {"a movie decoded", movie, [](const QString& p) { return MovieDecoder::open(p)->videoStream().has_value(); }},
        {"a movie probed", movie, [](const QString& p) { return MediaProbe::probe(p, 0).duration > 0.5; }},
        {"a movie's sound listed", movie, [](const QString& p) { return AudioReader::streams(p).size() == 1; }},
        {"a movie's sound read", movie,
         [](const QString& p) {
             AudioReader reader(p, {1}, true);
             return !reader.next().empty();
         }},
        {"a movie's video checked for copying", movie,
         [](const QString& p) { return VideoCopyCheck::of(p, 0, 0).codec == "h264"; }},
        {"a HEIC picture's size", picture, [](const QString& p) { return HeifReader::size(p) == QSize(64, 48); }},
        {"a HEIC picture", picture, [](const QString& p) { return HeifReader::read(p).size() == QSize(64, 48); }},
        {"a PDF's pages", document, [](const QString& p) { return PdfPages::pageCount(p) == 2; }},
        {"a PDF page", document, [](const QString& p) { return PdfPages::render(p, 2, 200).has_value(); }},
    };
    // A row the system will not watch is left out and named at the end; the
    // others run.
    QStringList unwatched;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir + "/file" + QFileInfo(c.source).suffix().prepend('.');
        const QString fifo = dir + "/fifo";
        QFile::remove(path);
        QFile::remove(fifo);
        ASSERT_TRUE(QFile::copy(c.source, path));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        bool swapped = false;
        Outcome outcome;
        {
            SwapOnFirstOpen swap(path, fifo);
            if (!swap.watching()) {
                unwatched << QStringLiteral("%1: %2").arg(c.what, swap.why());
                continue;
            }
            outcome = run(
                [&] {
                    try {
                        return c.read(path);
                    } catch (const AppError&) {
                        return false;
                    }
                },
                path);
            swapped = swap.swapped();
        }
        ASSERT_TRUE(swapped) << "the file was never opened";
        EXPECT_TRUE(outcome.atOnce) << "opened the FIFO by name and waited for a writer";
        EXPECT_TRUE(outcome.value) << "did not read the file";
    }
    if (!unwatched.isEmpty()) GTEST_SKIP() << "not checked: " << unwatched.join("; ").toStdString();
}

} // namespace inHostileFilesTest
