#include "Recording/VoiceCleaner.h"

#include "AppInfo.h"
#include "Platform/AudioReader.h"
#include "Platform/Error.h"
#include "Platform/MovieEncoder.h"
#include "Platform/Paths.h"
#include "Platform/Task.h"

#include <QFile>
#include <QUuid>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include <speex/speex_preprocess.h>

namespace VoiceCleaner {
namespace {

constexpr int kRate = AudioReader::kRate;
constexpr int kFrame = 480;         // 10 ms, the suppressor's frame
constexpr int kLatency = kFrame;    // the suppressor hands a frame back one frame late
constexpr double kWarmSeconds = 2;  // the noise estimate learns from these first
constexpr size_t kMostPerWrite = 4096;

// The suppressor, set up the one way we use it.
struct Suppressor {
    SpeexPreprocessState* state = speex_preprocess_state_init(kFrame, kRate);
    Suppressor() {
        if (!state) return;
        int on = 1, off = 0, suppress = -30;
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
        // Levelling comes later and decides the gain; nothing here moves it.
        // (Voice activity detection is off by default.)
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    }
    ~Suppressor() {
        if (state) speex_preprocess_state_destroy(state);
    }
    Suppressor(const Suppressor&) = delete;
    Suppressor& operator=(const Suppressor&) = delete;
};

// Second-order high-pass at 90 Hz (Butterworth), run across blocks.
class HighPass {
public:
    HighPass() {
        const double w = 2 * M_PI * 90.0 / kRate, alpha = std::sin(w) / (2 * M_SQRT1_2), c = std::cos(w);
        const double a0 = 1 + alpha;
        m_b0 = (1 + c) / 2 / a0;
        m_b1 = -(1 + c) / a0;
        m_b2 = m_b0;
        m_a1 = -2 * c / a0;
        m_a2 = (1 - alpha) / a0;
    }
    float operator()(float x) {
        const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return float(y);
    }

private:
    double m_b0, m_b1, m_b2, m_a1, m_a2;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

spx_int16_t toShort(float x) { return spx_int16_t(std::clamp(std::lround(double(x) * 32768.0), -32768L, 32767L)); }

float finite(float x) { return std::isfinite(x) ? x : 0.0f; }

// Teaches the suppressor the noise of the first seconds without cleaning.
void warm(Suppressor& s, const QString& movie, int stream) {
    AudioReader reader(movie, {stream}, true, 0, kWarmSeconds);
    HighPass highPass;
    std::vector<spx_int16_t> frame;
    for (std::vector<float> block; !(block = reader.next()).empty();)
        for (float x : block) {
            frame.push_back(toShort(highPass(finite(x))));
            if (frame.size() == kFrame) {
                speex_preprocess_estimate_update(s.state, frame.data());
                frame.clear();
            }
        }
}

AppError notAvailable() {
    return AppError(AppInfo::errorDomain, 50, QStringLiteral("Voice isolation is not available"));
}

// Cleans the stream into `out`; false when it has no sound.
bool render(const QString& movie, int stream, const QString& out) {
    AudioReader reader(movie, {stream}, true);
    std::vector<float> block = reader.next();
    if (block.empty()) return false;
    if (!isAvailable()) throw notAvailable();
    Suppressor suppressor;
    if (!suppressor.state) throw notAvailable();
    warm(suppressor, movie, stream);

    EncoderSettings settings;
    settings.path = out;
    settings.container = EncoderSettings::Container::caf;
    settings.video = false;
    settings.audioChannels = {1};
    settings.audioPCM = true;
    MovieEncoder encoder(settings);

    HighPass highPass;
    std::vector<spx_int16_t> frame;
    frame.reserve(kFrame);
    std::vector<float> cleaned;
    qint64 read = 0, dropped = 0, written = 0;
    bool heard = false;
    // Runs one whole frame through and keeps what falls after the latency,
    // up to the length read.
    const auto runFrame = [&] {
        speex_preprocess_run(suppressor.state, frame.data());
        for (spx_int16_t v : frame) {
            if (dropped < kLatency) {
                ++dropped;
                continue;
            }
            if (written + qint64(cleaned.size()) < read) cleaned.push_back(float(v) / 32768.0f);
        }
        frame.clear();
        if (cleaned.size() >= kMostPerWrite) {
            written += qint64(cleaned.size());
            encoder.appendAudio(0, cleaned);
            cleaned.clear();
        }
    };
    do {
        for (float x : block) {
            x = finite(x);
            heard = heard || x != 0.0f;
            frame.push_back(toShort(highPass(x)));
            ++read;
            if (frame.size() == kFrame) runFrame();
        }
    } while (!(block = reader.next()).empty());
    // The latency's worth more, rendered from silence, brings the tail out.
    for (qint64 extra = kLatency + kFrame; extra > 0 && written + qint64(cleaned.size()) < read; extra -= kFrame) {
        frame.resize(kFrame, 0);
        runFrame();
    }
    if (!heard) {
        encoder.cancel();
        return false;
    }
    if (!cleaned.empty()) encoder.appendAudio(0, cleaned);
    encoder.finish();
    return true;
}

} // namespace

bool isAvailable() {
    static const bool available = [] {
        if (qgetenv("FRAMELUX_VOICE_CLEANER") == "none") return false;
        const Suppressor probe;
        return probe.state != nullptr;
    }();
    return available;
}

std::optional<QString> isolateNow(const QString& movie, int stream) {
    const QString out = Paths::mediaTempFolder() + QStringLiteral("/framelux-clean-%1.caf")
                                                       .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    try {
        if (render(movie, stream, out)) return out;
    } catch (const std::exception& e) {
        qWarning("Framelux: voice isolation skipped: %s", qPrintable(describeError(e)));
    }
    QFile::remove(out);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> isolate(QString movie, int stream) {
    auto work = runBlocking([=] { return isolateNow(movie, stream); });
    co_return co_await std::move(work);
}

} // namespace VoiceCleaner
