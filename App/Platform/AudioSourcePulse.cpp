// Audio capture through PulseAudio (also served by PipeWire's Pulse server).
// The system audio is the monitor of the default sink; the microphone is the
// default source. Chunks are timed by their samples (AudioClock): the
// server's latency figure for a monitor is that of the output's whole buffer,
// not the age of what is read.

#include "Platform/SoundModule.h"

#include "Platform/AudioClock.h"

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
#include <pulse/simple.h>
#include <thread>

namespace {

constexpr int kChunkFrames = AudioSource::kRate / 50; // 20 ms

// What the server says of one of its sources.
struct SourceFacts {
    bool monitor = false;     // the monitor of an output
    bool outputPlays = false; // and that output plays something
};

// Asks the server on a connection of its own; nothing when the source is
// not there or the server does not answer within 2 s.
std::optional<SourceFacts> describeSource(const char* name) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Framelux probe");
    struct Probe {
        int step = 0; // 0 connecting, 1 source asked, 2 its output asked, 3 done
        bool found = false;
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
                [](pa_context* c, const pa_source_info* source, int eol, void* data) {
                    auto* p = static_cast<Probe*>(data);
                    if (source) {
                        p->found = true;
                        p->facts.monitor = source->monitor_of_sink != PA_INVALID_INDEX;
                        if (!p->facts.monitor) return;
                        p->step = 2;
                        pa_operation_unref(pa_context_get_sink_info_by_index(
                            c, source->monitor_of_sink,
                            [](pa_context*, const pa_sink_info* sink, int eol, void* data) {
                                auto* p = static_cast<Probe*>(data);
                                if (sink) p->facts.outputPlays = sink->state == PA_SINK_RUNNING;
                                if (eol) p->step = 3;
                            },
                            p));
                    }
                    if (eol && p->step == 1) p->step = 3;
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
    if (!probe.found || probe.step < 3) return std::nullopt;
    return probe.facts;
}

class AudioSourcePulse final : public AudioSource {
public:
    ~AudioSourcePulse() override { stop(); }

    void start(AudioInput input, int channels, ChunkHandler onChunk) override {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), uint8_t(channels)};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(kChunkFrames * channels * sizeof(float));
        const QString what = input == AudioInput::system ? QStringLiteral("system audio") : QStringLiteral("microphone");
        // The simple API waits for the server without a time limit: a server
        // that accepts the connection and then stops answering would hold
        // the recording's start, and the app with it, for ever. The opening
        // runs on a thread of its own; one that has not come back in time is
        // left behind, and frees what it opens once it does.
        auto opening = std::make_shared<Opening>();
        std::thread([opening, spec, attr, system = input == AudioInput::system, name = AppInfo::name.toUtf8()] {
            const char* device = system ? "@DEFAULT_MONITOR@" : "@DEFAULT_SOURCE@";
            const std::optional<SourceFacts> facts = describeSource(device);
            int error = 0;
            pa_simple* stream = pa_simple_new(nullptr, name.constData(), PA_STREAM_RECORD,
                                              device,
                                              system ? "System audio" : "Microphone", &spec, nullptr, &attr, &error);
            std::lock_guard lock(opening->mutex);
            if (opening->abandoned) {
                if (stream) pa_simple_free(stream);
                return;
            }
            opening->stream = stream;
            opening->error = error;
            opening->quiet = facts && facts->monitor && !facts->outputPlays;
            opening->done = true;
            opening->ended.notify_all();
        }).detach();
        std::unique_lock lock(opening->mutex);
        if (!opening->ended.wait_for(lock, kOpenLimit, [&] { return opening->done; })) {
            opening->abandoned = true;
            throw AppError(AppInfo::errorDomain, -1,
                           QStringLiteral("Could not open the %1: the sound server did not answer").arg(what));
        }
        pa_simple* stream = opening->stream;
        const int error = opening->error;
        m_quietAtStart = opening->quiet;
        lock.unlock();
        if (!stream)
            throw AppError(AppInfo::errorDomain, -1,
                           QStringLiteral("Could not open the %1: %2").arg(what, QString::fromUtf8(pa_strerror(error))));
        m_reader = std::make_shared<Reader>();
        m_reader->stream = stream;
        m_reader->channels = channels;
        m_reader->onChunk = std::move(onChunk);
        m_reader->running = true;
        m_thread = std::thread([reader = m_reader] { reader->run(); });
    }

    void stop() override {
        if (!m_reader) return;
        m_reader->running = false;
        // A read waits for the server's next samples; a source that
        // stalled (a device that went quiet, a server that stopped
        // answering) never sends them, and the simple API has no time
        // limit. The reader is then left to end on its own, with the
        // stream, instead of holding the recording's stop for ever.
        std::unique_lock lock(m_reader->mutex);
        if (m_reader->ended.wait_for(lock, std::chrono::seconds(2), [this] { return m_reader->done; })) {
            lock.unlock();
            m_thread.join();
            pa_simple_free(m_reader->stream);
        } else {
            qWarning("Framelux: the sound server stopped answering; its reader is left behind");
            m_reader->abandoned = true;
            lock.unlock();
            m_thread.detach();
        }
        m_reader.reset();
    }

    bool quietAtStart() const override { return m_quietAtStart; }

private:
    static constexpr std::chrono::seconds kOpenLimit{5};

    // What the opening thread shares with its owner.
    struct Opening {
        std::mutex mutex;
        std::condition_variable ended;
        pa_simple* stream = nullptr;
        int error = 0;
        bool quiet = false; // the monitor of an output that plays nothing
        bool done = false;
        bool abandoned = false; // the owner went on without it
    };

    // What the reading thread shares with its owner, and keeps when the
    // owner has to leave it behind.
    struct Reader {
        pa_simple* stream = nullptr;
        int channels = 2;
        ChunkHandler onChunk;
        std::atomic_bool running{false};
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;      // the loop is over
        bool abandoned = false; // the owner left: the stream is the reader's to free

        void run() {
            const size_t bytes = size_t(kChunkFrames) * size_t(channels) * sizeof(float);
            AudioClock clock(kRate);
            while (running) {
                AudioChunk chunk;
                chunk.channels = channels;
                chunk.samples.resize(bytes / sizeof(float));
                int error = 0;
                if (pa_simple_read(stream, chunk.samples.data(), bytes, &error) < 0) break;
                chunk.timeNs = clock.stamp(kChunkFrames, monotonicNs());
                if (running) onChunk(chunk);
            }
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
            if (abandoned) pa_simple_free(stream);
        }
    };

    std::shared_ptr<Reader> m_reader;
    std::thread m_thread;
    bool m_quietAtStart = false;
};

} // namespace

// A default source that is only the monitor of an output is no microphone.
bool SoundPulse::hasMicrophone() {
    const std::optional<SourceFacts> facts = describeSource("@DEFAULT_SOURCE@");
    return facts && !facts->monitor;
}

std::unique_ptr<AudioSource> SoundPulse::createSource() { return std::make_unique<AudioSourcePulse>(); }
