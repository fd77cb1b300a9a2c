// The Recording tab offscreen: the rows and what they show with nothing
// stored, the notes following studio, microphone and the permission probe,
// the codec detail, the camera menu listed off the GUI thread (a lister
// that hangs is given up on), and stored values no control offers.

#include "Main/Settings/AutomationTab.h"
#include "Main/Settings/PermissionsCard.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/ProbeReading.h"
#include "Main/Settings/RecordingTab.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/SlidingRow.h"
#include "Platform/CameraSource.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Recording/VoiceCleaner.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QTest>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace inRecordingTabTest {

namespace {

const char* const kKeys[] = {"recFPS", "recShowCursor", "recShowClicks", "recShowKeystrokes", "recSystemAudio",
                             "recMic", "recWebcam", "recCountdown", "recShowHUD", "recPreventSleep", "gifFPS",
                             "gifMaxWidth", "gifQuality", "recMonoAudio", "recCameraID", "recMirrorCamera",
                             "recPresenterOverlay", "recMaxResolution", "recCodec", "recStudio", "recCleanVoice"};

// Lists the cameras a test gives it, after an optional wait on a gate.
class ListedCameras final : public CameraSource {
public:
    static inline std::vector<CameraDevice> cameras;
    static inline std::shared_future<void> gate;
    static inline std::atomic<int> lists{0};
    std::vector<CameraDevice> devices() override {
        ++lists;
        if (gate.valid()) gate.wait();
        return cameras;
    }
    void start(const QString&, FrameHandler, EndHandler) override {}
    void stop() override {}
    double fps() const override { return 30; }
};

struct RecordingTab : ::testing::Test {
    FakePermissionProbe probe;
    void SetUp() override {
        PermissionProbe::setCurrent(&probe);
        for (const char* key : kKeys) Defaults::shared().remove(QString::fromUtf8(key));
        ListedCameras::cameras = {};
        ListedCameras::gate = {};
        ListedCameras::lists = 0;
        CameraSource::setFactory([] { return std::make_unique<ListedCameras>(); });
    }
    void TearDown() override {
        CameraSource::setFactory(nullptr);
        PermissionProbe::setCurrent(nullptr);
        for (const char* key : kKeys) Defaults::shared().remove(QString::fromUtf8(key));
    }
};

PillPickerBase* pickerOf(SettingRow* row) {
    for (QWidget* w : row->findChildren<QWidget*>())
        if (auto* picker = dynamic_cast<PillPickerBase*>(w)) return picker;
    return nullptr;
}

QAbstractButton* switchOf(SettingRow* row) {
    for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
        if (dynamic_cast<SwitchButton*>(b)) return b;
    return nullptr;
}

void pick(SettingRow* row, int index) {
    PillPickerBase* picker = pickerOf(row);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segment(index).center().toPoint());
}

QStringList itemsOf(QComboBox* menu) {
    QStringList out;
    for (int i = 0; i < menu->count(); ++i) out << menu->itemText(i);
    return out;
}

} // namespace

