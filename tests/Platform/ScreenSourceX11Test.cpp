#include "Platform/Displays.h"
#include "Platform/ScreenSource.h"
#include "Platform/WindowList.h"
#include "Platform/X11/Xcb.h"
#include "Platform/X11Clients.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include "Platform/AwaitTask.h"
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <xcb/composite.h>
#include <unistd.h>

namespace inScreenSourceX11Test {

using namespace X11Clients;

namespace {

DisplayInfo primaryDisplay() {
    auto list = systemScreenSource().displays();
    EXPECT_FALSE(list.empty());
    return list.front();
}

QImage grab(const DisplayInfo& d, const QRectF& area, bool cursor, const QList<quint32>& excluded) {
    return awaitTask(systemScreenSource().grabArea(d, area, cursor, excluded));
}

// Removes the test's virtual monitors again, whatever happens.
struct MonitorGuard {
    ~MonitorGuard() {
        run("xrandr", {"--delmonitor", "left"});
        run("xrandr", {"--delmonitor", "right"});
    }
};

} // namespace

TEST(ScreenSourceX11, DisplaysMatchRandrMonitors) {
    REQUIRE_X_SERVER();
    MonitorGuard guard;
    run("xrandr", {"--setmonitor", "left", "960/254x1080/286+0+0", "screen"});
    run("xrandr", {"--setmonitor", "right", "960/254x1080/286+960+0", "none"});

    const QString listed = run("xrandr", {"--listmonitors"});
    static const QRegularExpression line(R"(^\s*\d+: ([+*]*)(\S+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))",
                                         QRegularExpression::MultilineOption);
    std::vector<DisplayInfo> expected;
    for (auto it = line.globalMatch(listed); it.hasNext();) {
        const auto m = it.next();
        DisplayInfo d;
        d.name = m.captured(2);
        d.primary = m.captured(1).contains('*');
        d.frame = QRectF(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        expected.push_back(d);
    }
    ASSERT_EQ(expected.size(), 2u) << listed.toStdString();

    const auto displays = systemScreenSource().displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_TRUE(displays.front().primary);
    for (const DisplayInfo& want : expected) {
        auto it = std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.name == want.name; });
        ASSERT_NE(it, displays.end()) << want.name.toStdString();
        EXPECT_EQ(it->frame, want.frame) << want.name.toStdString();
        EXPECT_EQ(it->id, Displays::idForMonitorName(want.name));
        EXPECT_TRUE(it->frame.contains(it->visibleFrame));
        EXPECT_EQ(it->scale, 1.0);
    }

    // Grabbing the right-hand display addresses its own pixels.
    const auto right = std::find_if(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.name == "right"; });
    const QImage image = grab(*right, right->frame, false, {});
    EXPECT_EQ(image.size(), QSize(960, 1080));
}

TEST(ScreenSourceX11, DisplayIdsMatchQtScreens) {
    REQUIRE_X_SERVER();
    const auto displays = systemScreenSource().displays();
    for (QScreen* s : QGuiApplication::screens()) {
        auto it = std::find_if(displays.begin(), displays.end(),
                               [&](const DisplayInfo& d) { return d.id == Displays::idOf(s); });
        ASSERT_NE(it, displays.end()) << s->name().toStdString();
        EXPECT_EQ(it->frame, QRectF(s->geometry()));
        EXPECT_EQ(it->scale, s->devicePixelRatio());
    }
}

TEST(ScreenSourceX11, GrabIsPixelExactAndLeavesExcludedWindowsOut) {
    REQUIRE_X_SERVER();
    const QImage picture = pattern({160, 120}, 7);
    ImageWindow below(picture, {220, 160}, "Pattern below");
    ASSERT_TRUE(showAndSettle(below));
    run("xdotool", {"mousemove", "5", "1000"});

    const DisplayInfo d = primaryDisplay();
    QImage image = grab(d, d.frame, false, {});
    ASSERT_EQ(image.size(), QSize(int(d.frame.width()), int(d.frame.height())));
    EXPECT_TRUE(samePixels(image, QRect(220, 160, 160, 120), picture));

    // A sub-area keeps its pixels too.
    image = grab(d, QRectF(250, 170, 40, 30), false, {});
    EXPECT_TRUE(samePixels(image, image.rect(), picture.copy(30, 10, 40, 30)));

    // An excluded window on top is absent from the image and back afterwards.
    QImage red(100, 80, QImage::Format_RGB32);
    red.fill(Qt::red);
    ImageWindow cover(red, {250, 180}, "Red cover");
    OwnWindows::excludeFromCapture(&cover);
    ASSERT_TRUE(showAndSettle(cover));
    image = grab(d, d.frame, false, {quint32(cover.winId())});
    EXPECT_TRUE(samePixels(image, QRect(220, 160, 160, 120), picture));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        image = grab(d, d.frame, false, {});
        return QColor(image.pixel(260, 190)) == QColor(Qt::red);
    })) << "the cover must be shown again";

    // One with nothing but the root beneath it: the server's own background
    // shows there, without waiting for other clients.
    run("xsetroot", {"-solid", "#148c3c"});
    struct RootReset {
        ~RootReset() { run("xsetroot", {"-solid", "black"}); }
    } reset;
    ImageWindow alone(red, {1500, 800}, "Red over the root");
    OwnWindows::excludeFromCapture(&alone);
    ASSERT_TRUE(showAndSettle(alone));
    image = grab(d, d.frame, false, {quint32(alone.winId())});
    EXPECT_EQ(QColor(image.pixel(1540, 830)), QColor(20, 140, 60));
}

