#pragma once
// Plugs the recorder's optional features into ScreenRecorder::hooks(): GIF
// encoding, the studio GIF, and what accompanies a recording on screen.

namespace RecorderFeatures {

void install();

} // namespace RecorderFeatures
