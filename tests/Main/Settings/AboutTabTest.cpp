// The About tab offscreen: its rows, the crash reports counted off the GUI
// thread each time it shows, Delete counting what survived, a folder that
// cannot be listed, and Quit going the usual way.

#include "Main/Settings/AboutTab.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Shell/AppQuit.h"
#include "WebService/CrashReporter.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QUrl>
#include <gtest/gtest.h>

namespace inAboutTabTest {

namespace {

struct AboutTab : ::testing::Test {
    QString folder = CrashReporter::directory();
    void SetUp() override { clearFolder(); }
    void TearDown() override { clearFolder(); }
    void clearFolder() {
        QFile::remove(folder); // a file put in the folder's place
        QDir().mkpath(folder);
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            TestSupport::output("chattr", {"-i", folder + "/" + name});
            QFile::remove(folder + "/" + name);
        }
    }
    void report(int n) {
        QFile f(QStringLiteral("%1/report-%2.txt").arg(folder).arg(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("crash\n");
    }
    // Shows a new tab and waits for its first count.
    static void showAndCount(AboutSettingsTab& tab) {
        const int before = tab.crashCounts();
        tab.show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.crashCounts() > before; }));
    }
};

} // namespace

TEST_F(AboutTab, RowsEqualTheirRecordsAndTheUpdateSwitchesAreNotOffered) {
    AboutSettingsTab tab;
    QStringList ids;
    for (const SettingInfo& info : SettingInfo::index())
        if (info.tab == SettingsTab::about) ids << info.id;
    EXPECT_EQ(ids, QStringList({"checkUpdates", "releaseNotes", "crashReports", "quitApp"}));
    for (const QString& id : ids) {
        ASSERT_TRUE(tab.row(id)) << id.toStdString();
        EXPECT_EQ(tab.row(id)->info(), *SettingInfo::find(id));
    }
    EXPECT_FALSE(tab.row("autoUpdates"));
    EXPECT_FALSE(tab.row("autoInstall"));
    QStringList texts;
    for (QLabel* label : tab.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Version 1.0.0 \u00B7 by Tarnwick")) << texts.join(" | ").toStdString();
    QStringList badges;
    for (QWidget* w : tab.findChildren<QWidget*>())
        if (!w->accessibleName().isEmpty()) badges << w->accessibleName();
    EXPECT_TRUE(badges.contains("100% on this computer")) << badges.join(" | ").toStdString();
    EXPECT_TRUE(badges.contains("No account"));
    EXPECT_TRUE(badges.contains("No tracking"));
    const QUrl notes(AboutSettingsTab::releaseNotesUrl());
    EXPECT_TRUE(notes.isValid());
    EXPECT_EQ(notes.scheme(), "https");
}

TEST_F(AboutTab, CrashReportsAreCountedEachTimeTheTabShows) {
    EXPECT_EQ(AboutSettingsTab::crashSentence(0), "None, all good.");
    EXPECT_EQ(AboutSettingsTab::crashSentence(1),
              "1 report on this computer. Sent only if you choose Send Report.");
    EXPECT_EQ(AboutSettingsTab::crashSentence(3),
              "3 reports on this computer. Sent only if you choose Send Report.");
    for (int n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        clearFolder();
        for (int i = 0; i < n; ++i) report(i);
        AboutSettingsTab tab;
        showAndCount(tab);
        EXPECT_EQ(tab.crashCount(), n);
        EXPECT_EQ(tab.row("crashReports")->detail(), AboutSettingsTab::crashSentence(n));
        EXPECT_EQ(tab.showButton()->isEnabled(), n > 0);
        EXPECT_EQ(tab.deleteButton()->isEnabled(), n > 0);
    }
    // Shown again after a report arrived: counted again.
    AboutSettingsTab tab;
    showAndCount(tab);
    report(7);
    tab.hide();
    showAndCount(tab);
    EXPECT_EQ(tab.crashCount(), 4);

    const int before = tab.crashCounts();
    tab.deleteButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.crashCounts() > before; }));
    EXPECT_EQ(tab.row("crashReports")->detail(), "None, all good.");
    EXPECT_FALSE(tab.showButton()->isEnabled());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(AboutTab, AReportThatCannotBeDeletedIsStillCounted) {
    report(1);
    report(2);
    // Root deletes from a read-only folder: an immutable file stands for a
    // report that cannot be deleted.
    const QString stuck = folder + "/report-2.txt";
    QProcess chattr;
    chattr.start("chattr", {"+i", stuck});
    if (!chattr.waitForFinished(5000) || chattr.exitCode() != 0) {
        QFile(folder).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        if (QFile::remove(stuck)) GTEST_SKIP() << "neither chattr +i nor a read-only folder keeps a file here";
    }
    AboutSettingsTab tab;
    showAndCount(tab);
    const int before = tab.crashCounts();
    tab.deleteButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tab.crashCounts() > before; }));
    EXPECT_EQ(tab.row("crashReports")->detail(), AboutSettingsTab::crashSentence(1));
    EXPECT_TRUE(tab.deleteButton()->isEnabled());
    QFile(folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(AboutTab, AFolderThatCannotBeListedCountsNoneAndQuitGoesTheUsualWay) {
    report(1);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile inPlace(folder); // not a folder any more
        ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly));
    }
    AboutSettingsTab tab;
    showAndCount(tab);
    EXPECT_EQ(tab.row("crashReports")->detail(), "None, all good.");
    EXPECT_FALSE(tab.showButton()->isEnabled());
    EXPECT_FALSE(tab.deleteButton()->isEnabled());

    int ends = 0;
    AppQuit::setEndForTesting([&] { ++ends; });
    tab.quitButton()->click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ends == 1; }));
    AppQuit::setEndForTesting({});
}

} // namespace inAboutTabTest
