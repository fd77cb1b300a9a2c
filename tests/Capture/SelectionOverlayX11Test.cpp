// The area selection overlay and the window picker on a real X server,
// driven with xdotool like a user would.

#include "Capture/AreaSelectionController.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/SelectionOutcomes.h"
#include "Capture/WindowPickerController.h"
#include "Overlay/PickerView.h"
#include "Overlay/SelectionPanels.h"
#include "Overlay/SelectionView.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/X11Clients.h"
#include "Shell/Toast.h"
#include "TestSupport.h"
#include "CaptureTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <xcb/xcb.h>

namespace inSelectionOverlayX11Test {

using namespace X11Clients;
using Outcome = AreaSelectionController::Outcome;

namespace {

void xdo(const QStringList& args) { run("xdotool", args); }

// Whether a client holds the keyboard (the overlay, once it has taken it):
// a grab of our own, on a connection of its own, is then refused.
bool keyboardHeld() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool held = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
                c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr)) {
            held = r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
            if (r->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            std::free(r);
        }
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return held;
}

// Runs a selection in the background and keeps its outcome. The outcome
// lives as long as the selection may still end, also past a failed test.
struct RunningSelection {
    struct State {
        std::optional<Outcome> outcome;
        QString error;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::optional<Outcome>& outcome = state->outcome;
    QString& error = state->error;
    explicit RunningSelection(SelectionOutcomes::Request request) {
        auto task = [](std::shared_ptr<State> state, SelectionOutcomes::Request request) -> QCoro::Task<> {
            try {
                auto running = SelectionOutcomes::runSelection(std::move(request));
                state->outcome = co_await std::move(running);
            } catch (const std::exception& e) {
                state->error = e.what();
            }
        };
        detach(task(state, std::move(request)));
    }
    // Shown on every display, and holding the keyboard: keys typed before
    // that would go to another window.
    bool waitForOverlay() {
        return TestSupport::waitUntil([] {
                   auto* s = SelectionOutcomes::selection();
                   if (!s || s->selectionViews().empty()) return false;
                   for (SelectionView* v : s->selectionViews())
                       if (!v->isVisible()) return false;
                   return true;
               }) &&
               TestSupport::waitUntil(keyboardHeld) && (TestSupport::spin(150), true);
    }
    bool waitForEnd() { return TestSupport::waitUntil([this] { return outcome.has_value(); }); }
};

SelectionOutcomes::Request request(bool freeze, bool showActions = false) {
    SelectionOutcomes::Request r;
    r.freeze = freeze;
    r.showActions = showActions;
    r.hint = QStringLiteral("Drag to select an area. Esc cancels");
    return r;
}

QImage screenNow() {
    const DisplayInfo d = systemScreenSource().displays().front();
    return awaitTask(systemScreenSource().grabArea(d, d.frame, false, {}));
}

// Saves what the screen shows when FRAMELUX_SHOTS names a folder.
void shot(const QString& name) {
    const QString folder = qEnvironmentVariable("FRAMELUX_SHOTS");
    if (!folder.isEmpty()) screenNow().save(folder + "/" + name + ".png");
}

void drag(QPoint from, QPoint to) {
    xdo({"mousemove", QString::number(from.x()), QString::number(from.y())});
    TestSupport::spin(50);
    xdo({"mousedown", "1"});
    TestSupport::spin(30);
    xdo({"mousemove", QString::number((from.x() + to.x()) / 2), QString::number((from.y() + to.y()) / 2)});
    TestSupport::spin(30);
    xdo({"mousemove", QString::number(to.x()), QString::number(to.y())});
    TestSupport::spin(50);
    xdo({"mouseup", "1"});
}

// The desktop picture: grey, with a red block at (400, 300, 300, 200) that
// has one blue pixel at (550, 400). Drawn by another process on the root
// window (our own windows never appear in our captures).
struct Colours {
    bool shown = false;
    Colours() {
        QImage picture(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
        picture.fill(QColor(90, 90, 90));
        for (int y = 300; y < 500; ++y)
            for (int x = 400; x < 700; ++x) picture.setPixel(x, y, qRgb(220, 30, 30));
        picture.setPixel(550, 400, qRgb(30, 144, 255));
        const QString path = TestSupport::home() + "/colours.png";
        picture.save(path);
        run("display", {"-window", "root", path});
        shown = TestSupport::waitUntil([] {
            const QImage s = screenNow();
            return QColor(s.pixel(550, 400)) == QColor(30, 144, 255) && QColor(s.pixel(420, 320)) == QColor(220, 30, 30);
        });
    }
    ~Colours() { run("xsetroot", {"-solid", "black"}); }
    void hide() { run("xsetroot", {"-solid", "black"}); }
};

} // namespace

TEST(SelectionOverlayX11, DragSelectsTheRectangleOverTheFrozenScreen) {
    REQUIRE_X_SERVER();
    xdo({"mousemove", "5", "1000"});
    Colours colours;
    ASSERT_TRUE(colours.shown);

    RunningSelection running(request(true));
    ASSERT_TRUE(running.waitForOverlay()) << running.error.toStdString();
    colours.hide(); // the overlay keeps showing what was there
    TestSupport::spin(200);
    // The frozen screenshot, dimmed, is what the overlay shows.
    QImage screen = screenNow();
    const QColor dimmed(screen.pixel(420, 320));
    EXPECT_NEAR(dimmed.red(), 220 * 0.65, 6);
    EXPECT_LT(dimmed.green(), 30);

    // A second selection while this one runs is a no-op.
    RunningSelection second(request(true));
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.outcome->kind, Outcome::Kind::cancelled);
    EXPECT_FALSE(awaitTask(SelectionOutcomes::selectArea(QStringLiteral("For an agent"), false)));
    EXPECT_TRUE(SelectionOutcomes::selectionRunning());
    EXPECT_TRUE(SelectionOutcomes::selection()->selectionViews().front()->isVisible());

