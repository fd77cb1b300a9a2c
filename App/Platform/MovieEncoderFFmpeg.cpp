#include "Platform/MediaModule.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/FFmpegSupport.h"
#include "Platform/MovieDecoder.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// swscale's coefficients of a matrix code, untagged read as swscale reads it.
const int* coefficientsOf(int matrix) {
    return sws_getCoefficients(matrix == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : matrix);
}

// A source movie opened for its packets.
struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
    AVStream* open(const QString& file, int stream) {
        const SafeFiles::OpenedFile opened = openMediaFile(file);
        mediaCheck(avformat_open_input(&format, opened.name().constData(), nullptr, nullptr));
        mediaCheck(avformat_find_stream_info(format, nullptr));
        if (stream < 0 || stream >= int(format->nb_streams) ||
            format->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            throw mediaError(AVERROR_STREAM_NOT_FOUND);
        return format->streams[stream];
    }
    // The stream's time stamp `seconds` after its first.
    static int64_t stamp(const AVStream* s, double seconds) {
        const int64_t origin = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
        return origin + int64_t(std::llround(seconds / av_q2d(s->time_base)));
    }
};

// An AAC encoder of one track fed with interleaved float samples.
struct AudioTrack {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    std::vector<float> pending;
    int channels = 1;
    int64_t next = 0; // pts of the next frame, in samples
    ~AudioTrack() {
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

// Copying a video stream's packets.
struct Copy {
    Input input;
    AVStream* source = nullptr;
    AVStream* stream = nullptr;
    AVPacket* held = nullptr; // read and not yet written
    int64_t offset = AV_NOPTS_VALUE;
    int64_t end = std::numeric_limits<int64_t>::max();
    bool holding = false; // `held` waits to be written
    bool done = false;
    ~Copy() { av_packet_free(&held); }
};
} // namespace

namespace {

struct EncoderState {
    EncoderSettings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    SwsContext* nativeSws = nullptr; // from decoded frames
    std::array<int, 5> nativeKind{}; // the frames it converts: size, format, matrix, range
    std::vector<std::unique_ptr<AudioTrack>> audio;
    std::unique_ptr<Copy> copy;
    bool open = false; // the file exists and is ours to remove
    bool done = false;

    void start() {
        const EncoderSettings& s = settings;
        const QByteArray path = QFile::encodeName(s.path);
        const char* muxer = s.container == EncoderSettings::Container::mov   ? "mov"
                            : s.container == EncoderSettings::Container::caf ? "caf"
                                                                             : "mp4";
        mediaCheck(avformat_alloc_output_context2(&format, nullptr, muxer, path.constData()));
        if (s.copy) startCopy(*s.copy);
        else if (s.video) startVideo();
        for (int channels : s.audioChannels) startAudio(channels);
        packet = av_packet_alloc();
        if (!packet) throw mediaError(AVERROR(ENOMEM));

        mediaCheck(avio_open(&format->pb, path.constData(), AVIO_FLAG_WRITE));
        open = true;
        AVDictionary* muxOptions = nullptr;
        if (s.fastStart) av_dict_set(&muxOptions, "movflags", "+faststart", 0);
        const int header = avformat_write_header(format, &muxOptions);
        av_dict_free(&muxOptions);
        mediaCheck(header);
    }

    void startVideo() {
        const EncoderSettings& s = settings;
        const QSize size = s.size;
        if (size.width() < 2 || size.height() < 2 || size.width() % 2 || size.height() % 2 || s.frameRate <= 0)
            throw AppError(AppInfo::errorDomain, 3,
                           QStringLiteral("Cannot encode %1×%2 at %3 fps")
                               .arg(size.width()).arg(size.height()).arg(s.frameRate));
        const bool hevc = s.codec == EncoderSettings::Codec::hevc;
        const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
        if (!encoder) throw mediaError(AVERROR_ENCODER_NOT_FOUND);
        codec = avcodec_alloc_context3(encoder);
        if (!codec) throw mediaError(AVERROR(ENOMEM));
        codec->width = size.width();
        codec->height = size.height();
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, s.frameRate};
        codec->framerate = AVRational{s.frameRate, 1};
        const VideoColours colours = s.colours.value_or(VideoColours{AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709});
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->colorspace = AVColorSpace(colours.matrix);
        codec->color_primaries = AVColorPrimaries(colours.primaries);
        codec->color_trc = AVColorTransferCharacteristic(colours.transfer);
        if (s.keyFrameInterval > 0) codec->gop_size = s.keyFrameInterval;
        // The library's default is one thread; 0 lets the encoder pick for
        // this machine (x264 then runs its frame threads and lookahead in
        // parallel).
        codec->thread_count = std::max(0, s.threads);
        if (!s.crf) codec->bit_rate = s.bitRate;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", s.preset.toUtf8().constData(), 0);
        if (s.crf) av_dict_set(&options, "crf", QByteArray::number(*s.crf).constData(), 0);
        // Warnings and errors only: no statistics on stderr at the end.
        av_dict_set(&options, hevc ? "x265-params" : "x264-params", hevc ? "log-level=error" : "log=1", 0);
        const int rc = avcodec_open2(codec, encoder, &options);
        av_dict_free(&options);
        mediaCheck(rc);

