#include "Editor/EditorWindowController.h"
#include "AppDelegate.h"
#include "Capture/CaptureCoordinator.h"
#include "LogCapture.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Shell/ClipboardOpener.h"
#include "Shell/Toast.h"
#include "Shell/URLCommands.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inURLCommandsTest {

namespace {

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

class URLCommandsTest : public ::testing::Test {
protected:
    // Opened images are real editor windows: none outlives its test.
    void TearDown() override { EditorWindowController::closeAll(); }
    void SetUp() override {
        CaptureCoordinator::shared().clearRequests();
        CaptureCoordinator::shared().setDryRunForTesting(true);
        CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::idle);
        if (Toast::panel()) delete Toast::panel();
    }
    // Handles the link; what the coordinator was asked (empty for nothing).
    QString run(const QString& link, bool expected = true) {
        CaptureCoordinator::shared().clearRequests();
        EXPECT_EQ(URLCommands::handle(link), expected) << link.toStdString();
        const QStringList& r = CaptureCoordinator::shared().requests();
        EXPECT_LE(r.size(), 1) << link.toStdString();
        return r.isEmpty() ? QString() : r.last();
    }
};

} // namespace

TEST_F(URLCommandsTest, CommandsAndAliases) {
    const struct { const char* link; const char* request; } rows[] = {
        {"framelux://capture-area", "captureArea"},
        {"framelux://capture", "captureArea"},
        {"framelux://capture-window", "captureWindow"},
        {"framelux://window", "captureWindow"},
        {"framelux://capture-fullscreen", "captureFullscreen"},
        {"framelux://fullscreen", "captureFullscreen"},
        {"framelux://capture-previous", "capturePreviousArea"},
        {"framelux://previous", "capturePreviousArea"},
        {"framelux://all-in-one", "captureAllInOne"},
        {"framelux://capture-text", "captureText"},
        {"framelux://ocr", "captureText"},
        {"framelux://scrolling-capture", "scrollingCapture"},
        {"framelux://scroll", "scrollingCapture"},
        {"framelux://stop-recording", "stopRecording"},
        {"framelux://stop", "stopRecording"},
        {"framelux:stop", "stopRecording"},
        {"framelux:///stop/", "stopRecording"},
        {"framelux://pause-recording", "pauseRecording"},
        {"framelux://pause", "pauseRecording"},
        {"framelux://resume-recording", "resumeRecording"},
        {"framelux://resume", "resumeRecording"},
        {"framelux://cancel-recording", "cancelRecording silent=0"},
        {"framelux://OCR?ignored=1#fragment", "captureText"},
    };
    for (const auto& r : rows) EXPECT_EQ(run(r.link), r.request) << r.link;

    const struct { const char* link; MainSection section; } pages[] = {
        {"framelux://history", MainSection::library},
        {"framelux://settings", MainSection::settings},
        {"framelux://preferences", MainSection::settings},
    };
    for (const auto& p : pages) {
        MainNavigation::shared().setSection(MainSection::home);
        EXPECT_TRUE(URLCommands::handle(QString::fromLatin1(p.link)));
        EXPECT_EQ(MainNavigation::shared().section(), p.section) << p.link;
        EXPECT_NE(MainWindowController::current(), nullptr) << p.link;
    }
    delete MainWindowController::current();
    EXPECT_EQ(toastText(), QString());
}

