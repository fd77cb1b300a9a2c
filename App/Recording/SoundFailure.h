#pragma once
// A sound source of a recording that failed (could not open, or stopped
// delivering): its track is silent from then on. The one wording of it,
// for the control bar, the message after the stop and the agents' replies.

#include "Platform/AudioSource.h"

#include <QString>
#include <QStringList>
#include <vector>

// "microphone" or "system audio".
QString soundSourceName(AudioInput input);

struct SoundFailure {
    AudioInput input = AudioInput::system;
    double fromSeconds = 0; // recorded time from which the track is silent
    QString why;
};

using SoundFailures = std::vector<SoundFailure>;

namespace SoundFailureText {
// One sentence part per recorded time and reason, in the order the first of
// each failed: "the microphone from 0:03 (why)", or "the system audio and
// the microphone from 0:00 (why)" for sources that failed together.
QStringList described(const SoundFailures& failures);
// "Sound is missing from the recording: the microphone from 0:00 (why).
// Its track is silent from there."; empty without failures.
QString message(const SoundFailures& failures);
} // namespace SoundFailureText
