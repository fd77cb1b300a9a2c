#pragma once
// The recording tools of the agent server: record_screen (a clip of a fixed
// length), start_recording (runs until stopped or its safety limit),
// stop_recording and control_recording, and the description of a finished
// recording that they and edit_video return. They drive the one recorder of
// the capture coordinator through RecordCommands::begin, and keep in the
// session whose recording runs (MCPSession::recordingToken) and what it has
// not been handed yet (lastRecording, lastRecordingReturned).
//
// Work that outlives a call (collecting the delivered file, the safety stop)
// runs in tasks that hold the session weakly and time themselves on
// Clock::current().

#include "Agent/AgentJSON.h"
#include "Agent/AgentTools.h"
#include "Platform/Task.h"
#include "Recording/RecordingOptions.h"

#include <QString>
#include <optional>
#include <vector>

namespace RecordingActions {

// The recording group of the registry: record_screen, start_recording,
// stop_recording, control_recording.
const std::vector<AgentTool>& tools();
// The properties both starting tools share: the screen target set and the
// 22 recording options.
const Json& recordingOptions();

// The preferences with the call's recording options applied.
RecordingOptions options(const ToolArgs& args, const ToolContext& context);

// Starts a recording for the session: checks, the user's permission, the
// target, the countdown and the start. Returns {state, format, target,
// display_id, size}. Every refusal is a ToolError.
QCoro::Task<Json> begin(ToolArgs args, ToolContext context);

QCoro::Task<ToolOutput> start(ToolArgs args, ToolContext context);
QCoro::Task<ToolOutput> recordClip(ToolArgs args, ToolContext context);
QCoro::Task<ToolOutput> stop(ToolArgs args, ToolContext context);
QCoro::Task<ToolOutput> control(ToolArgs args, ToolContext context);

// The answer for a finished recording or edit: file facts, `extra`, media
// facts, the `save_to` copy and a preview frame. A failed copy's error ends
// by naming the stored file: "The <what> was saved as “<id>”."
QCoro::Task<ToolOutput> describeRecording(QString path, ToolArgs args, QString summary, Json extra,
                                          QString what = QStringLiteral("recording"),
                                          CancellationToken cancellation = {});

// Number arguments as the tools read them: whole numbers rounded halves
// away from zero and clamped (a non-finite or huge value ends at a bound);
// seconds clamped without rounding, `fallback` when absent, the lower
// bound when unreadable.
std::optional<qint64> clampedInteger(const ToolArgs& args, const QString& key, qint64 min, qint64 max);
double clampedSeconds(const ToolArgs& args, const QString& key, double fallback, double min, double max);

inline constexpr double defaultSafetyLimit = 600;
inline constexpr qint64 clipTickMs = 200;
inline constexpr qint64 savingTickMs = 2000;

} // namespace RecordingActions
