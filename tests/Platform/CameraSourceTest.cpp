// One contract for every camera backend: the fake, the device reader over a
// generated input (its decoding path, without a camera) and a real camera
// when this machine has one. Then what only the fake promises.

#include "Platform/CameraSource.h"
#include "Platform/Error.h"
#include "Platform/MovieFixtures.h"
#include "Platform/ScreenStream.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

namespace inCameraSourceTest {

namespace {

struct Backend {
    const char* name;
    std::function<std::unique_ptr<CameraSource>()> make;
    QString skipReason; // set when this machine cannot run it
};

std::vector<Backend> backends() {
    const bool camera = !QDir("/dev").entryList({"video*"}, QDir::System).isEmpty();
    return {
        {"fake", [] { return std::make_unique<FakeCameraSource>(); }, {}},
        {"lavfi",
         [] { return createCameraSourceOnInput("lavfi", "testsrc2=size=1280x720:rate=30,realtime"); },
         {}},
        {"v4l2", [] { return CameraSource::create(); },
         camera ? QString() : QStringLiteral("no /dev/video* device on this machine")},
    };
}

struct Received {
    std::mutex mutex;
    std::vector<CameraFrame> frames;
    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

// How long this process's threads have run and waited to run (ns), from
// the kernel's scheduler statistics.
struct SchedTimes {
    qint64 ran = 0, waited = 0;
    static SchedTimes now() {
        SchedTimes t;
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const TestSupport::SchedStat thread = TestSupport::SchedStat::read("/proc/self/task/" + task + "/schedstat");
            t.ran += thread.ranNs;
            t.waited += thread.waitedNs;
        }
        return t;
    }
    // The part of the time its threads wanted the processor that they had it,
    // since `before`.
    double shareSince(const SchedTimes& before) const {
        const double r = std::max<qint64>(0, ran - before.ran), w = std::max<qint64>(0, waited - before.waited);
        return r + w > 0 ? r / (r + w) : 1.0;
    }
};

} // namespace

class CameraContract : public testing::TestWithParam<int> {};

// Devices are listed; an unknown id opens the first camera; frames come as
// opaque BGRA images stamped on the screen frames' clock, in order, at about
// the mode's rate; after stop() none arrives and the camera opens again.
TEST_P(CameraContract, FramesFromStartToStop) {
    const Backend b = backends()[GetParam()];
    if (!b.skipReason.isEmpty()) GTEST_SKIP() << b.skipReason.toStdString();
    std::unique_ptr<CameraSource> source = b.make();
    ASSERT_FALSE(source->devices().empty());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto got = std::make_shared<Received>();
        const SchedTimes sched = SchedTimes::now();
        const qint64 before = monotonicNs();
        source->start("no such camera", [got](const CameraFrame& f) {
            std::lock_guard lock(got->mutex);
            got->frames.push_back(f);
        }, {});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return got->count() >= 10; }, 10000));
        source->stop();
        const double share = SchedTimes::now().shareSince(sched);
        const size_t atStop = got->count();
        TestSupport::spin(150);
        EXPECT_EQ(got->count(), atStop);

        std::lock_guard lock(got->mutex);
        for (size_t i = 0; i < got->frames.size(); ++i) {
            const CameraFrame& f = got->frames[i];
            ASSERT_EQ(f.image.format(), QImage::Format_ARGB32);
            ASSERT_FALSE(f.image.isNull());
            EXPECT_EQ(qAlpha(f.image.pixel(f.image.width() / 2, f.image.height() / 2)), 255);
            EXPECT_GE(f.timeNs, before - 1'000'000'000LL);
            EXPECT_LE(f.timeNs, monotonicNs());
            if (i) EXPECT_GT(f.timeNs, got->frames[i - 1].timeNs);
        }
        const double seconds = (got->frames.back().timeNs - got->frames.front().timeNs) / 1e9;
        const double rate = (got->frames.size() - 1) / seconds;
        // Paced at the camera's rate, never faster; a busy machine may
        // deliver fewer: the floor is kept in the part of the time this
        // process got the processor when it wanted it.
        EXPECT_LE(rate, source->fps() * 1.35);
        EXPECT_GE(rate, source->fps() * 0.25 * share) << "the process had the processor " << share * 100
                                                      << "% of the time it wanted it";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CameraContract, testing::Range(0, 3),
                         [](const testing::TestParamInfo<int>& info) { return std::string(backends()[info.param].name); });

