// The Recording, Automation and About tabs in the real main window on a
// real X server: controls clicked with xdotool write the settings file
// (Python reads it), the notes follow the probe, a copied link is what
// xclip reads, search scrolls to the links, and light and dark pictures of
// each tab for a look by eye.

#include "Main/MainNavigation.h"
#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/AboutTab.h"
#include "Main/Settings/AutomationTab.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/RecordingTab.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/SettingsSearchViews.h"
#include "Main/Settings/SettingsView.h"
#include "Main/ThemeButtons.h"
#include "Platform/Appearance.h"
#include "Platform/CameraSource.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Shell/AppQuit.h"
#include "WebService/CrashReporter.h"
#include "Shell/Toast.h"
#include "History/HistoryManager.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace inRecordingAutomationAboutX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// Runs a program while this process keeps answering the X server (xclip
// asks it for the clipboard).
QString runAnswering(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    TestSupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One value of the settings file as Python reads it (None when absent).
QString stored(const char* key) {
    return run("python3", {"-c", "import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))",
                           Defaults::shared().filePath(), key})
        .trimmed();
}

class TestCameras final : public CameraSource {
public:
    std::vector<CameraDevice> devices() override {
        return {{"/dev/v4l/by-id/usb-Test_Cam-video-index0", "Test Cam", "/dev/video7"}};
    }
    void start(const QString&, FrameHandler, EndHandler) override {}
    void stop() override {}
    double fps() const override { return 30; }
};

struct TabsX11 : ::testing::Test {
    FakePermissionProbe permissions;
    FakeAppearance appearance{Appearance::Scheme::light};
    void SetUp() override {
        REQUIRE_X_SERVER();
        PermissionProbe::setCurrent(&permissions);
        Appearance::setCurrent(&appearance);
        CameraSource::setFactory([] { return std::make_unique<TestCameras>(); });
        Defaults::shared().remove(MainWindowController::kFrameKey);
        MainNavigation::shared().setSettingsHighlight(std::nullopt);
        MainNavigation::shared().setSection(MainSection::home);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) delete w;
        CameraSource::setFactory(nullptr);
        Appearance::setCurrent(nullptr);
        PermissionProbe::setCurrent(nullptr);
    }
    static SettingsView* view() {
        QWidget* w = MainWindowController::current();
        return w ? w->findChild<SettingsView*>() : nullptr;
    }
    SettingsView* openSettings(SettingsTab tab) {
        MainNavigation::shared().setSettingsTab(tab);
        MainWindowController::show(MainSection::settings);
        QWidget* w = MainWindowController::current();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        run("xdotool", {"windowactivate", "--sync", QString::number(w->winId())});
        auto* stage = w->findChild<PageStage*>();
        TestSupport::waitUntil([&] { return !stage->isSwitching() && view() && !view()->isAnimating(); }, 3000);
        return view();
    }
    // Scrolls the widget into view and clicks its centre (or `at`) with real
    // pointer events, and waits until the click has reached it: the checks
    // after a click run Python, which on a busy machine takes seconds in
    // which this process answers no events, so a click still queued would
    // come after the check's whole wait.
    static void click(QWidget* w, std::optional<QPoint> at = std::nullopt) {
        // A widget just added is laid out on a later turn of the event loop.
        // A scroll still moving (a search's reveal) would move it away.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return w->isVisible() && !view()->isAnimating(); }, 3000));
        TestSupport::spin(50);
        view()->scrollArea()->ensureWidgetVisible(w, 0, 80);
        TestSupport::spin(50);
        const QPoint c = w->mapToGlobal(at.value_or(w->rect().center()));
        // --sync waits for a move, so none is asked for when the pointer is there already.
        if (QCursor::pos() != c)
            run("xdotool", {"mousemove", "--sync", QString::number(c.x()), QString::number(c.y())});
        ReleaseWatch release(w);
        run("xdotool", {"click", "1"});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return release.seen; }))
            << "the click at " << c.x() << "," << c.y() << " did not reach " << w->metaObject()->className();
    }
    // Whether a mouse button was let go over the widget or one of its
    // children (a click acts then); the widget may go with it.
    struct ReleaseWatch : QObject {
        QPointer<QWidget> widget;
        bool seen = false;
        explicit ReleaseWatch(QWidget* w) : widget(w) { qApp->installEventFilter(this); }
        ~ReleaseWatch() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonRelease && widget && o->isWidgetType() &&
                (o == widget || widget->isAncestorOf(static_cast<QWidget*>(o))))
                seen = true;
            return false;
        }
    };
    static QAbstractButton* switchOf(SettingRow* row) {
        for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
            if (dynamic_cast<SwitchButton*>(b)) return b;
        return nullptr;
    }
    static PillPickerBase* pickerOf(SettingRow* row) {
        for (QWidget* w : row->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<PillPickerBase*>(w)) return p;
        return nullptr;
    }
    // The whole tab, light then dark, into the artifacts folder.
    void pictures(const QString& name) {
        const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
        QDir().mkpath(folder);
        for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
            appearance.setScheme(scheme);
            TestSupport::spin(300);
            const QString file = QStringLiteral("%1/settings-%2-%3.png")
                                     .arg(folder, name, scheme == Appearance::Scheme::dark ? "dark" : "light");
            // The content on the window's backdrop colour (it is translucent).
            QWidget* content = view()->content();
            QPixmap picture(content->size() * content->devicePixelRatio());
            picture.setDevicePixelRatio(content->devicePixelRatio());
            picture.fill(scheme == Appearance::Scheme::dark ? QColor(24, 26, 34) : QColor(242, 243, 247));
            content->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_TRUE(picture.save(file));
            std::cout << "saved " << file.toStdString() << "\n";
        }
        appearance.setScheme(Appearance::Scheme::light);
    }
};

