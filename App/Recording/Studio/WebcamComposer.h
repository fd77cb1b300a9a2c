#pragma once
// Brings a recording's screen movie and camera movie together: the camera
// drawn into the screen movie once the recording is done, and the pair
// played as one for the editor, which draws the bubble live in its own look.

#include "Recording/Studio/MovieAsset.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QCoroTask>
#include <QString>

namespace WebcamComposer {

// The look of a burnt-in camera: the movie over black, the whole output,
// a circle bubble where it stood while recording.
StudioStyle burnInStyle();
// `timeline` without clicks, pointer samples and captions: the burnt-in
// movie shows none of them.
RecordingTimeline burnInTimeline(RecordingTimeline timeline);

// A new movie (in the temporary media folder, the caller's) of `screen`
// with the frames of `camera` drawn as the bubble at the timeline's camera
// placements, in the highest quality of the recording codec preference.
// Neither input is moved or deleted. A camera movie that cannot be read
// leaves the bubble out. Throws the scene's and the export's AppError.
// On the GUI thread; the drawing runs off it.
QCoro::Task<QString> burnIn(QString screen, QString camera, RecordingTimeline timeline);

struct Playback {
    MovieAsset asset;
    int webcamTrack = 0; // the camera picture's track id in `asset`
};

// The screen movie's video tracks, then its audio tracks, in order, for its
// duration, and the first video track of the camera movie, up to the
// screen's end or its own, all from time 0. Blocking (run it off the GUI
// thread). Throws the decoder's AppError for a movie it cannot read, and
// AppError 42 "No camera track" when the camera movie has no video.
Playback playbackAsset(const QString& screen, const QString& camera);

} // namespace WebcamComposer
