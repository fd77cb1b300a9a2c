// The Automation tab offscreen: which rows the stored action shows, the
// command field's growth, the test on the newest capture (listed off the
// GUI thread, run with its real kind, saying whether anything ran, the
// button paused for 2 s on the clock), the links and the agents button.

#include "History/HistoryManager.h"
#include "Main/MainNavigation.h"
#include "Main/Settings/AutomationTab.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/ThemeButtons.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Shell/PostCaptureAction.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace inAutomationTabTest {

namespace {

const char* const kKeys[] = {"postAction", "postActionScript", "postActionShortcut", "postActionScope",
                             "recStartShortcut", "recStopShortcut"};

QString lastToast() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Runs with the History folder moved aside, so it holds only what the test
// puts there; the folder comes back afterwards.
struct AutomationTab : ::testing::Test {
    ManualClock clock;
    QString history = HistoryManager::shared().directory();
    QString aside = history + ".aside";
    QTemporaryDir scratch;
    void SetUp() override {
        for (const char* key : kKeys) Defaults::shared().remove(QString::fromUtf8(key));
        QDir().rename(history, aside);
        Clock::setCurrent(&clock);
        Toast::show("-");
    }
    void TearDown() override {
        Clock::setCurrent(nullptr);
        QDir(history).removeRecursively();
        QDir().rename(aside, history);
        for (const char* key : kKeys) Defaults::shared().remove(QString::fromUtf8(key));
    }
    void capture(const QString& name) {
        QDir().mkpath(history);
        QFile f(history + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Presses the test button and waits for its toast.
    QString test(AutomationSettingsTab& tab) {
        Toast::show("-");
        const int done = tab.testsDone();
        tab.testButton()->click();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return tab.testsDone() > done; }));
        return lastToast();
    }
    void endPause(AutomationSettingsTab& tab) {
        clock.advance(AutomationSettingsTab::kTestPauseMs);
        EXPECT_FALSE(tab.isTesting());
    }
};

PillPickerBase* pickerOf(SettingRow* row) {
    for (QWidget* w : row->findChildren<QWidget*>())
        if (auto* picker = dynamic_cast<PillPickerBase*>(w)) return picker;
    return nullptr;
}

QList<CopyButton*> copyButtons(QWidget* root) {
    QList<CopyButton*> out;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (auto* copy = dynamic_cast<CopyButton*>(b)) out << copy;
    return out;
}

} // namespace

TEST_F(AutomationTab, TheStoredActionDecidesTheRows) {
    AutomationSettingsTab tab;
    SettingRow* action = tab.row("postAction");
    ASSERT_TRUE(action);
    EXPECT_EQ(pickerOf(action)->titles(), QStringList({"Nothing", "Shell command"})) << "no shortcut runner here";
    EXPECT_EQ(pickerOf(action)->width(), 320);
    EXPECT_EQ(pickerOf(action)->selectedIndex(), std::optional<int>(0));
    struct Case { const char* kind; bool scope, command; };
    for (const Case& c : {Case{"none", false, false}, Case{"script", true, true}, Case{"shortcut", true, false},
                          Case{"upload", true, false}, Case{"none", false, false}}) {
        SCOPED_TRACE(c.kind);
        Defaults::shared().set("postAction", c.kind);
        EXPECT_EQ(tab.row("postScope") != nullptr, c.scope);
        EXPECT_EQ(tab.row("postScript") != nullptr, c.command);
        EXPECT_EQ(tab.testButton() != nullptr, c.scope);
        EXPECT_FALSE(tab.row("postShortcut"));
        if (c.scope) {
            EXPECT_EQ(pickerOf(tab.row("postScope"))->titles(), QStringList({"Everything", "Screenshots", "Recordings"}));
            EXPECT_EQ(pickerOf(tab.row("postScope"))->selectedIndex(), std::optional<int>(0));
            EXPECT_EQ(tab.testButton()->text(), "Test with the newest capture");
        }
    }
    EXPECT_EQ(Defaults::shared().object("postAction").toString(), "none");
    // Rows equal their records.
    Defaults::shared().set("postAction", "script");
    for (const char* id : {"postAction", "postScope", "postScript", "aiAgents"})
        EXPECT_EQ(tab.row(id)->info(), *SettingInfo::find(id)) << id;
}

// Without a shortcut runner the recording hooks are shell commands: the
// card is there, its fields write their keys as typed, and it and the
// command row name the shell that runs them.
TEST_F(AutomationTab, RecordingHooksAreCommandsInTheShellTheRowsName) {
    Defaults::shared().set("postAction", "script");
    struct Case { QString zsh; QString shell; };
    for (const Case& c : {Case{QString(), "zsh"}, Case{scratch.filePath("none"), "sh"}}) {
        SCOPED_TRACE(c.shell.toStdString());
        PostCaptureAction::setZshPathForTesting(c.zsh);
        AutomationSettingsTab tab;
        EXPECT_TRUE(tab.row("postScript")->detail().startsWith("Runs in " + c.shell + ". The file is $1"))
            << tab.row("postScript")->detail().toStdString();
        for (const char* id : {"recStartShortcut", "recStopShortcut"}) {
            SettingRow* row = tab.row(id);
            ASSERT_TRUE(row) << id;
            auto* field = row->findChild<QLineEdit*>();
            ASSERT_TRUE(field) << id;
            EXPECT_TRUE(field->placeholderText().startsWith("gsettings set ")) << field->placeholderText().toStdString();
            field->setFocus();
            field->setText(QString());
            QTest::keyClicks(field, " notify-send 'Rec' ");
            EXPECT_EQ(Defaults::shared().object(id).toString(), " notify-send 'Rec' ") << id;
        }
        QStringList notes;
        for (QLabel* label : tab.findChildren<QLabel*>()) notes << label->text();
        EXPECT_TRUE(notes.join('\n').contains("It runs in " + c.shell + " when a recording starts or stops"))
            << notes.join('\n').toStdString();
    }
    PostCaptureAction::setZshPathForTesting(QString());
}

