#include "Platform/MediaModule.h"

#include "AppInfo.h"
#include "Platform/FFmpegSupport.h"
#include "Platform/SafeFiles.h"

#include <QDebug>
#include <QFile>
#include <QTransform>
#include <cerrno>
#include <cmath>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

int displayRotation(const AVStream* st) {
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(theta)) return 0;
    theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
    return (int(std::lround(theta / 90.0)) % 4) * 90;
}

QString picturesRefusal(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        const QString refusal =
            MovieDecoder::pictureRefusal(QSize(std::max(0, s->codecpar->width), std::max(0, s->codecpar->height)));
        if (!refusal.isEmpty()) return refusal;
    }
    return {};
}

SafeFiles::OpenedFile openMediaFile(const QString& path) {
    SafeFiles::OpenedFile file(path);
    if (!file.isOpen()) throw mediaError(file.refusal().error ? AVERROR(file.refusal().error) : AVERROR_INVALIDDATA);
    return file;
}

CausedError mediaError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    // AVERROR(errno) is the negated errno; the library's own codes are
    // tags far outside the errno range.
    std::optional<ErrorCause> cause;
    if (code < 0 && -code < 4096) cause = ErrorCause{systemErrorDomain(), -code};
    return CausedError(QStringLiteral("FFmpeg"), code, QString::fromUtf8(buf), cause);
}

void mediaCheck(int rc) {
    if (rc < 0) throw mediaError(rc);
}

namespace {
// A scaler target's row: padded, so vector code may write past the pixels.
qsizetype scalerStride(int width) { return ((qsizetype(width) * 4 + 63) / 64) * 64 + 64; }
size_t scalerBytes(QSize size) { return size_t(scalerStride(size.width())) * size_t(size.height() + 1); }
} // namespace

QImage scalerTarget(QSize size, QImage::Format format) {
    if (size.isEmpty()) return {};
    uchar* data = static_cast<uchar*>(av_malloc(scalerBytes(size)));
    if (!data) return {};
    return QImage(data, size.width(), size.height(), scalerStride(size.width()), format, [](void* p) { av_free(p); },
                  data);
}

struct ScalerTargets::Shelf {
    // Kept buffers take at most this much, and at least two are kept.
    static constexpr size_t kKeepBytes = 64u << 20;
    std::mutex mutex;
    size_t bytes = 0; // of each buffer kept
    std::vector<void*> free;
    bool closed = false;
};

namespace {
// An image's hold on its buffer, handed to its clean-up.
struct Lease {
    std::shared_ptr<ScalerTargets::Shelf> shelf;
    void* data = nullptr;
    size_t bytes = 0;
};

void giveBack(void* info) {
    const std::unique_ptr<Lease> lease(static_cast<Lease*>(info));
    ScalerTargets::Shelf& shelf = *lease->shelf;
    {
        std::lock_guard lock(shelf.mutex);
        const bool room = shelf.free.size() < 2 || (shelf.free.size() + 1) * shelf.bytes <= shelf.kKeepBytes;
        if (!shelf.closed && lease->bytes == shelf.bytes && room) {
            shelf.free.push_back(lease->data);
            return;
        }
    }
    av_free(lease->data);
}
} // namespace

ScalerTargets::ScalerTargets() : m_shelf(std::make_shared<Shelf>()) {}

ScalerTargets::~ScalerTargets() {
    std::vector<void*> free;
    {
        std::lock_guard lock(m_shelf->mutex);
        m_shelf->closed = true;
        free.swap(m_shelf->free);
    }
    for (void* p : free) av_free(p);
}

QImage ScalerTargets::take(QSize size, QImage::Format format) {
    if (size.isEmpty()) return {};
    const size_t bytes = scalerBytes(size);
    void* data = nullptr;
    std::vector<void*> stale;
    {
        std::lock_guard lock(m_shelf->mutex);
        if (m_shelf->bytes != bytes) {
            stale.swap(m_shelf->free);
            m_shelf->bytes = bytes;
        } else if (!m_shelf->free.empty()) {
            data = m_shelf->free.back();
            m_shelf->free.pop_back();
        }
    }
    for (void* p : stale) av_free(p);
    if (!data) data = av_malloc(bytes);
    if (!data) return {};
    auto lease = std::make_unique<Lease>(Lease{m_shelf, data, bytes});
    QImage image(static_cast<uchar*>(data), size.width(), size.height(), scalerStride(size.width()), format,
                 giveBack, lease.get());
    lease.release(); // the image's clean-up owns it now
    return image;
}

