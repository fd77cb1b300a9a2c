// The export engine's sizes, file sizes and the way failures read.

#include "Platform/Error.h"
#include "Platform/MovieFixtures.h"
#include "Recording/VideoEditorModel.h"

#include <QFile>
#include <gtest/gtest.h>

namespace inVideoExportTest {

using Resolution = VideoEditorModel::Resolution;

namespace {
QString folder() { return MovieFixtures::scratchFolder("export"); }
} // namespace

TEST(VideoEditorModel, ResolutionsTheirPresetsAndFileSizes) {
    struct Case {
        Resolution r;
        const char *raw, *label;
        std::optional<int> longEdge;
        bool hevc;
        const char *h264, *hevcPreset;
    };
    const Case cases[] = {
        {Resolution::original, "original", "Original", std::nullopt, true, "HighestQuality", "HEVCHighestQuality"},
        {Resolution::r1080, "r1080", "1080p", 1920, true, "1920x1080", "HEVC1920x1080"},
        {Resolution::r720, "r720", "720p", 1280, false, "1280x720", "1280x720"},
        {Resolution::r480, "r480", "480p", 854, false, "640x480", "640x480"},
    };
    ASSERT_EQ(VideoEditorModel::allResolutions().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(VideoEditorModel::allResolutions()[i], c.r);
        EXPECT_EQ(VideoEditorModel::rawValue(c.r), c.raw);
        EXPECT_EQ(VideoEditorModel::resolutionFromRaw(c.raw), c.r);
        EXPECT_EQ(VideoEditorModel::label(c.r), c.label);
        EXPECT_EQ(VideoEditorModel::longEdge(c.r), c.longEdge);
        EXPECT_EQ(VideoEditorModel::supportsHEVC(c.r), c.hevc);
        EXPECT_EQ(VideoEditorModel::preset(c.r, RecordingCodec::h264), c.h264);
        EXPECT_EQ(VideoEditorModel::preset(c.r, RecordingCodec::hevc), c.hevcPreset);
    }
    for (const char* other : {"1080p", "R1080", "Original", " r720", ""})
        EXPECT_FALSE(VideoEditorModel::resolutionFromRaw(other)) << other;

    const QString file = folder() + "/seven.bin";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1234567");
    f.close();
    struct Size {
        QString path;
        qint64 bytes;
    };
    for (const Size& s : {Size{file, 7}, Size{folder() + "/missing.bin", 0}, Size{folder(), 0}})
        EXPECT_EQ(VideoEditorModel::fileSize(s.path), s.bytes) << s.path.toStdString();
}

// An export's failure names its domain, code and cause once; a failed
// system call (a full disk) is told in the system's words alone, and a
// reader that tags errors (an agent's) adds a tag only where there is none.
TEST(VideoEditorModel, FailuresReadWithTheirDomainCodeAndCause) {
    struct Case {
        CausedError error;
        QString message;
        bool tagged;
    };
    const Case cases[] = {
        {CausedError("X", 5, "D", ErrorCause{"Y", -7}), "D [X 5 (Y -7)]", true},
        {CausedError("FFmpeg", -28, "No space left on device", ErrorCause{"POSIX", 28}), "No space left on device",
         false},
        {CausedError("FFmpeg", -1094995529, "Invalid data found when processing input", std::nullopt),
         "Invalid data found when processing input [FFmpeg -1094995529]", true},
        {CausedError("X", 5, "D [X 50]", std::nullopt), "D [X 50] [X 5]", true},
    };
    for (const Case& c : cases) {
        const CausedError e = VideoEditorModel::exportFailure(c.error);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(closesWithOwnTag(e), c.tagged) << c.message.toStdString();
        EXPECT_EQ(e.domain(), c.error.domain());
        EXPECT_EQ(e.code(), c.error.code());
        ASSERT_TRUE(e.underlying());
        EXPECT_EQ(underlyingOf(e)->code, c.error.code());
        EXPECT_EQ(e.underlying()->domain, c.error.domain());
        EXPECT_EQ(e.underlying()->code, c.error.code());
    }
}

} // namespace inVideoExportTest