    drag({100, 120}, {340, 270});
    ASSERT_TRUE(running.waitForEnd());
    EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
    EXPECT_EQ(running.outcome->rect, QRectF(100, 120, 240, 150));
    EXPECT_EQ(running.outcome->target.display.id, Displays::idOf(QGuiApplication::primaryScreen()));
    ASSERT_TRUE(running.outcome->target.frozen);
    EXPECT_EQ(QColor(running.outcome->target.frozen->pixel(420, 320)), QColor(220, 30, 30));
    EXPECT_FALSE(SelectionOutcomes::selectionRunning());
}

TEST(SelectionOverlayX11, ShiftDrawsASquare) {
    REQUIRE_X_SERVER();
    RunningSelection running(request(false));
    ASSERT_TRUE(running.waitForOverlay());
    xdo({"keydown", "shift"});
    drag({500, 400}, {300, 450}); // 200 left and 50 down: a 200-point square to the lower left
    xdo({"keyup", "shift"});
    ASSERT_TRUE(running.waitForEnd());
    EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
    EXPECT_EQ(running.outcome->rect, QRectF(300, 400, 200, 200));
}

TEST(SelectionOverlayX11, KeysCancelConfirmAndSize) {
    REQUIRE_X_SERVER();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    {
        xdo({"mousemove", "600", "500"});
        RunningSelection running(request(false));
        ASSERT_TRUE(running.waitForOverlay());
        xdo({"key", "Escape"});
        ASSERT_TRUE(running.waitForEnd());
        EXPECT_EQ(running.outcome->kind, Outcome::Kind::cancelled);
        EXPECT_TRUE(TestSupport::waitUntil([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<SelectionView*>(w) && w->isVisible()) return false;
            return true;
        })) << "the overlays are gone";
    }
    {
        // Return with nothing drawn takes the whole display under the pointer.
        RunningSelection running(request(false));
        ASSERT_TRUE(running.waitForOverlay());
        xdo({"key", "w"}); // no window switch offered: ignored
        xdo({"key", "Return"});
        ASSERT_TRUE(running.waitForEnd());
        EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
        EXPECT_EQ(running.outcome->rect, QRectF(QPointF(), QSizeF(screen)));
        EXPECT_FALSE(running.outcome->target.frozen);
    }
    {
        // S opens the size entry; a size larger than the display is refused
        // there and the session goes on; a fitting one ends it.
        RunningSelection running(request(false));
        ASSERT_TRUE(running.waitForOverlay());
        xdo({"key", "s"});
        auto* session = SelectionOutcomes::selection();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return session->sizeEntry() && session->sizeEntry()->isVisible(); }));
        TestSupport::spin(200);
        xdo({"type", "5000"});
        xdo({"key", "Tab"});
        xdo({"type", "300"});
        TestSupport::spin(100);
        shot("size-entry");
        EXPECT_EQ(session->sizeEntry()->widthField()->text(), "5000");
        // Digits typed into the panel are no presets.
        EXPECT_FALSE(running.outcome);
        xdo({"key", "Return"});
        ASSERT_TRUE(TestSupport::waitUntil([] {
            return Toast::panel() && Toast::panel()->isVisible() &&
                   Toast::panel()->accessibleName() == "That size does not fit on this display";
        }));
        EXPECT_FALSE(session->sizeEntry());
        EXPECT_FALSE(running.outcome);
        // Keys reach the session again: preset 2 centred on the pointer.
        TestSupport::spin(150);
        xdo({"key", "2"});
        ASSERT_TRUE(running.waitForEnd());
        EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
        // Centred on the pointer at (600, 500), pushed back inside the left edge.
        EXPECT_EQ(running.outcome->rect, QRectF(0, 100, 1280, 800));
    }
}

