// The camera movie: its size from the camera's, frames placed by their time
// on the screen movie's clock, and no movie when no frame was written.

#include "Platform/CameraSource.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieFixtures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/WebcamWriter.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>

namespace inWebcamWriterTest {

using namespace RecordingTest;

TEST(WebcamWriter, MovieSizes) {
    struct Case {
        QSize camera, movie;
    };
    for (const Case& c : {Case{{1920, 1080}, {720, 404}}, Case{{1280, 720}, {720, 404}}, Case{{640, 480}, {640, 480}},
                          Case{{1080, 1920}, {404, 720}}, Case{{641, 361}, {640, 360}}, Case{{0, 0}, {}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.camera.width()).arg(c.camera.height()).toStdString());
        EXPECT_EQ(WebcamWriter::movieSize(c.camera), c.movie);
    }
}

// Frames at the camera's rate land on their indices: one before the start
// and one on the index of the frame before it are dropped, the rest read
// back in order from an H.264 movie of the scaled size. (Frames that find
// the encoder's queue full are dropped too: this loop outruns a camera.)
TEST(WebcamWriter, WritesFramesByTheirTimes) {
    const QString path = MovieFixtures::scratchFolder("webcam") + "/camera.mov";
    WebcamWriter writer(path, 30);
    const qint64 frameNs = 1'000'000'000LL / 30;
    writer.append(FakeCameraSource::draw(999, {1280, 720}), -frameNs); // before the start
    // It opened the movie (beside the caller); a camera's frames come slower
    // than its opening.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(path); }));
    for (int n = 0; n < 45; ++n) {
        writer.append(FakeCameraSource::draw(n, {1280, 720}), n * frameNs + 1'000'000);
        if (n == 20) writer.append(FakeCameraSource::draw(500, {1280, 720}), n * frameNs + 5'000'000); // same index
    }
    const std::optional<QString> movie = writer.finish();
    ASSERT_TRUE(movie);
    EXPECT_EQ(*movie, path);

    const QJsonArray s = streams(path);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(s[0]["width"].toInt(), 720);
    EXPECT_EQ(s[0]["height"].toInt(), 404);
    std::vector<int> read;
    for (const QImage& f : MovieFixtures::ffmpegFrames(path, {720, 404})) read.push_back(FakeCameraSource::frameNumber(f));
    // ffmpeg repeats a frame over the index of one that was dropped.
    read.erase(std::unique(read.begin(), read.end()), read.end());
    ASSERT_FALSE(read.empty());
    // Frame 500 came on frame 20's index: it is dropped, unless frame 20
    // itself found the queue full; then it stands in its place.
    EXPECT_FALSE(std::count(read.begin(), read.end(), 20) && std::count(read.begin(), read.end(), 500));
    std::replace(read.begin(), read.end(), 500, 20);
    EXPECT_EQ(read.front(), 0);
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
    EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end());
    for (int n : read) EXPECT_TRUE(n >= 0 && n < 45) << n;
    EXPECT_EQ(writer.frames(), int(read.size()));
    const QString packets = TestSupport::output("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                                            "stream=nb_read_packets", "-of", "csv=p=0", path});
    EXPECT_EQ(packets.trimmed().toInt(), writer.frames());
    EXPECT_GE(read.size(), 9u);
}

// A camera whose first frame comes after the recording started: the movie
// still starts with the recording (the file's first frame plays at 0), and
// every later frame keeps its time.
TEST(WebcamWriter, StartsWithTheRecording) {
    const QString path = MovieFixtures::scratchFolder("webcam") + "/late.mov";
    WebcamWriter writer(path, 30);
    const qint64 frameNs = 1'000'000'000LL / 30;
    // Fewer frames than the encoder's queue holds: none is dropped.
    for (int n = 12; n < 16; ++n) writer.append(FakeCameraSource::draw(n, {640, 480}), n * frameNs + 2'000'000);
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(writer.frames(), 5);
    const QStringList times = TestSupport::output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                              "packet=pts_time", "-of", "csv=p=0", path})
                                  .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(times.size(), 5);
    const double expected[] = {0, 12 / 30.0, 13 / 30.0, 14 / 30.0, 15 / 30.0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(times[i].toDouble(), expected[i], 0.002) << i;
    std::vector<int> read;
    const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
    while (const std::optional<DecodedFrame> f = decoder->next()) read.push_back(FakeCameraSource::frameNumber(f->image));
    EXPECT_EQ(read, (std::vector<int>{12, 12, 13, 14, 15}));
}

// No frame, or only frames that were all dropped: no movie and no file;
// a dropped first frame still opened the movie.
TEST(WebcamWriter, NoMovieWithoutFrames) {
    const QString dir = MovieFixtures::scratchFolder("webcam");
    {
        WebcamWriter writer(dir + "/none.mov", 30);
        EXPECT_FALSE(writer.finish());
        EXPECT_FALSE(QFile::exists(dir + "/none.mov"));
    }
    {
        WebcamWriter writer(dir + "/early.mov", 30);
        writer.append(FakeCameraSource::draw(1, {640, 480}), -2'000'000);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(dir + "/early.mov"); }));
        EXPECT_EQ(writer.frames(), 0);
        EXPECT_FALSE(writer.finish());
        EXPECT_FALSE(QFile::exists(dir + "/early.mov"));
    }
}

