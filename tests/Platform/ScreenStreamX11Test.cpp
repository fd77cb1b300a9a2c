// The X11 screen stream: frames of a still screen and of a changing one.

#include "Platform/ScreenStream.h"
#include "Platform/X11Clients.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>
#include <xcb/xcb.h>

namespace inScreenStreamX11Test {

namespace {

// Frames that arrive on the stream's thread, kept for the test's.
struct Frames {
    std::mutex mutex;
    std::vector<StreamFrame> list;
    size_t count() {
        std::lock_guard lock(mutex);
        return list.size();
    }
    std::vector<StreamFrame> take() {
        std::lock_guard lock(mutex);
        return std::move(list);
    }
};

// Runs the event loop until `frames` holds at least `n`, at most 20 s.
bool waitForFrames(Frames& frames, size_t n) {
    QElapsedTimer t;
    t.start();
    while (frames.count() < n && t.elapsed() < 20000) TestSupport::spin(20);
    return frames.count() >= n;
}

bool holds(const QImage& image, QColor colour) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return rgb.pixelColor(rgb.width() / 2, rgb.height() / 2) == colour;
}

// A window painted a new colour on every timer tick.
class Flicker : public QWidget {
public:
    Flicker() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_step;
            update();
        });
        m_timer.start(10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv(int(m_step * 37 % 360), 200, 200));
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

// A stream whose frames are all still held (an encoder that fell behind)
// loses ticks and counts them; it never makes fresh copies of the screen
// for them, and once the frames go, the ticks are served again. So for an
// area stream and for a window stream.
TEST(ScreenStreamX11, HeldFramesCostTicksNotCopies) {
    REQUIRE_X_SERVER();
    const QRect area(200, 200, 320, 240);
    Flicker window;
    window.setWindowTitle("Changing under the stream");
    window.setGeometry(area.adjusted(-20, -20, 20, 20));
    window.show();
    ASSERT_TRUE(X11Clients::waitForWindow("Changing under the stream"));

    for (const bool ofWindow : {false, true}) {
        SCOPED_TRACE(ofWindow ? "window stream" : "area stream");
        std::unique_ptr<ScreenStream> stream = ScreenStream::create();
        Frames frames;
        StreamSettings s;
        if (ofWindow)
            s.windowId = quint32(window.winId());
        else
            s.area = area;
        s.fps = 30;
        std::atomic_bool ended{false};
        stream->start(s, [&](const StreamFrame& f) {
            std::lock_guard lock(frames.mutex);
            frames.list.push_back(f);
        }, [&](const QString&) { ended = true; });

        EXPECT_TRUE(TestSupport::waitUntil([&] { return stream->droppedFrames() >= 10; }, 30000));
        ASSERT_GE(stream->droppedFrames(), 10u);
        std::vector<StreamFrame> held = frames.take();
        std::set<const uchar*> buffers;
        for (const StreamFrame& f : held) buffers.insert(f.image.constBits());
        EXPECT_LT(buffers.size(), 30u);
        held.clear();

        EXPECT_TRUE(waitForFrames(frames, 10));
        EXPECT_FALSE(ended);
        stream->stop();
    }
}

// A still area repeats its last frame without a new grab, every tick still
// yields a frame (or, where a busy machine let it go by, counts as dropped),
// and drawing in the area shows in the frames at once.
TEST(ScreenStreamX11, StillScreenRepeatsItsFrameAndDrawingShows) {
    REQUIRE_X_SERVER();
    const QColor colour(200, 40, 160);
    const QRect area(600, 400, 160, 120);
    std::unique_ptr<ScreenStream> stream = ScreenStream::create();
    Frames frames;
    StreamSettings s;
    s.area = area;
    s.fps = 30;
    stream->start(s, [&](const StreamFrame& f) {
        std::lock_guard lock(frames.mutex);
        frames.list.push_back(f);
    }, [](const QString&) {});

    ASSERT_TRUE(waitForFrames(frames, 15));
    std::vector<StreamFrame> still = frames.take();
    int repeats = 0;
    qint64 skipped = 0;
    for (size_t i = 1; i < still.size(); ++i) {
        EXPECT_GT(still[i].index, still[i - 1].index);
        skipped += still[i].index - still[i - 1].index - 1;
        repeats += still[i].image.cacheKey() == still[i - 1].image.cacheKey();
    }
    EXPECT_LE(skipped, qint64(stream->droppedFrames())) << "ticks without a frame, not counted as dropped";
    EXPECT_GE(repeats, int(still.size()) / 2);
    still.clear();

    QWidget window;
    window.setWindowTitle("Drawn over the area");
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, colour);
    window.setPalette(p);
    window.setGeometry(area.adjusted(-40, -40, 40, 40));
    window.show();
    ASSERT_TRUE(X11Clients::waitForWindow("Drawn over the area"));
    // The window's colour reaches the frames (a stale repeat never would).
    QElapsedTimer t;
    t.start();
    bool shown = false;
    while (!shown && t.elapsed() < 20000) {
        TestSupport::spin(20);
        const std::vector<StreamFrame> latest = frames.take();
        shown = !latest.empty() && holds(latest.back().image, colour);
    }
    stream->stop();
    EXPECT_TRUE(shown);
}