// A size typed into the size entry is the size of the saved capture, to the
// pixel: odd sizes centred on the pointer fall on half pixels, which must
// not grow the capture by one; near an edge the area is pushed inside.
TEST(SelectionOverlayX11, ATypedSizeIsTheCapturedSize) {
    REQUIRE_X_SERVER();
    CaptureTest::freshSettings();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1);
    struct Case {
        const char* name;
        QSize size;
        QPoint pointer;
    };
    for (const Case& c : {Case{"odd width, middle", {333, 222}, {600, 500}},
                          Case{"both odd, middle", {301, 151}, {400, 200}},
                          Case{"both even, middle", {300, 200}, {401, 201}},
                          Case{"both odd, top left corner", {301, 151}, {3, 2}},
                          Case{"both odd, bottom right corner", {301, 151}, {screen.width() - 2, screen.height() - 1}},
                          Case{"odd, as wide as the screen", {screen.width() - 1, 151}, {700, 300}}}) {
        SCOPED_TRACE(c.name);
        xdo({"mousemove", QString::number(c.pointer.x()), QString::number(c.pointer.y())});
        const QStringList before = CaptureTest::historyFiles();
        QSignalSpy finished(&CaptureCoordinator::shared(), &CaptureCoordinator::captureFinished);
        CaptureCoordinator::shared().captureArea();
        ASSERT_TRUE(TestSupport::waitUntil([] {
            auto* s = SelectionOutcomes::selection();
            return s && !s->selectionViews().empty() && s->selectionViews().front()->isVisible();
        }));
        ASSERT_TRUE(TestSupport::waitUntil(keyboardHeld));
        TestSupport::spin(150);
        xdo({"key", "s"});
        auto* session = SelectionOutcomes::selection();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return session->sizeEntry() && session->sizeEntry()->isVisible(); }));
        TestSupport::spin(200);
        xdo({"type", QString::number(c.size.width())});
        xdo({"key", "Tab"});
        xdo({"type", QString::number(c.size.height())});
        xdo({"key", "Return"});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 10000));
        const QStringList files = CaptureTest::historyFiles();
        ASSERT_EQ(files.size(), before.size() + 1);
        QString added;
        for (const QString& f : files)
            if (!before.contains(f)) added = f;
        EXPECT_EQ(CaptureTest::identifySize(HistoryManager::shared().directory() + "/" + added).toStdString(),
                  QString("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        // The area kept for the next capture: whole pixels, inside the
        // screen, centred on the pointer unless an edge is in the way.
        const std::optional<RememberedArea> area = Prefs::lastArea();
        ASSERT_TRUE(area);
        const QRectF r = area->rect;
        EXPECT_EQ(r.width(), c.size.width());
        EXPECT_EQ(r.height(), c.size.height());
        EXPECT_TRUE(r.x() == std::round(r.x()) && r.y() == std::round(r.y())) << r.x() << "," << r.y();
        EXPECT_TRUE(QRectF(QPointF(), QSizeF(screen)).contains(r));
        const auto centred = [](double lo, double length, double pointer, double edge) {
            return lo == 0 || lo + length == edge || std::abs(lo + length / 2 - pointer) <= 0.5;
        };
        EXPECT_TRUE(centred(r.x(), r.width(), c.pointer.x(), screen.width())) << r.x();
        EXPECT_TRUE(centred(r.y(), r.height(), c.pointer.y(), screen.height())) << r.y();
    }
}