TEST(ScreenSourceX11, PointerIsDrawnOnlyWhenAsked) {
    REQUIRE_X_SERVER();
    QImage grey(300, 300, QImage::Format_RGB32);
    grey.fill(QColor(90, 90, 90));
    ImageWindow backdrop(grey, {400, 400}, "Grey");
    ASSERT_TRUE(showAndSettle(backdrop));
    run("xdotool", {"mousemove", "550", "550"});
    TestSupport::spin(50);
    const DisplayInfo d = primaryDisplay();
    const QRectF area(400, 400, 300, 300);
    const QImage without = grab(d, area, false, {});
    const QImage with = grab(d, area, true, {});
    EXPECT_TRUE(samePixels(without, without.rect(), grey));
    EXPECT_FALSE(samePixels(with, with.rect(), grey));
    EXPECT_TRUE(samePixels(with, QRect(0, 0, 100, 100), grey.copy(0, 0, 100, 100))) << "only near the pointer";
}

TEST(ScreenSourceX11, WindowGrabCoversFrameAndFailsForGoneWindows) {
    REQUIRE_X_SERVER();
    Clients clients;
    auto logo = clients.xlogo("Logo grab", "200x150+300+200");
    ASSERT_TRUE(logo);
    const QImage image = awaitTask(systemScreenSource().grabWindow(logo->id, {}));
    EXPECT_EQ(QSizeF(image.size()), logo->frame.size());
    // xlogo draws black on white: the client area holds white pixels.
    const QPoint clientOffset = xwininfoRect(logo->id).topLeft() - logo->frame.topLeft().toPoint();
    EXPECT_EQ(QColor(image.pixel(clientOffset + QPoint(3, 3))), QColor(Qt::white));

    for (quint32 gone : {quint32(0x7ffffff), quint32(0)}) {
        try {
            awaitTask(systemScreenSource().grabWindow(gone, {}));
            ADD_FAILURE() << "no error for a missing window";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), 2);
            EXPECT_EQ(e.message(), "Window not found");
        }
    }
}

TEST(ScreenSourceX11, RedirectedWindowIsGrabbedWholeEvenWhenCovered) {
    REQUIRE_X_SERVER();
    Clients clients;
    auto logo = clients.xlogo("Logo redirected", "200x150+300+200");
    ASSERT_TRUE(logo);
    QImage red(120, 120, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QRect client = xwininfoRect(logo->id);
    ImageWindow cover(red, client.topLeft(), "Cover on the logo");
    ASSERT_TRUE(showAndSettle(cover));
    const QPoint inClient = client.topLeft() - logo->frame.topLeft().toPoint() + QPoint(4, 4);

    // Not redirected: what the screen shows.
    QImage image = awaitTask(systemScreenSource().grabWindow(logo->id, {}));
    EXPECT_EQ(QColor(image.pixel(inClient)), QColor(Qt::red));

    // Redirected as a compositor would: the window's own pixels.
    xcb_connection_t* c = Xcb::connection();
    const xcb_window_t frame = Xcb::topLevelOf(logo->id);
    xcb_composite_redirect_window(c, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        image = awaitTask(systemScreenSource().grabWindow(logo->id, {}));
        return QColor(image.pixel(inClient)) == QColor(Qt::white);
    }));
    EXPECT_EQ(QSizeF(image.size()), logo->frame.size());
    xcb_composite_unredirect_window(c, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c);
}

