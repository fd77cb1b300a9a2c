#include "Platform/SpeechRecognizer.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/SpeechModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kEnglish = QStringLiteral("en-US");

SpeechRecognizer*& installed() {
    static SpeechRecognizer* recognizer = nullptr;
    return recognizer;
}

AppError recognizerError(const QString& message) {
    return AppError(QStringLiteral("SpeechRecognizer"), 1, message);
}

using Model = SpeechModel;

// The English model's three parts when all of them are there.
std::optional<Model> englishModel() {
    const QString root = SpeechRecognizerPocketSphinx::modelRoot();
    const Model m{root + QStringLiteral("/en-us"), root + QStringLiteral("/en-us.lm.bin"),
                  root + QStringLiteral("/cmudict-en-us.dict")};
    for (const char* part : {"mdef", "means", "variances", "transition_matrices", "feat.params"})
        if (!QFileInfo(m.acoustic + u'/' + QLatin1String(part)).isFile()) return std::nullopt;
    if (!QFileInfo(m.language).isFile() || !QFileInfo(m.dictionary).isFile()) return std::nullopt;
    return m;
}

class FakeRecognition final : public SpeechRecognition {
public:
    explicit FakeRecognition(const FakeSpeechRecognizer& owner) : m_owner(owner) {}
    void feed(const int16_t*, size_t count) override {
        if (!m_owner.feedFailure.isEmpty()) throw recognizerError(m_owner.feedFailure);
        m_fed += count;
        if (m_owner.onFeed) m_owner.onFeed(m_fed);
    }
    std::vector<RecognizedWord> finish() override {
        if (!m_owner.finishFailure.isEmpty()) throw recognizerError(m_owner.finishFailure);
        return m_owner.words;
    }

private:
    const FakeSpeechRecognizer& m_owner;
    size_t m_fed = 0;
};

} // namespace

SpeechRecognizer& SpeechRecognizer::current() {
    if (installed()) return *installed();
    static SpeechRecognizerPocketSphinx real;
    return real;
}

void SpeechRecognizer::setCurrent(SpeechRecognizer* recognizer) { installed() = recognizer; }

QString SpeechRecognizerPocketSphinx::modelRoot() {
    const QString over = qEnvironmentVariable("FRAMELUX_SPEECH_MODEL");
    return over.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us") : QDir::cleanPath(over);
}

QStringList SpeechRecognizerPocketSphinx::languages() {
    if (englishModel()) return {kEnglish};
    return {};
}

std::unique_ptr<SpeechRecognition> SpeechRecognizerPocketSphinx::start(const QString& language) {
    const std::optional<Model> model = englishModel();
    if (language != kEnglish || !model)
        throw recognizerError(QStringLiteral("There is no speech model for %1.").arg(language));
    return Engines::get<SpeechModule>(Engines::Module::speech).start(*model);
}

std::unique_ptr<SpeechRecognition> FakeSpeechRecognizer::start(const QString&) {
    return std::make_unique<FakeRecognition>(*this);
}
