#include "Platform/MediaModule.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/FFmpegSupport.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr size_t kBlock = 4096; // frames handed out at a time
} // namespace

// One stream decoded and resampled, with its own demuxer so that several
// streams are read side by side.
struct StreamDecoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = 0;
    int channels = 1;
    int rate = AudioReader::kRate;
    qint64 position = 0; // the output sample of the next resampled sample
    bool placed = false; // position set from the first frame's time
    qint64 owed = 0;     // frames of silence before the first sample still to hand out
    bool held = false;   // `frame` waits for that silence
    qint64 first = 0, last = 0; // wanted output samples [first, last)
    std::deque<float> pending;  // interleaved
    bool ended = false;
    bool drained = false;

    ~StreamDecoder() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // `wanted`: output channels, 0 for the stream's own; one averages them.
    // `file`: the file to read, opened once for all the streams read from it.
    void open(const SafeFiles::OpenedFile& file, int index, int wanted, double start, double end, int outRate) {
        const bool mono = wanted == 1;
        rate = outRate;
        mediaCheck(avformat_open_input(&format, file.name().constData(), nullptr, nullptr));
        mediaCheck(avformat_find_stream_info(format, nullptr));
        if (index < 0 || index >= int(format->nb_streams) ||
            format->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            throw mediaError(AVERROR_STREAM_NOT_FOUND);
        stream = index;
        // The demuxer skips the other streams' packets (a movie's video
        // is most of its bytes) rather than reading them to drop them.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
        AVStream* s = format->streams[index];
        const AVCodec* decoder = avcodec_find_decoder(s->codecpar->codec_id);
        if (!decoder) throw mediaError(AVERROR_DECODER_NOT_FOUND);
        codec = avcodec_alloc_context3(decoder);
        if (!codec) throw mediaError(AVERROR(ENOMEM));
        mediaCheck(avcodec_parameters_to_context(codec, s->codecpar));
        mediaCheck(avcodec_open2(codec, decoder, nullptr));
        if (codec->ch_layout.nb_channels < 1) av_channel_layout_default(&codec->ch_layout, 1);
        const int in = codec->ch_layout.nb_channels;
        channels = wanted > 0 ? wanted : in;
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels);
        mediaCheck(swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, rate, &codec->ch_layout, codec->sample_fmt,
                                  codec->sample_rate, 0, nullptr));
        av_channel_layout_uninit(&out);
        if (mono && in > 1) {
            // The average of the channels, not the library's weighted downmix.
            std::vector<double> matrix(size_t(in), 1.0 / in);
            mediaCheck(swr_set_matrix(swr, matrix.data(), in));
        }
        mediaCheck(swr_init(swr));
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) throw mediaError(AVERROR(ENOMEM));
        first = qint64(std::llround(std::max(0.0, start) * rate));
        last = std::isfinite(end) ? qint64(std::llround(end * rate)) : std::numeric_limits<qint64>::max();
        if (start > 0) av_seek_frame(format, index, int64_t((start + origin()) / av_q2d(s->time_base)), AVSEEK_FLAG_BACKWARD);
    }

    // The movie's time 0 in seconds: its first time stamp over all streams.
    double origin() const { return format->start_time == AV_NOPTS_VALUE ? 0 : double(format->start_time) / AV_TIME_BASE; }

    // Sets the position from the first frame's time; a stream that starts
    // after the wanted span's start owes silence up to its first sample.
    void place(const AVFrame* f) {
        placed = true;
        const AVStream* s = format->streams[stream];
        const int64_t pts = f->best_effort_timestamp;
        position = pts == AV_NOPTS_VALUE ? 0 : std::llround((pts * av_q2d(s->time_base) - origin()) * rate);
        owed = std::max<qint64>(0, std::min(position, last) - first);
    }

    // Resamples `f` (null: flushes) into `pending`, keeping [first, last).
    void take(const AVFrame* f) {
        const int room = swr_get_out_samples(swr, f ? f->nb_samples : 0);
        if (room <= 0) return;
        std::vector<float> out(size_t(room) * size_t(channels));
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int got = swr_convert(swr, planes, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                    f ? f->nb_samples : 0);
        mediaCheck(got);
        for (int i = 0; i < got; ++i, ++position)
            if (position >= first && position < last)
                pending.insert(pending.end(), out.begin() + i * channels, out.begin() + (i + 1) * channels);
        if (position >= last) ended = true;
    }

    // Decodes until `frames` samples wait or the stream ends.
    void fill(size_t frames) {
        while (!ended && pending.size() < frames * size_t(channels)) {
            if (owed > 0) { // handed out a block at a time, however long
                const qint64 room = qint64(frames) - qint64(pending.size() / size_t(channels));
                const qint64 n = std::min(owed, std::max<qint64>(1, room));
                pending.insert(pending.end(), size_t(n) * size_t(channels), 0.0f);
                owed -= n;
                continue;
            }
            if (held) {
                held = false;
                take(frame);
                av_frame_unref(frame);
                continue;
            }
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc >= 0) {
                if (!placed) place(frame);
                if (owed > 0) {
                    held = true;
                    continue;
                }
                take(frame);
                av_frame_unref(frame);
                continue;
            }
            if (rc == AVERROR_EOF) {
                take(nullptr);
                ended = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) mediaCheck(rc);
            if (drained) {
                ended = true;
                break;
            }
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                drained = true;
                mediaCheck(avcodec_send_packet(codec, nullptr));
                continue;
            }
            mediaCheck(read);
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec, packet);
                if (sent < 0 && sent != AVERROR_INVALIDDATA) mediaCheck(sent);
            }
            av_packet_unref(packet);
        }
    }
};

