// The export presets: names, codecs, rate control and the box each fits
// the picture into.

#include "Platform/Error.h"
#include "Platform/ExportPresets.h"

#include <gtest/gtest.h>

namespace inExportPresetsTest {

TEST(ExportPresets, NamesCodecsAndFittedSizes) {
    using Codec = EncoderSettings::Codec;
    struct Case {
        const char* name;
        Codec codec;
        int crf;
        bool highest;
        QSize source, fitted;
    };
    const Case cases[] = {
        {"HighestQuality", Codec::h264, 18, true, {1281, 721}, {1280, 720}},     // made even, never larger
        {"HEVCHighestQuality", Codec::hevc, 18, true, {3840, 2160}, {3840, 2160}},
        {"1920x1080", Codec::h264, 21, false, {3840, 2160}, {1920, 1080}},
        {"HEVC1920x1080", Codec::hevc, 21, false, {1280, 720}, {1280, 720}},    // never enlarged
        {"1280x720", Codec::h264, 21, false, {1920, 1080}, {1280, 720}},
        {"1280x720", Codec::h264, 21, false, {1080, 1920}, {720, 1280}},        // portrait turns the box
        {"1280x720", Codec::h264, 21, false, {1000, 1000}, {720, 720}},
        {"640x480", Codec::h264, 21, false, {1920, 1080}, {640, 360}},
        {"640x480", Codec::h264, 21, false, {3, 16384}, {2, 640}},              // at least 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.source.width()));
        const ExportPreset p = ExportPreset::named(c.name);
        EXPECT_EQ(p.codec, c.codec);
        EXPECT_EQ(p.crf, c.crf);
        EXPECT_EQ(p.speed, "medium");
        EXPECT_EQ(p.highestQuality(), c.highest);
        EXPECT_EQ(p.fit(c.source), c.fitted);
    }
    for (const char* unknown : {"", "highestquality", "HighestQuality ", "3840x2160"}) {
        try {
            ExportPreset::named(unknown);
            ADD_FAILURE() << unknown;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), 11);
            EXPECT_EQ(e.message(), "Could not create export session");
        }
    }
}

} // namespace inExportPresetsTest
