#include "Capture/OutputPipeline.h"
#include "CaptureTestSupport.h"
#include "Editor/Beautifier.h"
#include "Editor/EditorHooks.h"
#include "OCR/TextResultWindowController.h"
#include "Platform/AwaitTask.h"
#include "Platform/Sounds.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace inOutputPipelineTest {

using namespace CaptureTest;

namespace {

QImage picture(int w, int h, QColor colour = QColor(40, 120, 200)) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

std::optional<QString> deliver(const QImage& image, double scale, bool copyOnly, const CaptureContext& context = {},
                               const DeliveryOptions& options = {}) {
    return awaitTask(OutputPipeline::deliverImage(image, scale, copyOnly, false, context, options));
}

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

} // namespace

TEST(OutputPipeline, CounterIsTakenByNamedCapturesOnly) {
    freshSettings();
    QuickAccessSpy quickAccess;
    Defaults::shared().set("filenameTemplate", "{app} {counter}");
    Defaults::shared().set("captureCounter", 7);
    CaptureContext context;
    context.appName = "Editor";

    const auto first = deliver(picture(30, 20), 1, false, context);
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(*first).fileName(), "Editor 7.png");
    EXPECT_EQ(Defaults::shared().integer("captureCounter"), 8);
    EXPECT_EQ(quickAccess.items.size(), 1u);

    // A copy is stored under the counter's current value without taking it,
    // skips Quick Access and ends with its own toast.
    const auto copy = deliver(picture(30, 20), 1, true, context);
    ASSERT_TRUE(copy);
    EXPECT_EQ(QFileInfo(*copy).fileName(), "Editor 8.png");
    EXPECT_EQ(Defaults::shared().integer("captureCounter"), 8);
    EXPECT_EQ(quickAccess.items.size(), 1u);
    EXPECT_EQ(toastText(), "Copied to clipboard");
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));

    const auto second = deliver(picture(30, 20), 1, false, context);
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(*second).fileName(), "Editor 8 (2).png");
    EXPECT_EQ(Defaults::shared().integer("captureCounter"), 9);
}

TEST(OutputPipeline, NamePromptProposesTheNameAndCancelDiscards) {
    freshSettings();
    ScriptedAlerts alerts;
    Defaults::shared().set("askForName", true);
    Defaults::shared().set("filenameTemplate", "Shot {counter}");
    Defaults::shared().set("captureCounter", 3);

    alerts.presenter.answers.push_back({1, "ignored"}); // Cancel
    EXPECT_FALSE(deliver(picture(10, 10), 1, false));
    ASSERT_EQ(alerts.presenter.asked.size(), 1u);
    EXPECT_EQ(alerts.presenter.asked[0].textField, "Shot 3");
    EXPECT_EQ(toastText(), "Capture discarded");
    EXPECT_TRUE(historyFiles().isEmpty());
    EXPECT_EQ(Defaults::shared().integer("captureCounter"), 4);

    alerts.presenter.answers.push_back({0, "Receipt"});
    const auto named = deliver(picture(10, 10), 1, false);
    ASSERT_TRUE(named);
    EXPECT_EQ(QFileInfo(*named).fileName(), "Receipt.png");
}

TEST(OutputPipeline, DownscaleFormatAndAutoSave) {
    freshSettings();
    Defaults::shared().set("downscaleRetina", true);
    Defaults::shared().set("retinaSuffix", true);
    Defaults::shared().set("filenameTemplate", "Capture");
    Defaults::shared().set("autoSaveToDisk", true);

    const auto stored = deliver(picture(1000, 600), 2, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(QFileInfo(*stored).fileName(), "Capture.png"); // scale 1 by then: no @2x
    EXPECT_EQ(identifySize(*stored), "500x300");
    const QString saved = TestSupport::home() + "/Saved/Capture.png";
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(identifySize(saved), "500x300");

    // An explicit format wins over the preference; jpg files are JPEG.
    DeliveryOptions options;
    options.format = "jpg";
    options.autoSave = false;
    const auto jpeg = deliver(picture(40, 40), 1, false, {}, options);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->endsWith("Capture.jpg"));
    QProcess p;
    p.start("identify", {"-format", "%m", *jpeg});
    p.waitForFinished();
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "JPEG");
    EXPECT_FALSE(QFileInfo::exists(TestSupport::home() + "/Saved/Capture.jpg"));
}

