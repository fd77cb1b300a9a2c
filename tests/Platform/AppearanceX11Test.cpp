// A change of the desktop's colour scheme while the app runs, as the
// desktop's settings portal announces it on the session bus: the open
// windows and panels (main window, video editor, annotation editor, the
// recorder's control bar, the tray's menu) take the new look as it comes, read back from the
// X server, and go back when the desktop does (also to "no preference").

#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Main/ThemePalette.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/CaptureTestSupport.h"
#include "Capture/RecordCommands.h"
#include "Recording/RecorderHUD.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "StatusBar/StatusBarController.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace inAppearanceX11Test {

namespace {

// The settings portal of the test's session bus.
struct Portal : TestSupport::Child {
    bool ready = false;
    explicit Portal(int value) {
        process.start(TestSupport::binFolder() + "/framelux_fake_portal", {QString::number(value)});
        ready = process.waitForStarted(5000) &&
                TestSupport::waitUntil([&] { return process.readAllStandardOutput().contains("ready"); }, 10000);
    }
    void set(int value) {
        process.write(QByteArray::number(value) + "\n");
        process.waitForBytesWritten(2000);
    }
};

// Brings a window above the others, so that grabs of it show it alone.
void raise(QWidget* w) {
    TestSupport::output("xdotool", {"windowraise", QString::number(w->winId())});
    TestSupport::spin(300);
}

// The mean lightness of a window as the X server shows it, 0 to 1.
double lightness(QWidget* w) {
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage();
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3, ++n) sum += img.pixelColor(x, y).lightnessF();
    return n ? sum / n : -1;
}

void save(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    const QString file = folder + "/appearance-" + name + ".png";
    QGuiApplication::primaryScreen()->grabWindow(w->winId()).save(file);
    std::cout << "saved " << file.toStdString() << "\n";
}

QString movie() {
    const QString path = Paths::historyFolder() + "/Scheme.mp4";
    QDir().mkpath(Paths::historyFolder());
    if (!QFile::exists(path)) EXPECT_TRUE(MovieFixtures::makePlayerMovie(path, {640, 360}, 3));
    return path;
}

} // namespace

TEST(AppearanceX11, DesktopSchemeChangeRestylesWhatIsOpen) {
    REQUIRE_X_SERVER();
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus: run through scripts/with-display";
    Appearance::setCurrent(nullptr);
    Portal portal(2);
    ASSERT_TRUE(portal.ready);
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    CaptureTest::freshSettings();
    Defaults::shared().set("showQuickAccess", false);
    ThemePalette::follow(); // as the app does at launch
    // The system appearance answers to the portal from now on.
    portal.set(2);
    ASSERT_TRUE(TestSupport::waitUntil([] { return !Appearance::current().isDark(); }, 5000));

    // What is open: the main window, a video editor, an annotation editor,
    // a toast and the tray's menu.
    Defaults::shared().remove(MainWindowController::kFrameKey);
    MainWindowController::show(MainSection::home);
    QPointer<QWidget> main = MainWindowController::current();
    VideoEditorWindowController::open(movie());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    QPointer<QWidget> video = VideoEditorWindowController::windows().back();
    QImage picture(800, 500, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 60, 60));
    EditorWindowController::present(std::make_shared<EditorModel>(picture, 1.0));
    ASSERT_FALSE(EditorWindowController::windows().isEmpty());
    QPointer<QWidget> editor = EditorWindowController::windows().back();
    StatusBarController tray(&CaptureCoordinator::shared().recorder());
    tray.rebuildMenu();
    QPointer<QMenu> menu = tray.menu();
    menu->popup(QPoint(60, 60));
    // The recorder's control bar, as it shows before a recording (a toast is
    // dark in both appearances, as the countdown is).
    RecordCommands::showRecorderHUD(false, QGuiApplication::primaryScreen(), std::nullopt);
    QPointer<QWidget> bar = RecordCommands::recorderHUD();
    struct Open {
        const char* name;
        QPointer<QWidget> widget;
    };
    const std::vector<Open> open{{"main window", main}, {"video editor", video}, {"annotation editor", editor},
                                {"tray menu", QPointer<QWidget>(menu.data())},
                                {"recorder control bar", bar}};
    for (const Open& o : open) {
        ASSERT_TRUE(o.widget) << o.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(o.widget)) << o.name;
    }
    TestSupport::spin(800); // everything drawn and settled

    std::map<std::string, double> light;
    for (const Open& o : open) {
        raise(o.widget);
        light[o.name] = lightness(o.widget);
        save(o.widget, QString::fromLatin1(o.name).replace(' ', '-') + "-light");
    }
    // Dark, then back: to light, and to no preference (the desktop's own
    // light palette decides).
    for (const int value : {1, 2, 1, 0}) {
        portal.set(value);
        const bool dark = value == 1;
        for (const Open& o : open) {
            ASSERT_TRUE(o.widget) << o.name;
            raise(o.widget);
            const double before = light[o.name];
            EXPECT_TRUE(TestSupport::waitUntil(
                [&] {
                    const double now = lightness(o.widget);
                    return dark ? now < before - 0.15 : std::abs(now - before) < 0.05;
                },
                5000))
                << o.name << " after " << value << ": " << lightness(o.widget) << " (light: " << before << ")";
            if (dark) save(o.widget, QString::fromLatin1(o.name).replace(' ', '-') + "-dark");
        }
        EXPECT_EQ(Appearance::current().isDark(), dark) << value;
    }

    menu->close();
    RecordCommands::removeRecorderHUD();
    delete main.data();
    VideoEditorWindowController::closeAll();
    EditorWindowController::closeAll();
    ThemePalette::stopFollowing();
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

} // namespace inAppearanceX11Test
