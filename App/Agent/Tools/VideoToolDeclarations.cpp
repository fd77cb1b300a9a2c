// What tools/list tells agents about the video tools: titles, descriptions
// and input schemas, built once.

#include "Agent/AgentSchema.h"
#include "Agent/VideoActions.h"
#include "Editor/BackgroundStyle.h"
#include "Platform/PlatformWords.h"

namespace VideoActions {

namespace {

Json inlined(const char* type, const char* description) {
    return Json{{"type", type}, {"description", platformText(QString::fromUtf8(description)).toStdString()}};
}

// The shared source set, then the tool's own properties.
Json withSource(Json own) {
    Json properties = Schema::source();
    Schema::merge(properties, own);
    return Schema::object(properties);
}

QString said(const char* text) { return platformText(QString::fromUtf8(text)); }

// "none", then every background the pickers offer (no desktop or custom
// image: agents have neither to give).
QStringList backgroundIds() {
    QStringList ids{QStringLiteral("none")};
    for (const BackgroundStyle style : BackgroundStyles::pickerCases())
        if (style != BackgroundStyle::none) ids << toRaw(style);
    return ids;
}

QStringList cornerIds() {
    QStringList ids;
    for (const auto& [corner, raw] : RawEnumTable<WebcamCorner>::values)
        ids << snake(QString::fromUtf8(raw.data(), qsizetype(raw.size())));
    return ids;
}

Json editProperties() {
    const Json move = Schema::object(
        Json{
            {"time", inlined("number", "When the zoom starts, seconds into the original video.")},
            {"x", Schema::number(said("Zoom centre, 0 to 1 from the left."), 0, 1)},
            {"y", Schema::number(said("Zoom centre, 0 to 1 from the top."), 0, 1)},
            {"level", Schema::number(said("Zoom level for this move."), 1.2, 3)},
            {"hold", Schema::number(said("Seconds to hold this move."), 0.3, 6)},
        },
        {QStringLiteral("time"), QStringLiteral("x"), QStringLiteral("y")});
    return Json{
        {"trim_start", Schema::number(said("Start, in seconds. Default 0."), 0)},
        {"trim_end", inlined("number", "End, in seconds. Default: the end.")},
        {"mute", inlined("boolean", "Remove the audio.")},
        {"volume", Schema::number(said("Audio volume, 0 to 2 (1 = unchanged)."), 0, 2)},
        {"mono", inlined("boolean", "Downmix audio to mono.")},
        {"resolution", Schema::string(said("Output size."), QStringList{"original", "1080p", "720p", "480p"})},
        {"codec", Schema::string(said("Video codec (HEVC applies at original or 1080p)."), QStringList{"h264", "hevc"})},
        {"zoom", inlined("boolean", "Auto-zoom toward the clicks recorded with the video.")},
        {"zoom_level", Schema::number(said("How far to zoom in (1.2 to 3). Default 2."), 1.2, 3)},
        {"zoom_hold", Schema::number(said("Seconds to stay zoomed in (0.3 to 6). Default 1.6."), 0.3, 6)},
        {"zoom_moves", Schema::array(move, said("Zooms to place yourself (added to the automatic ones when zoom is true)."), 50)},
        {"follow_pointer", inlined("boolean", "While zoomed in, pan with the pointer instead of holding still. Default true.")},
        {"background", Schema::string(said("Put the recording on a background (\"none\" for no background)."), backgroundIds())},
        {"padding", Schema::number(said("Space around the recording on the background, 0 to 0.2 of the frame. Default 0.06."), 0, 0.2)},
        {"shadow", inlined("boolean", "Shadow under the recording on a background. Default true.")},
        {"shape", Schema::string(said("Frame shape: original, wide (16:9), vertical (9:16, for Reels, Shorts and TikTok) or square."),
                                 QStringList{"original", "wide", "vertical", "square"})},
        {"framing", Schema::string(said("For a shape other than original: \"fit\" shows all of it, \"follow\" fills the frame "
                                        "and pans with the pointer."),
                                   QStringList{"fit", "follow"})},
        {"pointer_size", Schema::number(said("Studio recordings: drawn pointer size, 0.6 to 2.5. Default 1."), 0.6, 2.5)},
        {"pointer_smoothing", Schema::number(said("Studio recordings: 0 (raw) to 1 (very smooth). Default 0.6."), 0, 1)},
        {"click_ripples", inlined("boolean", "Draw a ripple at each recorded click.")},
        {"captions", inlined("boolean", "Burn captions into the video. Transcribes on this Mac first if the recording has none.")},
        {"caption_language", inlined("string", "Speech language for a new transcription, such as en-US. Default: the Mac's language.")},
        {"caption_position", Schema::string(said("Where burned in captions sit."), QStringList{"bottom", "top"})},
        {"caption_look", Schema::string(said("\"box\" puts captions on a dark box, \"outline\" draws outlined text."),
                                        QStringList{"box", "outline"})},
        {"caption_color", Schema::string(said("Caption text color."), QStringList{"white", "yellow"})},
        {"camera", inlined("boolean", "Recordings made with the camera on: show the camera bubble. Default true.")},
        {"camera_position", Schema::string(said("Where the camera bubble goes. Default: where it was while recording."), cornerIds())},
        {"camera_size", Schema::number(said("Camera bubble size relative to the recorded bubble, 0.5 to 2.5. Default 1."), 0.5, 2.5)},
        {"camera_shape", Schema::string(said("Camera bubble shape."), QStringList{"circle", "rounded"})},
        {"camera_blur", inlined("boolean", "Blur the background behind the person in the camera bubble.")},
        {"output", Schema::string(said("\"mp4\" (default) or \"gif\"."), QStringList{"mp4", "gif"})},
        {"gif_fps", Schema::integer(said("GIF frames per second."), 1, 30)},
        {"gif_max_width", Schema::integer(said("GIF width cap in pixels."), 200, 2400)},
        {"gif_quality", Schema::string(said("GIF size/quality trade-off."), QStringList{"small", "balanced", "sharp"})},
    };
}

} // namespace

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = {
        AgentTool{
            QStringLiteral("edit_video"),
            QStringLiteral("Edit a recording"),
            platformText(QStringLiteral(
                "Trims, mutes or changes the volume of a recording, converts to mono, resizes "
                "(original/1080p/720p/480p), re-encodes as H.264 or HEVC, applies auto-zoom (smooth zooms toward where "
                "the user clicked while recording, or zooms you place yourself, optionally following the pointer), puts "
                "the recording on a background with padding, rounded corners and a shadow, reframes it as 16:9, "
                "vertical 9:16 or square (fitted, or filled and panning with the pointer), draws click ripples, and "
                "burns in captions transcribed on this Mac. Exports as MP4 or GIF. Saves a new capture; the original is "
                "kept. Studio recordings (recorded without the system pointer) always get a smooth drawn pointer.")),
            false, false,
            [] {
                Json properties = Schema::source();
                Schema::merge(properties, editProperties());
                Schema::merge(properties, Schema::output());
                return Schema::object(properties);
            }(),
            edit},
        AgentTool{
            QStringLiteral("video_info"),
            QStringLiteral("Inspect a recording"),
            QStringLiteral("Duration, size, frame rate, codec, audio and the recorded click track of a video or GIF "
                           "and, if you pass `frames`, still images at those times so you can see what happens in it."),
            true, false,
            withSource(Json{
                {"frames", Schema::array(Json{{"type", "number"}},
                                         QStringLiteral("Seconds at which to return a still frame (up to 8)."), maxStills)},
                {"include_clicks", inlined("boolean", "List every recorded click (time and position).")},
            }),
            info},
        AgentTool{
            QStringLiteral("transcribe_recording"),
            QStringLiteral("Transcribe a recording"),
            platformText(QStringLiteral(
                "Turns the speech in a recording into timed caption lines and a plain transcript, using Apple speech "
                "recognition on this Mac (audio never leaves it). The captions are saved with the recording so the "
                "video editor and edit_video (captions: true) can show them. Pass srt_path to also write a SubRip "
                "caption file.")),
            false, false,
            withSource(Json{
                {"language", inlined("string", "Speech language such as en-US or ar-SA. Default: the language of "
                                               "earlier captions, or the Mac's language.")},
                {"redo", inlined("boolean", "Transcribe again even if the recording already has captions.")},
                {"srt_path", inlined("string", "Also save the captions as an .srt file at this path.")},
                {"overwrite", inlined("boolean", "Replace an existing file at srt_path.")},
            }),
            transcribe},
    };
    return list;
}

} // namespace VideoActions
