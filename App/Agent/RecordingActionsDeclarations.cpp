// What tools/list tells agents about the recording tools: titles,
// descriptions and input schemas, built once.

#include "Agent/AgentSchema.h"
#include "Agent/RecordingActions.h"
#include "Platform/PlatformWords.h"

namespace RecordingActions {

namespace {

Json inlined(const char* type, const char* description) {
    return Json{{"type", type}, {"description", platformText(QString::fromUtf8(description)).toStdString()}};
}

// The shared recording options, then the tool's own properties.
Json withOptions(Json own) {
    Json properties = recordingOptions();
    Schema::merge(properties, own);
    return Schema::object(properties);
}

template <typename Handler>
std::function<QCoro::Task<ToolOutput>(ToolArgs, ToolContext)> runner(Handler handler) {
    return [handler](ToolArgs args, ToolContext context) { return handler(std::move(args), std::move(context)); };
}

} // namespace

const Json& recordingOptions() {
    static const Json set = [] {
        Json s = Schema::screenTarget();
        Schema::merge(s, Json{
            {"target", Schema::string(QStringLiteral("What to record. Default: \"window\" when app/window_id is given, "
                                                     "\"area\" when rect is given, else \"screen\"."),
                                      QStringList{"screen", "area", "window", "select_area", "select_window"})},
            {"format", Schema::string(QStringLiteral("\"video\" (MP4, default) or \"gif\"."), QStringList{"video", "gif"})},
            {"fps", Schema::integer(QStringLiteral("Frames per second for video (10 to 60). Default: the user's setting."),
                                    1, 60)},
            {"codec", Schema::string(QStringLiteral("Video codec. HEVC files are ~40% smaller."), QStringList{"h264", "hevc"})},
            {"max_resolution", Schema::string(QStringLiteral("Cap on the recorded size."),
                                              QStringList{"native", "4k", "1080p", "720p"})},
            {"system_audio", inlined("boolean", "Record the Mac's sound.")},
            {"microphone", inlined("boolean", "Record the microphone (macOS 15+).")},
            {"mono_audio", inlined("boolean", "Write mono audio.")},
            {"camera", inlined("boolean", "Show the webcam bubble in the recording.")},
            {"show_cursor", inlined("boolean", "Show the mouse pointer.")},
            {"studio", inlined("boolean",
                               "Studio mode, for every target: record without the system pointer so edit_video draws a "
                               "smooth, resizable one, with zooms that can follow it. A Studio GIF comes out with a "
                               "smooth pointer, click ripples, zooms and a background. Default: the user's setting.")},
            {"open_editor", inlined("boolean", "Studio recordings: open the video editor for the user when done. Default false.")},
            {"show_clicks", inlined("boolean", "Highlight mouse clicks.")},
            {"show_keystrokes", inlined("boolean", "Show pressed keys on screen (needs Accessibility).")},
            {"countdown", Schema::integer(QStringLiteral("Seconds of on-screen countdown before recording (0 to 10). Default 3."),
                                          0, 10)},
            {"window_size", inlined("string", "Window recordings: resize the window first, e.g. \"1280x720\" (points) or "
                                              "\"1920x1080px\".")},
            {"show_controls", inlined("boolean", "Show Framelux's floating stop/pause bar (never recorded). Default: the "
                                                 "user's setting.")},
            {"gif_fps", Schema::integer(QStringLiteral("GIF frames per second (5 to 30)."), 1, 30)},
            {"gif_max_width", Schema::integer(QStringLiteral("GIF width cap in pixels (200 to 2400)."), 200, 2400)},
            {"gif_quality", Schema::string(QStringLiteral("GIF size/quality trade-off."),
                                           QStringList{"small", "balanced", "sharp"})},
            {"copy_to_clipboard", inlined("boolean", "Copy the finished file to the clipboard. Default false.")},
            {"show_thumbnail", inlined("boolean", "Show the finished file in the Quick Access thumbnail. Default false.")},
        });
        return s;
    }();
    return set;
}

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = {
        AgentTool{
            QStringLiteral("record_screen"),
            QStringLiteral("Record a clip"),
            QStringLiteral("Records the screen, an area or a window for a fixed time (1 to 300 s), then returns the "
                           "saved MP4 or GIF with its id, duration and a frame preview. The user is asked first unless "
                           "they allowed recording. For open-ended recordings use start_recording + stop_recording."),
            false, false,
            withOptions(Json{
                {"duration_seconds", Schema::number(QStringLiteral("How long to record (1 to 300). Default 10."), 1, 300)},
                {"return_image", inlined("boolean", "Include a frame preview. Default true.")},
            }),
            runner(recordClip)},
        AgentTool{
            QStringLiteral("start_recording"),
            QStringLiteral("Start recording"),
            QStringLiteral("Starts a screen recording (video or GIF) and returns immediately. Call stop_recording to "
                           "finish and get the file. Stops by itself after max_duration_seconds (default 600). The "
                           "user is asked first unless they allowed recording."),
            false, false,
            withOptions(Json{
                {"max_duration_seconds", Schema::number(QStringLiteral("Safety stop (10 to 3600). Default 600."), 10, 3600)},
            }),
            runner(start)},
        AgentTool{
            QStringLiteral("stop_recording"),
            QStringLiteral("Stop recording"),
            QStringLiteral("Stops the running recording and returns the saved file (id, path, duration, size, click "
                           "track) with a frame preview. Also returns your last recording if it already stopped by itself."),
            false, false,
            Schema::object(Json{{"return_image", inlined("boolean", "Include a frame preview. Default true.")}}),
            runner(stop)},
        AgentTool{
            QStringLiteral("control_recording"),
            QStringLiteral("Pause, resume or cancel a recording"),
            QStringLiteral("\"status\" reports the state and elapsed time; \"pause\"/\"resume\" cut the paused time out "
                           "of the file; \"cancel\" discards the recording; \"restart\" discards it and starts over "
                           "with the same settings."),
            false, false,
            Schema::object(Json{{"action", Schema::string(QStringLiteral("What to do."),
                                                          QStringList{"status", "pause", "resume", "cancel", "restart"})}},
                           {QStringLiteral("action")}),
            runner(control)},
    };
    return list;
}

} // namespace RecordingActions
