#pragma once
// The video tools of the agent server (edit_video, video_info,
// transcribe_recording)
// and what agents are told about a movie or GIF file: its media facts.
// Handlers keep no state between calls; they run on the GUI thread with
// reading, decoding and recognition on the thread pool.

#include "Agent/AgentJSON.h"
#include "Agent/AgentTools.h"
#include "Platform/Task.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/ZoomTrack.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace VideoActions {

// The video group of the registry, in its order.
const std::vector<AgentTool>& tools();

// GIFs: `frames` and `duration_seconds` (the summed frame delays), nothing
// when the file is not a readable GIF. Movies: `duration_seconds` (0 when
// unknown), `audio_tracks` (0 when none), and with a video track `fps`,
// `codec` and, when known, the upright `width` and `height`; a History
// movie with a timeline adds `click_track`, `pointer_path`,
// `studio_recording` (only when true) and `captions` (only with lines).
// Other files: the empty object. Reads on the thread pool; never throws.
QCoro::Task<Json> mediaInfo(QString path);

// edit_video: a new capture made from a movie: trimmed, its sound changed,
// resized and re-encoded, or drawn again by the studio renderer, as a movie
// or a GIF. The input, its sidecar and companions stay as they are (a
// transcription it starts stores its captions in a History movie's
// sidecar); whatever the call made and did not deliver is deleted.
QCoro::Task<ToolOutput> edit(ToolArgs args, ToolContext context);
// An agent's size name, any case: "1080p"/"r1080", "720p"/"r720",
// "480p"/"r480"; anything else, and none, is the original size.
VideoEditorModel::Resolution resolution(const std::optional<QString>& name);

// video_info: file and media facts, the zooms its clicks would get, the
// clicks themselves on request, and stills at the times asked.
QCoro::Task<ToolOutput> info(ToolArgs args, ToolContext context);
// transcribe_recording: the saved captions of a History movie, else a new
// transcription (saved for History movies); optionally a SubRip file.
QCoro::Task<ToolOutput> transcribe(ToolArgs args, ToolContext context);

// Halves away from zero, to the given number of decimals.
double rounded(double value, int decimals);

// An identifier as agents see it: "_" and the lower case before each upper
// case letter ("topLeft" gives "top_left").
QString snake(const QString& text);

// Ascending by time, keyframes of equal time keeping their order.
void sortByTime(std::vector<ZoomKeyframe>& keyframes);
// Whether the keyframe reaches into start..end: it starts before the end
// and its hold, widened by 0.9 s, ends after the start.
bool inWindow(const ZoomKeyframe& keyframe, double start, double end);
// The corner whose raw value, or its snake form, is exactly `name`.
std::optional<WebcamCorner> cornerNamed(const QString& name);

// Stills never reach past this many seconds before a movie's end.
inline constexpr double stillEndMargin = 0.05;
// At most this many stills a call, and clicks a list.
inline constexpr int maxStills = 8;
inline constexpr int maxClicks = 500;

} // namespace VideoActions
