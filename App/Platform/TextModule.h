#pragma once
// What the text-recognition module (Engines::Module::text, on Tesseract)
// does for TextEngine.

#include "Platform/TextEngine.h"

class TextModule {
public:
    // TextEngine::recognize's work on a usable image; options.engines is
    // 1…poolLimit(). Throws AppError.
    virtual std::vector<RecognizedTextLine> recognize(const QImage& image, const TextRecognitionOptions& options) = 0;
    virtual int enginesAlive() = 0;
    virtual int enginesStarted() = 0;
    virtual void setIdleEngineLifetime(int ms) = 0;
    virtual void stopAll() = 0;

protected:
    ~TextModule() = default;
};