TEST(WindowListX11, MatchesXwininfo) {
    REQUIRE_X_SERVER();
    Clients clients;
    auto one = clients.xlogo("Logo One", "200x150+300+200");
    auto two = clients.xlogo("Logo Two", "220x160+700+300");
    ASSERT_TRUE(one && two);
    QImage blue(120, 90, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ImageWindow ours(blue, {1000, 600}, "Ours");
    ASSERT_TRUE(showAndSettle(ours));
    run("xprop", {"-id", QString::number(two->id), "-f", "_NET_WM_WINDOW_OPACITY", "32c", "-set",
                  "_NET_WM_WINDOW_OPACITY", "0x7fffffff"});
    TestSupport::spin(100);

    const auto windows = WindowList::current().windows();
    auto find = [&](const QString& title) {
        auto it = std::find_if(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.title == title; });
        EXPECT_NE(it, windows.end()) << title.toStdString();
        return it == windows.end() ? WindowInfo{} : *it;
    };
    const WindowInfo a = find("Logo One"), b = find("Logo Two"), o = find("Ours");
    for (const WindowInfo& w : {a, b}) {
        EXPECT_EQ(w.ownerName, "XLogo");
        EXPECT_EQ(w.layer, WindowLayer::normal);
        EXPECT_TRUE(w.onScreen);
        EXPECT_FALSE(w.isOurs);
        EXPECT_EQ(w.frame, QRectF(xwininfoRect(parentOf(w.id)))) << w.title.toStdString();
        EXPECT_GT(w.frame.height(), 150) << "the frame includes the title bar";
    }
    EXPECT_EQ(a.alpha, 1.0);
    EXPECT_NEAR(b.alpha, 0.5, 0.001);
    EXPECT_TRUE(o.isOurs);
    EXPECT_EQ(o.ownerPid, qint64(::getpid()));
    EXPECT_EQ(o.frame, QRectF(1000, 600, 120, 90));

    // Front to back, as the server stacks the frames.
    const auto stack = rootChildrenTopFirst();
    auto listIndex = [&](quint32 id) {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i].id == id) return int(i);
        return -1;
    };
    std::vector<quint32> byList{a.id, b.id, o.id};
    std::sort(byList.begin(), byList.end(), [&](quint32 x, quint32 y) { return listIndex(x) < listIndex(y); });
    std::vector<quint32> byServer{a.id, b.id, o.id};
    std::sort(byServer.begin(), byServer.end(), [&](quint32 x, quint32 y) {
        return stackIndex(stack, Xcb::topLevelOf(x)) < stackIndex(stack, Xcb::topLevelOf(y));
    });
    EXPECT_EQ(byList, byServer);

    // Raising the back one brings it to the front of the list.
    WindowList::current().requestRaise(byList.back());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return inFrontOf(byList.back(), byList.front()); }));
    const auto active = WindowList::current().activeWindow();
    if (active) EXPECT_FALSE(active->title.isEmpty());
}

TEST(WindowListX11, LayersFollowWindowTypeAndState) {
    REQUIRE_X_SERVER();
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(Qt::green);
    ImageWindow bottom(img, {100, 700}, "Kept below");
    bottom.setWindowFlag(Qt::WindowStaysOnBottomHint);
    ImageWindow top(img, {300, 700}, "Kept above");
    top.setWindowFlag(Qt::WindowStaysOnTopHint);
    ImageWindow dock(img, {500, 700}, "Dock");
    const xcb_atom_t dockType = Xcb::atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(Xcb::connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(dock.winId()),
                        Xcb::atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dockType);
    xcb_flush(Xcb::connection());
    ASSERT_TRUE(showAndSettle(bottom));
    ASSERT_TRUE(showAndSettle(top));
    dock.show();
    EXPECT_EQ(waitForWindow("Kept below")->layer, WindowLayer::below);
    EXPECT_EQ(waitForWindow("Kept above")->layer, WindowLayer::above);
    EXPECT_EQ(waitForWindow("Dock")->layer, WindowLayer::dock);
}

TEST(ToastX11, ToastIsNeverCaptured) {
    REQUIRE_X_SERVER();
    Toast::show("Saved to history", 5);
    ASSERT_TRUE(TestSupport::waitUntil([] { return Toast::panel() && Toast::panel()->isVisible(); }));
    const QRect toastRect = Toast::panel()->frameGeometry();
    // Put a known picture under the toast.
    const QImage picture = pattern(toastRect.size() + QSize(40, 40), 11);
    ImageWindow under(picture, toastRect.topLeft() - QPoint(20, 20), "Under the toast");
    ASSERT_TRUE(showAndSettle(under));
    Toast::panel()->raise();
    TestSupport::spin(100);
    const QList<quint32> excluded = [] {
        QList<quint32> ids;
        for (WId id : OwnWindows::excludedFromCapture()) ids << quint32(id);
        return ids;
    }();
    ASSERT_FALSE(excluded.isEmpty());
    const DisplayInfo d = primaryDisplay();
    const QImage image = grab(d, d.frame, false, excluded);
    EXPECT_TRUE(samePixels(image, QRect(under.pos(), picture.size()), picture));
}

} // namespace inScreenSourceX11Test
