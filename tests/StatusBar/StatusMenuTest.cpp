#include "Capture/CaptureCoordinator.h"
#include "Hotkeys/HotkeyManager.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "StatusBar/StatusBarController.h"
#include "TestSupport.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace inStatusMenuTest {

namespace {
struct Menu {
    std::unique_ptr<StatusBarController> bar;
    Menu() {
        Prefs::registerDefaults();
        bar = std::make_unique<StatusBarController>(&CaptureCoordinator::shared().recorder());
    }
    ~Menu() { StatusBarController::setAgentNamesProvider({}); }
    QList<QAction*> rows() {
        bar->rebuildMenu();
        return bar->menu()->actions();
    }
    QAction* row(const QString& id) {
        for (QAction* a : rows())
            if (a->objectName() == id) return a;
        return nullptr;
    }
};
} // namespace

TEST(StatusMenu, DefaultMenuRowsHintsAndAgents) {
    Menu m;
    StatusBarController::setAgentNamesProvider([] { return QStringList{"Claude", "Cursor"}; });
    const auto rows = m.rows();
    ASSERT_EQ(rows.size(), 28);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](QAction* a) { return a->isSeparator(); }), 6);
    EXPECT_EQ(rows[1]->text(), "AI: Claude, Cursor connected");
    // Hints in this desktop's key names, as the README and Settings write them.
    EXPECT_EQ(m.row("captureArea")->text(), "Capture Area\tCtrl+Shift+7");
    EXPECT_EQ(m.row("allInOne")->text(), "All in One…\tShift+Super+1");
    EXPECT_EQ(m.row("quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(m.row("openApp")->shortcut().isEmpty());
    EXPECT_FALSE(m.row("openApp")->text().contains('\t'));
    QMenu* pins = m.row("pins")->menu();
    ASSERT_NE(pins, nullptr);
    EXPECT_EQ(pins->actions()[0]->text(), "Hide All Pins\tShift+Super+P");
    QMenu* timed = m.row("timedCapture")->menu();
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(timed->actions().size(), 5);
    QMenu* record = m.row("recordScreen")->menu();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->actions().size(), 3); // one screen: three plain items
    // What the menu shows, mnemonic marks taken out: the "&" is a letter.
    EXPECT_EQ(m.row("desktopIcons")->iconText(), "Hide Desktop Icons & Widgets");
    for (QAction* a : m.rows()) {
        const QString text = QString(a->text()).remove("&&");
        EXPECT_FALSE(text.contains('&')) << a->text().toStdString();
    }

    // Hints follow the settings: a cleared shortcut and hints switched off.
    HotkeyManager::shared().setHotkey(std::nullopt, HotkeyAction::captureArea);
    EXPECT_EQ(m.row("captureArea")->text(), "Capture Area");
    Defaults::shared().set("menuBarShortcutHints", false);
    EXPECT_EQ(m.row("captureWindow")->text(), "Capture Window");
    EXPECT_FALSE(m.row("quit")->shortcut().isEmpty());
}

TEST(StatusMenu, GroupsDropTheirRowsAndItemsStartTheirCommands) {
    Menu m;
    Defaults::shared().set("menuBar.show.tools", false);
    EXPECT_EQ(m.row("captureText"), nullptr);
    EXPECT_EQ(m.rows().size(), 23); // no agent row, no tools section
    auto& c = CaptureCoordinator::shared();
    c.clearRequests();
    for (const char* id : {"captureArea", "captureWindow", "captureFullscreen", "capturePreviousArea", "allInOne"})
        m.row(id)->trigger();
    EXPECT_EQ(c.requests(), (QStringList{"captureArea", "captureWindow", "captureFullscreen", "capturePreviousArea",
                                         "captureAllInOne"}));
    c.clearRequests();
    m.row("recordScreen")->menu()->actions()[0]->trigger();
    EXPECT_EQ(c.lastRequest(), "recordArea gif=0");
}

TEST(StatusMenu, RecordingMenuAndRecordStepStops) {
    Menu m;
    auto& c = CaptureCoordinator::shared();
    QMenu* record = m.row("recordGIF")->menu(); // built while idle
    c.setRecorderStateForTesting(ScreenRecorder::State::recording);
    auto rows = m.rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->text().section(u'\t', 0, 0), "Stop Recording");
    EXPECT_EQ(rows[1]->text(), "Pause Recording");
    EXPECT_EQ(rows[3]->text(), "Cancel Recording (Discard)");
    c.setRecorderStateForTesting(ScreenRecorder::State::paused);
    EXPECT_EQ(m.rows()[1]->text(), "Resume Recording");
    // A record item chosen from a menu opened before the recording began stops it.
    c.clearRequests();
    record->actions()[0]->trigger();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return c.recorderState() == ScreenRecorder::State::idle; }));
    EXPECT_FALSE(c.requests().contains("recordArea gif=1"));
}

TEST(StatusMenu, CaptureMenuForAgents) {
    Menu m;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) m.bar->statusItem()->setVisible(true);
    std::optional<std::optional<QImage>> first, second;
    auto take = [&](std::optional<std::optional<QImage>>& out) -> QCoro::Task<> { out = co_await m.bar->captureMenu(); };
    auto t1 = take(first);
    auto t2 = take(second);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_EQ(*second, std::nullopt); // a second capture at once gets nothing
    ASSERT_TRUE(first->has_value());
    EXPECT_GT((*first)->height(), 200);
    EXPECT_FALSE(m.bar->menu()->isVisible());
}

TEST(StatusMenu, TheTrayMarkReadsOnLightAndDarkPanels) {
    Menu m;
    const QImage mark = m.bar->statusItem()->icon().pixmap(QSize(22, 22)).toImage();
    ASSERT_FALSE(mark.isNull());
    // Pixels that stand out from a panel of that grey by a clear step.
    auto standingOut = [&](int grey) {
        QImage panel(mark.size(), QImage::Format_ARGB32_Premultiplied);
        panel.fill(QColor(grey, grey, grey));
        QPainter(&panel).drawImage(0, 0, mark);
        int count = 0;
        for (int y = 0; y < panel.height(); ++y)
            for (int x = 0; x < panel.width(); ++x)
                if (std::abs(qGray(panel.pixel(x, y)) - grey) > 90) ++count;
        return count;
    };
    for (const int grey : {0xee, 0xd6, 0x80, 0x2b, 0x00}) EXPECT_GT(standingOut(grey), 40) << "panel grey " << grey;
}

} // namespace inStatusMenuTest
