#include "Capture/CountdownController.h"
#include "Platform/Clock.h"
#include "TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace inCountdownControllerTest {

namespace {

QCoro::Task<> countInto(std::optional<bool>* result, int seconds) {
    auto counting = CountdownController::run(seconds, QGuiApplication::primaryScreen());
    *result = co_await std::move(counting);
}

struct CountdownRun {
    ManualClock clock;
    std::optional<bool> result;
    QCoro::Task<> task;

    CountdownRun() { Clock::setCurrent(&clock); }
    ~CountdownRun() { Clock::setCurrent(nullptr); }

    void start(int seconds) {
        task = countInto(&result, seconds);
    }
    void advance(qint64 ms) {
        for (qint64 t = 0; t < ms; t += 50) {
            clock.advance(50);
            QCoreApplication::processEvents();
        }
    }
    QString shown() const {
        QWidget* panel = CountdownController::currentPanel();
        if (!panel || !panel->isVisible()) return {};
        return panel->findChild<QLabel*>()->text();
    }
};

} // namespace

TEST(CountdownController, NothingToCountEndsAtOnce) {
    for (int seconds : {0, -3}) {
        CountdownRun run;
        run.start(seconds);
        ASSERT_TRUE(run.result);
        EXPECT_TRUE(*run.result);
        EXPECT_EQ(run.shown(), "");
    }
}

TEST(CountdownController, CountsEachNumberForOneSecond) {
    CountdownRun run;
    run.start(3);
    QPointer<QWidget> panel = CountdownController::currentPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(200, 200));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(panel->pos(), QPoint(screen.x() + screen.width() / 2 - 100, screen.y() + screen.height() / 2 - 100));
    EXPECT_EQ(run.shown(), "3");
    run.advance(950);
    EXPECT_EQ(run.shown(), "3");
    run.advance(100);
    EXPECT_EQ(run.shown(), "2");
    run.advance(1000);
    EXPECT_EQ(run.shown(), "1");
    EXPECT_FALSE(run.result);
    run.advance(1000);
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(*run.result);
    EXPECT_TRUE(!panel || !panel->isVisible());
}

TEST(CountdownController, EscCancelsWithinATenthAndIsSwallowed) {
    QLineEdit other;
    other.show();
    other.setFocus();
    CountdownRun run;
    run.start(5);
    run.advance(1300);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&other, &esc);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&other, &letter);
    EXPECT_EQ(other.text(), "a") << "other keys pass on";
    run.advance(100);
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(*run.result);
    EXPECT_EQ(run.shown(), "");
}

} // namespace inCountdownControllerTest