TEST(SelectionOverlayX11, EscInTheSizeEntryClosesOnlyThePanel) {
    REQUIRE_X_SERVER();
    xdo({"mousemove", "600", "500"});
    RunningSelection running(request(false));
    ASSERT_TRUE(running.waitForOverlay());
    auto* session = SelectionOutcomes::selection();
    xdo({"key", "s"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session->sizeEntry() && session->sizeEntry()->isVisible(); }));
    TestSupport::spin(200);
    xdo({"key", "Escape"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !session->sizeEntry(); }));
    EXPECT_FALSE(running.outcome);
    TestSupport::spin(150);
    // The overlay has the keyboard again.
    xdo({"key", "Escape"});
    ASSERT_TRUE(running.waitForEnd());
    EXPECT_EQ(running.outcome->kind, Outcome::Kind::cancelled);
}

TEST(SelectionOverlayX11, AllInOneShowsTheActionBarUnderTheSelection) {
    REQUIRE_X_SERVER();
    Colours colours;
    ASSERT_TRUE(colours.shown);
    RunningSelection running(request(true, true));
    ASSERT_TRUE(running.waitForOverlay());
    drag({450, 330}, {650, 450});
    auto* session = SelectionOutcomes::selection();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session->actionBar() && session->actionBar()->isVisible(); }));
    EXPECT_FALSE(running.outcome);
    QWidget* bar = reinterpret_cast<QWidget*>(session->actionBar());
    // Centred under the selection, 12 points below it.
    EXPECT_EQ(bar->geometry(), QRect(550 - 320, 450 + 12, 640, 68));
    TestSupport::spin(200);
    shot("action-bar");
    const QRect copy = ActionBarPanel::buttonRect(1).translated(bar->pos());
    xdo({"mousemove", QString::number(copy.center().x()), QString::number(copy.center().y())});
    TestSupport::spin(50);
    xdo({"click", "1"});
    ASSERT_TRUE(running.waitForEnd());
    EXPECT_EQ(running.outcome->kind, Outcome::Kind::action);
    EXPECT_EQ(running.outcome->action, SelectionAction::copy);
    EXPECT_EQ(running.outcome->rect, QRectF(450, 330, 200, 120));
}

TEST(SelectionOverlayX11, LoupeShowsThePixelUnderThePointer) {
    REQUIRE_X_SERVER();
    Defaults::shared().set("showMagnifier", true);
    Colours colours;
    ASSERT_TRUE(colours.shown);
    xdo({"mousemove", "548", "398"});
    RunningSelection running(request(true));
    ASSERT_TRUE(running.waitForOverlay());
    xdo({"mousemove", "550", "400"});
    SelectionView* view = SelectionOutcomes::selection()->selectionViews().front();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->cursorPoint() == QPointF(550, 400); }));
    TestSupport::spin(150);
    EXPECT_EQ(view->loupePixel(*view->cursorPoint()), QPoint(550, 400));
    shot("loupe");
    // The loupe's centre shows the blue pixel magnified six times.
    const QImage screen = screenNow();
    const QPointF centre = SelectionView::loupeRect({550, 400}, QRectF(view->rect())).center();
    EXPECT_EQ(QColor(screen.pixel(centre.toPoint() + QPoint(1, 1))), QColor(30, 144, 255));
    EXPECT_EQ(QColor(screen.pixel(centre.toPoint() + QPoint(12, 12))), QColor(220, 30, 30));
    xdo({"key", "Escape"});
    ASSERT_TRUE(running.waitForEnd());
}