// The launch installs the renderer's beautifier: a new capture with
// beautification on comes out on its preset's background, padding larger;
// a copy-only capture stays as it is.
TEST(OutputPipeline, AutoBeautifyUsesTheInstalledBeautifier) {
    freshSettings();
    Defaults::shared().set("filenameTemplate", "Styled");
    EditorHooks::install();
    ASSERT_TRUE(OutputPipeline::beautifier());
    DeliveryOptions options;
    options.autoBeautify = true;
    BeautifyPreset preset;
    preset.style = QStringLiteral("ocean");
    preset.padding = 25;
    preset.radius = 8;
    options.preset = preset;

    const auto styled = deliver(picture(60, 40), 1, false, {}, options);
    ASSERT_TRUE(styled);
    EXPECT_EQ(identifySize(*styled), "110x90");
    const QImage stored(*styled);
    EXPECT_EQ(stored.pixelColor(55, 45), QColor(40, 120, 200)); // the capture, in the middle
    EXPECT_NE(stored.pixelColor(2, 2), QColor(40, 120, 200));   // the background around it
    const auto copied = deliver(picture(60, 40), 1, true, {}, options);
    ASSERT_TRUE(copied);
    EXPECT_EQ(identifySize(*copied), "60x40");

    // Quick Access's beautify uses the active preset.
    const std::optional<QImage> quick = Beautifier::withActivePreset(picture(60, 40));
    ASSERT_TRUE(quick);
    EXPECT_GE(quick->width(), 60);
    OutputPipeline::setBeautifier({});
}

TEST(OutputPipeline, FailedHistoryWriteStillCopiesSoundsAndAutoSaves) {
    freshSettings();
    QuickAccessSpy quickAccess;
    Defaults::shared().set("autoSaveToDisk", true);
    Defaults::shared().set("filenameTemplate", "Lost");
    // A file where the History folder should be: nothing can be written there.
    const QString history = HistoryManager::shared().directory();
    QDir(history).removeRecursively();
    QDir().mkpath(QFileInfo(history).path());
    {
        QFile blocker(history);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    QGuiApplication::clipboard()->setText("before");
    const int sounds = Sounds::playCount(Sounds::Sound::pop);

    DeliveryOptions options;
    options.announcement = "Screenshot taken";
    EXPECT_FALSE(deliver(picture(25, 15), 1, false, {}, options));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(25, 15));
    EXPECT_EQ(Sounds::playCount(Sounds::Sound::pop), sounds + 1);
    // The capture could not be kept: the last word says so and why.
    EXPECT_EQ(toastText(), "Could not store the capture: Not a directory. It is on the clipboard");
    EXPECT_TRUE(QFileInfo::exists(TestSupport::home() + "/Saved/Lost.png"));
    EXPECT_TRUE(quickAccess.items.empty());
    QFile::remove(history);
}

