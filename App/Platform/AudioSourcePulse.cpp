// Audio capture through PulseAudio (also served by PipeWire's Pulse server).
// The system audio is the monitor of the default sink; the microphone is the
// default source. A stream of its own on a threaded main loop: every block
// read is timed by its arrival (AudioClock), a stream or connection that
// fails is told at once, and nothing waits on the server without a time
// limit.

#include "Platform/SoundModule.h"

#include "Platform/AudioClock.h"
#include "Platform/PulseStreams.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/ScreenStream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <pulse/pulseaudio.h>
#include <thread>

namespace {

constexpr int kChunkFrames = AudioSource::kRate / 50; // 20 ms

// What the server says of one of its sources.
struct SourceFacts {
    bool found = false;   // the source is there
    bool monitor = false; // the monitor of an output
};

// Asks the server on a connection of its own; nothing when the server
// cannot be reached or does not answer within 2 s.
std::optional<SourceFacts> describeSource(const char* name) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Framelux probe");
    struct Probe {
        int step = 0; // 0 connecting, 1 source asked, 3 done
        SourceFacts facts;
    } probe;
    bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    for (int i = 0; ok && probe.step < 3 && i < 400; ++i) {
        if (pa_mainloop_iterate(loop, 0, nullptr) < 0) break;
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state)) break;
        if (state == PA_CONTEXT_READY && probe.step == 0) {
            probe.step = 1;
            pa_operation_unref(pa_context_get_source_info_by_name(
                context, name,
                [](pa_context*, const pa_source_info* source, int eol, void* data) {
                    auto* p = static_cast<Probe*>(data);
                    if (source) {
                        p->facts.found = true;
                        p->facts.monitor = source->monitor_of_sink != PA_INVALID_INDEX;
                    }
                    if (eol) p->step = 3;
                },
                &probe));
        }
        if (probe.step < 3) {
            struct timespec ts{0, 5000000};
            nanosleep(&ts, nullptr);
        }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    if (probe.step < 3) return std::nullopt;
    return probe.facts;
}

class AudioSourcePulse final : public AudioSource {
public:
    ~AudioSourcePulse() override { stop(); }

    void start(AudioInput input, int channels, ChunkHandler onChunk, FailureHandler onFailure) override {
        stop();
        const QString what = input == AudioInput::system ? QStringLiteral("system audio") : QStringLiteral("microphone");
        auto fail = [&](const QString& why) {
            stop();
            return AppError(AppInfo::errorDomain, -1, QStringLiteral("Could not open the %1: %2").arg(what, why));
        };
        auto capture = std::make_shared<Capture>();
        capture->channels = channels;
        capture->onChunk = std::move(onChunk);
        capture->onFailure = std::move(onFailure);
        m_capture = capture;
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) throw fail(QStringLiteral("out of memory"));
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        const QByteArray app = AppInfo::name.toUtf8();
        m_context = pa_context_new(api, app.constData());
        if (!m_context) throw fail(QStringLiteral("out of memory"));
        capture->loop = m_loop;
        pa_context_set_state_callback(m_context, &Capture::contextChanged, capture.get());
        const auto unreached = [this] {
            return QStringLiteral("the sound server could not be reached (%1)")
                .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
        };
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) throw fail(unreached());
        pa_threaded_mainloop_lock(m_loop);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_unlock(m_loop);
            throw fail(QStringLiteral("no thread for the sound"));
        }
        // A server that accepts the connection and then stops answering
        // must not hold the start: a timer wakes the wait at the limit.
        bool late = false;
        struct Wake {
            pa_threaded_mainloop* loop;
            bool* late;
        } wake{m_loop, &late};
        pa_time_event* limit = api->time_new(
            api, nullptr,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* w = static_cast<Wake*>(data);
                *w->late = true;
                pa_threaded_mainloop_signal(w->loop, 0);
            },
            &wake);
        struct timeval at {};
        pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(kOpenLimitMs) * 1000);
        api->time_restart(limit, &at);
        QString why;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                why = unreached();
                break;
            }
            if (late) {
                why = QStringLiteral("the sound server did not answer");
                break;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        if (why.isEmpty()) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), uint8_t(channels)};
            m_stream = pa_stream_new(m_context, input == AudioInput::system ? "System audio" : "Microphone", &spec, nullptr);
            if (!m_stream) why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        }
        if (why.isEmpty()) {
            capture->stream = m_stream;
            pa_stream_set_state_callback(m_stream, &Capture::streamChanged, capture.get());
            pa_stream_set_read_callback(m_stream, &Capture::readable, capture.get());
            pa_stream_set_suspended_callback(m_stream, &Capture::suspendedChanged, capture.get());
            pa_buffer_attr attr{};
            attr.maxlength = uint32_t(-1);
            attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
            attr.fragsize = uint32_t(kChunkFrames * channels * sizeof(float));
            const auto flags = PA_STREAM_ADJUST_LATENCY;
            const char* device = input == AudioInput::system ? "@DEFAULT_MONITOR@" : "@DEFAULT_SOURCE@";
            if (pa_stream_connect_record(m_stream, device, &attr, flags) < 0)
                why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
            for (; why.isEmpty();) {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                if (state == PA_STREAM_READY) break;
                if (!PA_STREAM_IS_GOOD(state)) {
                    why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
                    break;
                }
                if (late) {
                    why = QStringLiteral("the sound server did not answer");
                    break;
                }
                pa_threaded_mainloop_wait(m_loop);
            }
        }
        api->time_free(limit);
        if (why.isEmpty()) {
            capture->suspended = pa_stream_is_suspended(m_stream) > 0;
            capture->running = true;
        }
        pa_threaded_mainloop_unlock(m_loop);
        if (!why.isEmpty()) throw fail(why);
    }

    // Nothing here waits for the server: the stream and the connection are
    // let go on our side, and the loop's thread, which only ever polls, ends.
    void stop() override {
        if (!m_loop) return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_capture) m_capture->running = false;
        pa_threaded_mainloop_unlock(m_loop);
        closePulseStream(m_loop, m_context, m_stream);
        m_capture.reset();
    }

    bool idle() const override { return m_capture && m_capture->suspended.load(); }
    qint64 delayNs() const override { return m_capture ? m_capture->delay.load() : 0; }

