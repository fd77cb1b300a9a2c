#include "Platform/MovieEncoder.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/FFmpegSupport.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

struct MovieEncoder::Impl {
    EncoderSettings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    bool open = false; // the file exists and is ours to remove
    bool done = false;

    void start() {
        const EncoderSettings& s = settings;
        const QSize size = s.size;
        if (size.width() < 2 || size.height() < 2 || size.width() % 2 || size.height() % 2 || s.frameRate <= 0)
            throw AppError(AppInfo::errorDomain, 3,
                           QStringLiteral("Cannot encode %1×%2 at %3 fps")
                               .arg(size.width()).arg(size.height()).arg(s.frameRate));
        const QByteArray path = QFile::encodeName(s.path);
        const char* muxer = s.container == EncoderSettings::Container::mov ? "mov" : "mp4";
        check(avformat_alloc_output_context2(&format, nullptr, muxer, path.constData()));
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
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        if (s.keyFrameInterval > 0) codec->gop_size = s.keyFrameInterval;
        if (s.threads > 0) codec->thread_count = s.threads;
        if (!s.crf) codec->bit_rate = s.bitRate;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", s.preset.toUtf8().constData(), 0);
        if (s.crf) av_dict_set(&options, "crf", QByteArray::number(*s.crf).constData(), 0);
        if (hevc) av_dict_set(&options, "x265-params", "log-level=error", 0);
        const int rc = avcodec_open2(codec, encoder, &options);
        av_dict_free(&options);
        check(rc);

        stream = avformat_new_stream(format, nullptr);
        if (!stream) throw mediaError(AVERROR(ENOMEM));
        check(avcodec_parameters_from_context(stream->codecpar, codec));
        if (hevc) stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;

        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!frame || !packet) throw mediaError(AVERROR(ENOMEM));
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width();
        frame->height = size.height();
        frame->color_range = AVCOL_RANGE_MPEG;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_primaries = AVCOL_PRI_BT709;
        frame->color_trc = AVCOL_TRC_BT709;
        check(av_frame_get_buffer(frame, 0));

        // Full-range RGB in, BT.709 limited out.
        sws = sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                             AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!sws) throw mediaError(AVERROR(EINVAL));
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

        check(avio_open(&format->pb, path.constData(), AVIO_FLAG_WRITE));
        open = true;
        AVDictionary* muxOptions = nullptr;
        av_dict_set(&muxOptions, "movflags", "+faststart", 0);
        const int header = avformat_write_header(format, &muxOptions);
        av_dict_free(&muxOptions);
        check(header);
    }

    void check(int rc) {
        if (rc < 0) throw mediaError(rc);
    }

    void send(AVFrame* f) {
        check(avcodec_send_frame(codec, f));
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc);
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet));
        }
    }

    void release(bool remove) {
        sws_freeContext(std::exchange(sws, nullptr));
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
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

MovieEncoder::MovieEncoder(const EncoderSettings& settings) : m(std::make_unique<Impl>()) {
    m->settings = settings;
    m->guarded([&] { m->start(); });
}

MovieEncoder::~MovieEncoder() { m->release(true); }

void MovieEncoder::append(const QImage& image, qint64 index) {
    m->guarded([&] {
        const bool bgra = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                          image.format() == QImage::Format_ARGB32_Premultiplied;
        const QImage pixels = bgra ? image : image.convertToFormat(QImage::Format_RGB32);
        if (pixels.size() != m->settings.size)
            throw AppError(AppInfo::errorDomain, 3,
                           QStringLiteral("A frame of %1×%2 does not fit the movie")
                               .arg(pixels.width()).arg(pixels.height()));
        m->check(av_frame_make_writable(m->frame));
        const uint8_t* src[1] = {pixels.constBits()};
        const int stride[1] = {int(pixels.bytesPerLine())};
        sws_scale(m->sws, src, stride, 0, pixels.height(), m->frame->data, m->frame->linesize);
        m->frame->pts = index;
        m->send(m->frame);
    });
}

void MovieEncoder::finish() {
    m->guarded([&] {
        m->send(nullptr);
        m->check(av_write_trailer(m->format));
        m->check(avio_closep(&m->format->pb));
        m->done = true;
        m->open = false;
        m->release(false);
    });
}

void MovieEncoder::cancel() {
    m->done = true;
    m->release(true);
}
