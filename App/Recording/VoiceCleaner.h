#pragma once
// Background-noise reduction of a recorded microphone: a 90 Hz high-pass,
// then a spectral noise suppressor that learns the steady noise (fans, hum,
// hiss) from the first seconds on. Clicks, music and other voices pass.

#include <QString>
#include <optional>
#include <qcorotask.h>

namespace VoiceCleaner {

// True when the suppressor can start; false too when the environment sets
// FRAMELUX_VOICE_CLEANER=none. Decided once per process.
bool isAvailable();

// Audio stream `stream` (file index) of `movie`, cleaned: a mono 48 kHz
// float file "framelux-clean-<UUID>.caf" in the media temp folder, as long
// as the movie's time line up to the stream's end and aligned with it (the
// stream's own start is kept). The caller owns it. Nothing when the stream
// has no sound (silently) or a step failed (logged "Framelux: voice
// isolation skipped: …"); never throws.
QCoro::Task<std::optional<QString>> isolate(QString movie, int stream);
std::optional<QString> isolateNow(const QString& movie, int stream);

} // namespace VoiceCleaner
