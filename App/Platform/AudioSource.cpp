#include "Platform/AudioSource.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/SoundModule.h"

namespace {

struct SourceFactory {
    std::function<std::unique_ptr<AudioSource>()> create;
    std::function<std::optional<bool>()> microphone;
};
SourceFactory& sourceFactory() {
    static SourceFactory f;
    return f;
}

} // namespace

std::optional<bool> AudioSource::microphoneAvailable() {
    if (sourceFactory().microphone) return sourceFactory().microphone();
    try {
        return Engines::get<SoundModule>(Engines::Module::sound).hasMicrophone();
    } catch (const AppError&) {
        return std::nullopt; // no sound-server module: opening the input says why
    }
}

std::unique_ptr<AudioSource> AudioSource::create() {
    if (sourceFactory().create) return sourceFactory().create();
    return Engines::get<SoundModule>(Engines::Module::sound).createSource();
}

void AudioSource::setFactory(std::function<std::unique_ptr<AudioSource>()> create, std::function<std::optional<bool>()> microphone) {
    sourceFactory() = SourceFactory{std::move(create), std::move(microphone)};
}
