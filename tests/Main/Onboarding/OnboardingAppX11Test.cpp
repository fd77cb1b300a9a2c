// The real framelux on its first launch, driven from outside: one 780×560
// tour and no main window; Return walks the five pages (by the app's log);
// Return on the last page closes the tour, and the area overlay is mapped
// a quarter second after the tour is gone. Python reads the stored flags.

#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inOnboardingAppX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

QSize sizeOf(const QString& id) {
    const QString info = run("xwininfo", {"-id", id});
    return {QRegularExpression("Width:\\s+(\\d+)").match(info).captured(1).toInt(),
            QRegularExpression("Height:\\s+(\\d+)").match(info).captured(1).toInt()};
}

QStringList visible(const QStringList& how) {
    return run("xdotool", QStringList{"search", "--onlyvisible"} + how).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(OnboardingAppX11, FirstLaunchWalksTheTourByKeysAndEndsInTheAreaOverlay) {
    REQUIRE_X_SERVER();
    const QString file = Defaults::shared().filePath();
    QFile::remove(file); // a first launch

    TestSupport::RunningApp app;
    ASSERT_TRUE(app.waitForLog("welcome tour opened", 20000)) << app.log.constData();
    QString tour;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QStringList ids = visible({"--name", "^Welcome to Framelux$"});
        tour = ids.size() == 1 ? ids.first() : QString();
        return !tour.isEmpty();
    }, 10000)) << "one tour window";
    EXPECT_EQ(sizeOf(tour), QSize(780, 560));
    for (const QString& id : visible({"--name", "^Framelux$"}))
        EXPECT_LT(sizeOf(id).width(), 780) << "no main window on a first launch";

    // Return presses each page's default button. A key sent before the
    // window has the focus can be lost: it goes again then (a lost key
    // moves nothing, so a page is never skipped).
    for (int page = 2; page <= 5; ++page) {
        const QByteArray shows = "tour shows page " + QByteArray::number(page) + " of 5";
        bool moved = false;
        for (int attempt = 0; attempt < 4 && !moved; ++attempt) {
            run("xdotool", {"windowactivate", "--sync", tour});
            run("xdotool", {"key", "--clearmodifiers", "Return"});
            moved = app.waitForLog(shows.constData(), 3000);
        }
        ASSERT_TRUE(moved) << shows.constData() << "\n" << app.log.constData();
        TestSupport::spin(700); // the slide ends before the next key
    }

    // "Capture an Area": the tour goes, then the overlay comes.
    const QSize screen = [] {
        const QString info = run("xwininfo", {"-root"});
        return QSize(QRegularExpression("Width:\\s+(\\d+)").match(info).captured(1).toInt(),
                     QRegularExpression("Height:\\s+(\\d+)").match(info).captured(1).toInt());
    }();
    const auto overlayMapped = [&] {
        for (const QString& id : visible({"--pid", QString::number(app.process.processId())}))
            if (sizeOf(id) == screen) return true;
        return false;
    };
    ASSERT_FALSE(overlayMapped());
    run("xdotool", {"windowactivate", "--sync", tour});
    run("xdotool", {"key", "--clearmodifiers", "Return"});
    QElapsedTimer clock;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visible({"--name", "^Welcome to Framelux$"}).isEmpty(); }, 5000))
        << "the tour closes";
    clock.start();
    bool early = false;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const bool mapped = overlayMapped();
        early = early || (mapped && clock.elapsed() < 150);
        return mapped;
    }, 5000)) << "the area overlay is mapped\n" << app.log.constData();
    EXPECT_FALSE(early) << "the overlay came a quarter second after the tour, not with it";
    // The app's output comes through a pipe: the line can follow the window.
    EXPECT_TRUE(app.waitForLog("captureArea requested", 5000)) << app.log.constData();
    run("xdotool", {"key", "Escape"});

    const QString flags = "import json,sys; d=json.load(open(sys.argv[1])); print(d.get('onboarded'), d.get('statsAsked'))";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return run("python3", {"-c", flags, file}).trimmed() == "True True"; }, 5000))
        << run("python3", {"-c", flags, file}).toStdString();
}

} // namespace inOnboardingAppX11Test
