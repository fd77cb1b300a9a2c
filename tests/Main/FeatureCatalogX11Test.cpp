// The feature catalogue's rows and actions on a real X server: the history
// read for the newest capture, the toasts, the desktop covers, the record
// toggle and the pages the actions open.

#include "Capture/CaptureCoordinator.h"
#include "Desktop/DesktopIconHider.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Main/FeatureCatalog.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Pin/PinController.h"
#include "Platform/AwaitTask.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Clock.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inFeatureCatalogX11Test {

namespace {

using Kind = HistoryRecord::Kind;

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

QString historyDir() { return HistoryManager::shared().directory(); }

QString put(const QString& name) {
    const QString path = historyDir() + u'/' + name;
    if (name.endsWith(".png")) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, "PNG"));
    } else {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really media");
    }
    return path;
}

void emptyHistory() {
    QDir dir(historyDir());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        dir.remove(name);
    HistoryIndex::shared().removeAll();
}

const Feature& feature(const QString& id) {
    for (const Feature& f : FeatureCatalog::all())
        if (f.id == id) return f;
    ADD_FAILURE() << "no feature " << id.toStdString();
    return FeatureCatalog::all().front();
}

// Runs a feature's action and waits for the toast it shows.
QString toastAfter(const std::function<void()>& act) {
    if (Toast::panel()) delete Toast::panel();
    act();
    TestSupport::waitUntil([] { return !toastText().isEmpty(); }, 5000);
    return toastText();
}

struct FeatureCatalogX11 : ::testing::Test {
    void SetUp() override {
        REQUIRE_X_SERVER();
        emptyHistory();
        CaptureCoordinator::shared().clearRequests();
        CaptureCoordinator::shared().setDryRunForTesting(true);
        CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::idle);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) w->close();
        TestSupport::spin(50);
        PinController::closeAll();
        CaptureCoordinator::shared().setRecorderStateForTesting(CaptureCoordinator::RecorderState::idle);
        Clock::setCurrent(nullptr);
        emptyHistory();
    }
};

} // namespace

TEST_F(FeatureCatalogX11, RowsCategoriesAndTextsAsShownHere) {
    const QList<Feature>& all = FeatureCatalog::all();
    ASSERT_EQ(all.size(), 27);
    QStringList ids;
    for (const Feature& f : all) ids << f.id;
    EXPECT_EQ(ids.removeDuplicates(), 0);
    EXPECT_EQ(all[16].title, "Text & QR Codes") << "not grouped by category";

    using C = Feature::Category;
    const std::vector<C> cases = allCases<C>();
    ASSERT_EQ(cases.front(), C::all);
    ASSERT_EQ(toRaw(cases.back()), "AI");
    const int expected[] = {7, 3, 5, 2, 4, 3, 2, 1};
    for (size_t i = 1; i < cases.size(); ++i)
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const Feature& f) { return f.category == cases[i]; }),
                  expected[i - 1])
            << toRaw(cases[i]).toStdString();

    // The texts name nothing of another desktop.
    const QRegularExpression foreign(QStringLiteral("\\b(Mac|Finder|AirDrop|Shortcut|Raycast|Alfred|Library folder)\\b|⌥|⇧"));
    for (const Feature& f : all) {
        EXPECT_FALSE(f.title.contains(foreign)) << f.title.toStdString();
        EXPECT_FALSE(f.detail.contains(foreign)) << f.detail.toStdString();
    }
    EXPECT_EQ(feature("batch").title, "Keep, PDF, ZIP");
    EXPECT_EQ(feature("local").title, "Nothing Leaves Your Computer");
    EXPECT_TRUE(feature("icons").detail.endsWith("Icons and widgets covered, your windows untouched."));
    EXPECT_TRUE(feature("share").detail.startsWith("“Open With”, the launcher action"));
    EXPECT_TRUE(feature("pin").detail.contains("Alt-scroll to resize"));
    for (const Feature& f : all)
        EXPECT_FALSE(SystemSymbols::tinted(f.symbol, 24, Qt::black).isNull()) << "no drawing for " << f.symbol.toStdString();
}