const char* const kRecordingKeys[] = {"recFPS", "recShowCursor", "recShowClicks", "recShowKeystrokes", "recSystemAudio",
                                      "recMic", "recWebcam", "recCountdown", "recShowHUD", "recPreventSleep", "gifFPS",
                                      "gifMaxWidth", "gifQuality", "recMonoAudio", "recCameraID", "recMirrorCamera",
                                      "recPresenterOverlay", "recMaxResolution", "recCodec", "recStudio",
                                      "recCleanVoice"};

QList<CopyButton*> copyButtons(QWidget* root) {
    QList<CopyButton*> out;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (auto* copy = dynamic_cast<CopyButton*>(b)) out << copy;
    return out;
}

} // namespace

TEST_F(TabsX11, RecordingControlsWriteTheFileAndTheNotesFollow) {
    for (const char* key : kRecordingKeys) Defaults::shared().remove(QString::fromUtf8(key));
    permissions.ax = false;
    SettingsView* page = openSettings(SettingsTab::recording);
    auto* tab = qobject_cast<RecordingSettingsTab*>(page->content());
    ASSERT_TRUE(tab);
    // None of the keys in the file (one Python run: each start costs a few hundred ms here).
    QStringList keys;
    for (const char* key : kRecordingKeys) keys << key;
    EXPECT_EQ(run("python3", QStringList{"-c", "import json,sys; d=json.load(open(sys.argv[1])); "
                                               "print([k for k in sys.argv[2:] if k in d])",
                                         Defaults::shared().filePath()} + keys)
                  .trimmed(),
              "[]");

    click(switchOf(tab->row("studioMode")));
    ASSERT_TRUE(TestSupport::waitUntil([] { return stored("recStudio") == "True"; }));
    EXPECT_TRUE(tab->showsStudioNote());
    EXPECT_TRUE(tab->showsMicrophoneNote());
    click(tab->recordMicrophoneButton());
    ASSERT_TRUE(TestSupport::waitUntil([] { return stored("recMic") == "True"; }));
    EXPECT_FALSE(tab->showsMicrophoneNote());
    EXPECT_TRUE(tab->showsStudioNote());

    PillPickerBase* codec = pickerOf(tab->row("codec"));
    click(codec, codec->segment(1).center().toPoint());
    ASSERT_TRUE(TestSupport::waitUntil([] { return stored("recCodec") == "hevc"; }));
    EXPECT_EQ(tab->row("codec")->detail(),
              "About 40% smaller at the same quality. Needs a player with an HEVC decoder.");
    PillPickerBase* countdown = pickerOf(tab->row("countdown"));
    click(countdown, countdown->segment(0).center().toPoint());
    ASSERT_TRUE(TestSupport::waitUntil([] { return stored("recCountdown") == "0"; }));

    // Clicks are on and the probe says no: the note, gone within 2 s of a yes.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->showsAccessibilityNote(); }, 2500));
    permissions.ax = true;
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tab->showsAccessibilityNote(); }, 3000));
    EXPECT_LE(since.elapsed(), 2300);
    permissions.ax = false; // shown again for the pictures
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->showsAccessibilityNote(); }, 3000));

    click(switchOf(tab->row("webcam")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->cameraListings() > 0; }));
    QComboBox* cameras = tab->row("cameraDevice")->findChild<QComboBox*>();
    ASSERT_TRUE(cameras);
    EXPECT_EQ(cameras->count(), 2);
    EXPECT_EQ(cameras->itemText(1), "Test Cam");
    EXPECT_EQ(stored("recWebcam"), "True");

    // A hand-edited frame rate and camera: nothing selected, nothing rewritten.
    Defaults::shared().set("recFPS", 25);
    Defaults::shared().set("recCameraID", "../x");
    EXPECT_EQ(tab->row("fps")->findChild<QComboBox*>()->currentIndex(), -1);
    EXPECT_EQ(cameras->currentIndex(), -1);
    TestSupport::spin(100);
    EXPECT_EQ(stored("recFPS"), "25");
    EXPECT_EQ(stored("recCameraID"), "../x");
    Defaults::shared().remove("recCameraID");
    Defaults::shared().remove("recFPS");

    pictures("recording");
    for (const char* key : kRecordingKeys) Defaults::shared().remove(QString::fromUtf8(key));
}

