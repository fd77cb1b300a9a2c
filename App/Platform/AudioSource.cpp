#include "Platform/AudioSource.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/SoundModule.h"

namespace {

struct SourceFactory {
    std::function<std::unique_ptr<AudioSource>()> create;
    std::function<bool()> microphone;
};
SourceFactory& sourceFactory() {
    static SourceFactory f;
    return f;
}

} // namespace

bool AudioSource::microphoneAvailable() {
    if (sourceFactory().microphone) return sourceFactory().microphone();
    try {
        return Engines::get<SoundModule>(Engines::Module::sound).hasMicrophone();
    } catch (const AppError&) {
        return false; // no sound-server module (the loader said why)
    }
}

std::unique_ptr<AudioSource> AudioSource::create() {
    if (sourceFactory().create) return sourceFactory().create();
    return Engines::get<SoundModule>(Engines::Module::sound).createSource();
}

void AudioSource::setFactory(std::function<std::unique_ptr<AudioSource>()> create, std::function<bool()> microphone) {
    sourceFactory() = SourceFactory{std::move(create), std::move(microphone)};
}
