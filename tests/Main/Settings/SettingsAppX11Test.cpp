// The real framelux: its settings page opened by a link, every tab reached
// through search with real keys, and the settings file left byte for byte
// as it was, even with values no control offers (Python reads it); Quit on
// the About tab, reached by keys, ends the app with status 0.

#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inSettingsAppX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

QString digestByPython(const QString& file) {
    return run("python3", {"-c", "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                           file})
        .trimmed();
}

// The one visible window named Framelux as large as the main window.
QString mainWindow() {
    for (const QString& id :
         run("xdotool", {"search", "--onlyvisible", "--name", "^Framelux$"}).split('\n', Qt::SkipEmptyParts)) {
        const auto m = QRegularExpression("Width:\\s+(\\d+)").match(run("xwininfo", {"-id", id}));
        if (m.captured(1).toInt() >= 980) return id;
    }
    return {};
}

// `framelux://settings` handed to the running app: the id of the main
// window that then shows the settings, or nothing.
QString openSettings(TestSupport::RunningApp& app) {
    QProcess link;
    link.start(TestSupport::binFolder() + "/framelux", {"framelux://settings"});
    if (!link.waitForFinished(10000) || !app.waitForLog("main window shows settings", 10000)) return {};
    QString id;
    TestSupport::waitUntil([&] { return !(id = mainWindow()).isEmpty(); }, 10000);
    return id;
}

} // namespace

TEST(SettingsAppX11, EveryTabShownThroughSearchLeavesTheSettingsFileAsItWas) {
    REQUIRE_X_SERVER();
    Defaults& d = Defaults::shared();
    d.set("onboarded", true);
    d.set("statsAsked", true); // else the usage question 20 s after launch writes it mid-test
    d.set("recFPS", 25);          // no such frame rate on offer
    d.set("imageFormat", "bmp");  // no such format
    d.set("menuBarIcon", "x");    // no such glyph
    d.flush();
    const QString file = d.filePath();

    TestSupport::RunningApp app;
    ASSERT_TRUE(app.waitForLog("activation policy", 15000)) << app.log.constData();
    const QString id = openSettings(app);
    ASSERT_FALSE(id.isEmpty()) << app.log.constData();
    run("xdotool", {"windowactivate", "--sync", id});
    // The window keeps its own frame in the file as it opens: the rest of
    // the test starts from the file once that has settled.
    QString before = digestByPython(file);
    for (int i = 0, steady = 0; i < 30 && steady < 3; ++i) {
        TestSupport::spin(500);
        const QString now = digestByPython(file);
        steady = now == before ? steady + 1 : 0;
        before = now;
    }
    const QString copy = file + ".before";
    QFile::remove(copy);
    QFile::copy(file, copy);
    ASSERT_EQ(before.size(), 64) << file.toStdString();
    const QString values = "import json,sys; d=json.load(open(sys.argv[1])); "
                           "print(d.get('recFPS'), d.get('imageFormat'), d.get('menuBarIcon'))";
    EXPECT_EQ(run("python3", {"-c", values, file}).trimmed(), "25 bmp x");

    // One query per tab; Return opens its first result there.
    struct Case { const char* query; const char* opens; };
    for (const Case& c : {Case{"launch", "launchAtLogin on general"}, Case{"tray", "showIcon on menuBar"},
                          Case{"capture area", "hotkey.captureArea on shortcuts"}, Case{"loupe", "magnifier on capture"},
                          Case{"gif", "gifFPS on recording"}, Case{"command", "postScript on automation"},
                          Case{"quit", "quitApp on about"}}) {
        // Ctrl+F selects the field's text, so typing again replaces it: on a
        // busy X server keys sent while the previous tab is still being
        // built can be lost, and the query is sent again then.
        const QByteArray opens = QByteArray("settings opens ") + c.opens;
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            run("xdotool", {"windowactivate", "--sync", id});
            run("xdotool", {"key", "--clearmodifiers", "ctrl+f"});
            run("xdotool", {"type", "--delay", "20", c.query});
            run("xdotool", {"key", "Return"});
            opened = app.waitForLog(opens.constData(), 5000);
        }
        EXPECT_TRUE(opened) << c.query << "\n" << app.log.constData();
    }
    TestSupport::spin(500); // anything a tab might write, written
    const QString changedKeys = "import json,sys; a=json.load(open(sys.argv[1])); b=json.load(open(sys.argv[2])); "
                                "print(sorted(k for k in set(a)|set(b) if a.get(k)!=b.get(k)))";
    EXPECT_EQ(digestByPython(file), before)
        << "the settings file changed: " << run("python3", {"-c", changedKeys, copy, file}).toStdString();
    EXPECT_EQ(run("python3", {"-c", values, file}).trimmed(), "25 bmp x");
}

// The About tab reached through search, then its Quit button through the
// keyboard as someone without a pointer reaches it: Ctrl+F puts the focus in
// the search field, and Tab goes from there through the seven tab buttons,
// the scrolling area, "Check Now" and "Open" (Show and Delete are disabled
// with no crash reports) to Quit; Space presses it.
TEST(SettingsAppX11, QuitOnTheAboutTabReachedByKeysEndsTheApp) {
    REQUIRE_X_SERVER();
    Defaults& d = Defaults::shared();
    d.set("onboarded", true);
    d.set("statsAsked", true);
    d.flush();
    TestSupport::RunningApp app;
    ASSERT_TRUE(app.waitForLog("activation policy", 15000)) << app.log.constData();
    const QString id = openSettings(app);
    ASSERT_FALSE(id.isEmpty()) << app.log.constData();

    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        run("xdotool", {"windowactivate", "--sync", id});
        run("xdotool", {"key", "--clearmodifiers", "ctrl+f"});
        run("xdotool", {"type", "--delay", "20", "quit"});
        run("xdotool", {"key", "Return"});
        opened = app.waitForLog("settings opens quitApp on about", 5000);
    }
    ASSERT_TRUE(opened) << app.log.constData();
    ASSERT_EQ(app.process.state(), QProcess::Running);

    constexpr int kTabsFromSearchToQuit = 7 + 1 + 2 + 1;
    run("xdotool", {"windowactivate", "--sync", id});
    run("xdotool", {"key", "--clearmodifiers", "ctrl+f"});
    for (int i = 0; i < kTabsFromSearchToQuit; ++i) run("xdotool", {"key", "--delay", "30", "Tab"});
    run("xdotool", {"key", "space"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return app.process.state() == QProcess::NotRunning; }, 15000))
        << "still running after Space on the control " << kTabsFromSearchToQuit
        << " Tabs after the search field (has the focus order of the page changed?)\n"
        << app.log.constData();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << app.log.constData();
}

} // namespace inSettingsAppX11Test
