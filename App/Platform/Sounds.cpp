#include "Platform/Sounds.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/SoundModule.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace Sounds {
namespace {

constexpr int kRate = 44100;
std::atomic<int> g_counts[2];

// A soft decaying tone: a short, low "pop" or a bright "tink".
std::vector<int16_t> synthesise(Sound sound) {
    const double freq = sound == Sound::pop ? 520.0 : 1760.0;
    const double seconds = sound == Sound::pop ? 0.09 : 0.14;
    const double decay = sound == Sound::pop ? 45.0 : 28.0;
    const int n = int(kRate * seconds);
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double attack = std::min(1.0, t / 0.004);
        const double bend = sound == Sound::pop ? freq * (1.0 + 0.6 * std::exp(-t * 60)) : freq;
        const double v = std::sin(2 * M_PI * bend * t) * std::exp(-t * decay) * attack * 0.35;
        samples[size_t(i)] = int16_t(v * 32767);
    }
    return samples;
}

} // namespace

void play(Sound sound) {
    g_counts[int(sound)]++;
    std::thread([sound] {
        try {
            Engines::get<SoundModule>(Engines::Module::sound).play(synthesise(sound), kRate);
        } catch (const AppError&) {
            // No sound-server module: silent (the loader said why).
        }
    }).detach();
}

int playCount(Sound sound) { return g_counts[int(sound)].load(); }

} // namespace Sounds