namespace {

AppError notAMovie(const QString& path, const QString& why) {
    qWarning().noquote() << "Not a movie:" << path << why;
    return AppError(AppInfo::errorDomain, 10, QStringLiteral("The file is not a movie"));
}

std::optional<double> seconds(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE) return std::nullopt;
    const double s = double(value) * av_q2d(base);
    return std::isfinite(s) ? std::optional<double>(s) : std::nullopt;
}

// A decoded frame not yet converted, with its time in seconds.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct Raw {
    std::unique_ptr<AVFrame, FrameFree> frame;
    double time = 0;
    qint64 bytes = 0; // of its picture's buffers
};

class MovieDecoderFFmpeg : public MovieDecoder {
public:
    MovieDecoderFFmpeg(const QString& path, int videoIndex) {
        try {
            openFile(path, videoIndex);
        } catch (...) {
            release();
            throw;
        }
    }

    ~MovieDecoderFFmpeg() override { release(); }

    const std::vector<MovieStream>& streams() const override { return m_streams; }
    std::optional<double> duration() const override { return m_duration; }
    std::optional<MovieStream> videoStream() const override { return m_video; }

private:
    static void refuseLargePictures(const QString& path, const QString& refusal) {
        if (refusal.isEmpty()) return;
        qWarning().noquote() << "Framelux: not reading" << path << "-" << refusal;
        throw AppError(AppInfo::errorDomain, 10, refusal.left(1).toUpper() + refusal.mid(1));
    }

    void openFile(const QString& path, int videoIndex) {
        // A regular file, checked on the descriptor that is then read
        // (non-blocking, so a FIFO cannot hold the open up).
        m_file = SafeFiles::OpenedFile(path);
        if (!m_file.isOpen()) {
            if (m_file.refusal().error) throw mediaError(AVERROR(m_file.refusal().error));
            throw notAMovie(path, QStringLiteral("(not a regular file)"));
        }

        // The container and its streams.
        if (const int rc = avformat_open_input(&m_format, m_file.name().constData(), nullptr, nullptr); rc < 0)
            throw mediaError(rc);
        refuseLargePictures(path, picturesRefusal(m_format));
        if (const int rc = avformat_find_stream_info(m_format, nullptr); rc < 0) throw mediaError(rc);
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            const AVStream* s = m_format->streams[i];
            MovieStream info;
            info.index = int(i);
            const auto type = s->codecpar->codec_type;
            const bool picture = s->disposition & AV_DISPOSITION_ATTACHED_PIC;
            info.kind = type == AVMEDIA_TYPE_VIDEO && !picture ? StreamKind::video
                        : type == AVMEDIA_TYPE_AUDIO           ? StreamKind::audio
                                                               : StreamKind::other;
            info.start = seconds(s->start_time, s->time_base).value_or(0);
            info.duration = seconds(s->duration, s->time_base);
            if (info.kind == StreamKind::video) {
                // The rate the movie was made at, as ffmpeg judges it: a
                // screen recording stores only the frames that changed, so
                // its average rate is lower than the rate it was set to.
                const AVRational rate = av_guess_frame_rate(m_format, m_format->streams[i], nullptr);
                if (rate.num > 0 && rate.den > 0) info.rate = av_q2d(rate);
                info.rotation = displayRotation(s);
                const QSize natural(std::max(0, s->codecpar->width), std::max(0, s->codecpar->height));
                refuseLargePictures(path, pictureRefusal(natural));
                info.size = info.rotation % 180 ? natural.transposed() : natural;
                info.colours = {int(s->codecpar->color_space), int(s->codecpar->color_primaries),
                                int(s->codecpar->color_trc)};
            }
            m_streams.push_back(info);
        }
        m_duration = seconds(m_format->duration, AVRational{1, AV_TIME_BASE});

        // The decoder of the chosen video stream.
        for (const MovieStream& s : m_streams)
            if (s.kind == StreamKind::video && (videoIndex < 0 ? !m_video : s.index == videoIndex)) m_video = s;
        if (!m_video) return;
        m_stream = m_format->streams[m_video->index];
        const AVCodec* codec = avcodec_find_decoder(m_stream->codecpar->codec_id);
        if (!codec) throw mediaError(AVERROR_DECODER_NOT_FOUND);
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec) throw mediaError(AVERROR(ENOMEM));
        if (const int rc = avcodec_parameters_to_context(m_codec, m_stream->codecpar); rc < 0) throw mediaError(rc);
        m_codec->thread_count = 0; // as many as the machine has
        m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (const int rc = avcodec_open2(m_codec, codec, nullptr); rc < 0) throw mediaError(rc);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame) throw mediaError(AVERROR(ENOMEM));
    }

    void release() {
        sws_freeContext(std::exchange(m_sws, nullptr));
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
        m_file = {};
    }

