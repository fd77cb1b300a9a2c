// The movie decoder on movies ffmpeg makes: frames in order, exact frames
// at any time, display rotation, and the files it refuses.

#include "Platform/Error.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cmath>
#include <set>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inMovieDecoderTest {

using namespace MovieFixtures;

namespace {
QString folder() { return scratchFolder("decoder"); }
} // namespace

// Each rate: the frames in order carry their numbers and times, and frameAt
// gives the frame shown at a time, walking forward and seeking back alike.
TEST(MovieDecoder, FramesInOrderAndAtAnyTime) {
    struct Case {
        QString rate;
        double fps;
    };
    for (const Case& c : {Case{"10", 10}, Case{"30000/1001", 29.97003}, Case{"60000/1001", 59.94006}}) {
        SCOPED_TRACE(c.rate.toStdString());
        const QString path = folder() + "/cells-" + QString::number(c.fps) + ".mp4";
        ASSERT_TRUE(makeCellMovie(path, {320, 180}, c.rate, 2.5, 12));
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
        ASSERT_TRUE(decoder->videoStream());
        EXPECT_NEAR(*decoder->videoStream()->rate, c.fps, 1e-3);
        EXPECT_EQ(decoder->videoStream()->size, QSize(320, 180));
        ASSERT_TRUE(decoder->duration());
        EXPECT_NEAR(*decoder->duration(), 2.5, 0.1);

        int count = 0;
        while (const std::optional<DecodedFrame> f = decoder->next()) {
            ASSERT_EQ(f->image.size(), QSize(320, 180));
            ASSERT_EQ(readCells(f->image), count);
            ASSERT_NEAR(f->time, count / c.fps, 1e-3);
            ++count;
        }
        const int frames = int(std::ceil(2.5 * c.fps - 1e-6));
        EXPECT_EQ(count, frames);

        // Times in a shuffled order, including frame boundaries exactly, the
        // moment before one, before the start and past the end.
        std::vector<double> times{0, 1 / c.fps, 2 / c.fps - 1e-4, -1, 99};
        for (int i = 0; i < 40; ++i) times.push_back(QRandomGenerator::global()->bounded(2.5));
        for (int i = 0; i < 10; ++i) times.push_back(double(QRandomGenerator::global()->bounded(frames)) / c.fps);
        for (double t : times) {
            const std::optional<DecodedFrame> f = decoder->frameAt(t);
            ASSERT_TRUE(f) << t;
            const int expected = std::clamp(int(std::floor(t * c.fps + 1e-6)), 0, frames - 1);
            EXPECT_EQ(readCells(f->image), expected) << "at " << t;
        }
    }
}

// A stream with a quarter-turn display matrix comes out upright, as ffmpeg
// itself shows it.
TEST(MovieDecoder, AppliesTheDisplayRotation) {
    const QString plain = folder() + "/plain.mp4", turned = folder() + "/turned.mp4";
    ASSERT_TRUE(makeCellMovie(plain, {384, 216}, "30", 0.2));
    ASSERT_TRUE(ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(turned);
    EXPECT_EQ(decoder->videoStream()->size, QSize(216, 384));
    EXPECT_NE(decoder->videoStream()->rotation, 0);
    const std::optional<DecodedFrame> ours = decoder->frameAt(0);
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->image.size(), QSize(216, 384));
    const std::vector<QImage> theirs = ffmpegFrames(turned, {216, 384});
    ASSERT_FALSE(theirs.empty());
    // A grid of samples: the same picture, within conversion noise (a few
    // samples land on edges, where the two scalers' filters differ).
    int samples = 0, off = 0;
    for (int y = 4; y < 384; y += 10)
        for (int x = 4; x < 216; x += 10, ++samples)
            off += colourDistance(ours->image.pixelColor(x, y), theirs[0].pixelColor(x, y)) > 12;
    EXPECT_LE(off, samples / 20);
}