std::vector<AudioStreamInfo> MediaFFmpeg::audioStreams(const QString& path) {
    const SafeFiles::OpenedFile file = openMediaFile(path);
    AVFormatContext* format = nullptr;
    mediaCheck(avformat_open_input(&format, file.name().constData(), nullptr, nullptr));
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closing(format, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    mediaCheck(avformat_find_stream_info(format, nullptr));
    std::vector<AudioStreamInfo> out;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AudioStreamInfo info;
        info.index = int(i);
        const double base = av_q2d(s->time_base);
        if (s->start_time != AV_NOPTS_VALUE) info.start = double(s->start_time) * base;
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0) info.duration = double(s->duration) * base;
        info.channels = s->codecpar->ch_layout.nb_channels;
        info.rate = s->codecpar->sample_rate;
        out.push_back(info);
    }
    return out;
}

namespace {

class FFmpegAudioReader final : public AudioReaderBackend {
public:
    FFmpegAudioReader(const QString& path, const AudioReadPlan& plan) : m_clamp(plan.clamp), m_rate(plan.rate) {
        if (!plan.valid) throw mediaError(AVERROR(EINVAL));
        const SafeFiles::OpenedFile file = openMediaFile(path);
        if (plan.streams.empty() || m_rate < 1000 || m_rate > 384000) throw mediaError(AVERROR(EINVAL));
        for (int index : plan.streams) {
            auto source = std::make_unique<StreamDecoder>();
            source->open(file, index, plan.channels, plan.start, plan.end, m_rate);
            m_sources.push_back(std::move(source));
        }
        m_channels = m_sources.front()->channels;
    }

    int channels() const override { return m_channels; }

    std::vector<float> next() override {
        size_t frames = 0;
        for (auto& s : m_sources) {
            s->fill(kBlock);
            frames = std::max(frames, std::min(kBlock, s->pending.size() / size_t(m_channels)));
        }
        // A stream that ended early counts as silence.
        std::vector<float> out(frames * size_t(m_channels), 0.0f);
        for (auto& s : m_sources) {
            const size_t n = std::min(out.size(), s->pending.size());
            for (size_t i = 0; i < n; ++i) out[i] += s->pending[i];
            s->pending.erase(s->pending.begin(), s->pending.begin() + qsizetype(n));
        }
        if (m_clamp)
            for (float& x : out) x = std::clamp(x, -1.0f, 1.0f);
        return out;
    }

private:
    std::vector<std::unique_ptr<StreamDecoder>> m_sources;
    int m_channels = 1;
    bool m_clamp = false;
    int m_rate = AudioReader::kRate;
};

} // namespace

std::unique_ptr<AudioReaderBackend> MediaFFmpeg::openAudio(const QString& path, const AudioReadPlan& plan) {
    return std::make_unique<FFmpegAudioReader>(path, plan);
}