        stream = avformat_new_stream(format, nullptr);
        if (!stream) throw mediaError(AVERROR(ENOMEM));
        mediaCheck(avcodec_parameters_from_context(stream->codecpar, codec));
        if (hevc) stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;

        frame = av_frame_alloc();
        if (!frame) throw mediaError(AVERROR(ENOMEM));
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width();
        frame->height = size.height();
        frame->color_range = AVCOL_RANGE_MPEG;
        frame->colorspace = codec->colorspace;
        frame->color_primaries = codec->color_primaries;
        frame->color_trc = codec->color_trc;
        mediaCheck(av_frame_get_buffer(frame, 0));

        // Full-range RGB in, the movie's matrix limited out. The thread
        // that appends frames also decodes and hands them on, and this
        // conversion was most of its time per frame: it runs in bands of
        // rows on threads of the scaler's own (as many as the encoder's,
        // 0 being one per core), each band computed as one thread would.
        sws = sws_alloc_context();
        if (!sws) throw mediaError(AVERROR(ENOMEM));
        mediaCheck(av_opt_set_int(sws, "srcw", size.width(), 0));
        mediaCheck(av_opt_set_int(sws, "srch", size.height(), 0));
        mediaCheck(av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0));
        mediaCheck(av_opt_set_int(sws, "dstw", size.width(), 0));
        mediaCheck(av_opt_set_int(sws, "dsth", size.height(), 0));
        mediaCheck(av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0));
        mediaCheck(av_opt_set_int(sws, "sws_flags", SWS_AREA | SWS_ACCURATE_RND, 0));
        mediaCheck(av_opt_set_int(sws, "threads", std::max(0, s.threads), 0));
        mediaCheck(sws_init_context(sws, nullptr, nullptr));
        const int* table = coefficientsOf(colours.matrix);
        sws_setColorspaceDetails(sws, table, 1, table, 0, 0, 1 << 16, 1 << 16);
    }

    void startCopy(const VideoCopy& c) {
        copy = std::make_unique<Copy>();
        copy->source = copy->input.open(c.file, c.stream);
        copy->held = av_packet_alloc();
        if (!copy->held) throw mediaError(AVERROR(ENOMEM));
        copy->stream = avformat_new_stream(format, nullptr);
        if (!copy->stream) throw mediaError(AVERROR(ENOMEM));
        mediaCheck(avcodec_parameters_copy(copy->stream->codecpar, copy->source->codecpar));
        const bool hevc = copy->source->codecpar->codec_id == AV_CODEC_ID_HEVC;
        copy->stream->codecpar->codec_tag = hevc ? MKTAG('h', 'v', 'c', '1') : 0;
        copy->stream->time_base = copy->source->time_base;
        copy->stream->avg_frame_rate = copy->source->avg_frame_rate;
        size_t bytes = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(copy->source, AV_PKT_DATA_DISPLAYMATRIX, &bytes)) {
            uint8_t* kept = av_stream_new_side_data(copy->stream, AV_PKT_DATA_DISPLAYMATRIX, bytes);
            if (!kept) throw mediaError(AVERROR(ENOMEM));
            memcpy(kept, matrix, bytes);
        }
        if (std::isfinite(c.end)) copy->end = Input::stamp(copy->source, c.end);
        if (c.start > 0)
            mediaCheck(av_seek_frame(copy->input.format, c.stream, Input::stamp(copy->source, c.start),
                                AVSEEK_FLAG_BACKWARD));
    }

    void startAudio(int channels) {
        const bool pcm = settings.audioPCM;
        const AVCodec* encoder = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_AAC);
        if (!encoder) throw mediaError(AVERROR_ENCODER_NOT_FOUND);
        auto track = std::make_unique<AudioTrack>();
        track->channels = std::max(1, channels);
        AVCodecContext* c = track->codec = avcodec_alloc_context3(encoder);
        if (!c) throw mediaError(AVERROR(ENOMEM));
        c->sample_fmt = pcm ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
        c->sample_rate = 48000;
        av_channel_layout_default(&c->ch_layout, track->channels);
        if (!pcm) c->bit_rate = settings.audioBitRate;
        c->time_base = AVRational{1, 48000};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        mediaCheck(avcodec_open2(c, encoder, nullptr));
        track->stream = avformat_new_stream(format, nullptr);
        if (!track->stream) throw mediaError(AVERROR(ENOMEM));
        mediaCheck(avcodec_parameters_from_context(track->stream->codecpar, c));
        track->stream->time_base = c->time_base;
        track->frame = av_frame_alloc();
        if (!track->frame) throw mediaError(AVERROR(ENOMEM));
        audio.push_back(std::move(track));
    }

    // Encodes whole frames of `t`'s samples; with `last`, the rest too and
    // then drains the encoder.
    void encodeAudio(AudioTrack& t, bool last) {
        const int size = t.codec->frame_size > 0 ? t.codec->frame_size : 1024;
        size_t at = 0;
        const size_t total = t.pending.size() / size_t(t.channels);
        while (total - at >= size_t(size) || (last && total > at)) {
            const int n = int(std::min(total - at, size_t(size)));
            AVFrame* f = t.frame;
            av_frame_unref(f);
            f->format = t.codec->sample_fmt;
            f->sample_rate = 48000;
            f->nb_samples = n;
            mediaCheck(av_channel_layout_copy(&f->ch_layout, &t.codec->ch_layout));
            mediaCheck(av_frame_get_buffer(f, 0));
            if (t.codec->sample_fmt == AV_SAMPLE_FMT_FLT) {
                std::copy_n(t.pending.begin() + qsizetype(at * size_t(t.channels)), size_t(n) * size_t(t.channels),
                            reinterpret_cast<float*>(f->data[0]));
            } else {
                for (int c = 0; c < t.channels; ++c) {
                    auto* plane = reinterpret_cast<float*>(f->extended_data[c]);
                    for (int i = 0; i < n; ++i)
                        plane[i] = t.pending[(at + size_t(i)) * size_t(t.channels) + size_t(c)];
                }
            }
            f->pts = t.next;
            t.next += n;
            at += size_t(n);
            drain(t.codec, t.stream, f);
        }
        t.pending.erase(t.pending.begin(), t.pending.begin() + qsizetype(at * size_t(t.channels)));
        if (last) drain(t.codec, t.stream, nullptr);
    }

    // Copies held and further packets shown before `seconds`.
    void copyUntil(double seconds) {
        Copy& c = *copy;
        const AVRational tb = c.source->time_base;
        while (!c.done) {
            if (!c.holding) {
                const int rc = av_read_frame(c.input.format, c.held);
                if (rc == AVERROR_EOF) {
                    c.done = true;
                    return;
                }
                mediaCheck(rc);
                const bool ours = c.held->stream_index == c.source->index;
                const bool beforeStart = c.offset == AV_NOPTS_VALUE && !(c.held->flags & AV_PKT_FLAG_KEY);
                const bool pastEnd = c.held->pts != AV_NOPTS_VALUE && c.held->pts >= c.end;
                // A copy that ends early has no reordered frames: nothing
                // stored later is shown before the end.
                if (ours && c.held->dts != AV_NOPTS_VALUE && c.held->dts >= c.end) c.done = true;
                if (!ours || beforeStart || pastEnd) {
                    av_packet_unref(c.held);
                    continue;
                }
                if (c.offset == AV_NOPTS_VALUE) c.offset = c.held->pts != AV_NOPTS_VALUE ? c.held->pts : c.held->dts;
                c.holding = true;
            }
            const int64_t dts = c.held->dts != AV_NOPTS_VALUE ? c.held->dts : c.held->pts;
            if (std::isfinite(seconds) && (dts - c.offset) * av_q2d(tb) >= seconds) return;
            if (c.held->pts != AV_NOPTS_VALUE) c.held->pts -= c.offset;
            if (c.held->dts != AV_NOPTS_VALUE) c.held->dts -= c.offset;
            c.held->stream_index = c.stream->index;
            c.held->pos = -1;
            av_packet_rescale_ts(c.held, tb, c.stream->time_base);
            c.holding = false;
            mediaCheck(av_interleaved_write_frame(format, c.held)); // takes the packet's data
            av_packet_unref(c.held);
        }
    }

    void send(AVFrame* f) { drain(codec, stream, f); }

    // Sends `f` (null: the end) to `c` and writes what comes out into `s`.
    void drain(AVCodecContext* c, AVStream* s, AVFrame* f) {
        mediaCheck(avcodec_send_frame(c, f));
        for (;;) {
            const int rc = avcodec_receive_packet(c, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            mediaCheck(rc);
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            mediaCheck(av_interleaved_write_frame(format, packet));
        }
    }

    void release(bool remove) {
        sws_freeContext(std::exchange(sws, nullptr));
        sws_freeContext(std::exchange(nativeSws, nullptr));
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        audio.clear();
        copy.reset();
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(std::exchange(format, nullptr));
        }
        if (remove && open) QFile::remove(settings.path);
        open = false;
    }

    // Runs `step`; on an error removes the file and passes the error on.
    template <typename Step>
    void guarded(Step step) {
        if (done) throw AppError(AppInfo::errorDomain, 3, QStringLiteral("The movie is already closed"));
        try {
            step();
        } catch (...) {
            done = true;
            release(true);
            throw;
        }
    }
};

