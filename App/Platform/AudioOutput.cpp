#include "Platform/AudioOutput.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/SoundModule.h"

#include <QDebug>

std::unique_ptr<AudioOutput> AudioOutput::create(bool hasSound) {
    if (qgetenv("FRAMELUX_AUDIO_OUTPUT") == "null") {
        qInfo() << "Sound output: none (FRAMELUX_AUDIO_OUTPUT=null)";
        return createNull();
    }
    if (!hasSound) {
        qInfo() << "Sound output: none (the movie has no sound)";
        return createNull();
    }
    QString why;
    try {
        if (std::unique_ptr<AudioOutput> pulse = Engines::get<SoundModule>(Engines::Module::sound).openOutput(why)) {
            qInfo() << "Sound output: PulseAudio";
            return pulse;
        }
    } catch (const AppError& e) {
        why = e.message();
    }
    qInfo().noquote() << "Sound output: none (PulseAudio:" << why << ")";
    return createNull();
}
