#pragma once
// What the speech module (Engines::Module::speech, on pocketsphinx) does for
// SpeechRecognizerPocketSphinx.

#include "Platform/SpeechRecognizer.h"

// The files of one language's model.
struct SpeechModel {
    QString acoustic, language, dictionary;
};

class SpeechModule {
public:
    // A recognition with `model`; throws AppError when it cannot be loaded.
    virtual std::unique_ptr<SpeechRecognition> start(const SpeechModel& model) = 0;

protected:
    ~SpeechModule() = default;
};