TEST(OutputPipeline, MediaDeliveryShowsThumbnailOrToast) {
    freshSettings();
    QuickAccessSpy quickAccess;
    auto tempFile = [](const QString& name) {
        const QString path = TestSupport::home() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("GIF89a");
        return path;
    };
    Defaults::shared().set("showQuickAccess", false);
    // The stored hook runs once the file is in the history and before the
    // clipboard, the announcement and the rest.
    QGuiApplication::clipboard()->setText("before");
    QString storedSeen;
    bool storedFirst = false;
    const auto gif = awaitTask(OutputPipeline::deliverMedia(tempFile("rec.tmp"), true, {}, [&](const QString& stored) {
        storedSeen = stored;
        storedFirst = QFileInfo(stored).isFile() && QGuiApplication::clipboard()->text() == "before" && toastText() != "GIF saved to history";
    }));
    ASSERT_TRUE(gif);
    EXPECT_TRUE(gif->endsWith(".gif"));
    EXPECT_EQ(storedSeen, *gif);
    EXPECT_TRUE(storedFirst);
    EXPECT_EQ(toastText(), "GIF saved to history");
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().value(0).toLocalFile(), *gif);

    Defaults::shared().set("showQuickAccess", true);
    Toast::show("marker");
    DeliveryOptions options;
    options.announcement = "Saved";
    const auto movie = awaitTask(OutputPipeline::deliverMedia(tempFile("movie.MOV"), false, options));
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->endsWith(".mov"));
    EXPECT_EQ(toastText(), "marker");
    ASSERT_EQ(quickAccess.items.size(), 1u);
    EXPECT_EQ(quickAccess.items[0].kind, QuickAccess::NewItem::Kind::video);

    EXPECT_FALSE(awaitTask(OutputPipeline::deliverMedia(TestSupport::home() + "/missing.mp4", false, {})));
    EXPECT_EQ(toastText(), "Could not store recording");
}

// Files in the user's own folder follow one rule, whatever they hold: a
// new file's mode as the user's umask gives it (an image, a movie and a GIF
// alike), while the copies in the history stay private.
TEST(OutputPipeline, AutoSavedFilesTakeTheModeOfTheUsersNewFiles) {
    freshSettings();
    Defaults::shared().set("autoSaveToDisk", true);
    Defaults::shared().set("showQuickAccess", false);
    Defaults::shared().set("filenameTemplate", "Mode");
    const QString saved = TestSupport::home() + "/Saved";
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        std::optional<TestSupport::ScopedUmask> masked(std::in_place, mask);
        QDir(saved).removeRecursively();
        const auto image = deliver(picture(40, 30), 1, false);
        QStringList made;
        for (const auto& [name, gif] : {std::pair{"clip.tmp", true}, std::pair{"movie.mp4", false}}) {
            const QString temp = TestSupport::home() + "/" + name;
            QFile f(temp);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(gif ? "GIF89a" : "movie");
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // as recordings are made
            const auto stored = awaitTask(OutputPipeline::deliverMedia(temp, gif, {}));
            ASSERT_TRUE(stored);
            made << *stored;
        }
        // The copies may be written off the GUI thread: the mask stays until
        // all three are there.
        TestSupport::waitUntil([&] { return QDir(saved).entryList(QDir::Files).size() >= 3; });
        TestSupport::spin(100);
        masked.reset();
        ASSERT_TRUE(image);
        const QStringList copies = QDir(saved).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(copies.size(), 3) << copies.join(", ").toStdString();
        const QFileDevice::Permissions expected =
            mask == 022 ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther
                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const QString& copy : copies)
            EXPECT_EQ(QFileInfo(saved + "/" + copy).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), expected)
                << copy.toStdString();
        for (const QString& stored : made)
            EXPECT_EQ(QFileInfo(stored).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                << stored.toStdString();
    }
}

TEST(OutputPipeline, TextDelivery) {
    freshSettings();
    QGuiApplication::clipboard()->setText("kept");
    OutputPipeline::deliverText("", {});
    EXPECT_EQ(toastText(), "No text found");
    EXPECT_EQ(clipboardText(), "kept") << "nothing to copy leaves the clipboard alone";

    OutputPipeline::deliverText("héllo", {});
    EXPECT_EQ(clipboardText(), "héllo");
    EXPECT_EQ(toastText(), "Copied 5 characters of text");

    const auto windows = TextResultWindowController::controllers().size();
    OutputPipeline::deliverText("Menu", {"https://a.example", "CODE-2"});
    EXPECT_EQ(clipboardText(), "Menu");
    EXPECT_EQ(toastText(), "Found 2 codes");
    EXPECT_EQ(TextResultWindowController::controllers().size(), windows + 1);

    OutputPipeline::deliverText("", {"only-code"});
    EXPECT_EQ(clipboardText(), "only-code");
    EXPECT_EQ(toastText(), "Found a code");
}

} // namespace inOutputPipelineTest