TEST_F(TabsX11, AutomationTestsCopiesSearchesAndOpensTheAgents) {
    for (const char* key : {"postAction", "postActionScript", "postActionScope"})
        Defaults::shared().remove(QString::fromUtf8(key));
    QTemporaryDir scratch;
    const QString seen = scratch.filePath("kind");
    Defaults::shared().set("postActionScript", QString("print -r -- \"$FRAMELUX_KIND\" > '%1'").arg(seen));
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    for (const QString& name : QDir(history).entryList(QDir::Files | QDir::NoDotAndDotDot)) QFile::remove(history + "/" + name);

    SettingsView* page = openSettings(SettingsTab::automation);
    auto* tab = qobject_cast<AutomationSettingsTab*>(page->content());
    ASSERT_TRUE(tab);
    PillPickerBase* action = pickerOf(tab->row("postAction"));
    click(action, action->segment(1).center().toPoint());
    ASSERT_TRUE(TestSupport::waitUntil([] { return stored("postAction") == "script"; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->testButton() != nullptr; }));

    click(tab->testButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->testsDone() == 1; }));
    EXPECT_EQ(Toast::panel()->accessibleName(), "Take a capture first");
    EXPECT_TRUE(tab->testButton()->isEnabled());

    {
        QFile shot(history + "/Shot.png");
        ASSERT_TRUE(shot.open(QIODevice::WriteOnly));
    }
    click(tab->testButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->testsDone() == 2; }));
    QElapsedTimer since;
    since.start();
    EXPECT_EQ(Toast::panel()->accessibleName(), "Ran your action on Shot.png");
    EXPECT_EQ(tab->testButton()->text(), "Running…");
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QFile f(seen);
        return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "image";
    }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tab->isTesting(); }, 3000));
    EXPECT_GE(since.elapsed(), 1800);
    EXPECT_EQ(tab->testButton()->text(), "Test with the newest capture");
    QFile::remove(history + "/Shot.png");

    const QList<CopyButton*> copies = copyButtons(tab);
    ASSERT_EQ(copies.size(), 6);
    click(copies[1]);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return runAnswering("xclip", {"-o", "-selection", "clipboard"}) ==
               "framelux://capture-area?x=0&y=0&w=1200&h=800&copy=1";
    }));
    pictures("automation");

    // Search for the links: the first line comes into the middle of the view.
    QScrollArea* scroll = page->scrollArea();
    QScrollBar* bar = scroll->verticalScrollBar();
    QWidget* first = tab->findChild<QWidget*>("urlCommands");
    ASSERT_TRUE(first);
    const auto wanted = [&] {
        const int centre = first->mapTo(scroll->widget(), first->rect().center()).y();
        return std::clamp(centre - scroll->viewport()->height() / 2, bar->minimum(), bar->maximum());
    };
    // Start from the end of the range farther from where the line goes.
    bar->setValue(wanted() - bar->minimum() > bar->maximum() - wanted() ? bar->minimum() : bar->maximum());
    page->searchField()->field()->setFocus();
    run("xdotool", {"type", "--delay", "15", "framelux:// links"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->isSearching(); }, 3000));
    run("xdotool", {"key", "Return"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !page->isSearching(); }, 3000));
    EXPECT_EQ(MainNavigation::shared().settingsHighlight(), QString("urlCommands"));
    tab = qobject_cast<AutomationSettingsTab*>(page->content());
    ASSERT_TRUE(tab);
    first = tab->findChild<QWidget*>("urlCommands");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(bar->value() - wanted()) <= 2; }, 3000))
        << "scrolled to " << bar->value() << ", the line wants " << wanted();

    MainNavigation& nav = MainNavigation::shared();
    // The reveal is over once its flash has ended: nothing moves the button then.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !nav.settingsHighlight(); }, 4000));
    click(tab->row("aiAgents")->findChild<QAbstractButton*>());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return nav.section() == MainSection::agents; }));
    EXPECT_EQ(nav.settingsTab(), SettingsTab::automation);
    for (const char* key : {"postAction", "postActionScript", "postActionScope"})
        Defaults::shared().remove(QString::fromUtf8(key));
}

TEST_F(TabsX11, AboutCountsReportsDeletesThemAndQuits) {
    const QString folder = CrashReporter::directory();
    QDir().mkpath(folder);
    for (int i = 0; i < 3; ++i) {
        QFile f(QStringLiteral("%1/report-%2.txt").arg(folder).arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    SettingsView* page = openSettings(SettingsTab::about);
    auto* tab = qobject_cast<AboutSettingsTab*>(page->content());
    ASSERT_TRUE(tab);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->crashCounts() > 0; }));
    EXPECT_EQ(tab->row("crashReports")->detail(), "3 reports on this computer. Sent only if you choose Send Report.");
    pictures("about");
    click(tab->deleteButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab->crashCount() == 0; }));
    EXPECT_EQ(tab->row("crashReports")->detail(), "None, all good.");
    EXPECT_FALSE(tab->showButton()->isEnabled());

    int ends = 0;
    AppQuit::setEndForTesting([&] { ++ends; });
    click(tab->quitButton());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ends == 1; }));
    AppQuit::setEndForTesting({});
}

} // namespace inRecordingAutomationAboutX11Test