TEST_F(AutomationTab, TheCommandFieldWritesAsTypedAndGrowsToFourLines) {
    Defaults::shared().set("postAction", "script");
    AutomationSettingsTab tab;
    tab.resize(640, 900);
    tab.show();
    QPlainTextEdit* field = tab.commandField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "cp \"$FRAMELUX_FILE\" ~/Documents/Vault/");
    const int one = field->height();
    field->setPlainText("  echo \"$1\"\nline two");
    EXPECT_EQ(Defaults::shared().object("postActionScript").toString(), "  echo \"$1\"\nline two");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->height() > one; }));
    const int two = field->height();
    field->setPlainText("1\n2\n3\n4");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->height() > two; }));
    const int four = field->height();
    field->setPlainText("1\n2\n3\n4\n5\n6\n7");
    TestSupport::waitUntil([&] { return field->height() != four; }, 300);
    EXPECT_EQ(field->height(), four);
    field->clear();
    const bool back = TestSupport::waitUntil([&] { return field->height() == one; });
    EXPECT_TRUE(back) << one << " " << two << " " << four << " now " << field->height() << " lines "
                      << field->document()->documentLayout()->documentSize().height();
}

TEST_F(AutomationTab, TestingWithAnEmptyHistorySaysSoAndLeavesTheButtonEnabled) {
    Defaults::shared().set("postAction", "script");
    AutomationSettingsTab tab;
    EXPECT_EQ(test(tab), "Take a capture first");
    EXPECT_TRUE(tab.testButton()->isEnabled());
    EXPECT_FALSE(tab.isTesting());
}

TEST_F(AutomationTab, TestingRunsTheActionOnTheNewestCaptureWithItsRealKind) {
    const QString seen = scratch.filePath("kind");
    Defaults::shared().set("postAction", "script");
    Defaults::shared().set("postActionScript", QString("print -r -- \"$FRAMELUX_KIND\" > '%1'").arg(seen));
    AutomationSettingsTab tab;
    capture("Shot.png");
    EXPECT_EQ(test(tab), "Ran your action on Shot.png");
    EXPECT_EQ(tab.testButton()->text(), "Running…");
    EXPECT_FALSE(tab.testButton()->isEnabled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(seen) == "image"; })) << readFile(seen).toStdString();
    clock.advance(AutomationSettingsTab::kTestPauseMs - 1);
    EXPECT_EQ(tab.testButton()->text(), "Running…");
    endPause(tab);
    EXPECT_EQ(tab.testButton()->text(), "Test with the newest capture");
    EXPECT_TRUE(tab.testButton()->isEnabled());

    QFile::remove(history + "/Shot.png");
    capture("Loop.gif");
    QFile::remove(seen);
    EXPECT_EQ(test(tab), "Ran your action on Loop.gif");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(seen) == "gif"; })) << readFile(seen).toStdString();
    endPause(tab);

    // Nothing runs: the toast says why, and the button still pauses.
    Defaults::shared().set("postActionScope", "images");
    EXPECT_EQ(test(tab), "Nothing ran for Loop.gif: it runs only after screenshots");
    EXPECT_TRUE(tab.isTesting());
    endPause(tab);
    Defaults::shared().set("postActionScope", "both");
    Defaults::shared().set("postActionScript", " \n ");
    EXPECT_EQ(test(tab), "Nothing ran for Loop.gif: the command is empty");
    endPause(tab);
    Defaults::shared().set("postAction", "upload");
    EXPECT_EQ(test(tab), "Nothing ran for Loop.gif: no action is chosen");
    endPause(tab);
}

TEST_F(AutomationTab, LinksCopyAndTheAgentsButtonLeavesTheTabAsItWas) {
    AutomationSettingsTab tab;
    const QList<CopyButton*> copies = copyButtons(&tab);
    ASSERT_EQ(copies.size(), 6);
    EXPECT_EQ(AutomationSettingsTab::links().size(), 6);
    QWidget* first = tab.findChild<QWidget*>("urlCommands");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->findChild<QLabel*>()->text() == "framelux://capture-area");
    EXPECT_TRUE(tab.findChild<QWidget*>("framelux://stop-recording"));
    copies[1]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "framelux://capture-area?x=0&y=0&w=1200&h=800&copy=1");
    EXPECT_EQ(SettingInfo::urlCommands().detail, "Launchers, desktop shortcuts and scripts can drive Framelux with these.");

    MainNavigation& nav = MainNavigation::shared();
    nav.setSettingsTab(SettingsTab::automation);
    nav.setSection(MainSection::settings);
    QAbstractButton* open = tab.row("aiAgents")->findChild<QAbstractButton*>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), "Open AI Agents");
    open->click();
    EXPECT_EQ(nav.section(), MainSection::agents);
    EXPECT_EQ(nav.settingsTab(), SettingsTab::automation);
    nav.setSection(MainSection::home);
}

} // namespace inAutomationTabTest
