// The GIF of a movie's range, on movies made by ffmpeg, read back with
// ImageMagick.

#include "Platform/Error.h"
#include "Platform/MediaProbe.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/AwaitTask.h"
#include "Recording/VideoEditorModel.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inGIFFromVideoTest {

using namespace MovieFixtures;

namespace {

QString folder() { return scratchFolder("vgif"); }

QString made(const QString& name, const std::function<bool(const QString&)>& make) {
    const QString path = folder() + "/" + name;
    if (!QFile::exists(path) && !make(path)) return {};
    return path;
}

const QString& cells() {
    static const QString p = made("cells.mp4", [](const QString& p) { return makeCellMovie(p, {1280, 720}, "30", 20, 60); });
    return p;
}
const QString& portrait() {
    static const QString p = made("portrait.mp4", [](const QString& p) { return makeCellMovie(p, {1080, 1920}, "30", 2); });
    return p;
}
const QString& slow() {
    static const QString p = made("slow.mp4", [](const QString& p) { return makeCellMovie(p, {320, 180}, "2", 200, 20); });
    return p;
}

// What the temporary folder holds of GIFs and their frames.
QStringList leftovers() {
    return QDir(Paths::mediaTempFolder()).entryList({"framelux-vgif-*", "framelux-*.gif"}, QDir::Files | QDir::Dirs);
}

// The delays (centiseconds) and canvas size of a GIF, as ImageMagick reads them.
struct GifRead {
    std::vector<int> delays;
    QSize size;
};
GifRead readGif(const QString& path) {
    GifRead out;
    for (const QString& line : TestSupport::output("identify", {"-format", "%T %W %H\n", path}).split('\n')) {
        const QStringList f = line.trimmed().split(' ');
        if (f.size() != 3) continue;
        out.delays.push_back(f[0].toInt());
        out.size = QSize(f[1].toInt(), f[2].toInt());
    }
    return out;
}

// The frame numbers the shown pictures of a cell GIF carry.
std::vector<int> shownCells(const QString& gif) {
    const QString dir = folder() + "/shown";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QProcess::execute("convert", {gif, "-coalesce", dir + "/f_%04d.png"});
    std::vector<int> out;
    for (const QString& name : QDir(dir).entryList({"f_*.png"}, QDir::Files, QDir::Name)) {
        const QImage image(dir + "/" + name);
        out.push_back(readCells(image, QRectF(0, 0, image.width(), image.height())));
    }
    QDir(dir).removeRecursively();
    return out;
}

template <typename Fn> int errorCode(Fn fn, QString* message = nullptr) {
    try {
        fn();
    } catch (const AppError& e) {
        if (message) *message = e.message();
        return e.code() == 0 ? -1 : e.code();
    }
    return 0;
}

struct GifCase {
    const char* what;
    QString url;
    double start, end;
    int fps, maxWidth;
    int code = 0;       // the error; 0: a GIF
    int requests = -1;  // frames asked of the decoder (-1: not counted)
    int frames = -1;    // stored GIF frames (-1: not counted)
    double seconds = 0; // the GIF's length
    QSize size;
    bool cells = false; // each shown picture is the movie's frame at its time
};

class GIFFromVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QString* movie : {&cells(), &portrait(), &slow()}) ASSERT_FALSE(movie->isEmpty()) << "ffmpeg made no fixture";
        for (const char* tool : {"identify", "convert"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " (ImageMagick) is needed";
    }
    void TearDown() override { EXPECT_EQ(leftovers(), QStringList()); }
};

