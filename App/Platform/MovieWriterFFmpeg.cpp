// The movie writer on FFmpeg: libx264 (or libx265) and the native AAC
// encoder into the MOV muxer in fragmented mode, through an I/O context of
// our own that collects each fragment and writes it in one go.

#include "Platform/MediaModule.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/FFmpegSupport.h"
#include "Platform/SafeFiles.h"
#include "Platform/PixelConvert.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

QString avError(int code) { return mediaError(code).message(); }

AppError writerError(const QString& message) { return AppError(AppInfo::errorDomain, 3, message); }

// Writes all of `data` to `fd`; false on an error.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Puts fragments on disk in order, each with one write() and fdatasync(), on
// a thread of its own: a disk that is slow to sync holds up neither the
// encoder nor the frames queued for it.
class FragmentDisk {
public:
    ~FragmentDisk() { finish(true); }

    void start(int fd) {
        m_fd = fd;
        m_thread = std::thread([this] { run(); });
    }
    bool running() const { return m_thread.joinable(); }

    void post(std::vector<uint8_t> fragment) {
        std::lock_guard lock(m_mutex);
        m_fragments.push_back(std::move(fragment));
        m_wake.notify_one();
    }

    // Writes what is queued (or drops it) and ends the thread.
    void finish(bool drop) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable()) return;
            m_closing = true;
            if (drop) m_fragments.clear();
            m_wake.notify_one();
        }
        m_thread.join();
    }

    bool failed() const { return m_failed; }
    QString error() const {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    void run() {
        for (;;) {
            std::vector<uint8_t> fragment;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_fragments.empty() || m_closing; });
                if (m_fragments.empty()) return;
                fragment = std::move(m_fragments.front());
                m_fragments.pop_front();
            }
            if (m_failed) continue;
            if (!writeAll(m_fd, fragment.data(), fragment.size()) || ::fdatasync(m_fd) != 0) {
                std::lock_guard lock(m_mutex);
                m_error = QStringLiteral("Could not write the movie: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                m_failed = true;
            }
        }
    }

    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<uint8_t>> m_fragments;
    bool m_closing = false;
    std::atomic_bool m_failed{false};
    QString m_error;
    std::thread m_thread;
};

} // namespace

AVCodecContext* openSoundEncoder(int rate, const AVChannelLayout& layout, int64_t bitRate, int* refusal) {
    *refusal = AVERROR_ENCODER_NOT_FOUND;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = rate;
    if (av_channel_layout_copy(&c->ch_layout, &layout) < 0 || c->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = bitRate;
    c->time_base = AVRational{1, rate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((*refusal = avcodec_open2(c, codec, nullptr)) < 0) avcodec_free_context(&c);
    return c;
}

namespace {

struct WriterAudioTrack {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    int swrChannels = 0;
    bool compensating = false;
    AVAudioFifo* fifo = nullptr;
    qint64 written = 0; // samples put out by the converter (the track starts with the movie)
    bool started = false;
    bool cutting = false; // trimming audio from before the track's end
    qint64 encodedPts = 0;
};

class MovieWriterFFmpeg final : public MovieWriter {
public:
    ~MovieWriterFFmpeg() override {
        cancel();
        release();
    }

    void start(const MovieSettings& s) override {
        m_settings = s;
        try {
            open();
        } catch (...) {
            release();
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
            QFile::remove(s.path);
            throw;
        }
        m_disk.start(m_fd);
        m_thread = std::thread([this] { run(); });
    }

    bool appendVideo(const QImage& frame, qint64 index) override {
        std::lock_guard lock(m_mutex);
        if (m_closing || m_failed) return false;
        if (m_queuedVideo >= kQueueDepth) {
            ++m_dropped;
            return false;
        }
        ++m_queuedVideo;
        m_jobs.push_back(Job{frame, index, -1, {}, 0, 0});
        m_wake.notify_one();
        return true;
    }

    void appendAudio(int track, const float* samples, int frames, int channels, qint64 pts) override {
        if (track < 0 || track >= int(m_audio.size()) || frames <= 0 || channels <= 0) return;
        std::lock_guard lock(m_mutex);
        if (m_closing || m_failed) return;
        Job job{{}, 0, track, std::vector<float>(samples, samples + size_t(frames) * size_t(channels)), channels, pts};
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    void flush() override {
        std::lock_guard lock(m_mutex);
        if (m_closing || m_failed) return;
        m_jobs.push_back(Job{{}, 0, kFlushJob, {}, 0, 0});
        m_wake.notify_one();
    }

    bool finish() override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable()) return false;
            m_closing = true;
            m_wake.notify_one();
        }
        m_thread.join();
        return !m_failed;
    }

    void cancel() override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable()) return;
            m_closing = true;
            m_cancelled = true;
            m_jobs.clear();
            m_wake.notify_one();
        }
        m_thread.join();
    }

    QString error() const override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_error.isEmpty()) return m_error;
        }
        return m_disk.failed() ? m_disk.error() : QString();
    }
    quint64 droppedFrames() const override { return m_dropped; }
    // A fragment the disk refused counts at once, before the encoder's next one.
    bool failed() const override { return m_failed || m_disk.failed(); }

    bool fileRemoved() const override {
        struct stat held {}, named {};
        if (m_fd < 0 || ::fstat(m_fd, &held) != 0) return false;
        return ::stat(QFile::encodeName(m_settings.path).constData(), &named) != 0 || named.st_dev != held.st_dev ||
               named.st_ino != held.st_ino;
    }
    QString heldFile() const override {
        return m_fd >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : QString();
    }