TEST_F(RecordingTab, NothingStoredShowsTheDefaultsAndTheRowsEqualTheirRecords) {
    RecordingSettingsTab tab;
    QStringList expected;
    for (const SettingInfo& info : SettingInfo::index())
        if (info.tab == SettingsTab::recording) expected << info.id;
    // Present unless they depend on the bubble or on noise reduction.
    for (const QString& id : expected) {
        SCOPED_TRACE(id.toStdString());
        SettingRow* row = tab.row(id);
        const bool shown = id == "cameraDevice" || id == "mirrorCamera" ? false
                           : id == "cleanVoice"                        ? VoiceCleaner::isAvailable()
                                                                        : true;
        ASSERT_EQ(row != nullptr, shown);
        if (row) EXPECT_EQ(row->info(), *SettingInfo::find(id));
    }
    EXPECT_FALSE(tab.row("presenterOverlay")) << "no such overlay on this desktop";
    EXPECT_FALSE(expected.contains("presenterOverlay"));

    struct Switch { const char* id; bool on; };
    for (const Switch& s : {Switch{"studioMode", false}, Switch{"systemAudio", true}, Switch{"microphone", false},
                            Switch{"monoAudio", false}, Switch{"showCursor", true}, Switch{"showClicks", true},
                            Switch{"showKeystrokes", false}, Switch{"floatingControls", true}, Switch{"webcam", false},
                            Switch{"preventSleep", true}})
        EXPECT_EQ(switchOf(tab.row(s.id))->isChecked(), s.on) << s.id;
    EXPECT_EQ(tab.row("fps")->findChild<QComboBox*>()->currentText(), "30 fps");
    EXPECT_EQ(tab.row("resolution")->findChild<QComboBox*>()->currentText(), "Up to 4K");
    EXPECT_EQ(tab.row("gifFPS")->findChild<QComboBox*>()->currentText(), "10 fps");
    EXPECT_EQ(tab.row("gifWidth")->findChild<QComboBox*>()->currentText(), "1200 px");
    EXPECT_EQ(pickerOf(tab.row("codec"))->titles(), QStringList({"H.264", "HEVC"}));
    EXPECT_EQ(pickerOf(tab.row("codec"))->selectedIndex(), std::optional<int>(0));
    EXPECT_EQ(pickerOf(tab.row("countdown"))->selectedIndex(), std::optional<int>(1));
    EXPECT_EQ(pickerOf(tab.row("gifQuality"))->selectedIndex(), std::optional<int>(1));
    EXPECT_EQ(pickerOf(tab.row("codec"))->width(), 150);
    EXPECT_EQ(pickerOf(tab.row("countdown"))->width(), 210);
    EXPECT_EQ(pickerOf(tab.row("gifQuality"))->width(), 280);
    EXPECT_EQ(tab.row("codec")->detail(), "Plays everywhere, including older Windows and Android.");
    EXPECT_EQ(tab.row("showCursor")->detail(), "");
    EXPECT_EQ(tab.row("systemAudio")->info().title, "Record the computer's sound");
    EXPECT_EQ(tab.row("resolution")->detail(),
              "HiDPI screens render far above their panel size; a cap keeps recordings smooth.");
    EXPECT_FALSE(tab.showsStudioNote());
    EXPECT_FALSE(tab.showsMicrophoneNote());
    for (const char* key : kKeys) EXPECT_FALSE(Defaults::shared().hasUserValue(QString::fromUtf8(key))) << key;
}

TEST_F(RecordingTab, StudioWithoutMicrophoneShowsBothNotesUntilTheButtonTurnsItOn) {
    RecordingSettingsTab tab;
    switchOf(tab.row("studioMode"))->click();
    EXPECT_TRUE(Defaults::shared().boolean("recStudio"));
    EXPECT_TRUE(tab.showsStudioNote());
    EXPECT_TRUE(tab.showsMicrophoneNote());
    EXPECT_EQ(tab.row("showCursor")->detail(), "Studio mode draws the pointer in the editor instead.");
    tab.recordMicrophoneButton()->click();
    EXPECT_TRUE(Defaults::shared().boolean("recMic"));
    EXPECT_TRUE(switchOf(tab.row("microphone"))->isChecked());
    EXPECT_TRUE(tab.showsStudioNote());
    EXPECT_FALSE(tab.showsMicrophoneNote());
    // Microphone off from its own switch: the note is back; studio off: both go.
    switchOf(tab.row("microphone"))->click();
    EXPECT_TRUE(tab.showsMicrophoneNote());
    switchOf(tab.row("studioMode"))->click();
    EXPECT_FALSE(tab.showsStudioNote());
    EXPECT_FALSE(tab.showsMicrophoneNote());
    EXPECT_EQ(tab.row("showCursor")->detail(), "");
}

TEST_F(RecordingTab, PillsStoreTheirValuesAndTheCodecExplainsItself) {
    RecordingSettingsTab tab;
    pick(tab.row("codec"), 1);
    EXPECT_EQ(Defaults::shared().object("recCodec").toString(), "hevc");
    EXPECT_EQ(tab.row("codec")->detail(),
              "About 40% smaller at the same quality. Needs a player with an HEVC decoder.");
    pick(tab.row("countdown"), 0);
    EXPECT_EQ(Defaults::shared().object("recCountdown").toInt(), 0);
    pick(tab.row("gifQuality"), 0);
    EXPECT_EQ(Defaults::shared().object("gifQuality").toString(), "small");
    Defaults::shared().set("recCodec", "av1");
    EXPECT_EQ(tab.row("codec")->detail(), "");
    EXPECT_EQ(pickerOf(tab.row("codec"))->selectedIndex(), std::nullopt);
}

