#include "Platform/MediaModule.h"

#include "Platform/FFmpegSupport.h"
#include "Platform/MovieDecoder.h"
#include "Platform/SafeFiles.h"

#include <QFile>
#include <QTransform>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// The sample entry's four-character code as stored ("avc1", "hvc1"),
// else the decoder's short name.
QString codecName(const AVCodecParameters* par) {
    const uint32_t tag = par->codec_tag;
    if (tag != 0) {
        QString code;
        for (int shift = 0; shift < 32; shift += 8) code += QChar(char16_t((tag >> shift) & 0xFF));
        code = code.trimmed();
        if (!code.isEmpty()) return code;
    }
    return QString::fromLatin1(avcodec_get_name(par->codec_id));
}

QImage toImage(const AVFrame* frame, QSize target) {
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), target.width(),
                                     target.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) return {};
    QImage image = scalerTarget(target, QImage::Format_RGB32);
    if (image.isNull()) {
        sws_freeContext(sws);
        return {};
    }
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    sws_freeContext(sws);
    return image;
}

// The decoded frame shown at `seconds`, or the last one before the end.
FramePtr decodeFrameAt(AVFormatContext* fmt, AVStream* st, double seconds) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return nullptr;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;

    const double tb = av_q2d(st->time_base);
    const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    const int64_t target = start + int64_t(seconds / tb);
    av_seek_frame(fmt, st->index, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(ctx.get());

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr best;
    bool reachedTarget = false;
    auto collect = [&]() {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            const int64_t pts = frame->best_effort_timestamp;
            if (best && pts != AV_NOPTS_VALUE && pts > target) {
                reachedTarget = true;
                av_frame_unref(frame.get());
                return;
            }
            best.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
            if (pts != AV_NOPTS_VALUE && pts >= target) {
                reachedTarget = true;
                return;
            }
        }
    };
    while (!reachedTarget && av_read_frame(fmt, packet.get()) >= 0) {
        if (packet->stream_index == st->index && avcodec_send_packet(ctx.get(), packet.get()) >= 0) collect();
        av_packet_unref(packet.get());
    }
    if (!reachedTarget) {
        avcodec_send_packet(ctx.get(), nullptr);
        collect();
    }
    return best;
}

} // namespace

MediaProbeResult MediaFFmpeg::probe(const QString& path, double frameAt, QSize maxFrame) {
    MediaProbeResult result;
    // The demuxer opens the file it is handed by name: the regular file
    // opened here, never a FIFO, which would hold it up waiting for a writer.
    const SafeFiles::OpenedFile file(path);
    if (!file.isOpen()) return result;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.name().constData(), nullptr, nullptr) < 0) return result;
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
    // Pictures too large to read are told by the header: what it says is
    // all that is read of them.
    result.refusal = picturesRefusal(fmt.get());
    if (result.refusal.isEmpty() && avformat_find_stream_info(fmt.get(), nullptr) < 0) return result;
    result.opened = true;

    if (fmt->duration != AV_NOPTS_VALUE) {
        const double d = double(fmt->duration) / AV_TIME_BASE;
        if (std::isfinite(d)) result.duration = d;
    }

    AVStream* video = nullptr;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++result.audioTracks;
        if (!video && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = st;
    }
    if (!video) return result;
    const AVRational rate = video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0 ? video->avg_frame_rate
                                                                                         : video->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) result.fps = av_q2d(rate);
    result.codec = codecName(video->codecpar);
    if (video->codecpar->width <= 0 || video->codecpar->height <= 0) return result;

    result.rotation = displayRotation(video);
    const QSize natural(video->codecpar->width, video->codecpar->height);
    const bool sideways = result.rotation == 90 || result.rotation == 270;
    result.size = sideways ? natural.transposed() : natural;
    if (result.refusal.isEmpty()) result.refusal = MovieDecoder::pictureRefusal(natural);
    if (!result.duration && video->duration != AV_NOPTS_VALUE) {
        const double d = double(video->duration) * av_q2d(video->time_base);
        if (std::isfinite(d)) result.duration = d;
    }

    if (frameAt < 0 || !result.refusal.isEmpty()) return result;
    FramePtr frame = decodeFrameAt(fmt.get(), video, frameAt);
    if (!frame) return result;
    QSize upright = sideways ? QSize(frame->height, frame->width) : QSize(frame->width, frame->height);
    if (!maxFrame.isEmpty() && (upright.width() > maxFrame.width() || upright.height() > maxFrame.height()))
        upright = upright.scaled(maxFrame, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image = toImage(frame.get(), sideways ? upright.transposed() : upright);
    if (!image.isNull() && result.rotation != 0)
        image = image.transformed(QTransform().rotate(result.rotation));
    result.frame = image;
    return result;
}

