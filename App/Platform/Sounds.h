#pragma once
// Short feedback sounds of our own, synthesised and played through
// PulseAudio on a worker thread. Without a sound server they are silent.

namespace Sounds {

enum class Sound { pop, tink };

void play(Sound sound);
// How many times each sound was asked for (tests read this).
int playCount(Sound sound);

} // namespace Sounds