public:
    std::optional<DecodedFrame> next() override {
        // The frame handed out is the one shown, so that a later frameAt()
        // walks on from it rather than from an older one.
        if (m_shown + 1 >= qsizetype(m_frames.size())) {
            std::optional<Raw> raw = decodeOne();
            if (!raw) return std::nullopt;
            m_frames.push_back(std::move(*raw));
        }
        ++m_shown;
        keepRecent();
        return convert(m_frames[size_t(m_shown)]);
    }

    std::optional<DecodedFrame> frameAt(double t) override {
        const Raw* raw = rawAt(t);
        if (!raw) return std::nullopt;
        return convert(*raw);
    }

    bool givesNativeFrames() const override { return m_video && m_video->rotation == 0; }

    std::optional<NativeFrame> nativeFrameAt(double t) override {
        if (!givesNativeFrames()) return std::nullopt;
        const Raw* raw = rawAt(t);
        if (!raw) return std::nullopt;
        AVFrame* copy = av_frame_clone(raw->frame.get()); // a new reference to the same picture
        if (!copy) throw mediaError(AVERROR(ENOMEM));
        return NativeFrame{std::shared_ptr<const void>(copy, [](const void* f) {
                               AVFrame* frame = static_cast<AVFrame*>(const_cast<void*>(f));
                               av_frame_free(&frame);
                           }),
                           raw->time};
    }

    void setOutputSize(QSize size) override { m_outputSize = size.isValid() && !size.isEmpty() ? size : QSize(); }

    void setRecentFrames(qint64 bytes) override {
        m_recentBytes = std::max<qint64>(0, bytes);
        keepRecent();
    }

    qint64 heldBytes() const override {
        qint64 total = 0;
        for (const Raw& raw : m_frames) total += raw.bytes;
        return total;
    }

