// Pinned screenshots on a real X server: placement read back with
// xwininfo, keys and clicks through XTest.

#include "Pin/PinController.h"
#include "Pin/PinPanel.h"
#include "Platform/Presenters.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include "Platform/X11Clients.h"

#include <gtest/gtest.h>

namespace inPinX11Test {

namespace {

// The window's rectangle as the X server reports it.
QRect xFrame(QWidget* w) { return X11Clients::xwininfoRect(quint32(w->winId())); }

void run(const QString& program, const QStringList& args) { ASSERT_EQ(QProcess::execute(program, args), 0); }

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(220, 90, 40));
    return image;
}

void scroll(PinPanel* pin, int dy, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent e(QPointF(5, 5), pin->mapToGlobal(QPointF(5, 5)), QPoint(0, dy), QPoint(0, dy * 8), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pin, &e);
}

bool onScreen(PinPanel* pin) { return pin->windowHandle() && pin->windowHandle()->isExposed(); }

PinPanel* lastPin() { return PinController::pins().back()->window(); }

QString checkedOpacity() {
    std::unique_ptr<QMenu> menu(PinController::pins().back()->buildMenu());
    for (QAction* a : menu->actions()) {
        if (!a->menu()) continue;
        for (QAction* entry : a->menu()->actions())
            if (entry->isChecked()) return entry->text();
    }
    return {};
}

class PinX11Test : public ::testing::Test {
protected:
    void SetUp() override { QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center()); }
    void TearDown() override { PinController::closeAll(); }
};

} // namespace

TEST_F(PinX11Test, LargeImageFitsSevenTenthsOfTheVisibleFrameCentred) {
    REQUIRE_X_SERVER();
    PinController::show(picture(4000, 3000));
    PinPanel* pin = lastPin();
    const QRectF v = QGuiApplication::primaryScreen()->availableGeometry();
    const double scale = std::min(0.7 * v.width() / 4000, 0.7 * v.height() / 3000);
    const QSizeF size(4000 * scale, 3000 * scale);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xFrame(pin).width() > 0 && pin->isVisible(); }));
    TestSupport::spin(100);
    const QRect frame = xFrame(pin);
    EXPECT_NEAR(frame.width(), size.width(), 1);
    EXPECT_NEAR(frame.height(), size.height(), 1);
    EXPECT_NEAR(frame.center().x(), v.center().x(), 1.5);
    EXPECT_NEAR(frame.center().y(), v.center().y(), 1.5);
    if (qEnvironmentVariableIsSet("FRAMELUX_SHOT")) run("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT")});

    // A small image keeps its size and sits on the given rectangle.
    PinController::show(picture(300, 200), QRectF(100, 100, 300, 200));
    PinPanel* small = lastPin();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xFrame(small) == QRect(100, 100, 300, 200); }));
    EXPECT_EQ(PinController::pinCount(), 2);
}

TEST_F(PinX11Test, ScrollingFadesAndAltScrollingResizesAboutTheCentre) {
    REQUIRE_X_SERVER();
    PinController::show(picture(500, 400));
    PinPanel* pin = lastPin();
    scroll(pin, -100);
    EXPECT_NEAR(pin->opacity(), 0.4, 1e-9);
    scroll(pin, -1000);
    EXPECT_DOUBLE_EQ(pin->opacity(), 0.15);
    scroll(pin, 1000);
    EXPECT_DOUBLE_EQ(pin->opacity(), 1.0);

    // The check mark follows the opacity that was set.
    scroll(pin, -100);
    EXPECT_EQ(checkedOpacity(), "40%");
    pin->setOpacity(0.8);
    EXPECT_EQ(checkedOpacity(), "80%");
    pin->setOpacity(0.85);
    EXPECT_EQ(checkedOpacity(), "");
    PinController::pins().back()->setOpacity(60);
    EXPECT_EQ(checkedOpacity(), "60%");

    const QPoint centre = pin->geometry().center();
    scroll(pin, 300, Qt::AltModifier); // factor 2.2: ignored
    EXPECT_EQ(pin->width(), 500);
    scroll(pin, 100, Qt::AltModifier); // factor 1.4
    EXPECT_EQ(pin->size(), QSize(700, 560));
    EXPECT_LE((pin->geometry().center() - centre).manhattanLength(), 2);

    pin->resize(100, 80);
    pin->resizeBy(0.6);
    EXPECT_EQ(pin->width(), 80);
    EXPECT_EQ(pin->height(), 64);
    pin->resize(2800, 100);
    pin->resizeBy(1.2);
    EXPECT_EQ(pin->width(), 3000);
}

TEST_F(PinX11Test, EscapeDoubleAndMiddleClickClose) {
    REQUIRE_X_SERVER();
    PinController::show(picture(300, 200));
    PinPanel* pin = lastPin();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return onScreen(pin) && xFrame(pin).width() == 300; }));
    const QPoint c = pin->geometry().center();
    run("xdotool", {"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pin->isActiveWindow(); }));
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return PinController::pinCount() == 0; }));

    PinController::show(picture(300, 200));
    pin = lastPin();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return onScreen(pin) && xFrame(pin).width() == 300; }));
    run("xdotool", {"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "2"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return PinController::pinCount() == 0; }));

    PinController::show(picture(300, 200));
    pin = lastPin();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return onScreen(pin) && xFrame(pin).width() == 300; }));
    TestSupport::spin(600); // no double click with the earlier one
    run("xdotool", {"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return PinController::pinCount() == 0; }));
}

TEST_F(PinX11Test, HideAllTogglesWithToastsAndCloseAllEmptiesTheList) {
    REQUIRE_X_SERVER();
    PinController::hideAll();
    EXPECT_EQ(Toast::panel()->accessibleName(), "No pinned screenshots");
    EXPECT_FALSE(PinController::pinsHidden());

    PinController::show(picture(200, 100));
    PinController::show(picture(200, 100));
    PinController::hideAll();
    EXPECT_TRUE(PinController::pinsHidden());
    EXPECT_EQ(Toast::panel()->accessibleName(), "Pins hidden. Press again to show");
    for (PinController* p : PinController::pins()) EXPECT_FALSE(p->window()->isVisible());
    PinController::hideAll();
    EXPECT_EQ(Toast::panel()->accessibleName(), "Pins shown");
    for (PinController* p : PinController::pins()) EXPECT_TRUE(p->window()->isVisible());

    // Hidden pins close too.
    PinController::hideAll();
    PinController::closeAll();
    EXPECT_EQ(PinController::pinCount(), 0);
    TestSupport::spin(50);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return qobject_cast<PinPanel*>(w) != nullptr; }), 0);
}

TEST_F(PinX11Test, SaveWritesAPngWhereTheUserChose) {
    REQUIRE_X_SERVER();
    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    const QString target = TestSupport::home() + "/pinned.png";
    dialogs.answers.push_back({target});
    PinController::show(picture(120, 80));
    PinController::pins().back()->saveImage();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(target); }));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.asked[0].suggestedName.endsWith(".png"));
    QProcess identify;
    identify.start("identify", {"-format", "%m %wx%h", target});
    identify.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(identify.readAllStandardOutput()), "PNG 120x80");
    FileDialogPresenter::setCurrent(nullptr);
}

} // namespace inPinX11Test