class FFmpegMovieEncoder final : public MovieEncoderBackend {
public:
    explicit FFmpegMovieEncoder(const EncoderSettings& settings);
    ~FFmpegMovieEncoder() override;
    void append(const QImage& frame, qint64 index) override;
    void append(const NativeFrame& frame, qint64 index) override;
    void appendAudio(int track, const std::vector<float>& samples) override;
    void copyVideoUntil(double seconds) override;
    void finish() override;
    void cancel() override;

private:
    std::unique_ptr<EncoderState> m;
};

} // namespace

FFmpegMovieEncoder::FFmpegMovieEncoder(const EncoderSettings& settings) : m(std::make_unique<EncoderState>()) {
    m->settings = settings;
    m->guarded([&] { m->start(); });
}

FFmpegMovieEncoder::~FFmpegMovieEncoder() { m->release(true); }

void FFmpegMovieEncoder::append(const QImage& image, qint64 index) {
    m->guarded([&] {
        const bool bgra = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                          image.format() == QImage::Format_ARGB32_Premultiplied;
        const QImage pixels = bgra ? image : image.convertToFormat(QImage::Format_RGB32);
        if (pixels.size() != m->settings.size)
            throw AppError(AppInfo::errorDomain, 3,
                           QStringLiteral("A frame of %1×%2 does not fit the movie")
                               .arg(pixels.width()).arg(pixels.height()));
        if (!m->codec) throw mediaError(AVERROR(EINVAL));
        mediaCheck(av_frame_make_writable(m->frame));
        // The image's pixels as a frame for the scaler, borrowed for the
        // call (the scaler lets go of its reference before it returns).
        AVFrame* source = av_frame_alloc();
        if (!source) throw mediaError(AVERROR(ENOMEM));
        const auto freeSource = qScopeGuard([&] { av_frame_free(&source); });
        source->format = AV_PIX_FMT_BGRA;
        source->width = pixels.width();
        source->height = pixels.height();
        source->data[0] = const_cast<uint8_t*>(pixels.constBits());
        source->linesize[0] = int(pixels.bytesPerLine());
        source->buf[0] = av_buffer_create(source->data[0], size_t(pixels.sizeInBytes()), [](void*, uint8_t*) {},
                                          nullptr, AV_BUFFER_FLAG_READONLY);
        if (!source->buf[0]) throw mediaError(AVERROR(ENOMEM));
        mediaCheck(sws_scale_frame(m->sws, m->frame, source));
        m->frame->pts = index;
        m->send(m->frame);
    });
}

