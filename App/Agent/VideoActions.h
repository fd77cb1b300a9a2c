#pragma once
// What agents are told about a movie or GIF file: its media facts.

#include "Agent/AgentJSON.h"
#include "Platform/Task.h"

#include <QString>

namespace VideoActions {

// GIFs: `frames` and `duration_seconds` (the summed frame delays), nothing
// when the file is not a readable GIF. Movies: `duration_seconds` (0 when
// unknown), `audio_tracks` (0 when none), and with a video track `fps`,
// `codec` and, when known, the upright `width` and `height`. Other files:
// the empty object. Reads on the thread pool; never throws.
QCoro::Task<Json> mediaInfo(QString path);

} // namespace VideoActions
