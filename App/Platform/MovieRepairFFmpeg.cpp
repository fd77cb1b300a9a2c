// Movies an interrupted recording left behind, on FFmpeg: how much of one
// plays, and a regular movie made of what plays (stream copy through the
// MOV muxer, the only encoding the silence of an empty sound track).

#include "Platform/MediaModule.h"

#include "Platform/FFmpegSupport.h"
#include "Platform/SafeFiles.h"

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

QString avError(int code) { return mediaError(code).message(); }

quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

} // namespace

qint64 MediaFFmpeg::playableLength(const QString& path, int* fragments) {
    if (fragments) *fragments = 0;
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) return 0;
    const qint64 size = file.size();
    qint64 offset = 0;
    qint64 playable = 0;
    bool sawHeader = false;
    bool moofOpen = false;
    while (offset + 8 <= size) {
        file.seek(offset);
        uchar head[16];
        if (file.read(reinterpret_cast<char*>(head), 16) < 8) break;
        qint64 length = be32(head);
        const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
        if (length == 1) {
            if (offset + 16 > size) break;
            length = qint64(quint64(be32(head + 8)) << 32 | be32(head + 12));
        } else if (length == 0) {
            length = size - offset; // runs to the end of the file: only a finished movie does that
        }
        if (length < 8 || offset + length > size) break; // torn
        offset += length;
        if (type == "ftyp" || type == "free" || type == "wide" || type == "skip") {
            if (!moofOpen) playable = offset;
        } else if (type == "moov") {
            sawHeader = true;
            playable = offset;
        } else if (type == "moof") {
            moofOpen = true;
        } else if (type == "mdat") {
            if (moofOpen || sawHeader) {
                playable = offset;
                if (fragments) ++*fragments;
            }
            moofOpen = false;
        } else if (type == "mfra" || type == "sidx" || type == "styp") {
            if (!moofOpen) playable = offset;
        } else {
            break; // not a movie box: stop at what came before
        }
    }
    return sawHeader ? playable : 0;
}

namespace {

// A movie file read as a stream from start to end, no further than the
// `length` bytes it had when it was opened (a recording may still be adding
// to it).
struct StreamReader {
    int file = -1;
    qint64 length = 0;
    qint64 at = 0;
    ~StreamReader() {
        if (file >= 0) ::close(file);
    }
    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<StreamReader*>(opaque);
        const qint64 wanted = std::min<qint64>(size, self->length - self->at);
        if (wanted <= 0) return AVERROR_EOF;
        ssize_t n;
        do n = ::pread(self->file, buffer, size_t(wanted), off_t(self->at));
        while (n < 0 && errno == EINTR);
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        self->at += n;
        return int(n);
    }
};

// Milliseconds each packet of a salvage takes at least:
// FRAMELUX_SALVAGE_PACKET_DELAY_MS makes a short recovery last as long as
// one of a long recording (for tests of what happens while one runs). Zero
// unless set.
int packetDelayMs() {
    static const int delay = std::clamp(qEnvironmentVariableIntValue("FRAMELUX_SALVAGE_PACKET_DELAY_MS"), 0, 10000);
    return delay;
}

// The longest time a recording's movie goes on without a packet, and the
// longest a packet lasts: a screen that delivered no frame for a while, in
// a recording without sound (with sound, the sound goes on). A packet past
// that is damage: its time stamp was not written by the recorder.
constexpr double kLongestGap = 10.0;

// The tracks of a movie cut short end apart: a fragment holds its sound
// ahead of its picture by the frames the encoder held back, and a torn
// fragment keeps picture without its sound. The last seconds of packets
// wait until the end tells where the shortest track ends; the others are
// cut there, so that sound and picture end together. A track that ended
// long before the others (a sound source that stopped delivering) leaves
// them whole.
constexpr double kTailSkew = 3.0;

// What a copy takes on disk besides its packets: its header, and in its
// sample tables each packet's size, time and place (16 bytes at most).
constexpr qint64 kHeaderBytes = 64 << 10;
constexpr qint64 kTableBytesPerPacket = 16;

using FormatInput = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;
using PacketPtr = std::unique_ptr<AVPacket, void (*)(AVPacket*)>;