TEST(SelectionOverlayX11, PickerChoosesTheClickedWindow) {
    REQUIRE_X_SERVER();
    xdo({"mousemove", "5", "1000"});
    Clients clients;
    auto logo = clients.xlogo("Logo to pick", "300x200+700+300");
    ASSERT_TRUE(logo);
    auto other = clients.xlogo("Logo behind", "300x200+200+300");
    ASSERT_TRUE(other);

    std::optional<std::optional<SelectionOutcomes::PickedWindow>> picked;
    auto pick = [&]() -> QCoro::Task<> {
        auto picking = SelectionOutcomes::runWindowPicker({});
        picked = co_await std::move(picking);
    };
    auto task = pick();
    ASSERT_TRUE(TestSupport::waitUntil([] {
        auto* p = SelectionOutcomes::windowPicker();
        return p && !p->overlays().empty() && p->overlays().front()->isVisible();
    }));
    TestSupport::spin(150);
    xdo({"mousemove", "800", "400"});
    PickerView* view = SelectionOutcomes::windowPicker()->overlays().front();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->hovered().has_value(); }));
    EXPECT_EQ(view->hovered()->id, logo->id);
    TestSupport::spin(100);
    shot("picker");
    xdo({"click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return picked.has_value(); }));
    ASSERT_TRUE(*picked);
    EXPECT_EQ((*picked)->windowID, logo->id);
    EXPECT_FALSE(SelectionOutcomes::windowPickerRunning());

    // Esc ends a pick with no window.
    picked.reset();
    auto again = pick();
    ASSERT_TRUE(TestSupport::waitUntil([] {
        auto* p = SelectionOutcomes::windowPicker();
        return p && !p->overlays().empty() && p->overlays().front()->isVisible();
    }));
    ASSERT_TRUE(TestSupport::waitUntil(keyboardHeld)) << "the picker took no keys";
    TestSupport::spin(150);
    xdo({"key", "Escape"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return picked.has_value(); }));
    EXPECT_FALSE(*picked);
}

TEST(SelectionOverlayX11, TwoDisplaysEachGetAnOverlay) {
    REQUIRE_X_SERVER();
    struct MonitorGuard {
        ~MonitorGuard() {
            run("xrandr", {"--delmonitor", "left"});
            run("xrandr", {"--delmonitor", "right"});
        }
    } guard;
    run("xrandr", {"--setmonitor", "left", "960/254x1080/286+0+0", "screen"});
    run("xrandr", {"--setmonitor", "right", "960/254x1080/286+960+0", "none"});
    if (!TestSupport::waitUntil([] { return QGuiApplication::screens().size() == 2; }, 3000))
        GTEST_SKIP() << "the X server's monitors did not reach Qt";
    QScreen* right = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == "right") right = s;
    ASSERT_TRUE(right);

    xdo({"mousemove", "1500", "500"});
    RunningSelection running(request(true));
    ASSERT_TRUE(running.waitForOverlay());
    auto views = SelectionOutcomes::selection()->selectionViews();
    ASSERT_EQ(views.size(), 2u);
    drag({1100, 200}, {1400, 380});
    ASSERT_TRUE(running.waitForEnd());
    EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
    // Points relative to the right display's top-left corner.
    EXPECT_EQ(running.outcome->rect, QRectF(140, 200, 300, 180));
    EXPECT_EQ(running.outcome->target.display.id, Displays::idOf(right));
    ASSERT_TRUE(running.outcome->target.frozen);
    EXPECT_EQ(running.outcome->target.frozen->size(), QSize(960, 1080));

    // Esc cancels on both displays at once.
    RunningSelection again(request(false));
    ASSERT_TRUE(again.waitForOverlay());
    xdo({"key", "Escape"});
    ASSERT_TRUE(again.waitForEnd());
    EXPECT_EQ(again.outcome->kind, Outcome::Kind::cancelled);
}

