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

} // namespace inScreenStreamX11Test