PacketPtr newPacket() {
    return PacketPtr(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
}

// One salvage: the interrupted movie read as a stream, packet by packet,
// up to its first damage, into a new movie (or only measured, without a
// target).
class Salvage {
public:
    Salvage(QString source, QString target, std::stop_token stop)
        : m_source(std::move(source)), m_target(std::move(target)), m_copying(!m_target.isEmpty()),
          m_stop(std::move(stop)) {}

    bool run(QString* error, double* seconds) {
        if (seconds) *seconds = 0;
        if (MediaFFmpeg::playableLength(m_source, nullptr) <= 0) return nothing();
        if (!openSource()) return failWith(error, m_error);
        if (m_copying && !openTarget()) return failWith(error, m_error);
        readUntilDamage();
        endTracksTogether();
        if (stopped()) return failWith(error, QStringLiteral("The recovery was stopped"));
        if (m_copying && m_kept) fillEmptySoundTracks();
        if (stopped()) return failWith(error, QStringLiteral("The recovery was stopped"));
        const double kept = m_kept ? std::max(0.0, m_keptEnd - std::max(0.0, m_first)) : 0.0;
        if (!m_copying) {
            if (seconds) *seconds = kept;
            return m_kept > 0;
        }
        if (m_kept == 0) return nothing();
        if (!finishTarget()) return failWith(error, writeError());
        if (seconds) *seconds = kept;
        return true;
    }

private:
    struct Held {
        PacketPtr packet;
        double start;
        double end;
    };

    // Nothing to play: no movie header, or no whole frame.
    bool nothing() {
        closeTarget();
        if (m_copying) QFile::remove(m_target);
        return false;
    }
    bool failWith(QString* error, const QString& message) {
        if (error) *error = message;
        return nothing();
    }
    bool stopped() const { return m_stop.stop_requested(); }

    // The demuxer reads the movie itself in one pass, so the only room it
    // takes is the new movie's; it reads it in the order of the file, as a
    // stream, so that of a fragment cut short (the disk filled, or the app
    // ended, while it was written) the frames that reached the disk whole
    // are kept too: a fragment holds its video, then its sound, one frame
    // after the other.
    bool openSource() {
        m_error = QStringLiteral("Could not read the movie");
        m_reader.file = SafeFiles::openRegularFile(m_source);
        if (m_reader.file < 0) return false;
        struct stat info {};
        if (::fstat(m_reader.file, &info) != 0) return false;
        m_reader.length = info.st_size;
        constexpr int kBufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, &m_reader, &StreamReader::read, nullptr, nullptr)
                                 : nullptr;
        if (!io) {
            av_free(buffer);
            return false;
        }
        m_io.reset(io);
        AVFormatContext* input = avformat_alloc_context();
        if (!input) return false;
        input->pb = io;
        // The frame the file ends in the middle of is left out.
        input->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_DISCARD_CORRUPT;
        m_error = QStringLiteral("Could not open the movie");
        if (avformat_open_input(&input, nullptr, nullptr, nullptr) < 0) return false; // frees `input` on failure
        m_input.reset(input);
        m_error = QStringLiteral("Could not read the movie");
        if (avformat_find_stream_info(input, nullptr) < 0) return false;
        const size_t streams = input->nb_streams;
        m_ends.assign(streams, kNone);
        m_lastDts.assign(streams, AV_NOPTS_VALUE);
        return true;
    }

    bool openTarget() {
        m_error = QStringLiteral("Could not create the movie");
        const QByteArray name = QFile::encodeName(m_target);
        AVFormatContext* output = nullptr;
        if (avformat_alloc_output_context2(&output, nullptr, "mov", name.constData()) < 0) return false;
        m_output.reset(output);
        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            AVStream* s = avformat_new_stream(output, nullptr);
            if (!s) return false;
            avcodec_parameters_copy(s->codecpar, m_input->streams[i]->codecpar);
            s->codecpar->codec_tag = m_input->streams[i]->codecpar->codec_tag;
            s->time_base = m_input->streams[i]->time_base;
        }
        if (avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) < 0) return false;
        QFile::setPermissions(m_target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_error = QStringLiteral("Could not write the movie");
        if (avformat_write_header(output, nullptr) < 0) return false;
        m_writing = true;
        return true;
    }

    // Every packet up to the first that could not have been written by the
    // recorder; the last seconds of them stay held for endTracksTogether().
    void readUntilDamage() {
        PacketPtr packet = newPacket();
        while (!stopped() && av_read_frame(m_input.get(), packet.get()) >= 0) {
            if (const int delay = packetDelayMs()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            Held h = timed(std::move(packet));
            packet = newPacket();
            if (const QString damage = damageOf(h); !damage.isEmpty()) {
                qWarning("Framelux: %s in %s; the recovery keeps what comes before it", qPrintable(damage),
                         qPrintable(m_source));
                return;
            }
            const size_t track = size_t(h.packet->stream_index);
            if (h.packet->dts != AV_NOPTS_VALUE) m_lastDts[track] = h.packet->dts;
            m_ends[track] = std::max(m_ends[track], h.end);
            m_latest = std::max(m_latest, h.end);
            m_held.push_back(std::move(h));
            // Packets this far before the latest end lie before any cut.
            while (!m_held.empty() && m_held.front().start < m_latest - kTailSkew) {
                keep(m_held.front());
                m_held.pop_front();
            }
        }
    }

    Held timed(PacketPtr packet) {
        const AVRational base = m_input->streams[packet->stream_index]->time_base;
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const double start = ts != AV_NOPTS_VALUE ? double(ts) * av_q2d(base) : m_latest;
        const double end = std::max(start, start + double(packet->duration) * av_q2d(base));
        return Held{std::move(packet), start, end};
    }

    // Why the packet cannot be where its time stamps put it, or empty: a
    // track going back in time, a jump far past everything before it, a
    // packet lasting far longer than any frame does.
    QString damageOf(const Held& h) const {
        const size_t track = size_t(h.packet->stream_index);
        if (h.packet->dts != AV_NOPTS_VALUE && m_lastDts[track] != AV_NOPTS_VALUE && h.packet->dts <= m_lastDts[track])
            return QStringLiteral("track %1 goes back in time at %2 s").arg(track).arg(h.start, 0, 'f', 3);
        if (m_latest > kNone && h.start > m_latest + kLongestGap)
            return QStringLiteral("the time jumps from %1 s to %2 s").arg(m_latest, 0, 'f', 3).arg(h.start, 0, 'f', 3);
        if (h.end - h.start > kLongestGap)
            return QStringLiteral("a packet at %1 s lasts %2 s").arg(h.start, 0, 'f', 3).arg(h.end - h.start, 0, 'f', 3);
        return {};
    }

    // The held packets up to where the shortest track ends.
    void endTracksTogether() {
        if (stopped()) return;
        double cut = std::numeric_limits<double>::infinity();
        for (double end : m_ends)
            if (end > kNone) cut = std::min(cut, end);
        if (m_latest - cut > kTailSkew) cut = std::numeric_limits<double>::infinity();
        int left = 0;
        for (Held& h : m_held) {
            if (h.start < cut) keep(h);
            else ++left;
        }
        m_held.clear();
        if (left && m_copying) qInfo("Framelux: %d packets after the end of the shortest track left out of the recovered movie", left);
    }

    void keep(Held& h) {
        ++m_kept;
        m_first = std::min(m_first, h.start);
        m_keptEnd = std::max(m_keptEnd, h.end);
        const int track = h.packet->stream_index;
        av_packet_rescale_ts(h.packet.get(), m_input->streams[track]->time_base, m_output ? m_output->streams[track]->time_base
                                                                                        : m_input->streams[track]->time_base);
        h.packet->pos = -1;
        write(h.packet.get());
    }

    // Puts a packet in the new movie and counts the room it takes; after a
    // failed write, only counts, so that the message tells what the whole
    // copy needs.
    void write(AVPacket* packet) {
        m_needed += packet->size + kTableBytesPerPacket;
        if (!m_writing) return;
        if (av_interleaved_write_frame(m_output.get(), packet) < 0 || (m_output->pb && m_output->pb->error < 0)) {
            m_writing = false;
            m_failed = true;
            m_writeError = m_output->pb ? m_output->pb->error : 0;
        }
    }

    // A sound track the kept part holds nothing of (its source had not
    // delivered yet, or its sound lay in the torn fragment) is silence as
    // long as the kept picture: a movie of a recording with sound keeps its
    // track, and a track with nothing in it would be left out.
    void fillEmptySoundTracks() {
        for (unsigned i = 0; i < m_input->nb_streams && !stopped(); ++i) {
            if (m_input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || m_ends[i] > kNone) continue;
            if (!writeSilence(int(i), std::max(0.0, m_first), m_keptEnd)) {
                m_failed = true;
                m_writing = false;
            } else if (!stopped()) {
                qInfo("Framelux: the recovered movie's sound track %u held nothing; it is silent", i);
            }
        }
    }

    // Silence on track `stream` from `from` to `until` seconds, with the
    // movie's own sound encoder at the track's parameters. False when the
    // track is not the movie's sound or encoding failed.
    bool writeSilence(int stream, double from, double until) {
        const AVCodecParameters* par = m_output->streams[stream]->codecpar;
        if (par->codec_id != AV_CODEC_ID_AAC || par->sample_rate <= 0) return false;
        int refusal = 0;
        std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> c(
            openSoundEncoder(par->sample_rate, par->ch_layout, par->bit_rate > 0 ? par->bit_rate : 64000, &refusal),
            [](AVCodecContext* p) { avcodec_free_context(&p); });
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
        PacketPtr packet = newPacket();
        if (!c || !frame || !packet) return false;
        frame->format = c->sample_fmt;
        frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, c->ch_layout.nb_channels, c->sample_fmt);
        const AVRational base = m_output->streams[stream]->time_base;
        auto drain = [&] {
            int rc;
            while ((rc = avcodec_receive_packet(c.get(), packet.get())) >= 0) {
                packet->stream_index = stream;
                av_packet_rescale_ts(packet.get(), c->time_base, base);
                write(packet.get());
                av_packet_unref(packet.get());
            }
            return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
        };
        const int64_t start = std::llround(from * c->sample_rate), end = std::llround(until * c->sample_rate);
        for (int64_t pts = start; pts < end && !stopped(); pts += frame->nb_samples) {
            frame->pts = pts;
            if (avcodec_send_frame(c.get(), frame.get()) < 0 || !drain()) return false;
        }
        return avcodec_send_frame(c.get(), nullptr) >= 0 && drain();
    }

    bool finishTarget() {
        if (!m_failed && av_write_trailer(m_output.get()) < 0) m_failed = true;
        if (m_output->pb) avio_flush(m_output->pb);
        if (m_output->pb && m_output->pb->error < 0) {
            m_failed = true;
            if (!m_writeError) m_writeError = m_output->pb->error;
        }
        return !m_failed;
    }

    // Why the copy failed; a full disk says how much room the whole copy
    // takes, as counted.
    QString writeError() const {
        QString message = m_writeError < 0 ? QStringLiteral("Could not write the movie: %1").arg(avError(m_writeError))
                                           : QStringLiteral("Could not write the movie");
        if (m_writeError == AVERROR(ENOSPC)) {
            const qint64 bytes = m_needed + kHeaderBytes;
            message += QStringLiteral(". Recovering it needs about %1 MB free beside it")
                           .arg(std::max<qint64>(1, (bytes + (1 << 20) - 1) >> 20));
        }
        return message;
    }

    void closeTarget() {
        if (m_output && m_output->pb) avio_closep(&m_output->pb);
    }

    static constexpr double kNone = -std::numeric_limits<double>::infinity();

    const QString m_source;
    const QString m_target;
    const bool m_copying;
    const std::stop_token m_stop;
    QString m_error;

    StreamReader m_reader;
    std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> m_io{nullptr, [](AVIOContext* c) {
                                                                  av_freep(&c->buffer);
                                                                  avio_context_free(&c);
                                                              }};
    FormatInput m_input{nullptr, [](AVFormatContext* f) { avformat_close_input(&f); }};
    FormatInput m_output{nullptr, [](AVFormatContext* f) {
                             if (f->pb) avio_closep(&f->pb);
                             avformat_free_context(f);
                         }};

    std::deque<Held> m_held;
    std::vector<double> m_ends;       // of each track, as read
    std::vector<int64_t> m_lastDts;   // of each track, as read
    double m_latest = kNone;          // the latest end read
    double m_first = std::numeric_limits<double>::infinity();
    double m_keptEnd = kNone;
    int m_kept = 0;
    qint64 m_needed = 0;              // bytes the kept packets take in the copy
    bool m_writing = false;           // the copy is open and no write failed
    bool m_failed = false;
    int m_writeError = 0;
};

} // namespace

bool MediaFFmpeg::salvage(const QString& source, const QString& target, QString* error, double* seconds,
                          std::stop_token stop) {
    return Salvage(source, target, std::move(stop)).run(error, seconds);
}