// A window left out that another window holds is left out with the child
// of the root that holds it, from the first frame that can show it: a
// window manager reparents a window into its frame and shows the frame
// before it marks the window as managed, some never mark it. Unless it is
// an override-redirect window, which no window manager frames: held in
// another program's window (a tray icon in its panel), it is that
// program's to show. A connection of the test's own holds the window
// while the frames are read, as the window manager does for a moment.
TEST(ScreenStreamX11, AWindowLeftOutIsLeftOutWithWhatHoldsItUnlessAnotherProgramDoes) {
    REQUIRE_X_SERVER();
    const QRect area(200, 200, 320, 240);
    const QColor beneath(40, 160, 90), holderColour(230, 200, 40), oursColour(30, 200, 230);
    QImage fill(area.size(), QImage::Format_RGB32);
    fill.fill(beneath);
    X11Clients::ImageWindow other(fill, area.topLeft(), "Beneath what is held");
    ASSERT_TRUE(X11Clients::showAndSettle(other));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> holding(c, xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto sync = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    const QRect holderRect(300, 260, 120, 100);
    const QPoint inside(20, 20); // our window's corner in the holder
    const QPoint oursCentre = holderRect.topLeft() + inside + QPoint(40, 30), holderEdge = holderRect.topLeft() + QPoint(6, 6);

    struct Case {
        const char* name;
        bool overrideRedirect;
        bool leftOut;
    };
    for (const Case& k : {Case{"in a frame, not yet marked as managed", false, true},
                          Case{"in another program's panel", true, false}}) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<ScreenStream> stream = ScreenStream::create();
        Frames frames;
        StreamSettings s;
        s.area = area;
        s.fps = 30;
        QImage picture(80, 60, QImage::Format_RGB32);
        picture.fill(oursColour);
        auto ours = std::make_unique<X11Clients::ImageWindow>(picture, inside, "Held");
        if (k.overrideRedirect) ours->setWindowFlag(Qt::BypassWindowManagerHint);
        s.excluded = {quint32(ours->winId())};
        stream->start(s, [&](const StreamFrame& f) {
            std::lock_guard lock(frames.mutex);
            frames.list.push_back(f);
        }, [](const QString&) {});
        ASSERT_TRUE(waitForFrames(frames, 3));

        // The holder takes our window in, and shows it.
        const xcb_window_t holder = xcb_generate_id(c);
        const uint32_t values[] = {uint32_t(holderColour.rgb() & 0xffffff), 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, holder, root, int16_t(holderRect.x()), int16_t(holderRect.y()),
                          uint16_t(holderRect.width()), uint16_t(holderRect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_reparent_window(c, xcb_window_t(ours->winId()), holder, int16_t(inside.x()), int16_t(inside.y()));
        xcb_map_window(c, holder);
        sync();
        ours->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ours->paints > 0; }));
        frames.take();
        ASSERT_TRUE(waitForFrames(frames, 8));
        stream->stop();
        ours.reset();
        xcb_destroy_window(c, holder);
        sync();

        const std::vector<StreamFrame> seen = frames.take();
        const auto at = [&](const StreamFrame& f, QPoint p) { return f.image.pixelColor(p - area.topLeft()); };
        int showing = 0;
        for (const StreamFrame& f : seen) showing += at(f, oursCentre) == oursColour ? 1 : 0;
        if (k.leftOut) {
            EXPECT_EQ(showing, 0) << "frames of " << seen.size() << " showing our window";
            EXPECT_EQ(at(seen.back(), holderEdge).name(), beneath.name()) << "the holder is left out with it";
        } else {
            EXPECT_EQ(at(seen.back(), oursCentre).name(), oursColour.name()) << "the window in the panel is shown";
            EXPECT_EQ(at(seen.back(), holderEdge).name(), holderColour.name()) << "the panel is shown";
        }
    }
}

} // namespace inScreenStreamX11Test
