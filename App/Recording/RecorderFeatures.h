#pragma once
// The recorder's optional features: GIF encoding, the studio GIF, what
// accompanies a recording on screen, voice levelling, and the camera drawn
// into the finished movie. ScreenRecorder::hooks() holds them from the
// start; tests replace some of them.

#include "Recording/ScreenRecorder.h"

namespace RecorderFeatures {

// Every feature, as ScreenRecorder::hooks() starts with them.
ScreenRecorder::Hooks all();
// Puts every feature back into ScreenRecorder::hooks().
void install();

} // namespace RecorderFeatures
