// How the recording tools read their arguments: the options over the
// user's preferences, and the clamps of every number argument, extreme and
// textual values included. The tools themselves run end to end in
// RecordingToolsX11Test.

#include "Agent/AgentTools.h"
#include "Agent/RecordingActions.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace inRecordingActionsTest {

namespace {

ToolArgs args(const char* json) { return ToolArgs(Json::parse(json)); }

struct Preferences {
    QStringList keys;
    Preferences() { Prefs::registerDefaults(); }
    ~Preferences() {
        for (const QString& k : keys) Defaults::shared().remove(k);
    }
    void set(const QString& key, const QVariant& value) {
        keys << key;
        Defaults::shared().set(key, value);
    }
};

} // namespace

TEST(RecordingActions, NumberOptionsRoundAndClampWhateverTheyAre) {
    Preferences prefs;
    prefs.set("recFPS", 25);
    prefs.set("gifFPS", 12);
    prefs.set("gifMaxWidth", 900);
    struct Row {
        const char* json;
        int fps, gifFPS, gifWidth;
    };
    const Row rows[] = {
        {R"({})", 25, 12, 900},
        {R"({"fps": 0, "gif_fps": 2, "gif_max_width": 100})", 1, 2, 200},
        {R"({"fps": 75, "gif_fps": 31, "gif_max_width": 5000})", 60, 30, 2400},
        {R"({"fps": "24", "gif_fps": " 7 ", "gif_max_width": "640"})", 24, 7, 640},
        {R"({"fps": 12.5, "gif_fps": 29.5, "gif_max_width": -0.5})", 13, 30, 200},
        {R"({"fps": 5})", 5, 12, 900},
        {R"({"fps": 1e300, "gif_fps": -1e300, "gif_max_width": "1e300"})", 60, 1, 2400},
        {R"({"fps": "fast", "gif_max_width": null})", 25, 12, 900},
    };
    for (const Row& row : rows) {
        const RecordingOptions o = RecordingActions::options(args(row.json), ToolContext{});
        EXPECT_EQ(o.fps, row.fps) << row.json;
        EXPECT_EQ(o.gifFPS, row.gifFPS) << row.json;
        EXPECT_EQ(o.gifMaxWidth, row.gifWidth) << row.json;
    }
    // A number that is no number at all is refused by name, not clamped.
    for (const char* json : {R"({"gif_fps": "1e999"})", R"({"fps": "-1e999"})", R"({"gif_max_width": "NaN"})"})
        EXPECT_THROW(RecordingActions::options(args(json), ToolContext{}), ToolError) << json;
}

TEST(RecordingActions, TextOptionsMatchExactlyButTheResolutionIgnoresCase) {
    Preferences prefs;
    prefs.set("recCodec", "h264");
    prefs.set("recMaxResolution", "hd");
    prefs.set("gifQuality", "balanced");
    struct Row {
        const char* json;
        RecordingCodec codec;
        RecordingResolution resolution;
        GIFQuality quality;
    };
    const RecordingResolution preference = RecordingOptions::fromPreferences().maxResolution;
    const Row rows[] = {
        {R"({"codec": "HEVC", "max_resolution": "2k", "gif_quality": "Sharp"})", RecordingCodec::h264, preference,
         GIFQuality::balanced},
        {R"({"codec": "hevc", "max_resolution": " UHD ", "gif_quality": "sharp"})", RecordingCodec::hevc,
         RecordingResolution::uhd, GIFQuality::sharp},
        {R"({"max_resolution": "FullHD", "gif_quality": "small"})", RecordingCodec::h264, RecordingResolution::fullHD,
         GIFQuality::small},
        {R"({"max_resolution": "native"})", RecordingCodec::h264, RecordingResolution::native, GIFQuality::balanced},
        {R"({"max_resolution": "720P"})", RecordingCodec::h264, RecordingResolution::hd, GIFQuality::balanced},
    };
    for (const Row& row : rows) {
        const RecordingOptions o = RecordingActions::options(args(row.json), ToolContext{});
        EXPECT_EQ(o.codec, row.codec) << row.json;
        EXPECT_EQ(o.maxResolution, row.resolution) << row.json;
        EXPECT_EQ(o.gifQuality, row.quality) << row.json;
    }
}

TEST(RecordingActions, FlagsFollowTheArgumentsAndDeliveryStaysQuietUnlessAsked) {
    Preferences prefs;
    prefs.set("recStudio", true);
    prefs.set("recSystemAudio", true);
    prefs.set("copyToClipboard", true);
    prefs.set("showQuickAccess", true);
    const RecordingOptions plain = RecordingActions::options(args("{}"), ToolContext{});
    EXPECT_TRUE(plain.studio);
    EXPECT_TRUE(plain.systemAudio);
    EXPECT_FALSE(plain.openEditorAfterStudio);
    EXPECT_EQ(plain.delivery.copyToClipboard, false);
    EXPECT_EQ(plain.delivery.showQuickAccess, false);
    EXPECT_FALSE(plain.delivery.playSound.has_value());

    const RecordingOptions given = RecordingActions::options(
        args(R"({"system_audio": "off", "microphone": "yes", "camera": 1, "open_editor": "true",
                 "copy_to_clipboard": true, "show_thumbnail": "on", "show_cursor": false, "mono_audio": "maybe"})"),
        ToolContext{});
    EXPECT_FALSE(given.systemAudio);
    EXPECT_TRUE(given.microphone);
    EXPECT_TRUE(given.webcam);
    EXPECT_TRUE(given.openEditorAfterStudio);
    EXPECT_FALSE(given.showCursor);
    EXPECT_EQ(given.monoAudio, RecordingOptions::fromPreferences().monoAudio);
    EXPECT_EQ(given.delivery.copyToClipboard, true);
    EXPECT_EQ(given.delivery.showQuickAccess, true);
}

TEST(RecordingActions, SecondsClampWithoutRoundingAndCountsClampToTheirRange) {
    struct Row {
        const char* json;
        double seconds;
    };
    const Row rows[] = {
        {R"({})", 10},
        {R"({"d": 0.5})", 1},
        {R"({"d": 7.5})", 7.5},
        {R"({"d": 900})", 300},
        {R"({"d": "12.25"})", 12.25},
        {R"({"d": 1e300})", 300},
        {R"({"d": -1e300})", 1},
        {R"({"d": "soon"})", 1},
        {R"({"d": null})", 10},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(RecordingActions::clampedSeconds(args(row.json), "d", 10, 1, 300), row.seconds) << row.json;
    for (const char* json : {R"({"d": "1e999"})", R"({"d": "-1e999"})", R"({"d": "NaN"})"})
        EXPECT_THROW(RecordingActions::clampedSeconds(args(json), "d", 10, 1, 300), ToolError) << json;

    EXPECT_EQ(RecordingActions::clampedInteger(args(R"({"c": 15})"), "c", 0, 10), 10);
    EXPECT_EQ(RecordingActions::clampedInteger(args(R"({"c": -0.5})"), "c", 0, 10), 0);
    EXPECT_EQ(RecordingActions::clampedInteger(args(R"({"c": "2.5"})"), "c", 0, 10), 3);
    EXPECT_EQ(RecordingActions::clampedInteger(args(R"({"c": 1e300})"), "c", 0, 10), 10);
    EXPECT_FALSE(RecordingActions::clampedInteger(args(R"({"c": "three"})"), "c", 0, 10).has_value());
}

} // namespace inRecordingActionsTest