TEST_F(GIFFromVideoTest, RangesRatesAndSizes) {
    const std::vector<GifCase> cases{
        // Repeated addition leaves one time more just before the end.
        {"10 s at 10 fps", cells(), 2, 12, 10, 640, 0, 101, 101, 10.1, {640, 360}, true},
        {"200 s at 10 fps keeps to 900 frames", slow(), 0, 200, 10, 320, 0, 900, -1, 200, {320, 180}},
        {"fps 0 is 1", cells(), 0, 5, 0, 320, 0, 5, 5, 5, {320, 180}, true},
        {"fps -3 is 1", cells(), 0, 5, -3, 320, 0, 5, 5, 5, {320, 180}, true},
        {"fps 10^9 keeps to 900 frames", cells(), 0, 1, 1000000000, 160, 0, 900, -1, 1, {160, 90}},
        {"a range of 10^9 s", cells(), 0, 1e9, 10, 160, 0, 1, -1, 1e9 / 900, {160, 90}},
        {"portrait within 600", portrait(), 0, 1, 10, 600, 0, 11, 11, 1.1, {338, 600}, true},
        {"max width 0 is the movie's size", cells(), 0, 0.3, 10, 0, 0, 3, 3, 0.3, {1280, 720}, true},
        {"max width above the movie's", cells(), 0, 0.3, 10, 4000, 0, 3, 3, 0.3, {1280, 720}},
        {"start = end", cells(), 3, 3, 10, 320, 13, 0},
        {"start > end", cells(), 4, 3, 10, 320, 13, 0},
        {"not a number", cells(), NAN, 3, 10, 320, 13, 0},
        {"past the end", cells(), 25, 30, 10, 320, 14, 0},
    };
    for (const GifCase& c : cases) {
        SCOPED_TRACE(c.what);
        CountingDecoders counting;
        QString gif;
        const int code = errorCode([&] {
            gif = VideoEditorModel::gifFromVideoNow(c.url, c.start, c.end, c.fps, c.maxWidth, GIFQuality::balanced);
        });
        ASSERT_EQ(code, c.code);
        if (c.requests >= 0) EXPECT_EQ(CountingDecoders::frames.load(), c.requests);
        if (code) {
            EXPECT_EQ(leftovers(), QStringList());
            continue;
        }
        EXPECT_EQ(QFileInfo(gif).absolutePath(), QFileInfo(Paths::mediaTempFolder()).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(gif).fileName().contains(QRegularExpression(
            "^framelux-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.gif$")));
        const std::optional<GifTiming> timing = MediaProbe::gifTiming(gif);
        ASSERT_TRUE(timing);
        if (c.frames >= 0) EXPECT_EQ(timing->frames, c.frames);
        EXPECT_NEAR(timing->seconds, c.seconds, 0.011);
        const GifRead read = readGif(gif);
        EXPECT_EQ(read.size, c.size);
        if (c.frames >= 0 && c.seconds < 100) {
            // Every frame shows for the sampling interval.
            const int each = int(std::lround(c.seconds * 100 / c.frames));
            for (int d : read.delays) EXPECT_NEAR(d, each, 1);
        }
        if (c.cells) {
            const std::vector<double> times = VideoEditorModel::gifSampling(c.start, c.end, c.fps).times;
            std::vector<int> expected;
            for (double t : times) expected.push_back(int(std::floor(t * 30 + 1e-6)));
            EXPECT_EQ(shownCells(gif), expected);
        }
        QFile::remove(gif);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(GIFFromVideoTest, SamplingKeepsToTheLimitWithoutOverflow) {
    struct Case {
        double start, end;
        int fps;
        size_t times;
        double step;
    };
    for (const Case& c : {Case{0, 10, 10, 101, 0.1}, Case{0, 200, 10, 900, 200.0 / 900}, Case{0, 1e9, 10, 900, 1e9 / 900},
                          Case{0, 1, 1000000000, 900, 1.0 / 900}, Case{0, 1e300, 1, 900, 1e300 / 900},
                          Case{1e17, 1e17 + 32, 10, 901, 0.1}, Case{0, INFINITY, 10, 0, 0}, Case{5, 5, 10, 0, 0}}) {
        SCOPED_TRACE(c.end);
        const VideoEditorModel::GIFSampling s = VideoEditorModel::gifSampling(c.start, c.end, c.fps);
        EXPECT_EQ(s.times.size(), c.times);
        EXPECT_DOUBLE_EQ(s.step, c.step);
        for (double t : s.times) EXPECT_DOUBLE_EQ(t * 600, std::round(t * 600)) << "on the 1/600 s grid";
    }
}

TEST_F(GIFFromVideoTest, WhatIsNoMovieGivesOneErrorAndLeavesNothing) {
    const QString dir = folder();
    const QString text = dir + "/notes.mp4", truncated = dir + "/truncated.mp4", fifo = dir + "/pipe.mp4",
                  empty = dir + "/empty.mp4", sub = dir + "/a folder.mp4";
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not a movie at all\n");
    t.close();
    QFile source(cells());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(source.read(4096));
    cut.close();
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile(empty).open(QIODevice::WriteOnly);
    QDir().mkpath(sub);
    for (const QString& path : {text, truncated, fifo, empty, sub, dir + "/missing.mp4"}) {
        SCOPED_TRACE(path.toStdString());
        QString message;
        const int code = errorCode([&] { VideoEditorModel::gifFromVideoNow(path, 0, 5, 10, 320, GIFQuality::small); }, &message);
        EXPECT_NE(code, 0);
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(leftovers(), QStringList());
    }
    // The task form runs off the GUI thread and carries the error back.
    auto task = VideoEditorModel::gifFromVideo(text, 0, 5, 10, 320, GIFQuality::small);
    EXPECT_THROW(awaitTask(std::move(task), 30000), AppError);
}

} // namespace

} // namespace inGIFFromVideoTest
