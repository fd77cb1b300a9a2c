// Sound out through PulseAudio (also served by PipeWire's Pulse server): a
// playback stream on a threaded main loop with about 50 ms queued.
//
// The clock counts what has been heard of the samples written since the
// last flush: what the server has taken from the stream's queue, less what
// still waits in the output device, both from the server's latest timing
// report, and the time since that report while the stream plays. It never
// runs past the samples written, never goes back, and stands still while
// corked or starved. The server's own stream time is not used: it counts
// from when the stream opened, runs on while the stream is corked or the
// device is idle, and, once ahead, holds still until the sound catches up,
// so a picture that followed it would jump ahead and then crawl.

#include "Platform/SoundModule.h"

#include "AppInfo.h"
#include "Platform/PulseStreams.h"

#include <QDebug>
#include <algorithm>
#include <chrono>
#include <pulse/pulseaudio.h>

namespace {

constexpr int kTargetLatencyUs = 50000;
constexpr int kConnectTimeoutMs = 3000;

class AudioOutputPulse final : public AudioOutput {
public:
    // Connects and opens a corked stream; false (with `why`) when no server
    // answers or the stream fails.
    bool open(QString& why) {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            why = QStringLiteral("no main loop");
            return false;
        }
        Locked lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), AppInfo::name.toUtf8().constData());
        pa_context_set_state_callback(m_context, &AudioOutputPulse::contextChanged, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > until) {
                why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
                return false;
            }
            waitSignal(until);
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), uint8_t(kChannels)};
        m_stream = pa_stream_new(m_context, "Movie", &spec, nullptr);
        if (!m_stream) {
            why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
            return false;
        }
        pa_stream_set_state_callback(m_stream, &AudioOutputPulse::streamChanged, this);
        pa_stream_set_write_callback(m_stream, &AudioOutputPulse::writable, this);
        // Timing updates come every 100 ms: waits with a deadline wake for them.
        pa_stream_set_latency_update_callback(m_stream, &AudioOutputPulse::streamChanged, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatencyUs, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                             PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
            return false;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state) || std::chrono::steady_clock::now() > until) {
                why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
                return false;
            }
            waitSignal(until);
        }
        rebase(0);
        return true;
    }

    ~AudioOutputPulse() override { closePulseStream(m_loop, m_context, m_stream); }

    QString name() const override { return QStringLiteral("pulse"); }

    size_t waitWritable(int timeoutMs) override {
        Locked lock(m_loop);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (!good()) return 0;
            const size_t bytes = pa_stream_writable_size(m_stream);
            if (bytes != size_t(-1) && bytes >= kFrameBytes) return bytes / kFrameBytes;
            if (m_woken || std::chrono::steady_clock::now() >= until) {
                m_woken = false;
                return 0;
            }
            waitSignal(until);
        }
    }

    void write(const float* samples, size_t frames) override {
        Locked lock(m_loop);
        if (!good() || frames == 0) return;
        if (pa_stream_write(m_stream, samples, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            qWarning().noquote() << "Sound output failed:" << pa_strerror(pa_context_errno(m_context));
        else
            m_written += qint64(frames);
    }

    void setPaused(bool paused) override {
        Locked lock(m_loop);
        if (!good()) return;
        // What was heard until now stays, the time between the last report
        // and the cork included.
        if (paused) heard();
        m_paused = paused;
        wait(pa_stream_cork(m_stream, paused ? 1 : 0, &AudioOutputPulse::done, this));
        // The clock goes on from a fresh report.
        wait(pa_stream_update_timing_info(m_stream, &AudioOutputPulse::done, this));
    }

    void flush(double seconds) override {
        Locked lock(m_loop);
        if (!good()) return;
        wait(pa_stream_flush(m_stream, &AudioOutputPulse::done, this));
        rebase(seconds);
    }

    double clock() const override {
        Locked lock(m_loop);
        return m_base + heard();
    }

    void wake() override {
        Locked lock(m_loop);
        m_woken = true;
        pa_threaded_mainloop_signal(m_loop, 0);
    }

private:
    static constexpr size_t kFrameBytes = sizeof(float) * kChannels;

    struct Locked {
        explicit Locked(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    static void notify(void* self) { pa_threaded_mainloop_signal(static_cast<AudioOutputPulse*>(self)->m_loop, 0); }
    static void contextChanged(pa_context*, void* self) { notify(self); }
    static void streamChanged(pa_stream*, void* self) { notify(self); }
    static void writable(pa_stream*, size_t, void* self) { notify(self); }
    static void done(pa_stream*, int, void* self) { notify(self); }

    bool good() const { return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY; }

    // Waits (main loop locked) for a signal from the loop's thread, or until
    // `until`: the loop is signalled every 100 ms at the latest by the timing
    // updates, so a deadline is never overshot by more than that.
    void waitSignal(std::chrono::steady_clock::time_point until) {
        if (std::chrono::steady_clock::now() < until) pa_threaded_mainloop_wait(m_loop);
    }

    // Runs an operation to its end (main loop locked).
    void wait(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && good()) pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(op);
    }

    // Seconds heard of what was written since the last flush (main loop
    // locked).
    double heard() const {
        if (!good()) return m_heard;
        const pa_timing_info* info = pa_stream_get_timing_info(m_stream);
        if (!info || info->read_index_corrupt) return m_heard;
        const pa_sample_spec* spec = pa_stream_get_sample_spec(m_stream);
        const qint64 taken = qint64(info->read_index) - m_origin; // bytes
        double now = taken > 0 ? double(pa_bytes_to_usec(uint64_t(taken), spec)) / 1e6 : 0;
        now -= double(info->sink_usec) / 1e6;
        if (info->playing && !m_paused) now += double(pa_timeval_age(&info->timestamp)) / 1e6;
        now = std::min(now, double(m_written) / kRate);
        m_heard = std::max(m_heard, now);
        return m_heard;
    }

    // The next sample written is heard at `seconds`: after a flush the
    // write index is the read index, read back from the server.
    void rebase(double seconds) {
        wait(pa_stream_update_timing_info(m_stream, &AudioOutputPulse::done, this));
        const pa_timing_info* info = pa_stream_get_timing_info(m_stream);
        m_origin = info && !info->write_index_corrupt ? qint64(info->write_index) : 0;
        m_base = seconds;
        m_written = 0;
        m_heard = 0;
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    double m_base = 0;       // movie time of the first sample after the last flush
    qint64 m_origin = 0;     // the stream's byte index of that sample
    qint64 m_written = 0;    // frames written since the last flush
    mutable double m_heard = 0; // seconds heard of them, as last told
    bool m_paused = true;    // the stream starts corked
    bool m_woken = false;
};

} // namespace

std::unique_ptr<AudioOutput> SoundPulse::openOutput(QString& why) {
    auto pulse = std::make_unique<AudioOutputPulse>();
    if (pulse->open(why)) return pulse;
    return nullptr;
}
