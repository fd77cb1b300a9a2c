#include "Platform/Clock.h"
#include "Base/Coords.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace inToastX11Test {

namespace {

// Counts one kind of event of one object.
struct EventCounter : QObject {
    EventCounter(QObject* target, QEvent::Type type, int* count) : m_type(type), m_count(count) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == m_type) ++*m_count;
        return false;
    }
    QEvent::Type m_type;
    int* m_count;
};

} // namespace

TEST(ToastX11, PlacedUnderPointerFadesAndIsReplaced) {
    REQUIRE_X_SERVER();
    ManualClock clock;
    Clock::setCurrent(&clock);
    QScreen* screen = QGuiApplication::primaryScreen();
    QCursor::setPos(screen->geometry().center());

    Toast::show("First message");
    QPointer<QWidget> first = Toast::panel();
    ASSERT_TRUE(first);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first->isVisible(); }));
    const QRect visible = Coords::screenUnderMouse()->availableGeometry();
    const QRect g = first->geometry();
    EXPECT_NEAR(g.center().x(), visible.center().x(), 1);
    EXPECT_EQ(g.y() + g.height(), visible.y() + visible.height() - 120);
    EXPECT_TRUE(first->windowHandle()->flags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(first->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);

    // A second toast replaces the first at once, and keeps its own duration.
    // It comes up again in the same window, mapped anew and sized to its text.
    clock.advance(2000);
    const WId window = first->winId();
    int shows = 0;
    EventCounter counter(first, QEvent::Show, &shows);
    Toast::show("A much longer second message that makes a wider box than the first one");
    QPointer<QWidget> second = Toast::panel();
    ASSERT_EQ(second, first);
    EXPECT_EQ(second->winId(), window);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(second->accessibleName(), "A much longer second message that makes a wider box than the first one");
    EXPECT_GT(second->width(), g.width());
    EXPECT_NEAR(second->geometry().center().x(), visible.center().x(), 1);
    clock.advance(2199);
    EXPECT_TRUE(second->isVisible());
    EXPECT_DOUBLE_EQ(second->windowOpacity(), 1.0);
    clock.advance(1);          // the fade starts
    clock.advance(250);        // and the panel goes away
    TestSupport::spin(50);
    EXPECT_TRUE(!second || !second->isVisible());

    // Once it has gone, the next toast comes up in the same window, opaque.
    Toast::show("Third");
    ASSERT_EQ(Toast::panel(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_DOUBLE_EQ(first->windowOpacity(), 1.0);
    EXPECT_LT(first->width(), g.width());

    // A long one (why two sound sources failed) goes on over more lines
    // instead of past the screen's edge.
    const QString longer = QString("Sound is missing from the recording: the system audio from 0:00. ").repeated(5);
    Toast::show(longer);
    ASSERT_EQ(Toast::panel(), first.data());
    EXPECT_LE(first->width(), 640 + 2 * 18 + 2);
    EXPECT_GT(first->height(), 2 * g.height());
    EXPECT_EQ(first->accessibleName(), longer);
    Clock::setCurrent(nullptr);
}

TEST(ToastX11, ZeroDurationFadesAtOnce) {
    REQUIRE_X_SERVER();
    ManualClock clock;
    Clock::setCurrent(&clock);
    Toast::show("Gone", 0);
    QPointer<QWidget> panel = Toast::panel();
    clock.advance(0);
    clock.advance(250);
    TestSupport::spin(20);
    EXPECT_TRUE(!panel || !panel->isVisible());
    Clock::setCurrent(nullptr);
}

TEST(ToastX11, SameMessageAgainKeepsThePanelUp) {
    REQUIRE_X_SERVER();
    ManualClock clock;
    Clock::setCurrent(&clock);
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
    Toast::show("Agent took a screenshot");
    QPointer<QWidget> panel = Toast::panel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel && panel->isVisible(); }));

    // Shown again before it goes, and again while it fades: the same panel
    // stays, fully opaque, for the whole of the latest duration.
    clock.advance(2000);
    Toast::show("Agent took a screenshot");
    EXPECT_EQ(Toast::panel(), panel.data());
    clock.advance(2200);
    clock.advance(100);
    EXPECT_TRUE(panel && panel->isVisible());
    Toast::show("Agent took a screenshot");
    EXPECT_EQ(Toast::panel(), panel.data());
    clock.advance(250); // the old fade's end takes nothing away
    TestSupport::spin(50);
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    clock.advance(2199);
    EXPECT_TRUE(panel && panel->isVisible());
    clock.advance(1);
    clock.advance(250);
    TestSupport::spin(50);
    EXPECT_TRUE(!panel || !panel->isVisible());
    Clock::setCurrent(nullptr);
}

} // namespace inToastX11Test
