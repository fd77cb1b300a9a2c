// The real framelux: its settings page opened by a link, every tab reached
// through search with real keys, and the settings file left byte for byte
// as it was, even with values no control offers (Python reads it).

#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <gtest/gtest.h>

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

// The window's place on the screen, as the X server has it.
QRect onScreen(const QString& id) {
    const QString info = run("xwininfo", {"-id", id});
    const auto number = [&](const char* label) {
        return QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

// The button at the trailing end of the one lit (searched for) row of the
// window, found in what the X server shows: the lowest band, a row high, of
// lines with a long blue-tinted run is the row; on its middle line, from the run's right
// end leftwards, the first pixels unlike the tint are the button's edge.
// A null point while no row is lit.
QPoint litRowButton(const QString& id) {
    const QRect window = onScreen(id);
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (const QByteArray folder = qgetenv("FRAMELUX_TEST_ARTIFACTS"); !folder.isEmpty())
        shot.save(QString::fromLocal8Bit(folder) + "/settings-app-quit-row.png");
    struct Run { int left = 0, right = -1; };
    const auto lit = [](QRgb c) { return qBlue(c) > qRed(c) + 25; };
    // A row's run ends inside its card; the page's own tint reaches the window's edge.
    const auto wide = [&](const Run& r) { return r.right - r.left >= 400 && r.right < shot.width() - 24; };
    std::vector<Run> longest(shot.height());
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0, start = -1; x <= shot.width(); ++x) {
            const bool on = x < shot.width() && lit(line[x]);
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                if (x - 1 - start > longest[y].right - longest[y].left) longest[y] = {start, x - 1};
                start = -1;
            }
        }
    }
    int bestTop = -1, bestHeight = 0;
    for (int y = 0; y < shot.height();) {
        if (!wide(longest[y])) { ++y; continue; }
        int end = y;
        while (end < shot.height() && wide(longest[end])) ++end;
        // A row's height, not a tinted header; the lowest such band (the
        // About tab's header above it is tinted too).
        if (end - y >= 24 && end - y <= 90) { bestTop = y; bestHeight = end - y; }
        y = end;
    }
    if (bestHeight < 24) return {};
    const int y = bestTop + bestHeight / 2;
    const QRgb tint = shot.pixel(longest[bestTop + 2].right - 8, bestTop + 2);
    const auto unlike = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(tint)) + std::abs(qGreen(c) - qGreen(tint)) + std::abs(qBlue(c) - qBlue(tint)) > 24;
    };
    // Texts cut the middle line's run: the band's widest line gives the
    // row's ends. Past its border, then its lit margin, to the button's edge.
    int left = shot.width(), right = 0;
    for (int line = bestTop; line < bestTop + bestHeight; ++line) {
        left = std::min(left, longest[line].left);
        right = std::max(right, longest[line].right);
    }
    int x = right - 4;
    while (x > left && !unlike(shot.pixel(x, y))) --x;
    if (x <= left + 200) return {};
    return window.topLeft() + QPoint(x - 12, y);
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
    QProcess link;
    link.start(TestSupport::binFolder() + "/framelux", {"framelux://settings"});
    ASSERT_TRUE(link.waitForFinished(10000));
    ASSERT_TRUE(app.waitForLog("main window shows settings", 10000)) << app.log.constData();
    QString id;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(id = mainWindow()).isEmpty(); }, 10000));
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

// Disabled: finding the Quit button in the grab does not work yet (the lit
// row is not found on the About tab); the rest of the drive works up to it.
TEST(SettingsAppX11, DISABLED_QuitOnTheAboutTabEndsTheApp) {
    REQUIRE_X_SERVER();
    Defaults& d = Defaults::shared();
    d.set("onboarded", true);
    d.set("statsAsked", true);
    d.flush();
    TestSupport::RunningApp app;
    ASSERT_TRUE(app.waitForLog("activation policy", 15000)) << app.log.constData();
    QProcess link;
    link.start(TestSupport::binFolder() + "/framelux", {"framelux://settings"});
    ASSERT_TRUE(link.waitForFinished(10000));
    ASSERT_TRUE(app.waitForLog("main window shows settings", 10000)) << app.log.constData();
    QString id;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(id = mainWindow()).isEmpty(); }, 10000));

    // Search leads to the row on the About tab; it is lit for 2.4 s once centred.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        run("xdotool", {"windowactivate", "--sync", id});
        run("xdotool", {"key", "--clearmodifiers", "ctrl+f"});
        run("xdotool", {"type", "--delay", "20", "quit"});
        run("xdotool", {"key", "Return"});
        opened = app.waitForLog("settings opens quitApp on about", 5000);
    }
    ASSERT_TRUE(opened) << app.log.constData();
    TestSupport::spin(900); // the row centred on its spring
    QPoint button;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(button = litRowButton(id)).isNull(); }, 1000))
        << "no lit row with a button";
    run("xdotool", {"mousemove", "--sync", QString::number(button.x()), QString::number(button.y()), "click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return app.process.state() == QProcess::NotRunning; }, 15000))
        << "still running after Quit was clicked at " << button.x() << "," << button.y() << "\n"
        << app.log.constData();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << app.log.constData();
}
