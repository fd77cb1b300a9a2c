#include "Platform/AudioReader.h"

#include "Platform/MediaModule.h"

std::vector<AudioStreamInfo> AudioReader::streams(const QString& path) { return mediaModule().audioStreams(path); }

AudioReader::AudioReader(const QString& path, const std::vector<int>& streams, bool mono, double start, double end,
                         int rate)
    : m_rate(rate) {
    // Without `mono`, one stream is read in its own channels.
    m = mediaModule().openAudio(path, {streams, mono ? 1 : 0, false, mono || streams.size() == 1, start, end, rate});
}

AudioReader::AudioReader(const QString& path, const std::vector<int>& streams, StereoMix, double start, double end) {
    m = mediaModule().openAudio(path, {streams, 2, true, true, start, end, kRate});
}

AudioReader::AudioReader(const QString& path, const std::vector<int>& streams, Summed summed, double start,
                         double end) {
    const bool valid = summed.channels >= 1 && summed.channels <= 8;
    m = mediaModule().openAudio(path, {streams, summed.channels, false, valid, start, end, kRate});
}

AudioReader::~AudioReader() = default;

int AudioReader::channels() const { return m->channels(); }

std::vector<float> AudioReader::next() { return m->next(); }