TEST(CameraSource, MediumModeIsNearest640x480) {
    struct Case {
        std::vector<QSize> modes;
        QSize want;
    };
    const std::vector<Case> cases = {
        {{{1920, 1080}, {1280, 720}, {640, 480}, {320, 240}}, {640, 480}},
        {{{1920, 1080}, {1280, 720}, {640, 360}}, {640, 360}},
        {{{1920, 1080}, {1280, 720}}, {1280, 720}},
        {{{800, 600}, {848, 480}, {0, 0}}, {848, 480}},
        {{}, QSize()},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraSource::mediumMode(c.modes), c.want);
}

// The number drawn into a frame reads back as drawn, also scaled to the
// camera movie's size and mirrored, and tells the marker sides apart.
TEST(FakeCameraSource, FrameNumbersReadBack) {
    for (int n : {0, 1, 29, 1800, 65535}) {
        SCOPED_TRACE(n);
        const QImage frame = FakeCameraSource::draw(n, {1280, 720});
        EXPECT_EQ(FakeCameraSource::frameNumber(frame), n);
        EXPECT_TRUE(FakeCameraSource::unmirrored(frame));
        const QImage small = frame.scaled(720, 404, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(FakeCameraSource::frameNumber(small), n);
        const QImage mirrored = small.mirrored(true, false);
        EXPECT_FALSE(FakeCameraSource::unmirrored(mirrored));
        EXPECT_EQ(FakeCameraSource::frameNumber(mirrored), n);
    }
    QImage blank(320, 180, QImage::Format_ARGB32);
    blank.fill(QColor(128, 128, 128));
    EXPECT_EQ(FakeCameraSource::frameNumber(blank), -1);
}

// Frames are numbered by the Clock's time since start; a camera that is
// unplugged ends once, and one that is missing does not open.
TEST(FakeCameraSource, FollowsTheClockEndsAndCounts) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    auto shared = std::make_shared<FakeCameraSource::Shared>();
    shared->size = {320, 180};
    shared->framesToEnd = 5;
    {
        FakeCameraSource camera(shared);
        std::vector<int> numbers;
        QStringList ends;
        camera.start({}, [&](const CameraFrame& f) { numbers.push_back(FakeCameraSource::frameNumber(f.image)); },
                     [&](const QString& why) { ends << why; });
        for (int i = 0; i < 20; ++i) clock.advance(34);
        EXPECT_EQ(numbers.size(), 5u);
        for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], int(i));
        EXPECT_EQ(ends.size(), 1);
        EXPECT_EQ(shared->opens, 1);
        EXPECT_EQ(shared->openedID, "fake:camera");
    }
    EXPECT_EQ(shared->closes, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);

    shared->present = false;
    FakeCameraSource missing(shared);
    EXPECT_TRUE(missing.devices().empty());
    EXPECT_THROW(missing.start({}, [](const CameraFrame&) {}, {}), AppError);
    EXPECT_EQ(shared->opens, 1);
    Clock::setCurrent(nullptr);
}

// The device reader skips pictures that do not decode (torn MJPEG frames)
// and tells once that the camera ended when its input runs out.
TEST(CameraSource, SkipsBrokenPicturesAndEnds) {
    const QString dir = TestSupport::home() + "/camera";
    QDir().mkpath(dir);
    const QString path = dir + "/camera.mjpeg";
    ASSERT_TRUE(MovieFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "1", "-c:v", "mjpeg",
                                       "-f", "mjpeg", path}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    std::vector<qsizetype> starts;
    for (qsizetype at = bytes.indexOf("\xFF\xD8"); at >= 0; at = bytes.indexOf("\xFF\xD8", at + 2)) starts.push_back(at);
    ASSERT_EQ(starts.size(), 30u);
    for (int k = 10; k < 15; ++k) memset(bytes.data() + starts[size_t(k)] + 2, 0, 100); // the headers of 5 pictures
    file.seek(0);
    file.write(bytes);
    file.close();

    std::unique_ptr<CameraSource> source = createCameraSourceOnInput("mjpeg", path);
    auto got = std::make_shared<Received>();
    std::atomic<int> ends{0};
    source->start({}, [got](const CameraFrame& f) {
        std::lock_guard lock(got->mutex);
        got->frames.push_back(f);
    }, [&ends](const QString&) { ++ends; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ends.load() > 0; }, 10000));
    source->stop();
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(got->count(), 25u);
}

} // namespace inCameraSourceTest
