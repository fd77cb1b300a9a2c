#pragma once
// Speech to words on this computer: recognition never leaves the machine.
// A recogniser names the languages it has a complete model for and starts
// recognitions, each fed 16 kHz mono 16-bit samples in blocks and asked for
// its words at the end. Tests install a fake.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One recognised word, timed in seconds from the first sample fed.
struct RecognizedWord {
    QString text;
    double start = 0;
    double duration = 0;
    bool operator==(const RecognizedWord&) const = default;
};

// One run over one stream of audio; used from one thread.
class SpeechRecognition {
public:
    virtual ~SpeechRecognition() = default;
    // Takes the next samples. Throws AppError when the recogniser fails.
    virtual void feed(const int16_t* samples, size_t count) = 0;
    // The words of everything fed, in time order; the run is over. Throws
    // AppError when the recogniser fails.
    virtual std::vector<RecognizedWord> finish() = 0;
};

class SpeechRecognizer {
public:
    static constexpr int kRate = 16000;

    virtual ~SpeechRecognizer() = default;
    // The BCP 47 identifiers ("en-US") with a complete model, sorted.
    virtual QStringList languages() = 0;
    // A recognition in `language`, one of languages(). Throws AppError
    // when its model cannot be loaded. Any thread.
    virtual std::unique_ptr<SpeechRecognition> start(const QString& language) = 0;

    static SpeechRecognizer& current();
    static void setCurrent(SpeechRecognizer* recognizer); // nullptr restores the real one
};

// The recogniser of this system: pocketsphinx with the English model found
// under /usr/share/pocketsphinx/model/en-us, or under the folder named by
// FRAMELUX_SPEECH_MODEL.
class SpeechRecognizerPocketSphinx final : public SpeechRecognizer {
public:
    // The model folder in use.
    static QString modelRoot();
    QStringList languages() override;
    std::unique_ptr<SpeechRecognition> start(const QString& language) override;
};

// Answers with scripted words; fails or waits where a test asks.
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    QStringList supported{QStringLiteral("en-US")};
    std::vector<RecognizedWord> words; // what every recognition answers
    QString feedFailure;               // non-empty: feed() throws it
    QString finishFailure;             // non-empty: finish() throws it
    // Called with the number of samples fed so far after each block.
    std::function<void(size_t)> onFeed;

    QStringList languages() override { return supported; }
    std::unique_ptr<SpeechRecognition> start(const QString& language) override;
};