private:
    // The decoded frame shown at `t` (see frameAt), still unconverted; null
    // for a stream without frames.
    const Raw* rawAt(double t) {
        if (!m_video) return nullptr;
        constexpr double kSlack = 1e-6;
        // m_frames follow each other without a gap: each shows until the
        // next one's time, so a time from the first one's on, up to the one
        // after the last, is answered by them or by decoding on.
        const bool held = !m_frames.empty() && t + kSlack >= m_frames.front().time;
        if (!held || !(m_frames.back().time > t + kSlack || decodingOnPays(t))) {
            seek(t);
            std::optional<Raw> first = decodeOne();
            if (!first) return nullptr;
            m_frames.push_back(std::move(*first));
        }
        // Decodes on until the frame after `t` is known (or the end). The
        // frames passed on the way are kept only as the allowance lets: the
        // codec then draws its next pictures from theirs, not from fresh
        // memory, and a long walk from a key frame holds no more than a
        // short one.
        while (m_frames.back().time <= t + kSlack) {
            std::optional<Raw> more = decodeOne();
            if (!more) break;
            m_frames.push_back(std::move(*more));
            m_shown = qsizetype(m_frames.size()) - 2; // at least the frame before the newest is not after `t`
            keepRecent();
        }
        // The last frame not after `t`; the first when `t` comes before it.
        m_shown = 0;
        for (qsizetype i = qsizetype(m_frames.size()) - 1; i > 0; --i)
            if (m_frames[size_t(i)].time <= t + kSlack) {
                m_shown = i;
                break;
            }
        keepRecent();
        return &m_frames[size_t(m_shown)];
    }

    // Whether reaching `t`, after the last frame decoded, is cheaper by
    // decoding on than by seeking: it is near, or the key frame a seek
    // would start from is not after that frame.
    bool decodingOnPays(double t) const {
        constexpr double kWalkAhead = 2.0;
        const double last = m_frames.back().time;
        if (t - last < kWalkAhead) return true;
        const int64_t start = m_stream->start_time == AV_NOPTS_VALUE ? 0 : m_stream->start_time;
        const int64_t ts = start + int64_t(std::floor(t / av_q2d(m_stream->time_base)));
        const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(m_stream, ts, AVSEEK_FLAG_BACKWARD);
        return key && double(key->timestamp - start) * av_q2d(m_stream->time_base) <= last;
    }

    // Drops the oldest frames before the one shown beyond what
    // setRecentFrames allows.
    void keepRecent() {
        qint64 before = 0;
        for (qsizetype i = 0; i < m_shown; ++i) before += m_frames[size_t(i)].bytes;
        while (m_shown > 0 && before > m_recentBytes) {
            before -= m_frames.front().bytes;
            m_frames.pop_front();
            --m_shown;
        }
    }

    void seek(double t) {
        const int64_t target = m_stream->start_time == AV_NOPTS_VALUE ? 0 : m_stream->start_time;
        const int64_t ts = target + int64_t(std::floor(std::max(0.0, t) / av_q2d(m_stream->time_base)));
        const int rc = av_seek_frame(m_format, m_stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0 && av_seek_frame(m_format, m_stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) throw mediaError(rc);
        avcodec_flush_buffers(m_codec);
        m_frames.clear();
        m_shown = -1;
        m_draining = false;
    }

    // The next decoded frame, as the codec gave it; none at the end of the
    // stream.
    std::optional<Raw> decodeOne() {
        if (!m_codec) return std::nullopt;
        for (;;) {
            const int got = avcodec_receive_frame(m_codec, m_frame);
            if (got == 0) {
                Raw out;
                out.frame.reset(av_frame_alloc());
                if (!out.frame) throw mediaError(AVERROR(ENOMEM));
                av_frame_move_ref(out.frame.get(), m_frame);
                const int64_t start = m_stream->start_time == AV_NOPTS_VALUE ? 0 : m_stream->start_time;
                const int64_t pts = out.frame->best_effort_timestamp;
                out.time = pts == AV_NOPTS_VALUE ? m_lastTime : double(pts - start) * av_q2d(m_stream->time_base);
                m_lastTime = out.time;
                for (const AVBufferRef* buf : out.frame->buf)
                    if (buf) out.bytes += qint64(buf->size);
                return out;
            }
            if (got == AVERROR_EOF) return std::nullopt;
            if (got != AVERROR(EAGAIN)) throw mediaError(got);
            if (m_draining) return std::nullopt;
            const int rc = av_read_frame(m_format, m_packet);
            if (rc == AVERROR_EOF) {
                m_draining = true;
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (rc < 0) throw mediaError(rc);
            int sent = 0;
            if (m_packet->stream_index == m_stream->index) sent = avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) throw mediaError(sent);
        }
    }

    // The frame as an upright BGRA image: the stream's matrix and range
    // (untagged frames as swscale reads them), scaled to the output size
    // when one is set, then the rotation.
    DecodedFrame convert(const Raw& raw) {
        const AVFrame* frame = raw.frame.get();
        const int w = frame->width, h = frame->height;
        if (w <= 0 || h <= 0) throw mediaError(AVERROR_INVALIDDATA);
        // The size before the rotation, and the quality: exact pixels at the
        // natural size, smooth filtering when scaled.
        const QSize out = m_outputSize.isEmpty() ? QSize(w, h)
                          : m_video->rotation % 180 ? m_outputSize.transposed()
                                                    : m_outputSize;
        const bool natural = out == QSize(w, h);
        m_sws = sws_getCachedContext(m_sws, w, h, AVPixelFormat(frame->format), out.width(), out.height(),
                                     AV_PIX_FMT_BGRA, natural ? SWS_POINT : SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
        if (!m_sws) throw mediaError(AVERROR(EINVAL));
        const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
        const bool full = frame->color_range == AVCOL_RANGE_JPEG;
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(m_sws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0)
            sws_setColorspaceDetails(m_sws, sws_getCoefficients(space), full ? 1 : 0, table, 1, brightness, contrast,
                                     saturation);
        QImage image = m_targets.take(out, QImage::Format_RGB32);
        if (image.isNull()) throw mediaError(AVERROR(ENOMEM));
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(m_sws, frame->data, frame->linesize, 0, h, dst, stride);
        if (m_video->rotation) image = image.transformed(QTransform().rotate(m_video->rotation));
        return {image, raw.time};
    }

    SafeFiles::OpenedFile m_file;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    ScalerTargets m_targets; // the images handed out, used again once let go
    std::vector<MovieStream> m_streams;
    std::optional<double> m_duration;
    std::optional<MovieStream> m_video;
    QSize m_outputSize; // empty: the natural size
    // Decoded frames, each the one after the one before it: the recent
    // ones kept, the one given last (at m_shown; -1 before any) and those
    // decoded ahead of it.
    std::deque<Raw> m_frames;
    qsizetype m_shown = -1;
    qint64 m_recentBytes = 0;
    bool m_draining = false;
    double m_lastTime = 0;
};

} // namespace

std::unique_ptr<MovieDecoder> MediaFFmpeg::openDecoder(const QString& path, int videoStream) {
    return std::make_unique<MovieDecoderFFmpeg>(path, videoStream);
}