TEST_F(RecordingTab, ValuesNoControlOffersSelectNothingAndStayStored) {
    Defaults& d = Defaults::shared();
    d.set("recFPS", 25);
    d.set("recCountdown", 7);
    d.set("gifQuality", "x");
    d.set("recWebcam", true);
    d.set("recCameraID", "../x");
    ListedCameras::cameras = {{"/dev/v4l/by-id/usb-Test_Cam-video-index0", "Test Cam", "/dev/video7"}};
    RecordingSettingsTab tab;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.cameraListings() > 0; }));
    EXPECT_EQ(tab.row("fps")->findChild<QComboBox*>()->currentIndex(), -1);
    EXPECT_EQ(pickerOf(tab.row("countdown"))->selectedIndex(), std::nullopt);
    EXPECT_EQ(pickerOf(tab.row("gifQuality"))->selectedIndex(), std::nullopt);
    EXPECT_EQ(tab.row("cameraDevice")->findChild<QComboBox*>()->currentIndex(), -1);
    EXPECT_EQ(d.object("recFPS").toInt(), 25);
    EXPECT_EQ(d.object("recCountdown").toInt(), 7);
    EXPECT_EQ(d.object("gifQuality").toString(), "x");
    EXPECT_EQ(d.object("recCameraID").toString(), "../x");
}

TEST_F(RecordingTab, TheCameraMenuListsTheCamerasEachTimeTheBubbleTurnsOn) {
    ListedCameras::cameras = {{"/dev/v4l/by-id/usb-Test_Cam-video-index0", "Test Cam", "/dev/video7"},
                              {"/dev/video9", QString::fromUtf8("Evil\u202Emac\u0007 Cam\n"), "/dev/video9"},
                              {"/dev/video10", QString::fromUtf8("\u200F\u0001"), "/dev/video10"}};
    RecordingSettingsTab tab;
    EXPECT_FALSE(tab.row("cameraDevice"));
    EXPECT_FALSE(tab.row("mirrorCamera"));
    switchOf(tab.row("webcam"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.cameraListings() == 1; }));
    QComboBox* menu = tab.row("cameraDevice")->findChild<QComboBox*>();
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemsOf(menu), QStringList({"Default", "Test Cam", "Evilmac Cam", "/dev/video10"}));
    EXPECT_EQ(menu->currentIndex(), 0); // nothing stored: the default camera
    ASSERT_TRUE(tab.row("mirrorCamera"));
    emit menu->activated(1);
    EXPECT_EQ(Defaults::shared().object("recCameraID").toString(), "/dev/v4l/by-id/usb-Test_Cam-video-index0");

    switchOf(tab.row("webcam"))->click();
    EXPECT_FALSE(tab.row("cameraDevice"));
    ListedCameras::cameras = {};
    switchOf(tab.row("webcam"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.cameraListings() == 2; }));
    EXPECT_EQ(ListedCameras::lists, 2);
    EXPECT_EQ(itemsOf(tab.row("cameraDevice")->findChild<QComboBox*>()), QStringList({"Default"}));
    // The stored camera is gone: it stays stored and nothing is selected.
    EXPECT_EQ(tab.row("cameraDevice")->findChild<QComboBox*>()->currentIndex(), -1);
    EXPECT_EQ(Defaults::shared().object("recCameraID").toString(), "/dev/v4l/by-id/usb-Test_Cam-video-index0");
}

TEST_F(RecordingTab, AListerThatHangsIsGivenUpAfterTwoSeconds) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    std::promise<void> release;
    ListedCameras::gate = release.get_future().share();
    ListedCameras::cameras = {{"/dev/video3", "Late Cam", "/dev/video3"}};
    Defaults::shared().set("recWebcam", true);
    {
        RecordingSettingsTab tab;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ListedCameras::lists > 0; }));
        EXPECT_EQ(itemsOf(tab.row("cameraDevice")->findChild<QComboBox*>()), QStringList({"Default"}));
        clock.advance(1999);
        EXPECT_EQ(tab.cameraListings(), 0);
        clock.advance(1);
        EXPECT_EQ(tab.cameraListings(), 1);
        release.set_value(); // the late answer is not shown
        TestSupport::spin(200);
        EXPECT_EQ(itemsOf(tab.row("cameraDevice")->findChild<QComboBox*>()), QStringList({"Default"}));
    }
    Clock::setCurrent(nullptr);
}

TEST_F(RecordingTab, AccessibilityNoteFollowsTheProbeEveryTwoSeconds) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    probe.ax = false;
    {
        RecordingSettingsTab tab;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.trustReads() == 1; }));
        EXPECT_TRUE(tab.showsAccessibilityNote()); // clicks are on by default
        // Neither clicks nor keys: no note whatever the probe says.
        switchOf(tab.row("showClicks"))->click();
        EXPECT_FALSE(tab.showsAccessibilityNote());
        switchOf(tab.row("showKeystrokes"))->click();
        EXPECT_TRUE(tab.showsAccessibilityNote());

        tab.allowAccessibilityButton()->click();
        EXPECT_EQ(probe.lastOpenedPane(), "Privacy_Accessibility");

        probe.ax = true;
        const int reads = tab.trustReads();
        clock.advance(1999);
        TestSupport::spin(50);
        EXPECT_EQ(tab.trustReads(), reads);
        clock.advance(1);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.trustReads() > reads; }));
        EXPECT_FALSE(tab.showsAccessibilityNote());
    }
    Clock::setCurrent(nullptr);
}