private:
    static constexpr int kOpenLimitMs = 5000;

    // What the loop's callbacks work on.
    struct Capture {
        pa_threaded_mainloop* loop = nullptr;
        pa_stream* stream = nullptr;
        int channels = 2;
        ChunkHandler onChunk;
        FailureHandler onFailure;
        bool running = false; // under the loop's lock
        bool failed = false;
        std::atomic_bool suspended{false};
        std::atomic<qint64> delay{0};
        AudioClock clock{kRate};
        // Chunks read before the clock settled: their first sample's number.
        std::vector<std::pair<qint64, AudioChunk>> held;

        static void contextChanged(pa_context* context, void* data) {
            auto* self = static_cast<Capture*>(data);
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                self->failure(state == PA_CONTEXT_FAILED ? QString::fromUtf8(pa_strerror(pa_context_errno(context)))
                                                         : QStringLiteral("the sound server closed the connection"));
            pa_threaded_mainloop_signal(self->loop, 0);
        }
        static void streamChanged(pa_stream* stream, void* data) {
            auto* self = static_cast<Capture*>(data);
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                self->failure(QStringLiteral("the sound server ended the stream"));
            pa_threaded_mainloop_signal(self->loop, 0);
        }
        static void suspendedChanged(pa_stream* stream, void* data) {
            static_cast<Capture*>(data)->suspended = pa_stream_is_suspended(stream) > 0;
        }
        static void readable(pa_stream* stream, size_t, void* data) { static_cast<Capture*>(data)->read(stream); }

        void failure(const QString& why) {
            if (!running || failed) return;
            failed = true;
            qWarning("Framelux: sound capture ended: %s", qPrintable(why));
            if (onFailure) onFailure(why);
        }

        void read(pa_stream* s) {
            const size_t frameBytes = size_t(channels) * sizeof(float);
            while (pa_stream_readable_size(s) > 0) {
                const void* data = nullptr;
                size_t bytes = 0;
                if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
                const qint64 arrival = monotonicNs();
                const int frames = int(bytes / frameBytes);
                // A hole in the stream is silence.
                const float* samples = static_cast<const float*>(data);
                for (int done = 0; done < frames; done += kChunkFrames) {
                    const int n = std::min(kChunkFrames, frames - done);
                    AudioChunk chunk;
                    chunk.channels = channels;
                    if (samples)
                        chunk.samples.assign(samples + size_t(done) * size_t(channels),
                                             samples + size_t(done + n) * size_t(channels));
                    else
                        chunk.samples.assign(size_t(n) * size_t(channels), 0.0f);
                    const qint64 first = clock.samples();
                    clock.add(n, arrival);
                    held.emplace_back(first, std::move(chunk));
                }
                pa_stream_drop(s);
            }
            clock.burstEnded();
            if (!clock.settled()) return;
            delay = clock.longestDelayNs();
            for (auto& [first, chunk] : std::exchange(held, {})) {
                chunk.timeNs = clock.timeOf(first);
                if (running && onChunk) onChunk(chunk);
            }
        }
    };

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::shared_ptr<Capture> m_capture;
};

} // namespace

// A default source that is only the monitor of an output is no microphone.
std::optional<bool> SoundPulse::hasMicrophone() {
    const std::optional<SourceFacts> facts = describeSource("@DEFAULT_SOURCE@");
    if (!facts) return std::nullopt;
    return facts->found && !facts->monitor;
}

std::unique_ptr<AudioSource> SoundPulse::createSource() { return std::make_unique<AudioSourcePulse>(); }