TEST_F(URLCommandsTest, RectanglesDisplaysAndFlags) {
    const struct { const char* link; const char* request; } rows[] = {
        {"framelux://capture-area?x=0&y=0&w=1200&h=800&copy=1", "captureRect 0 0 1200 800 display=none copyOnly=1"},
        {"framelux://capture-area?x=0&y=0&h=800&copy=1", "captureArea"},
        {"framelux://capture-area?x=0&y=0&w=0&h=800", "captureArea"},
        {"framelux://capture-area?x=5&y=5", "captureArea"},
        {"framelux://capture-area?w=0.5&h=100", "captureArea"},
        {"FRAMELUX://Capture?WIDTH=300&HEIGHT=200", "captureRect 0 0 300 200 display=none copyOnly=0"},
        {"framelux://capture?w=abc&width=400&h=300", "captureRect 0 0 400 300 display=none copyOnly=0"},
        {"framelux://capture?w=10.5&h=1e2&x=-20&y=7.25", "captureRect -20 7.25 10.5 100 display=none copyOnly=0"},
        {"framelux://capture?w=100&h=100&w=50", "captureRect 0 0 50 100 display=none copyOnly=0"},
        {"framelux://capture?w=100&h=100&w", "captureArea"},
        // Bad numbers: absurd sizes fall back to the interactive selection.
        {"framelux://capture?w=-200&h=100", "captureArea"},
        {"framelux://capture?w=nan&h=100", "captureArea"},
        {"framelux://capture?w=inf&h=100", "captureArea"},
        {"framelux://capture?w=%20100&h=100", "captureArea"},
        {"framelux://capture?w=100&h=100&x=nan&y=abc", "captureRect 0 0 100 100 display=none copyOnly=0"},
        // Flags.
        {"framelux://capture?w=10&h=10&copy=", "captureRect 0 0 10 10 display=none copyOnly=1"},
        {"framelux://capture?w=10&h=10&copy=YES", "captureRect 0 0 10 10 display=none copyOnly=1"},
        {"framelux://capture?w=10&h=10&copy=true", "captureRect 0 0 10 10 display=none copyOnly=1"},
        {"framelux://capture?w=10&h=10&copy=on", "captureRect 0 0 10 10 display=none copyOnly=0"},
        {"framelux://capture?w=10&h=10&copy", "captureRect 0 0 10 10 display=none copyOnly=0"},
        {"framelux://capture?w=10&h=10&copy=1&copy", "captureRect 0 0 10 10 display=none copyOnly=0"},
        {"framelux://capture?w=10&h=10&COPY=1", "captureRect 0 0 10 10 display=none copyOnly=1"},
        // Display ids.
        {"framelux://capture?w=10&h=10&display=2", "captureRect 0 0 10 10 display=2 copyOnly=0"},
        {"framelux://capture?w=10&h=10&display=4294967295", "captureRect 0 0 10 10 display=4294967295 copyOnly=0"},
        {"framelux://capture?w=10&h=10&display=-1", "captureRect 0 0 10 10 display=none copyOnly=0"},
        {"framelux://capture?w=10&h=10&display=x", "captureRect 0 0 10 10 display=none copyOnly=0"},
        {"framelux://capture?w=10&h=10&display=4294967296", "captureRect 0 0 10 10 display=none copyOnly=0"},
        // Recording modes.
        {"framelux://record", "recordArea gif=0"},
        {"framelux://record?gif=1", "recordArea gif=1"},
        {"framelux://record?mode=screen&display=1", "recordFullscreen gif=0 display=1"},
        {"framelux://record?mode=FULL&gif=yes", "recordFullscreen gif=1 display=none"},
        {"framelux://record?mode=fullscreen&display=abc", "recordFullscreen gif=0 display=none"},
        {"framelux://record?mode=window&display=3", "recordWindow gif=0"},
        {"framelux://record?mode=banana", "recordArea gif=0"},
    };
    for (const auto& r : rows) EXPECT_EQ(run(r.link), r.request) << r.link;

    // A second record while recording stops it.
    CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::recording);
    EXPECT_EQ(run("framelux://record?mode=window"), "stopRecording");
    EXPECT_EQ(toastText(), QString());
}

