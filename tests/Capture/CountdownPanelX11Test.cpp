// The countdown's box on the X server without a compositor: its rounded
// corners show the window beneath, not black squares.

#include "Capture/CountdownController.h"
#include "Platform/FloatingWindows.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <iostream>

namespace inCountdownPanelX11Test {

namespace {

// A plain window of one colour, placed by us, under the screen's middle.
class Beneath : public QWidget {
public:
    explicit Beneath(QColor colour) : m_colour(colour) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

QCoro::Task<> countInto(std::optional<bool>* result, int seconds) {
    auto counting = CountdownController::run(seconds, QGuiApplication::primaryScreen());
    *result = co_await std::move(counting);
}

bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string str(QColor c) { return c.name().toStdString(); }

} // namespace

TEST(CountdownPanelX11, CornersShowWhatIsBeneath) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(FloatingWindows::compositing()) << "this test's display runs without a compositor";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint middle = screen->geometry().center();
    const QColor colour(0x14, 0x8c, 0x3c);
    Beneath beneath(colour);
    beneath.setGeometry(QRect(middle - QPoint(200, 200), QSize(400, 400)));
    beneath.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return beneath.windowHandle()->isExposed(); }));

    std::optional<bool> result;
    QCoro::Task<> task = countInto(&result, 2);
    QWidget* panel = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        panel = CountdownController::currentPanel();
        return panel && panel->isVisible() && panel->windowHandle()->isExposed();
    }));
    // What the X server shows: the box drawn, its corners uncovered.
    QImage shot;
    const QRect box(panel->geometry());
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        shot = screen->grabWindow(0, box.x(), box.y(), box.width(), box.height()).toImage();
        return !shot.isNull() && !near(shot.pixelColor(box.width() / 2, 12), colour);
    }));
    const QString file = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home()) + "/countdown.png";
    shot.save(file);
    std::cout << "saved " << file.toStdString() << "\n";
    const int w = box.width(), h = box.height();
    for (QPoint corner : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2), QPoint(5, 5),
                          QPoint(w - 6, h - 6)})
        EXPECT_TRUE(near(shot.pixelColor(corner), colour))
            << corner.x() << "," << corner.y() << ": " << str(shot.pixelColor(corner));
    // The box itself is dark, up to its rounded edge.
    for (QPoint inside : {QPoint(w / 2, 2), QPoint(2, h / 2), QPoint(w / 2, h / 2 + 60), QPoint(12, 12)})
        EXPECT_LT(shot.pixelColor(inside).lightness(), 50) << inside.x() << "," << inside.y() << ": "
                                                           << str(shot.pixelColor(inside));

    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }, 10000));
    EXPECT_TRUE(*result);
}

} // namespace inCountdownPanelX11Test
