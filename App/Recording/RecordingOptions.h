#pragma once
// How one recording is made, copied from the preferences when a record
// command begins (agent tools then change fields), and the sizes and rates
// that follow from it.

#include "Capture/DeliveryOptions.h"
#include "Settings/SettingEnums.h"

#include <QSize>
#include <QSizeF>

struct RecordingOptions {
    int fps = 30;
    int gifFPS = 10;
    int gifMaxWidth = 1200;
    GIFQuality gifQuality = GIFQuality::balanced;
    bool showCursor = true;
    bool showClicks = true;
    bool showKeystrokes = false;
    bool microphone = false;
    bool systemAudio = true;
    bool webcam = false;
    bool monoAudio = false;
    bool presenterOverlay = true; // no meaning on X11; kept for the agent tools
    RecordingResolution maxResolution = RecordingResolution::uhd;
    RecordingCodec codec = RecordingCodec::h264;
    bool studio = false;
    bool openEditorAfterStudio = true;
    DeliveryOptions delivery;

    // The user's preferences as they are now.
    static RecordingOptions fromPreferences();
};

namespace RecordingMath {

// Pixels of a movie (or studio GIF) frame for an area of `area` points at
// `scale`: truncated, even, and fitted under the long-edge cap.
QSize movieFrameSize(QSizeF area, double scale, RecordingResolution cap);
// Pixels of a plain GIF frame: only the width is capped, by gifMaxWidth
// (three quarters of it in small quality).
QSize gifFrameSize(QSizeF area, double scale, int gifMaxWidth, GIFQuality quality);
// Average video bit rate in bits per second.
qint64 movieBitRate(QSize size, int fps, RecordingCodec codec);
// Frames between key frames: a second's. The movie is written in fragments
// that each start with a key frame, so a full disk or a crash costs about
// the last second recorded (and the frames the encoder holds).
int keyFrameInterval(int fps);

} // namespace RecordingMath