TEST_F(URLCommandsTest, UnknownWordsAndOtherSchemes) {
    const struct { const char* link; const char* toast; } rows[] = {
        {"framelux://cancel", "Unknown framelux:// command \"cancel\""},
        {"framelux://allinone", "Unknown framelux:// command \"allinone\""},
        {"framelux://Capture-Areas?w=10&h=10", "Unknown framelux:// command \"capture-areas\""},
        {"framelux://", "Unknown framelux:// command \"\""},
        {"framelux:%ZZ%%", "Unknown framelux:// command \"%zz%%\""},
        {"framelux://ca pture", "Unknown framelux:// command \"ca pture\""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(run(r.link, false), QString()) << r.link;
        EXPECT_EQ(toastText(), r.toast) << r.link;
    }
    delete Toast::panel();
    for (const char* other : {"https://capture-area", "file:///tmp/stop", "stop", "", "frame-lux://stop"})
        EXPECT_EQ(run(other, false), QString()) << other;
    EXPECT_EQ(Toast::panel(), nullptr);
    EXPECT_FALSE(URLCommands::handle(QUrl()));
    EXPECT_TRUE(URLCommands::handle(QUrl("framelux://capture?w=10&h=20")));
    EXPECT_EQ(CaptureCoordinator::shared().lastRequest(), "captureRect 0 0 10 20 display=none copyOnly=0");
}

TEST_F(URLCommandsTest, OpenFiles) {
    QTemporaryDir dir;
    const QString odd = dir.filePath("shot & #1 \u00e9t\u00e9 100%.png");
    const QString movie = dir.filePath("clip 2.MOV");
    QImage(4, 3, QImage::Format_ARGB32).save(odd, "PNG");
    QFile(movie).open(QIODevice::WriteOnly);
    const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };

    LogCapture log;
    // Only the opening's own lines: a window of an earlier test in this
    // process may still report the app's activation policy as it goes.
    const auto opens = [&] { return log.lines().filter(QStringLiteral("Framelux: open")); };
    // Files are read off the GUI thread, in order.
    EXPECT_TRUE(URLCommands::handle("framelux://open-file?path=" + enc(odd) + "&path=" + enc(movie)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opens().size() == 4; })) << log.lines().join("\n").toStdString();
    EXPECT_EQ(opens(), (QStringList{"Framelux: open file " + odd, "Framelux: open image 4x3 in the editor",
                                        "Framelux: open file " + movie, "Framelux: open movie " + movie}));
    EXPECT_EQ(Toast::panel(), nullptr);

    // Relative paths are taken from the current folder; "open" is the alias.
    log.clear();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_TRUE(URLCommands::handle(QStringLiteral("framelux://open?PATH=clip%202.MOV")));
    QDir::setCurrent(previous);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opens().size() == 2; })) << log.lines().join("\n").toStdString();
    EXPECT_EQ(opens(), (QStringList{"Framelux: open file " + movie, "Framelux: open movie " + movie}));

    // Nothing to open, or nothing that opens: one toast each.
    EXPECT_FALSE(URLCommands::handle(QStringLiteral("framelux://open-file")));
    EXPECT_EQ(toastText(), "No file to open");
    EXPECT_FALSE(URLCommands::handle(QStringLiteral("framelux://open-file?path")));
    EXPECT_EQ(toastText(), "No file to open");
    log.clear();
    EXPECT_TRUE(URLCommands::handle("framelux://open-file?path=" + enc(dir.filePath("notes.txt")) + "&path=" +
                                    enc(dir.filePath("missing.pdf")) + "&path="));
    EXPECT_TRUE(TestSupport::waitUntil([] { return toastText() == "Framelux cannot open that file"; }));
    EXPECT_TRUE(opens().isEmpty()) << log.lines().join("\n").toStdString();

    // A FIFO, a device or a folder named like a capture is refused at once:
    // nothing waits for a writer, and the files after it still open.
    const QString fifo = dir.filePath("f.png"), device = dir.filePath("zero.mov"), folder = dir.filePath("dir.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(device).constData()), 0);
    QDir().mkpath(folder);
    delete Toast::panel();
    log.clear();
    QElapsedTimer clock;
    clock.start();
    const qint64 blocked = TestSupport::blockedMs([&] {
        EXPECT_TRUE(URLCommands::handle("framelux://open-file?path=" + enc(fifo) + "&path=" + enc(device) + "&path=" +
                                        enc(folder) + "&path=" + enc(odd)));
    });
    EXPECT_LT(blocked, 100); // the GUI thread never waits on the files
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opens().size() >= 2; }, 15000)) << log.lines().join("\n").toStdString();
    EXPECT_EQ(opens(), (QStringList{"Framelux: open file " + odd, "Framelux: open image 4x3 in the editor"}));
    for (const QString& refused : {fifo, device, folder}) EXPECT_FALSE(ClipboardOpener::open(refused));
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(URLCommandsTest, LinksHandedToTheAppInOrder) {
    // "framelux:stop" has no "//" but is still a link, not a file name.
    const auto options = LaunchOptions::parse(QStringList{"framelux", "framelux:stop", "FRAMELUX://ocr", "a.pdf"}, QStringLiteral("/home/u"));
    EXPECT_EQ(options.open, (QStringList{"framelux:stop", "FRAMELUX://ocr", "/home/u/a.pdf"}));
    AppDelegate delegate(options);
    delegate.openURLs(options.open);
    EXPECT_EQ(CaptureCoordinator::shared().requests(), (QStringList{"stopRecording", "captureText"}));
}

} // namespace inURLCommandsTest
