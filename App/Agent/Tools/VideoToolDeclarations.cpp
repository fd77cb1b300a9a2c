// What tools/list tells agents about the video tools: titles, descriptions
// and input schemas, built once.

#include "Agent/AgentSchema.h"
#include "Agent/VideoActions.h"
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

} // namespace

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = {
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
