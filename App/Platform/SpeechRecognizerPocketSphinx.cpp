#include "Platform/SpeechRecognizer.h"

#include "Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>

#include <pocketsphinx.h>

namespace {

constexpr double kFramesPerSecond = 100; // the model's 10 ms frames
constexpr size_t kChunk = 2048;          // samples decoded between speech checks
const QString kEnglish = QStringLiteral("en-US");

SpeechRecognizer*& installed() {
    static SpeechRecognizer* recognizer = nullptr;
    return recognizer;
}

AppError recognizerError(const QString& message) {
    return AppError(QStringLiteral("SpeechRecognizer"), 1, message);
}

struct Model {
    QString acoustic, language, dictionary;
};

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

// "word(2)" is the second pronunciation of "word"; fillers and sentence
// marks ("<s>", "<sil>", "[NOISE]", "++UH++") are not words.
std::optional<QString> spokenWord(const char* raw) {
    QString word = QString::fromUtf8(raw);
    if (word.isEmpty() || word.startsWith(u'<') || word.startsWith(u'[') || word.startsWith(QLatin1String("++")))
        return std::nullopt;
    static const QRegularExpression variant(QStringLiteral("\\(\\d+\\)$"));
    word.remove(variant);
    if (word.isEmpty()) return std::nullopt;
    return word;
}

class PocketSphinxRecognition final : public SpeechRecognition {
public:
    explicit PocketSphinxRecognition(const Model& model) {
        // Loading writes the library's log, which is process-wide.
        static std::mutex loading;
        std::lock_guard lock(loading);
        const QByteArray hmm = QFile::encodeName(model.acoustic), lm = QFile::encodeName(model.language),
                         dict = QFile::encodeName(model.dictionary);
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                               dict.constData(), "-logfn", "/dev/null", nullptr);
        if (m_config) m_decoder = ps_init(m_config);
        if (!m_decoder) {
            release();
            throw recognizerError(QStringLiteral("The speech model could not be loaded."));
        }
        if (ps_start_utt(m_decoder) < 0) {
            release();
            throw recognizerError(QStringLiteral("Speech recognition could not start."));
        }
        m_chunk.reserve(kChunk);
    }
    ~PocketSphinxRecognition() override { release(); }

    void feed(const int16_t* samples, size_t count) override {
        while (count > 0) {
            const size_t n = std::min(count, kChunk - m_chunk.size());
            m_chunk.insert(m_chunk.end(), samples, samples + n);
            samples += n;
            count -= n;
            if (m_chunk.size() == kChunk) decodeChunk();
        }
    }

    std::vector<RecognizedWord> finish() override {
        if (!m_chunk.empty()) decodeChunk();
        if (ps_end_utt(m_decoder) < 0) throw recognizerError(QStringLiteral("Speech recognition failed."));
        if (m_inUtterance) collect();
        m_inUtterance = false;
        return std::move(m_words);
    }

private:
    // Decodes the chunk and ends the utterance when the speech stopped, as
    // the library's own continuous reader does.
    void decodeChunk() {
        if (ps_process_raw(m_decoder, m_chunk.data(), m_chunk.size(), FALSE, FALSE) < 0)
            throw recognizerError(QStringLiteral("Speech recognition failed."));
        m_chunk.clear();
        const bool speech = ps_get_in_speech(m_decoder);
        if (speech && !m_inUtterance) m_inUtterance = true;
        if (!speech && m_inUtterance) {
            if (ps_end_utt(m_decoder) < 0) throw recognizerError(QStringLiteral("Speech recognition failed."));
            collect();
            if (ps_start_utt(m_decoder) < 0) throw recognizerError(QStringLiteral("Speech recognition failed."));
            m_inUtterance = false;
        }
    }

    // The words of the utterance just ended. Frames are counted from the
    // first sample fed, across utterances (silence between them included).
    void collect() {
        for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
            const std::optional<QString> word = spokenWord(ps_seg_word(seg));
            if (!word) continue;
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            m_words.push_back({*word, first / kFramesPerSecond, std::max(0, last + 1 - first) / kFramesPerSecond});
        }
    }

    void release() {
        if (m_decoder) ps_free(m_decoder);
        if (m_config) cmd_ln_free_r(m_config);
        m_decoder = nullptr;
        m_config = nullptr;
    }

    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
    std::vector<int16_t> m_chunk;
    bool m_inUtterance = false;
    std::vector<RecognizedWord> m_words;
};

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
    return std::make_unique<PocketSphinxRecognition>(*model);
}

std::unique_ptr<SpeechRecognition> FakeSpeechRecognizer::start(const QString&) {
    return std::make_unique<FakeRecognition>(*this);
}
