// The Home page's "Record Screen" tile and the Ctrl+Shift+0 shortcut run the
// same command, clicked and pressed through the X server: without a
// previous area a drag starts the recording at once on either road; with
// one, a drag only takes a new area on either road, and Return starts it.

#include "Capture/CaptureCoordinator.h"
#include "Capture/RecordCommands.h"
#include "Capture/SelectionOutcomes.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/MainWindowController.h"
#include "Main/Pages/Home/CaptureTiles.h"
#include "Main/Pages/Home/HomeView.h"
#include "Overlay/SelectionView.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/PermissionProbe.h"
#include "Platform/X11Clients.h"
#include "Recording/RecordingTestSupport.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace inRecordRoadsX11Test {

using namespace RecordingTest;
using X11Clients::run;
using State = ScreenRecorder::State;

namespace {

CaptureCoordinator& coordinator() { return CaptureCoordinator::shared(); }
ScreenRecorder& recorder() { return coordinator().recorder(); }
bool settled() { return recorder().state() == State::idle && !RecordCommands::starting(); }

QString n(int v) { return QString::number(v); }

void drag(QRect r) {
    run("xdotool", {"mousemove", n(r.left()), n(r.top()), "mousedown", "1"});
    run("xdotool", {"mousemove", n(r.center().x()), n(r.center().y())});
    run("xdotool", {"mousemove", n(r.left() + r.width()), n(r.top() + r.height())});
    run("xdotool", {"mouseup", "1"});
}

SelectionView* overlayView() {
    AreaSelectionController* s = SelectionOutcomes::selection();
    if (!s || s->finished() || s->selectionViews().empty()) return nullptr;
    return s->selectionViews().front();
}

// The overlay is up and takes the keys: its view holds the input focus.
bool overlayReady() {
    SelectionView* v = overlayView();
    return v && v->isVisible() && run("xdotool", {"getwindowfocus"}).trimmed() == n(int(v->winId()));
}

QStringList movies() { return QDir(Paths::historyFolder()).entryList({"*.mov"}, QDir::Files); }

QSize newMovieSize(const QStringList& before) {
    QSize size;
    TestSupport::waitUntil(
        [&] {
            for (const QString& m : movies())
                if (!before.contains(m)) {
                    const QJsonArray s = streams(Paths::historyFolder() + "/" + m);
                    if (!s.isEmpty()) size = QSize(s[0]["width"].toInt(), s[0]["height"].toInt());
                }
            return size.isValid();
        },
        30000);
    return size;
}

struct RecordRoadsX11 : ::testing::Test {
    FakePermissionProbe probe;
    QPointer<QWidget> window;
    void SetUp() override {
        REQUIRE_X_SERVER();
        PermissionProbe::setCurrent(&probe);
        Prefs::registerDefaults();
        Defaults& d = Defaults::shared();
        d.set("recCountdown", 0);
        d.set("recShowHUD", false);
        d.set("recSystemAudio", false);
        d.set("recMic", false);
        d.set("recShowClicks", false);
        d.set("recShowKeystrokes", false);
        d.set("recMaxResolution", "hd");
        d.set("showQuickAccess", false);
        d.set("copyToClipboard", false);
        d.set("captureSound", false);
        d.set("autoSaveToDisk", false);
        for (HotkeyAction a : allCases<HotkeyAction>()) d.remove(HotkeyManager::storageKey(a));
        // Another test's app may still hold the shortcuts for a moment.
        ASSERT_TRUE(TestSupport::waitUntil(
            [] {
                HotkeyManager::shared().registerAll();
                return !HotkeyManager::shared().refusal(HotkeyAction::recordScreen).has_value();
            },
            15000));
    }
    void TearDown() override {
        HotkeyManager::shared().suspend();
        if (recorder().state() == State::recording) recorder().cancel(true);
        TestSupport::waitUntil(settled, 30000);
        if (window) delete window.data();
        PermissionProbe::setCurrent(nullptr);
    }

    // Starts the record command on one road.
    void start(bool tile) {
        if (!tile) {
            run("xdotool", {"key", "ctrl+shift+0"});
            return;
        }
        MainWindowController::show(MainSection::home);
        window = MainWindowController::current();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        QPointer<HomeView> page;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            page = window ? window->findChild<HomeView*>() : nullptr;
            return page && page->isVisible() && page->hasLoaded();
        }));
        CaptureTile* record = nullptr;
        for (CaptureTile* t : page->captureGrid()->tiles())
            if (t->action().id == QLatin1String("record")) record = t;
        ASSERT_TRUE(record);
        const QPoint at = record->mapToGlobal(record->rect().center());
        run("xdotool", {"mousemove", "--sync", n(at.x()), n(at.y()), "click", "1"});
    }
};

} // namespace

TEST_F(RecordRoadsX11, HomeTileAndShortcutBehaveAlike) {
    const QRect a(200, 200, 320, 240), b(700, 300, 400, 300);
    const struct {
        bool tile;
        bool previous; // an area was recorded before
        QRect drag;
    } cases[] = {
        {true, false, a},
        {false, false, a},
        {true, true, b},  // the previous area is a
        {false, true, a}, // the previous area is b
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tile ? "tile" : "shortcut") + (c.previous ? ", previous area" : ", none before"));
        if (!c.previous) {
            Defaults::shared().remove("lastRecAreaRect");
            Defaults::shared().remove("lastRecAreaDisplay");
        }
        ASSERT_EQ(Prefs::lastRecordingArea().has_value(), c.previous);
        const QStringList before = movies();
        start(c.tile);
        ASSERT_TRUE(TestSupport::waitUntil(overlayReady, 15000));
        drag(c.drag);
        if (!c.previous) {
            // The drag starts the recording.
            ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state() == State::recording; }, 15000));
        } else {
            // The drag takes the area; the overlay stays until Return.
            ASSERT_TRUE(TestSupport::waitUntil(
                [&] {
                    SelectionView* v = overlayView();
                    return v && v->committedRect() == QRectF(c.drag);
                },
                10000));
            EXPECT_EQ(recorder().state(), State::idle);
            run("xdotool", {"key", "Return"});
            ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state() == State::recording; }, 15000));
        }
        TestSupport::spin(400); // the recording's length
        coordinator().stopRecording();
        EXPECT_EQ(newMovieSize(before), c.drag.size());
        ASSERT_TRUE(TestSupport::waitUntil(settled, 30000));
    }
}

} // namespace inRecordRoadsX11Test
