// The General tab offscreen: its rows and the Quick Access pair, the
// library sentence counted off the GUI thread, the save location (shown,
// revealed, chosen), launch at login with its failure, and the permissions
// card following the probe.

#include "History/HistoryManager.h"
#include "Main/Settings/GeneralTab.h"
#include "Main/Settings/PermissionsCard.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/LoginItem.h"
#include "Platform/Paths.h"
#include "Platform/Presenters.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace inGeneralTabTest {

namespace {

using Kind = PermissionProbe::Kind;

struct GeneralTab : ::testing::Test {
    FakePermissionProbe probe;
    // Every test starts from the defaults, whatever tests before it stored.
    void SetUp() override {
        PermissionProbe::setCurrent(&probe);
        forget();
    }
    void TearDown() override {
        PermissionProbe::setCurrent(nullptr);
        forget();
    }
    static void forget() {
        for (const char* key : {"showQuickAccess", "qaoSize", "saveDirectory", "qaoAutoDismiss"})
            Defaults::shared().remove(QString::fromUtf8(key));
    }
    static void touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

// The row's picker (PillPickerBase has no meta-object of its own for findChild).
PillPickerBase* pickerOf(SettingRow* row) {
    for (QWidget* w : row->findChildren<QWidget*>())
        if (auto* picker = dynamic_cast<PillPickerBase*>(w)) return picker;
    return nullptr;
}

QStringList generalIds() {
    QStringList ids;
    for (const SettingInfo& info : SettingInfo::index())
        if (info.tab == SettingsTab::general) ids << info.id;
    return ids;
}

} // namespace

TEST_F(GeneralTab, EveryIndexedRowIsThereAndQuickAccessOffTakesItsTwoRowsAway) {
    Defaults::shared().set("qaoSize", "large");
    GeneralSettingsTab tab;
    const QStringList ids = generalIds();
    ASSERT_EQ(ids.size(), 18);
    for (const QString& id : ids) EXPECT_TRUE(tab.row(id)) << id.toStdString();

    Defaults::shared().set("showQuickAccess", false);
    EXPECT_FALSE(tab.row("thumbnailSize"));
    EXPECT_FALSE(tab.row("thumbnailDismiss"));
    EXPECT_TRUE(tab.row("copyToClipboard"));

    Defaults::shared().set("showQuickAccess", true);
    ASSERT_TRUE(tab.row("thumbnailSize"));
    PillPickerBase* size = pickerOf(tab.row("thumbnailSize"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width(), 230);
    EXPECT_EQ(size->selectedIndex(), std::optional<int>(2)); // its stored value again
}

TEST_F(GeneralTab, ValuesOutsideTheOptionsSelectNothingAndStayStored) {
    Defaults::shared().set("qaoAutoDismiss", 7);
    Defaults::shared().set("qaoSize", "huge");
    GeneralSettingsTab tab;
    EXPECT_EQ(tab.row("thumbnailDismiss")->findChild<QComboBox*>()->currentIndex(), -1);
    EXPECT_EQ(pickerOf(tab.row("thumbnailSize"))->selectedIndex(), std::nullopt);
    EXPECT_EQ(Defaults::shared().object("qaoAutoDismiss").toInt(), 7);
    EXPECT_EQ(Defaults::shared().object("qaoSize").toString(), "huge");
}

TEST_F(GeneralTab, LibrarySentenceCountsNamesOffTheGuiThread) {
    EXPECT_EQ(GeneralSettingsTab::librarySentence(0), "0 captures in your Library now. The oldest are deleted past this.");
    EXPECT_EQ(GeneralSettingsTab::librarySentence(1), "1 capture in your Library now. The oldest are deleted past this.");
    EXPECT_EQ(GeneralSettingsTab::librarySentence(2), "2 captures in your Library now. The oldest are deleted past this.");

    // Files other tests of this process left in History stay: the count
    // grows by what is added here, hidden files not counted.
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    const int base = GeneralSettingsTab::countEntries(history);
    touch(history + "/.hidden-library-test");
    for (int added : {0, 1, 2}) {
        SCOPED_TRACE(added);
        if (added > 0) touch(history + QStringLiteral("/library-test-%1.png").arg(added));
        GeneralSettingsTab tab;
        tab.show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.libraryCountReads() > 0; }));
        EXPECT_EQ(tab.libraryCount(), base + added);
        EXPECT_EQ(tab.row("historyLimit")->detail(), GeneralSettingsTab::librarySentence(base + added));
    }
    for (const QString& name : {QStringLiteral(".hidden-library-test"), QStringLiteral("library-test-1.png"),
                                QStringLiteral("library-test-2.png")})
        QFile::remove(history + "/" + name);
    EXPECT_EQ(GeneralSettingsTab::countEntries(history + "/missing"), 0);
}

