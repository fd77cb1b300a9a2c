// The sound-server module's entry, and the feedback sounds' playing.

#include "Platform/Engines.h"
#include "Platform/SoundModule.h"

#include <pulse/error.h>
#include <pulse/simple.h>

void SoundPulse::play(const std::vector<int16_t>& samples, int rate) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(rate), 1};
    int error = 0;
    pa_simple* s =
        pa_simple_new(nullptr, "Framelux", PA_STREAM_PLAYBACK, nullptr, "feedback", &format, nullptr, nullptr, &error);
    if (!s) return; // no sound server: silent
    pa_simple_write(s, samples.data(), samples.size() * sizeof(int16_t), &error);
    pa_simple_drain(s, &error);
    pa_simple_free(s);
}

namespace {

class PulseSound final : public SoundModule {
public:
    std::unique_ptr<AudioSource> createSource() override { return SoundPulse::createSource(); }
    std::optional<bool> hasMicrophone() override { return SoundPulse::hasMicrophone(); }
    std::unique_ptr<AudioOutput> openOutput(QString& why) override { return SoundPulse::openOutput(why); }
    void play(const std::vector<int16_t>& samples, int rate) override { SoundPulse::play(samples, rate); }
};

} // namespace

FRAMELUX_MODULE_ENTRY(PulseSound)