TEST_F(FeatureCatalogX11, NewestOfAKindIsByCreationTime) {
    // A PDF is an image; a GIF is neither image nor video.
    const QStringList items{"/h/a.gif", "/h/b.PDF", "/h/c.MP4", "/h/d.png"};
    EXPECT_EQ(FeatureCatalog::firstOfKind(items, Kind::image), "/h/b.PDF");
    EXPECT_EQ(FeatureCatalog::firstOfKind(items, Kind::video), "/h/c.MP4");
    EXPECT_EQ(FeatureCatalog::firstOfKind({"/h/a.gif"}, Kind::image), std::nullopt);

    const QString oldest = put("z-oldest.png");
    const QString newer = put("a-newer.png");
    const QString movie = put("m-movie.mov");
    const std::optional<QDateTime> born = HistoryManager::creationDate(oldest);
    TestSupport::output("touch", {"-d", "+1 hour", oldest});
    if (HistoryManager::creationDate(oldest) != born)
        GTEST_SKIP() << "the history folder's file system keeps no creation time";
    EXPECT_EQ(awaitTask(FeatureCatalog::latest(Kind::image)), newer) << "a later touch does not make a file newer";
    EXPECT_EQ(awaitTask(FeatureCatalog::latest(Kind::video)), movie);
    EXPECT_EQ(awaitTask(FeatureCatalog::latest(Kind::gif)), std::nullopt);
}

TEST_F(FeatureCatalogX11, NothingToOpenOrPinSaysSo) {
    for (const bool gifs : {false, true}) {
        if (gifs) put("loop.gif");
        EXPECT_EQ(toastAfter(feature("annotate").action), "Take a screenshot first") << gifs;
        EXPECT_EQ(toastAfter(feature("video").action), "Record something first") << gifs;
        EXPECT_EQ(toastAfter(feature("pin").action), "Take a screenshot first") << gifs;
    }
    EXPECT_EQ(PinController::pinCount(), 0);

    put("shot.png");
    feature("pin").action();
    EXPECT_TRUE(TestSupport::waitUntil([] { return PinController::pinCount() == 1; }, 5000));
}

TEST_F(FeatureCatalogX11, ToggleCoversTheDesktopAndUncoversIt) {
    const auto mapped = [](const QString& window) {
        return TestSupport::output("xwininfo", {"-id", window}).contains("IsViewable");
    };
    EXPECT_EQ(toastAfter(feature("icons").action), "Desktop icons hidden");
    const QList<QWidget*> covers = DesktopIconHider::shared().windows();
    ASSERT_FALSE(covers.isEmpty());
    const QString cover = QString::number(covers.front()->winId());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return mapped(cover); }, 5000));
    EXPECT_EQ(toastAfter(feature("icons").action), "Desktop icons visible");
    EXPECT_TRUE(DesktopIconHider::shared().windows().isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !mapped(cover); }, 5000));
}

TEST_F(FeatureCatalogX11, ActionsCallTheirCommandsAndPages) {
    using State = CaptureCoordinator::RecorderState;
    const struct {
        const char* id;
        State state;
        QStringList requests;
    } commands[] = {
        {"area", State::idle, {"captureArea"}},
        {"timed", State::idle, {"timedFullscreen 3"}},
        {"ocr", State::idle, {"captureText"}},
        {"gif", State::idle, {"recordArea gif=1"}},
        {"gif", State::recording, {"stopRecording"}}, // stops the video, starts no GIF
        {"record", State::stopping, {"stopRecording"}},
    };
    for (const auto& c : commands) {
        CaptureCoordinator::shared().clearRequests();
        CaptureCoordinator::shared().setRecorderStateForTesting(c.state);
        feature(c.id).action();
        EXPECT_EQ(CaptureCoordinator::shared().requests(), c.requests) << c.id;
    }
    CaptureCoordinator::shared().setRecorderStateForTesting(State::idle);

    MainNavigation& nav = MainNavigation::shared();
    nav.setSettingsTab(SettingsTab::recording);
    feature("hooks").action();
    EXPECT_EQ(nav.section(), MainSection::settings);
    EXPECT_EQ(nav.settingsTab(), SettingsTab::automation);
    ASSERT_TRUE(MainWindowController::current());
    EXPECT_TRUE(MainWindowController::current()->isVisible());

    nav.setSection(MainSection::explore);
    feature("library").action();
    EXPECT_EQ(nav.section(), MainSection::library);
    EXPECT_TRUE(MainWindowController::current()->isVisible()) << "the window is not hidden";
    feature("agents").action();
    EXPECT_EQ(nav.section(), MainSection::agents);
}

} // namespace inFeatureCatalogX11Test
