// The speech module: recognition with pocketsphinx.

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/SpeechModule.h"

#include <QFile>
#include <QRegularExpression>
#include <mutex>
#include <optional>

#include <pocketsphinx.h>

namespace {

constexpr double kFramesPerSecond = 100; // the model's 10 ms frames
constexpr size_t kChunk = 2048;          // samples decoded between speech checks

AppError recognizerError(const QString& message) {
    return AppError(QStringLiteral("SpeechRecognizer"), 1, message);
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

using Model = SpeechModel;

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

class PocketSphinxModule final : public SpeechModule {
public:
    std::unique_ptr<SpeechRecognition> start(const SpeechModel& model) override {
        return std::make_unique<PocketSphinxRecognition>(model);
    }
};

} // namespace

FRAMELUX_MODULE_ENTRY(PocketSphinxModule)