// What is not a movie gives one clear error at once: a missing file, a
// folder, a FIFO (which would block a plain open), text, a torn movie.
TEST(MovieDecoder, RefusesWhatIsNotAMovie) {
    const QString dir = folder();
    const QString fifo = dir + "/fifo", text = dir + "/notes.mp4", torn = dir + "/torn.mp4";
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some words, not a movie at all\n");
    f.close();
    const QString whole = dir + "/whole.mp4";
    ASSERT_TRUE(makeCellMovie(whole, {320, 180}, "30", 1));
    QFile w(whole);
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    QFile t(torn);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(w.read(w.size() / 3)); // the header and media box are at the end, so nothing indexes the data
    t.close();

    struct Case {
        QString path;
        QString domain;
    };
    for (const Case& c : {Case{dir + "/missing.mp4", "FFmpeg"}, Case{dir, "com.tarnwick.framelux"},
                          Case{fifo, "com.tarnwick.framelux"}, Case{text, "FFmpeg"}, Case{torn, "FFmpeg"}}) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            MovieDecoder::open(c.path);
            ADD_FAILURE() << "opened";
        } catch (const AppError& e) {
            EXPECT_EQ(e.domain(), c.domain);
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

// Frames come at the size a view asks, upright, odd sizes included, and the
// natural size again once the size is cleared; the frame numbers stay
// readable at every size.
TEST(MovieDecoder, ScalesFramesToTheOutputSize) {
    const QString path = folder() + "/scaled.mp4", turned = folder() + "/scaled-turned.mp4";
    ASSERT_TRUE(makeCellMovie(path, {320, 180}, "10", 1.5, 5));
    ASSERT_TRUE(ffmpeg({"-i", path, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    struct Case {
        const char* name;
        QString file;
        QSize asked;
        QSize expected;
    };
    const Case cases[] = {
        {"half", path, {160, 90}, {160, 90}},
        {"odd and wider than the stream", path, {401, 97}, {401, 97}},
        {"empty: natural size", path, {0, 0}, {320, 180}},
        {"invalid: natural size", path, {-5, 40}, {320, 180}},
        {"a quarter turn, upright", turned, {90, 160}, {90, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(c.file);
        decoder->setOutputSize({200, 100}); // replaced by the size below
        decoder->setOutputSize(c.asked);
        const std::optional<DecodedFrame> first = decoder->next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->image.size(), c.expected);
        const std::optional<DecodedFrame> at = decoder->frameAt(0.75);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->image.size(), c.expected);
        if (c.file == path) {
            EXPECT_EQ(readCells(first->image), 0);
            EXPECT_EQ(readCells(at->image), 7);
        }
    }
    // A new size applies from the next frame on.
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
    ASSERT_EQ(decoder->next()->image.size(), QSize(320, 180));
    decoder->setOutputSize({64, 36});
    const std::optional<DecodedFrame> second = decoder->next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->image.size(), QSize(64, 36));
    EXPECT_EQ(readCells(second->image), 1);
}

// next() and frameAt() mixed in one decoder: each gives the frame its own
// rule names, whatever the other handed out before (frameAt once walked on
// from the frame it had shown itself, not from what next() had given since).
TEST(MovieDecoder, NextAndFrameAtMixed) {
    const QString path = folder() + "/mixed.mp4";
    constexpr double kFps = 10;
    ASSERT_TRUE(makeCellMovie(path, {320, 180}, "10", 3, 10));
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
    struct Step {
        double at; // < -50: next(); otherwise frameAt(at frames)
        int expected;
    };
    constexpr double kNext = -99;
    const Step steps[] = {
        {0, 0},      {kNext, 1}, {kNext, 2},  {kNext, 3}, {kNext, 4},
        {1, 1},      // back behind what next() gave
        {kNext, 2},  {kNext, 3},
        {3, 3},      // the frame next() gave last
        {3.5, 3},    // between two frames
        {kNext, 4},  {kNext, 5},
        {7, 7},      // a little ahead: decoded on
        {kNext, 8},  {25, 25},   // ahead past a key frame
        {kNext, 26}, {kNext, 27}, {kNext, 28}, {kNext, 29},
        {kNext, -1}, // the end
        {12, 12},    // after the end, back again
        {kNext, 13},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++ << (s.at < -50 ? " next" : " frameAt ") << s.at);
        const std::optional<DecodedFrame> f = s.at < -50 ? decoder->next() : decoder->frameAt(s.at / kFps);
        if (s.expected < 0) {
            EXPECT_FALSE(f);
            continue;
        }
        ASSERT_TRUE(f);
        EXPECT_EQ(readCells(f->image), s.expected);
        EXPECT_NEAR(f->time, s.expected / kFps, 1e-3);
    }
}

// Recent frames kept behind the one given: times among them are answered
// from them (what the decoder holds stays as it was: nothing decoded, no
// seek), times before them seek, and what is held never passes the
// allowance, the frame given and the one decoded ahead of it. B-frames, so
// frames come out of the codec in another order than they go in.
TEST(MovieDecoder, RecentFramesAnswerTheirTimesWithinTheirBytes) {
    const QString path = folder() + "/recent.mp4";
    constexpr double kFps = 10;
    // 80 frames, key frames at 0 and 40 only.
    ASSERT_TRUE(makeCellMovie(path, {320, 180}, "10", 8, 40, {"-bf", "3", "-sc_threshold", "0"}));
    qint64 frame = 0;
    {
        std::unique_ptr<MovieDecoder> probe = MovieDecoder::open(path);
        EXPECT_EQ(probe->heldBytes(), 0);
        ASSERT_TRUE(probe->frameAt(0));
        frame = probe->heldBytes() / 2; // frame 0 and frame 1 decoded ahead
        ASSERT_GT(frame, 0);
        ASSERT_EQ(probe->heldBytes() % frame, 0);
    }
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
    decoder->setRecentFrames(10 * frame);
    struct Step {
        double at; // in frames; kNext: next()
        int expected;
        int held; // frames held afterwards
    };
    constexpr double kNext = -99;
    const Step steps[] = {
        {20, 20, 12},    // from the key frame: 10 kept, 20, and 21 ahead
        {20, 20, 12},    // the same time again
        {15.5, 15, 12},  // back among the kept ones
        {10, 10, 12},    // the oldest kept
        {kNext, 11, 12}, // on from there, without decoding
        {9, 9, 11},      // before them: a seek from frame 0
        {30, 30, 12},    // 2 s on, before the next key frame: decoded on
        {75, 75, 12},    // past the key frame 40: a seek from there
        {60, 60, 12},    // before the kept ones: a seek from 40 again
        {99, 79, 11},    // past the end: the last frame, none ahead
        {78, 78, 11},
        {kNext, 79, 11},
        {kNext, -1, 11}, // the end
        {-1, 0, 1},      // before the start: the first frame, already after it
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++ << (s.at < -50 ? " next" : " frameAt ") << s.at);
        const std::optional<DecodedFrame> f = s.at < -50 ? decoder->next() : decoder->frameAt(s.at / kFps);
        if (s.expected < 0) {
            EXPECT_FALSE(f);
        } else {
            ASSERT_TRUE(f);
            EXPECT_EQ(readCells(f->image), s.expected);
            EXPECT_NEAR(f->time, s.expected / kFps, 1e-3);
        }
        EXPECT_EQ(decoder->heldBytes(), s.held * frame);
    }

    // Fewer allowed: the oldest go at once; none: the frame given and the
    // one ahead. Reading in order never holds more than that.
    ASSERT_TRUE(decoder->frameAt(5.0));
    EXPECT_EQ(decoder->heldBytes(), 12 * frame);
    decoder->setRecentFrames(3 * frame);
    EXPECT_EQ(decoder->heldBytes(), 5 * frame);
    decoder->setRecentFrames(0);
    EXPECT_EQ(decoder->heldBytes(), 2 * frame);
    while (decoder->next()) ASSERT_LE(decoder->heldBytes(), 2 * frame);
}

// The memory of frames let go serves later ones, and a frame still held is
// never written over: neither while later frames are decoded, nor at
// another output size, nor after its decoder is gone.
TEST(MovieDecoder, FramesLetGoLendTheirMemoryToLaterOnes) {
    const QString path = folder() + "/lend.mp4";
    ASSERT_TRUE(makeCellMovie(path, {320, 180}, "10", 4, 10));
    std::vector<DecodedFrame> held;
    std::vector<QImage> copies;
    {
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
        for (int n = 0; n < 5; ++n) { // held on, as a queue of frames in flight
            std::optional<DecodedFrame> f = decoder->next();
            ASSERT_TRUE(f);
            copies.push_back(f->image.copy());
            held.push_back(std::move(*f));
        }
        std::set<const uchar*> heldMemory, seen;
        for (const DecodedFrame& f : held) heldMemory.insert(f.image.constBits());
        EXPECT_EQ(heldMemory.size(), held.size());
        int lent = 0;
        for (int n = 5; n < 30; ++n) { // each let go before the next
            const std::optional<DecodedFrame> f = n == 20 ? decoder->frameAt(2.0) : decoder->next();
            ASSERT_TRUE(f);
            EXPECT_EQ(readCells(f->image), n);
            EXPECT_FALSE(heldMemory.count(f->image.constBits())) << "frame " << n;
            lent += !seen.insert(f->image.constBits()).second;
        }
        EXPECT_GE(lent, 23); // all but the first one or two
        decoder->setOutputSize({160, 90});
        const std::optional<DecodedFrame> small = decoder->frameAt(3.5);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->image.size(), QSize(160, 90));
        EXPECT_EQ(readCells(small->image), 35);
        held.push_back(*small);
        copies.push_back(small->image.copy());
        // Letting go of frames of the size no longer given frees them.
        held.erase(held.begin());
        copies.erase(copies.begin());
        const std::optional<DecodedFrame> after = decoder->next();
        ASSERT_TRUE(after);
        EXPECT_EQ(readCells(after->image), 36);
    }
    // The decoder is gone; what it gave is still whole.
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i].image, copies[i]) << "frame " << i;
    held.clear();
}

} // namespace inMovieDecoderTest
