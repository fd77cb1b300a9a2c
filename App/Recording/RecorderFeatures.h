#pragma once
// Plugs the recorder's optional features into ScreenRecorder::hooks(): GIF
// encoding, the studio GIF, what accompanies a recording on screen, and the
// camera drawn into the finished movie.

namespace RecorderFeatures {

void install();

} // namespace RecorderFeatures
