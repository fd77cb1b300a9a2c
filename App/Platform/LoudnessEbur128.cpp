#include "Platform/Loudness.h"

#include "Platform/AudioReader.h"
#include "Platform/Error.h"

#include <cmath>
#include <limits>

#include <ebur128.h>

struct Loudness::Impl {
    ebur128_state* state = nullptr;
    int channels = 1;
    bool peak = false;
    std::vector<float> clean;
    ~Impl() {
        if (state) ebur128_destroy(&state);
    }
};

Loudness::Loudness(int channels, bool truePeak, int rate) : m(std::make_unique<Impl>()) {
    m->channels = std::max(1, channels);
    m->peak = truePeak;
    m->state = ebur128_init(unsigned(m->channels), unsigned(rate), EBUR128_MODE_I | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
    if (!m->state) throw AppError(QStringLiteral("The loudness meter could not start"));
}

Loudness::~Loudness() = default;

void Loudness::add(const std::vector<float>& samples) {
    m->clean.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) m->clean[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
    const size_t frames = samples.size() / size_t(m->channels);
    if (frames) ebur128_add_frames_float(m->state, m->clean.data(), frames);
}

double Loudness::integrated() const {
    double out = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_global(m->state, &out) != EBUR128_SUCCESS) return -std::numeric_limits<double>::infinity();
    return out;
}

double Loudness::truePeak() const {
    double most = 0;
    if (m->peak)
        for (int c = 0; c < m->channels; ++c) {
            double p = 0;
            if (ebur128_true_peak(m->state, unsigned(c), &p) == EBUR128_SUCCESS) most = std::max(most, p);
        }
    return most > 0 ? 20 * std::log10(most) : -std::numeric_limits<double>::infinity();
}

Loudness::Figures Loudness::of(const QString& path, int stream) {
    if (stream < 0) {
        const std::vector<AudioStreamInfo> all = AudioReader::streams(path);
        if (all.empty()) throw AppError(QStringLiteral("The file has no sound"));
        stream = all.front().index;
    }
    AudioReader reader(path, {stream}, false);
    Loudness meter(reader.channels());
    for (std::vector<float> block; !(block = reader.next()).empty();) meter.add(block);
    return {meter.integrated(), meter.truePeak()};
}