TEST(SelectionOverlayX11, AdjustableSelectionIsNudgedAndConfirmed) {
    REQUIRE_X_SERVER();
    xdo({"mousemove", "5", "1000"});
    QScreen* primary = QGuiApplication::primaryScreen();
    const QSizeF size(primary->geometry().size());
    auto r = request(false);
    // Partly off its display: clipped to it.
    r.initialSelection = SelectionOutcomes::Request::Initial{QRectF(size.width() - 100, 50, 300, 80),
                                                                   Displays::idOf(primary)};
    r.allowWindowSwitch = true;
    RunningSelection running(r);
    ASSERT_TRUE(running.waitForOverlay());
    SelectionView* view = SelectionOutcomes::selection()->selectionViews().front();
    EXPECT_EQ(view->committedRect(), QRectF(size.width() - 100, 50, 100, 80));
    // Arrows stop at the edge; Shift moves ten points.
    xdo({"key", "Right"});
    xdo({"key", "shift+Left"});
    xdo({"key", "Up"});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return view->committedRect() == QRectF(size.width() - 110, 49, 100, 80); }, 2000))
        << view->committedRect()->x() << "," << view->committedRect()->y();
    // Moving it with the mouse keeps its size; the release does not end the session.
    drag({int(size.width()) - 60, 90}, {int(size.width()) - 260, 290});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return view->committedRect() == QRectF(size.width() - 310, 249, 100, 80); }, 2000));
    EXPECT_FALSE(running.outcome);
    TestSupport::spin(100);
    shot("adjustable");
    xdo({"key", "Return"});
    ASSERT_TRUE(running.waitForEnd());
    EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
    EXPECT_EQ(running.outcome->rect, QRectF(size.width() - 310, 249, 100, 80));

    // W switches to the window picker when offered.
    RunningSelection switching(r);
    ASSERT_TRUE(switching.waitForOverlay());
    xdo({"key", "w"});
    ASSERT_TRUE(switching.waitForEnd());
    EXPECT_EQ(switching.outcome->kind, Outcome::Kind::switchToWindowPicker);
}

// The overlay's keys are matched by their place on the keyboard: with a
// French layout the digit row types "&", "é", "\"" and "'" unshifted and the
// key right of Tab's row start types "Z", yet those keys pick the presets
// and switch to the window picker, as they do on a US keyboard.
TEST(SelectionOverlayX11, KeysMatchByPositionOnAFrenchLayout) {
    REQUIRE_X_SERVER();
    struct Layout {
        Layout() { run("setxkbmap", {"fr"}); }
        ~Layout() { run("setxkbmap", {"us"}); }
    } french;
    // The X server now puts the French symbols on the keys (xmodmap reads
    // the layout back): "z" at the W key (25), "&" and "é" at 1 and 2.
    const auto firstSymbol = [](int keycode) {
        const QRegularExpression line(QString("keycode\\s+%1 = (\\S+)").arg(keycode));
        return line.match(run("xmodmap", {"-pke"})).captured(1);
    };
    ASSERT_EQ(firstSymbol(25), "z");
    ASSERT_EQ(firstSymbol(52), "w");
    ASSERT_EQ(firstSymbol(10), "ampersand");
    ASSERT_EQ(firstSymbol(11), "eacute");
    TestSupport::spin(300); // Qt reads the new keymap

    SelectionOutcomes::Request r = request(false);
    r.allowWindowSwitch = true;
    {
        // The key labelled W sits where Z is on a US keyboard: nothing.
        // The key labelled Z sits where W is: the window picker.
        xdo({"mousemove", "600", "500"});
        RunningSelection running(r);
        ASSERT_TRUE(running.waitForOverlay());
        xdo({"key", "w"});
        TestSupport::spin(300);
        EXPECT_FALSE(running.outcome) << "the W label is not the W key";
        xdo({"key", "z"});
        ASSERT_TRUE(running.waitForEnd());
        EXPECT_EQ(running.outcome->kind, Outcome::Kind::switchToWindowPicker);
    }
    {
        // "é" unshifted is the second digit key: preset 2, centred on the
        // pointer and pushed back inside the left edge.
        RunningSelection running(request(false));
        ASSERT_TRUE(running.waitForOverlay());
        xdo({"key", "eacute"});
        ASSERT_TRUE(running.waitForEnd());
        EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
        EXPECT_EQ(running.outcome->rect, QRectF(0, 100, 1280, 800));
    }
    {
        // The third digit key ("\"" unshifted): 1200 × 630.
        RunningSelection running(request(false));
        ASSERT_TRUE(running.waitForOverlay());
        xdo({"key", "quotedbl"});
        ASSERT_TRUE(running.waitForEnd());
        EXPECT_EQ(running.outcome->kind, Outcome::Kind::selected);
        EXPECT_EQ(running.outcome->rect, QRectF(0, 185, 1200, 630));
    }
}

} // namespace inSelectionOverlayX11Test