namespace {

// A movie writer whose opening waits until the test lets it go, and which
// keeps the indices it is handed.
struct HeldOpening {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false, fail = false;
    int starts = 0;
    std::vector<qint64> indices;
    std::vector<int> numbers; // the fake camera's frame numbers, as handed on
    bool finished = false;
    void let(bool failing) {
        std::lock_guard l(lock);
        open = true;
        fail = failing;
        changed.notify_all();
    }
};

class HeldWriter final : public MovieWriter {
public:
    explicit HeldWriter(std::shared_ptr<HeldOpening> h) : m_h(std::move(h)) {}
    void start(const MovieSettings&) override {
        std::unique_lock l(m_h->lock);
        ++m_h->starts;
        m_h->changed.notify_all();
        m_h->changed.wait(l, [&] { return m_h->open; });
        if (m_h->fail) {
            m_h->open = false; // the next opening waits again
            throw std::runtime_error("refused");
        }
    }
    bool appendVideo(const QImage& frame, qint64 index) override {
        std::lock_guard l(m_h->lock);
        m_h->indices.push_back(index);
        m_h->numbers.push_back(FakeCameraSource::frameNumber(frame));
        return true;
    }
    void appendAudio(int, const float*, int, int, qint64) override {}
    void flush() override {}
    bool finish() override {
        std::lock_guard l(m_h->lock);
        m_h->finished = true;
        return true;
    }
    void cancel() override {}
    QString error() const override { return {}; }
    quint64 droppedFrames() const override { return 0; }
    bool failed() const override { return false; }

private:
    std::shared_ptr<HeldOpening> m_h;
};

} // namespace

// The movie opens beside the sample queue: append() returns while the
// encoder is still opening, the frames meanwhile wait (as many as the
// encoder's queue takes) and reach it in order once it is open. An opening
// that fails drops the frames that waited, and a later frame opens again.
TEST(WebcamWriter, OpensWithoutHoldingUpTheQueue) {
    auto held = std::make_shared<HeldOpening>();
    MovieWriter::setFactory([&held] { return std::make_unique<HeldWriter>(held); });
    const auto restore = qScopeGuard([] { MovieWriter::setFactory({}); });
    const qint64 frameNs = 1'000'000'000LL / 30;
    const QImage picture = FakeCameraSource::draw(1, {640, 480});
    const auto starts = [&] {
        std::lock_guard l(held->lock);
        return held->starts;
    };
    const QString dir = MovieFixtures::scratchFolder("webcam");
    {
        WebcamWriter writer(dir + "/held.mov", 30);
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < WebcamWriter::kHeldFrames + 4; ++n) writer.append(picture, n * frameNs);
        EXPECT_LT(clock.elapsed(), 2000) << "append() waited for the opening";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return starts() == 1; }));
        EXPECT_EQ(writer.frames(), 0);
        held->let(false);
        ASSERT_TRUE(writer.finish());
        std::vector<qint64> expected(size_t(WebcamWriter::kHeldFrames));
        std::iota(expected.begin(), expected.end(), 0);
        std::lock_guard l(held->lock);
        EXPECT_EQ(held->indices, expected);
        EXPECT_TRUE(held->finished);
        EXPECT_EQ(writer.frames(), WebcamWriter::kHeldFrames);
    }
    held = std::make_shared<HeldOpening>();
    {
        // Refused: the frames that waited go; no movie.
        WebcamWriter writer(dir + "/refused.mov", 30);
        writer.append(picture, 0);
        held->let(true);
        EXPECT_FALSE(writer.finish());
    }
    held = std::make_shared<HeldOpening>();
    {
        // Refused, then opened by a later frame, which also stands at the
        // start: the movie's time is the recording's.
        WebcamWriter writer(dir + "/again.mov", 30);
        writer.append(FakeCameraSource::draw(0, {640, 480}), 0);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return starts() == 1; }));
        held->let(true);
        qint64 n = 1;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            writer.append(FakeCameraSource::draw(int(n), {640, 480}), n * frameNs);
            ++n;
            return starts() == 2;
        }));
        held->let(false);
        ASSERT_TRUE(writer.finish());
        std::lock_guard l(held->lock);
        ASSERT_GE(held->indices.size(), 2u);
        EXPECT_EQ(held->indices.front(), 0);
        EXPECT_GT(held->numbers.front(), 0); // frame 0 waited for the refused opening
        EXPECT_EQ(held->numbers[1], held->numbers.front());
        EXPECT_EQ(held->indices[1], held->numbers.front());
        EXPECT_TRUE(std::is_sorted(held->indices.begin(), held->indices.end()));
    }
}

} // namespace inWebcamWriterTest