void FFmpegMovieEncoder::append(const NativeFrame& native, qint64 index) {
    m->guarded([&] {
        const auto* source = static_cast<const AVFrame*>(native.picture.get());
        if (!source || source->width <= 0 || source->height <= 0) throw mediaError(AVERROR_INVALIDDATA);
        if (!m->codec) throw mediaError(AVERROR(EINVAL));
        const QSize size = m->settings.size;
        const int space = int(source->colorspace);
        const int range = source->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        const std::array<int, 5> kind{source->width, source->height, source->format, space, range};
        if (!m->nativeSws || kind != m->nativeKind) {
            sws_freeContext(std::exchange(m->nativeSws, nullptr));
            // Area averaging when shrinking (as the image route does), and
            // exact rounding: a matrix change stays within a level or two.
            // The same matrix in and out is no change at all (a change goes
            // through RGB at full size, dearer than the scaling).
            m->nativeSws = sws_getContext(source->width, source->height, AVPixelFormat(source->format),
                                          size.width(), size.height(), AV_PIX_FMT_YUV420P,
                                          SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            if (!m->nativeSws) throw mediaError(AVERROR(EINVAL));
            sws_setColorspaceDetails(m->nativeSws, coefficientsOf(space), range,
                                     coefficientsOf(int(m->codec->colorspace)), 0, 0, 1 << 16, 1 << 16);
            m->nativeKind = kind;
        }
        mediaCheck(av_frame_make_writable(m->frame));
        sws_scale(m->nativeSws, source->data, source->linesize, 0, source->height, m->frame->data,
                  m->frame->linesize);
        m->frame->pts = index;
        m->send(m->frame);
    });
}

void FFmpegMovieEncoder::appendAudio(int track, const std::vector<float>& samples) {
    m->guarded([&] {
        if (track < 0 || track >= int(m->audio.size())) throw mediaError(AVERROR_STREAM_NOT_FOUND);
        AudioTrack& t = *m->audio[size_t(track)];
        t.pending.insert(t.pending.end(), samples.begin(), samples.end());
        m->encodeAudio(t, false);
    });
}

void FFmpegMovieEncoder::copyVideoUntil(double seconds) {
    m->guarded([&] {
        if (m->copy) m->copyUntil(seconds);
    });
}

void FFmpegMovieEncoder::finish() {
    m->guarded([&] {
        if (m->copy) m->copyUntil(std::numeric_limits<double>::infinity());
        if (m->codec) m->send(nullptr);
        for (auto& t : m->audio) m->encodeAudio(*t, true);
        mediaCheck(av_write_trailer(m->format));
        mediaCheck(avio_closep(&m->format->pb));
        m->done = true;
        m->open = false;
        m->release(false);
    });
}

void FFmpegMovieEncoder::cancel() {
    m->done = true;
    m->release(true);
}

VideoCopyCheck MediaFFmpeg::videoCopyCheck(const QString& file, int stream, double start) {
    Input input;
    AVStream* s = input.open(file, stream);
    VideoCopyCheck out;
    out.codec = QString::fromLatin1(avcodec_get_name(s->codecpar->codec_id));
    out.reorders = s->codecpar->video_delay > 0;
    if (!(start > 0)) {
        out.startIsKey = true;
        return out;
    }
    const int64_t wanted = Input::stamp(s, start);
    mediaCheck(av_seek_frame(input.format, stream, wanted, AVSEEK_FLAG_BACKWARD));
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw mediaError(AVERROR(ENOMEM));
    // Within half a frame of the start counts as at it.
    const double rate = s->avg_frame_rate.num > 0 ? av_q2d(s->avg_frame_rate) : 30;
    const int64_t slack = int64_t(0.5 / rate / av_q2d(s->time_base));
    while (av_read_frame(input.format, packet) >= 0) {
        const bool ours = packet->stream_index == stream;
        if (ours) out.startIsKey = (packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE &&
                                   std::llabs(packet->pts - wanted) <= slack;
        av_packet_unref(packet);
        if (ours) break;
    }
    av_packet_free(&packet);
    return out;
}

std::unique_ptr<MovieEncoderBackend> MediaFFmpeg::openEncoder(const EncoderSettings& settings) {
    return std::make_unique<FFmpegMovieEncoder>(settings);
}