TEST_F(GeneralTab, SaveLocationIsShownRevealedAndChosen) {
    const QString home = Paths::home();
    QDir().mkpath(home + "/Shots");
    struct Case {
        QVariant stored;
        QString shown, revealed;
    };
    const Case cases[] = {
        {home + "/Shots", "~/Shots", home + "/Shots"},
        {"~/Shots", "~/Shots", home + "/Shots"},
        {home + "/Shots/gone/deeper", "~/Shots/gone/deeper", home + "/Shots"},
        {"relative/one", "relative/one", home},
        {"", "~/Desktop", home + "/Desktop"},
    };
    QDir().mkpath(home + "/Desktop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        Defaults::shared().set("saveDirectory", c.stored);
        EXPECT_EQ(GeneralSettingsTab::displayPath(), c.shown);
        EXPECT_EQ(GeneralSettingsTab::revealedFolder(), c.revealed);
        EXPECT_EQ(Defaults::shared().object("saveDirectory"), c.stored); // never rewritten
    }

    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    Defaults::shared().set("saveDirectory", home + "/Shots");
    GeneralSettingsTab tab;
    dialogs.answers = {{}, {home + "/Picked"}};
    tab.chooseButton()->click(); // cancelled: nothing changes
    ASSERT_TRUE(TestSupport::waitUntil([&] { return dialogs.asked.size() == 1; }));
    EXPECT_EQ(Defaults::shared().object("saveDirectory").toString(), home + "/Shots");
    tab.chooseButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return dialogs.asked.size() == 2; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.row("saveLocation")->detail() == "~/Picked"; }));
    EXPECT_EQ(Defaults::shared().object("saveDirectory").toString(), home + "/Picked");
    const FileDialogRequest& asked = dialogs.asked.front();
    EXPECT_EQ(asked.kind, FileDialogRequest::Kind::openFolder);
    EXPECT_EQ(asked.directory, home + "/Shots");
    EXPECT_EQ(asked.acceptLabel, "Use Folder");
    FileDialogPresenter::setCurrent(nullptr);
}

TEST_F(GeneralTab, LaunchAtLoginWritesTheEntryAndAFailureShowsTheRealStateOnce) {
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    {
        GeneralSettingsTab tab;
        SettingSwitch* launch = tab.launchSwitch();
        EXPECT_FALSE(launch->isChecked());
        launch->click();
        EXPECT_TRUE(LoginItem::isEnabled());
        EXPECT_TRUE(launch->isChecked());
        launch->click();
        EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));

        // The autostart folder's place taken by a file: the switch goes
        // back to off with one toast, and showing that is not a new try.
        ASSERT_TRUE(QDir(config.path() + "/autostart").removeRecursively());
        touch(config.path() + "/autostart");
        int clicks = 0;
        QObject::connect(launch, &QAbstractButton::clicked, [&] { ++clicks; });
        launch->click();
        EXPECT_EQ(clicks, 1);
        EXPECT_FALSE(launch->isChecked());
        ASSERT_TRUE(Toast::panel());
        const QString toast = Toast::panel()->accessibleName();
        EXPECT_TRUE(toast.startsWith("Launch at login unavailable: ")) << toast.toStdString();
    }
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(GeneralTab, PermissionRowsFollowTheProbeEveryTwoSeconds) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    {
        GeneralSettingsTab tab;
        PermissionsCard* card = tab.permissionsCard();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return card->reads() > 0; }));
        for (Kind k : {Kind::screenCapture, Kind::accessibility, Kind::microphone, Kind::camera})
            EXPECT_TRUE(card->showsAllowed(k));
        probe.mic = false;
        probe.screen = false;
        const int before = card->reads();
        clock.advance(1900);
        TestSupport::spin(50);
        EXPECT_EQ(card->reads(), before); // not before the 2 s are up
        clock.advance(100);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return card->reads() > before; }));
        EXPECT_FALSE(card->showsAllowed(Kind::microphone));
        EXPECT_FALSE(card->showsAllowed(Kind::screenCapture));
        EXPECT_TRUE(card->showsAllowed(Kind::camera));

        card->allowButton(Kind::microphone)->click();
        EXPECT_EQ(probe.lastOpenedPane(), "Privacy_Microphone");
    }
    Clock::setCurrent(nullptr);
}

} // namespace inGeneralTabTest
