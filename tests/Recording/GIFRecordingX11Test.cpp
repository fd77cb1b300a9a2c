// Plain GIF recordings end to end: frames from the X server, the encoder,
// and the delivered file read back by ffprobe and ImageMagick.

#include "Platform/AwaitTask.h"
#include "Platform/Paths.h"
#include "Platform/ScreenSource.h"
#include "Platform/ScreenStream.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

namespace inGIFRecordingX11Test {

using namespace RecordingTest;
using State = ScreenRecorder::State;

namespace {

RecordingOptions gifOptions() {
    RecordingOptions o = quietRecordingOptions();
    o.gifFPS = 10;
    o.gifMaxWidth = 1200;
    o.gifQuality = GIFQuality::balanced;
    return o;
}

DisplayInfo primary() { return primaryDisplay(); }

// A window whose colour changes ten times a second.
class Changing final : public QWidget {
public:
    Changing() {
        setGeometry(0, 0, 400, 300);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_step;
            update();
        });
        m_timer.start(100);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv((m_step * 23) % 360, 200, 230));
        p.fillRect((m_step * 7) % 360, 100, 40, 40, Qt::black);
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

// A recorder has its GIF encoder from the start: nothing is installed.
TEST(GIFRecordingX11, RecordsEncodesAndDelivers) {
    REQUIRE_X_SERVER();
    Changing screen;
    TestSupport::spin(300);
    ScreenRecorder recorder;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 400, 300)), true, {}, gifOptions()));
    ASSERT_EQ(recorder.state(), State::recording);
    EXPECT_EQ(RecoveryMarker::decode(*RecoveryFiles::readMarker())->kind, "gif");
    TestSupport::spin(3000);
    const double recorded = recorder.elapsed();
    auto stopping = recorder.stopAndWait();
    EXPECT_TRUE(TestSupport::waitUntil(
        [] { return Toast::panel() && Toast::panel()->accessibleName() == QString("Encoding GIF…"); }, 3000));
    const std::optional<QString> gif = awaitTask(std::move(stopping), 60000);
    ASSERT_TRUE(gif);
    EXPECT_TRUE(gif->startsWith(Paths::historyFolder()));
    EXPECT_TRUE(gif->endsWith(".gif"));
    EXPECT_FALSE(RecoveryFiles::readMarker());
    EXPECT_TRUE(QDir(RecoveryFiles::inProgressDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    const QJsonObject probe = ffprobe(*gif);
    const QJsonObject video = probe["streams"].toArray()[0].toObject();
    EXPECT_EQ(video["codec_name"].toString(), "gif");
    EXPECT_EQ(video["width"].toInt(), 400);
    EXPECT_EQ(video["height"].toInt(), 300);
    // Every tick is one tenth of a second, so the GIF lasts as long as the recording.
    EXPECT_NEAR(probe["format"]["duration"].toString().toDouble(), recorded, 0.25);
    EXPECT_EQ(decodeErrors(*gif), "");
    // Loops forever: the application extension with a loop count of 0.
    QFile file(*gif);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 15)));
}

TEST(GIFRecordingX11, TheFrameLimitStopsOnce) {
    REQUIRE_X_SERVER();
    RecorderFeatures::install();
    // A stream that delivers 3100 ticks as fast as it can.
    class FastStream final : public ScreenStream {
    public:
        void start(const StreamSettings&, FrameHandler onFrame, StopHandler) override {
            m_thread = std::thread([onFrame, this] {
                QImage image(40, 30, QImage::Format_RGB32);
                for (int i = 0; i < 3100 && !m_stop; ++i) {
                    image.fill(QColor::fromHsv(i % 360, 200, 200));
                    onFrame({image, i, monotonicNs()});
                }
            });
        }
        void stop() override {
            m_stop = true;
            if (m_thread.joinable()) m_thread.join();
        }
        void setExcluded(const QList<quint32>&) override {}
        quint64 droppedFrames() const override { return 0; }
        ~FastStream() override { stop(); }

    private:
        std::thread m_thread;
        std::atomic_bool m_stop{false};
    };
    ScreenStream::setFactory([] { return std::make_unique<FastStream>(); });
    ScreenRecorder recorder;
    std::vector<State> seen;
    recorder.stateObservers.push_back([&](State s) { seen.push_back(s); });
    std::vector<QString> toasts;
    QString lastToast;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString now = Toast::panel() ? Toast::panel()->accessibleName() : QString();
        if (now != lastToast && !now.isEmpty()) toasts.push_back(now);
        lastToast = now;
    });
    watch.start(5);
    RecordingOptions o = gifOptions();
    o.gifFPS = 50;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 40, 30)), true, {}, o));
    const std::optional<QString> gif = awaitTask(recorder.waitForFinish(), 120000);
    ScreenStream::setFactory(nullptr);
    ASSERT_TRUE(gif);
    TestSupport::spin(50);
    EXPECT_EQ(seen, (std::vector<State>{State::recording, State::stopping, State::idle}));
    EXPECT_EQ(std::count(toasts.begin(), toasts.end(), QString("GIF length limit reached. Stopping")), 1);
    // 3000 frames at 50 fps: one minute.
    EXPECT_NEAR(ffprobe(*gif)["format"].toObject()["duration"].toString().toDouble(), 60.0, 0.05);
}

} // namespace inGIFRecordingX11Test
