#pragma once
// What the sound-server module (Engines::Module::sound, on PulseAudio) does
// for AudioSource, AudioOutput and Sounds.

#include "Platform/AudioOutput.h"
#include "Platform/AudioSource.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class SoundModule {
public:
    virtual std::unique_ptr<AudioSource> createSource() = 0;
    // Whether the server's default source is a microphone (not a monitor);
    // nothing when the server could not be asked.
    virtual std::optional<bool> hasMicrophone() = 0;
    // An output on the server; none (with `why`) when it cannot be opened.
    virtual std::unique_ptr<AudioOutput> openOutput(QString& why) = 0;
    // Plays mono 16-bit samples at `rate` to the end; silent without a
    // server. Blocking.
    virtual void play(const std::vector<int16_t>& samples, int rate) = 0;

protected:
    ~SoundModule() = default;
};

// The module's parts, each in the file of its backend.
namespace SoundPulse {
std::unique_ptr<AudioSource> createSource();
std::optional<bool> hasMicrophone();
std::unique_ptr<AudioOutput> openOutput(QString& why);
void play(const std::vector<int16_t>& samples, int rate);
} // namespace SoundPulse