// A probe whose every answer waits for the test to open its gate, counting
// how many reads run at once.
class GatedProbe final : public PermissionProbe {
public:
    ~GatedProbe() override { waitForReads(); }
    std::promise<void> opener;
    std::shared_future<void> gate = opener.get_future().share();
    std::atomic<int> running{0}, mostAtOnce{0};
    bool answer() {
        const int now = ++running;
        for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {}
        gate.wait();
        --running;
        return false;
    }
    bool screenCapture() override { return answer(); }
    bool accessibility() override { return answer(); }
    bool microphone() override { return answer(); }
    bool camera() override { return answer(); }
};

// Pages built while a slow read is under way do not start reads of their
// own: they share the next one, so the reads never pile up in the pool.
TEST_F(RecordingTab, PagesBuiltDuringASlowReadShareTheNextOne) {
    GatedProbe slow;
    PermissionProbe::setCurrent(&slow);
    const int before = ProbeReading::started();
    {
        RecordingSettingsTab first;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return slow.running == 1; }));
        RecordingSettingsTab second;
        PermissionsCard card, another;
        TestSupport::spin(50);
        EXPECT_EQ(ProbeReading::started() - before, 1);
        slow.opener.set_value();
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return first.trustReads() && second.trustReads() && card.reads() && another.reads(); }));
        EXPECT_EQ(ProbeReading::started() - before, 2) << "the first read, then one for all who asked during it";
        EXPECT_EQ(slow.mostAtOnce, 1);
        EXPECT_TRUE(second.showsAccessibilityNote());
        EXPECT_FALSE(another.showsAllowed(PermissionProbe::Kind::camera));
    }
    PermissionProbe::setCurrent(&probe);
}


// The studio notes, the camera rows and the rows under the automation
// action open and close on a spring: the tab's height passes through
// values between closed and open instead of jumping, both ways.
TEST_F(RecordingTab, RowsThatComeAndGoSlideOpenAndShut) {
    struct Case { const char* key; QVariant off, on; std::function<QWidget*()> make; };
    const Case cases[] = {
        {"recStudio", false, true, [] { return new RecordingSettingsTab; }},
        {"recWebcam", false, true, [] { return new RecordingSettingsTab; }},
        {"postAction", "none", "script", [] { return new AutomationSettingsTab; }},
    };
    // The springs run on the test's clock, followed in steps of a frame,
    // each laid out as the rows' frame ticker lays it out: a busy machine
    // that keeps this thread from running for a whole slide cannot hide
    // the heights between.
    ManualClock clock;
    Clock::setCurrent(&clock);
    struct Restore {
        ~Restore() { Clock::setCurrent(nullptr); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromUtf8(c.key);
        Defaults::shared().set(key, c.off);
        std::unique_ptr<QWidget> tab(c.make());
        tab->resize(800, 600);
        tab->show();
        const auto height = [&] {
            QCoreApplication::processEvents();
            for (SlidingRow* row : tab->findChildren<SlidingRow*>()) row->updateGeometry();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return tab->sizeHint().height();
        };
        const int closed = height();
        // Follows the height frame by frame until it stops moving (at most
        // 5 s); true when some value lay strictly between from and the end.
        const auto slides = [&](int from) {
            QList<int> seen{height()};
            while (!(seen.size() > 5 && seen.last() == seen[seen.size() - 5]) && seen.size() < 300) {
                clock.advance(16);
                seen << height();
            }
            const int end = seen.last();
            return std::any_of(seen.begin(), seen.end(),
                               [&](int h) { return h > std::min(from, end) && h < std::max(from, end); });
        };
        Defaults::shared().set(key, c.on);
        EXPECT_TRUE(slides(closed)) << "opens on a spring";
        const int open = height();
        EXPECT_GT(open, closed + 20);
        Defaults::shared().set(key, c.off);
        EXPECT_TRUE(slides(open)) << "closes on a spring";
        EXPECT_NEAR(height(), closed, 4) << "back to where it started";
        Defaults::shared().remove(key);
    }
}

} // namespace inRecordingTabTest