private:
    static constexpr int kFlushJob = -2;
    struct Job {
        QImage image;
        qint64 index = 0;
        int track = -1; // -1: video, kFlushJob: flush
        std::vector<float> samples;
        int channels = 0;
        qint64 pts = 0;
    };

    // --- setting up ------------------------------------------------------

    void open() {
        const MovieSettings& s = m_settings;
        if (s.size.width() < 2 || s.size.height() < 2 || (s.size.width() & 1) || (s.size.height() & 1))
            throw writerError(QStringLiteral("The frame size %1×%2 cannot be recorded")
                                  .arg(s.size.width()).arg(s.size.height()));
        if (s.fps < 1 || s.fps > 1000) throw writerError(QStringLiteral("The frame rate %1 cannot be recorded").arg(s.fps));

        int rc = avformat_alloc_output_context2(&m_format, nullptr, "mov", nullptr);
        if (rc < 0 || !m_format) throw writerError(QStringLiteral("The movie format is not available"));

        openVideo();
        for (int i = 0; i < s.audioTracks; ++i) openAudio();

        m_fd = ::open(QFile::encodeName(s.path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_fd < 0) throw writerError(QStringLiteral("Could not create the movie file: %1").arg(QString::fromLocal8Bit(strerror(errno))));

        constexpr int kBufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        m_io = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &MovieWriterFFmpeg::collect, nullptr);
        if (!m_io) throw writerError(QStringLiteral("Out of memory"));
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;

        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        rc = avformat_write_header(m_format, &options);
        av_dict_free(&options);
        if (rc < 0) throw writerError(QStringLiteral("Could not start the movie: %1").arg(avError(rc)));
        if (!flushFragment()) throw writerError(m_error);
    }

    void openVideo() {
        openVideoEncoder();
        const bool hevc = m_settings.codec == MovieSettings::Codec::hevc;
        m_videoStream = avformat_new_stream(m_format, nullptr);
        avcodec_parameters_from_context(m_videoStream->codecpar, m_video);
        if (hevc) m_videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        m_videoStream->time_base = m_video->time_base;
        m_videoStream->avg_frame_rate = m_video->framerate;
        m_frame = av_frame_alloc();
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = m_video->width;
        m_frame->height = m_video->height;
        if (av_frame_get_buffer(m_frame, 0) < 0) throw writerError(QStringLiteral("Out of memory"));
        // Touched now, so the first frame does not pay for mapping the pages.
        for (int plane = 0; plane < 3; ++plane)
            std::memset(m_frame->data[plane], 0, size_t(m_frame->linesize[plane]) * size_t(plane ? (m_frame->height + 1) / 2 : m_frame->height));
    }

    // The video encoder alone; a flush drains one and the next frame opens
    // another with the same settings (and so the same stream headers).
    void openVideoEncoder() {
        const MovieSettings& s = m_settings;
        const bool hevc = s.codec == MovieSettings::Codec::hevc;
        const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
        if (!codec) throw writerError(hevc ? QStringLiteral("No HEVC encoder is available") : QStringLiteral("No H.264 encoder is available"));
        m_video = avcodec_alloc_context3(codec);
        m_video->width = s.size.width();
        m_video->height = s.size.height();
        m_video->pix_fmt = AV_PIX_FMT_YUV420P;
        // What the frames hold: BT.601 coefficients in limited range (see
        // PixelConvert) of an sRGB screen, whose primaries and curve are
        // BT.709's.
        m_video->color_range = AVCOL_RANGE_MPEG;
        m_video->colorspace = AVCOL_SPC_SMPTE170M;
        m_video->color_primaries = AVCOL_PRI_BT709;
        m_video->color_trc = AVCOL_TRC_BT709;
        m_video->time_base = AVRational{1, s.fps};
        m_video->framerate = AVRational{s.fps, 1};
        m_video->bit_rate = s.bitRate;
        m_video->gop_size = s.keyFrameInterval;
        m_video->max_b_frames = 0;
        m_video->thread_count = encoderThreads(s);
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER) m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "preset", "veryfast", 0);
        // The key frames asked for by time (encodeVideo) start fragments.
        av_dict_set(&opts, "forced-idr", "1", 0);
        if (hevc) {
            av_dict_set(&opts, "x265-params",
                        QStringLiteral("bframes=0:keyint=%1:log-level=error").arg(s.keyFrameInterval).toUtf8().constData(), 0);
            av_dict_set(&opts, "tag", "hvc1", 0);
        } else {
            av_dict_set(&opts, "profile", "high", 0);
            // Warnings and errors only: no statistics on stderr at the end.
            av_dict_set(&opts, "x264-params", "log=1", 0);
        }
        const int rc = avcodec_open2(m_video, codec, &opts);
        av_dict_free(&opts);
        if (rc < 0) throw writerError(QStringLiteral("The encoder refused %1×%2 at %3 fps: %4")
                                          .arg(s.size.width()).arg(s.size.height()).arg(s.fps).arg(avError(rc)));
    }

    // Frame threads for the encoder. x264 would start one and a half per
    // core, each holding frames of its own; every frame in flight is memory
    // to fill before the first frames come out, and while the encoder fills
    // it the queue overflows. A 1080p30 stream needs about three; larger
    // or faster streams get more in proportion, up to x264's own number.
    static int encoderThreads(const MovieSettings& s) {
        const double pixelRate = double(s.size.width()) * s.size.height() * s.fps / (1920.0 * 1080.0 * 30.0);
        const int most = std::max(2, int(std::thread::hardware_concurrency()) * 3 / 2);
        return std::clamp(int(std::ceil(3 * pixelRate)), 2, most);
    }

    void openAudio() {
        const MovieSettings& s = m_settings;
        WriterAudioTrack t;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, s.audioChannels);
        int rc = 0;
        t.codec = openSoundEncoder(kAudioRate, layout, s.audioBitRate, &rc);
        if (!t.codec && rc == AVERROR_ENCODER_NOT_FOUND) throw writerError(QStringLiteral("No AAC encoder is available"));
        if (!t.codec) throw writerError(QStringLiteral("The audio encoder refused its settings: %1").arg(avError(rc)));
        t.stream = avformat_new_stream(m_format, nullptr);
        avcodec_parameters_from_context(t.stream->codecpar, t.codec);
        t.stream->time_base = t.codec->time_base;
        t.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.audioChannels, kAudioRate);
        m_audio.push_back(t);
    }

    void release() {
        for (WriterAudioTrack& t : m_audio) {
            avcodec_free_context(&t.codec);
            swr_free(&t.swr);
            if (t.fifo) av_audio_fifo_free(t.fifo);
            t.fifo = nullptr;
        }
        m_audio.clear();
        avcodec_free_context(&m_video);
        av_frame_free(&m_frame);
        sws_freeContext(m_sws);
        m_sws = nullptr;
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_format) avformat_free_context(m_format);
        m_format = nullptr;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // --- the encoding thread --------------------------------------------

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_jobs.empty() || m_closing; });
                if (m_jobs.empty() || m_cancelled) break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                if (job.track == -1) --m_queuedVideo;
            }
            if (m_failed) continue;
            if (job.track == kFlushJob)
                flushEncoded();
            else if (job.track < 0)
                encodeVideo(job.image, job.index);
            else
                addAudio(job.track, job.samples, job.channels, job.pts);
        }
        if (!m_cancelled && !m_failed) close();
        m_disk.finish(m_cancelled);
        if (m_disk.failed()) fail(m_disk.error());
        // The file stays open until the writer goes (heldFile()).
    }

    void fail(const QString& message) {
        std::lock_guard lock(m_mutex);
        if (m_error.isEmpty()) m_error = message;
        m_failed = true;
    }

    // Drains the video encoder and puts the fragment under way on disk.
    void flushEncoded() {
        if (m_videoDrained || m_lastVideoIndex < 0) return;
        sendFrame(m_video, m_videoStream, nullptr);
        if (m_failed) return;
        m_videoDrained = true;
        const int rc = av_write_frame(m_format, nullptr); // cuts the fragment
        if (rc < 0) return fail(QStringLiteral("Could not write the movie: %1").arg(avError(rc)));
        flushFragment();
    }

    void encodeVideo(const QImage& image, qint64 index) {
        if (image.isNull() || index <= m_lastVideoIndex) return;
        if (m_videoDrained) {
            avcodec_free_context(&m_video);
            try {
                openVideoEncoder();
            } catch (const std::exception& e) {
                return fail(describeError(e));
            }
            m_videoDrained = false;
            m_nextKeyIndex = index; // a new encoder starts with one
        }
        m_frame->pts = index;
        m_lastVideoIndex = index;
        // A key frame, and so a new fragment, once the interval's time has
        // gone by, however many frames the capture could deliver in it (the
        // encoder counts frames): a fragment holds that time at most.
        const bool key = index >= m_nextKeyIndex;
        if (key) m_nextKeyIndex = index + std::max(1, m_settings.keyFrameInterval);
        m_frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // A still screen repeats its frame: the converted pixels are still here.
        if (image.cacheKey() == m_convertedKey) return sendFrame(m_video, m_videoStream, m_frame);
        m_convertedKey = 0;
        if (av_frame_make_writable(m_frame) < 0) return fail(QStringLiteral("Could not convert a frame"));
        const bool bgrx = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                          image.format() == QImage::Format_ARGB32_Premultiplied;
        if (bgrx && image.width() == m_video->width && image.height() == m_video->height) {
            // Same size: the plain conversion, without swscale's filters.
            PixelConvert::bgrxToI420(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(),
                                     m_frame->data[0], m_frame->linesize[0], m_frame->data[1], m_frame->linesize[1],
                                     m_frame->data[2], m_frame->linesize[2]);
        } else {
            const QImage pixels = bgrx ? image : image.convertToFormat(QImage::Format_RGB32);
            m_sws = sws_getCachedContext(m_sws, pixels.width(), pixels.height(), AV_PIX_FMT_BGR0, m_video->width,
                                         m_video->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m_sws) return fail(QStringLiteral("Could not convert a frame"));
            const uint8_t* src[1] = {pixels.constBits()};
            const int stride[1] = {int(pixels.bytesPerLine())};
            sws_scale(m_sws, src, stride, 0, pixels.height(), m_frame->data, m_frame->linesize);
        }
        m_convertedKey = image.cacheKey();
        sendFrame(m_video, m_videoStream, m_frame);
    }

    // Audio lands where its time stamp says. Small differences between the
    // stamps and the samples the track holds (a source whose clock drifts
    // against the screen's, a stamp corrected by a few milliseconds) are
    // taken up smoothly: the converter stretches or squeezes the sound by at
    // most kMaxCompensationPpm until the track meets the stamps again. Larger
    // ones, and any at the track's start, are cut: earlier audio (a resume)
    // is trimmed, a gap is filled with silence.
    static constexpr qint64 kMaxCompensationPpm = 1000;
    static constexpr qint64 kHardLimit = kAudioRate / 50;       // 20 ms
    static constexpr qint64 kInSync = kAudioRate / 2000;        // 0.5 ms

    void addAudio(int index, const std::vector<float>& samples, int channels, qint64 pts) {
        WriterAudioTrack& t = m_audio[size_t(index)];
        int frames = int(samples.size()) / channels;
        const float* data = samples.data();
        if (!ensureConverter(t, channels)) return;
        // Where the first of these samples would land on the track. The
        // encoder puts its priming samples first, and decoders play them.
        const qint64 position = t.written + swr_get_delay(t.swr, kAudioRate) + t.codec->initial_padding;
        qint64 difference = pts - position;
        // The track's first samples start exactly on their stamp.
        const qint64 limit = t.started ? kHardLimit : 0;
        if (difference < -limit || (t.cutting && difference < 0)) {
            const qint64 skip = std::min<qint64>(-difference, frames);
            data += skip * channels;
            frames -= int(skip);
            difference = 0;
            t.cutting = frames <= 0; // the cut goes on into the next chunk
        } else if (difference > limit) {
            const int silence = int(std::min<qint64>(difference, kAudioRate * 10));
            std::vector<float> zero(size_t(silence) * size_t(channels), 0.0f);
            pushAudio(t, zero.data(), silence);
            difference = 0;
        }
        if (frames <= 0) return;
        t.started = true;
        compensate(t, difference, frames);
        pushAudio(t, data, frames);
        drainAudio(t, false);
    }

    bool ensureConverter(WriterAudioTrack& t, int channels) {
        if (t.swr && t.swrChannels == channels) return true;
        if (t.swr) flushConverter(t);
        swr_free(&t.swr);
        AVChannelLayout in;
        av_channel_layout_default(&in, channels);
        swr_alloc_set_opts2(&t.swr, &t.codec->ch_layout, AV_SAMPLE_FMT_FLTP, kAudioRate, &in, AV_SAMPLE_FMT_FLT,
                            kAudioRate, 0, nullptr);
        if (!t.swr || swr_init(t.swr) < 0) {
            fail(QStringLiteral("Could not convert the audio"));
            return false;
        }
        t.swrChannels = channels;
        t.compensating = false;
        return true;
    }

    void compensate(WriterAudioTrack& t, qint64 difference, int frames) {
        if (std::abs(difference) <= kInSync) {
            if (t.compensating) swr_set_compensation(t.swr, 0, 0);
            t.compensating = false;
            return;
        }
        const qint64 distance = std::max<qint64>(frames, std::abs(difference) * 1000000 / kMaxCompensationPpm);
        // The first compensation turns resampling on; nothing is buffered before it.
        if (swr_set_compensation(t.swr, int(difference), int(std::min<qint64>(distance, INT_MAX))) >= 0)
            t.compensating = true;
    }

    void pushAudio(WriterAudioTrack& t, const float* data, int frames) {
        const int capacity = swr_get_out_samples(t.swr, frames) + 64;
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(data)};
        convert(t, in, frames, capacity);
    }

    // Whatever the converter still holds (its filter's delay once it resamples).
    void flushConverter(WriterAudioTrack& t) {
        if (!t.swr || m_failed) return;
        const int capacity = swr_get_out_samples(t.swr, 0) + 64;
        convert(t, nullptr, 0, capacity);
    }

    void convert(WriterAudioTrack& t, const uint8_t** in, int frames, int capacity) {
        const int outChannels = t.codec->ch_layout.nb_channels;
        std::vector<std::vector<float>> planes(size_t(outChannels), std::vector<float>(size_t(std::max(capacity, 1))));
        std::vector<uint8_t*> out(static_cast<size_t>(outChannels));
        for (int c = 0; c < outChannels; ++c) out[size_t(c)] = reinterpret_cast<uint8_t*>(planes[size_t(c)].data());
        const int got = swr_convert(t.swr, out.data(), capacity, in, frames);
        if (got < 0) return fail(QStringLiteral("Could not convert the audio"));
        if (got > 0) av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(out.data()), got);
        t.written += got;
    }

    void drainAudio(WriterAudioTrack& t, bool all) {
        const int size = t.codec->frame_size > 0 ? t.codec->frame_size : 1024;
        while (av_audio_fifo_size(t.fifo) >= size || (all && av_audio_fifo_size(t.fifo) > 0)) {
            AVFrame* frame = av_frame_alloc();
            frame->nb_samples = std::min(size, av_audio_fifo_size(t.fifo));
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = kAudioRate;
            av_channel_layout_copy(&frame->ch_layout, &t.codec->ch_layout);
            av_frame_get_buffer(frame, 0);
            av_audio_fifo_read(t.fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples);
            frame->pts = t.encodedPts;
            t.encodedPts += frame->nb_samples;
            sendFrame(t.codec, t.stream, frame);
            av_frame_free(&frame);
            if (m_failed) return;
        }
    }

    void sendFrame(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int rc = avcodec_send_frame(codec, frame);
        if (rc < 0) return fail(QStringLiteral("The encoder failed: %1").arg(avError(rc)));
        AVPacket* packet = av_packet_alloc();
        while ((rc = avcodec_receive_packet(codec, packet)) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const bool cut = codec == m_video && (packet->flags & AV_PKT_FLAG_KEY);
            rc = av_write_frame(m_format, packet);
            av_packet_unref(packet);
            if (rc < 0) {
                fail(QStringLiteral("Could not write the movie: %1").arg(avError(rc)));
                break;
            }
            // A key frame closed the fragment before it: put that on disk.
            if (cut && !flushFragment()) break;
        }
        av_packet_free(&packet);
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF && !m_failed)
            fail(QStringLiteral("The encoder failed: %1").arg(avError(rc)));
    }

    void close() {
        if (!m_videoDrained) sendFrame(m_video, m_videoStream, nullptr);
        for (WriterAudioTrack& t : m_audio) {
            flushConverter(t);
            drainAudio(t, true);
            sendFrame(t.codec, t.stream, nullptr);
        }
        if (m_failed) return;
        const int rc = av_write_trailer(m_format);
        if (rc < 0) return fail(QStringLiteral("Could not finish the movie: %1").arg(avError(rc)));
        flushFragment();
    }

    // Everything the muxer has handed over since the last call, in one
    // write: at once while the movie starts, afterwards on the disk thread.
    bool flushFragment() {
        avio_flush(m_io);
        if (m_disk.failed()) {
            fail(m_disk.error());
            return false;
        }
        if (m_pending.empty()) return true;
        if (m_disk.running()) {
            m_disk.post(std::move(m_pending));
            m_pending = {};
            return true;
        }
        const bool ok = writeAll(m_fd, m_pending.data(), m_pending.size()) && ::fdatasync(m_fd) == 0;
        m_pending.clear();
        if (!ok) fail(QStringLiteral("Could not write the movie: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return ok;
    }

    static int collect(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<MovieWriterFFmpeg*>(opaque);
        self->m_pending.insert(self->m_pending.end(), buf, buf + size);
        return size;
    }

    MovieSettings m_settings;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    AVCodecContext* m_video = nullptr;
    AVStream* m_videoStream = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<WriterAudioTrack> m_audio;
    std::vector<uint8_t> m_pending;
    int m_fd = -1;
    FragmentDisk m_disk;
    qint64 m_lastVideoIndex = -1;
    qint64 m_nextKeyIndex = 0; // the frame time from which the next frame is a key frame
    bool m_videoDrained = false; // a flush ended the encoder; the next frame opens one
    qint64 m_convertedKey = 0; // the image whose pixels m_frame holds

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_queuedVideo = 0;
    bool m_closing = false;
    bool m_cancelled = false;
    std::atomic_bool m_failed{false};
    std::atomic<quint64> m_dropped{0};
    QString m_error;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<MovieWriter> MediaFFmpeg::createWriter() { return std::make_unique<MovieWriterFFmpeg>(); }
