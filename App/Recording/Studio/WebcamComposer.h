#pragma once
// Plays a camera recording as the editor shows it: the clean screen movie
// (picture and sound) with the camera movie's picture as one more track on
// the same time line, for the studio scene to draw the bubble from.

#include "Recording/Studio/MovieAsset.h"

#include <QString>

namespace WebcamComposer {

struct Playback {
    MovieAsset asset;
    int webcamTrack = 0; // the camera picture's track id in `asset`
};

// Blocking (run it off the GUI thread). Throws AppError when either movie
// cannot be read or has no video track.
Playback playbackAsset(const QString& screen, const QString& camera);

} // namespace WebcamComposer
