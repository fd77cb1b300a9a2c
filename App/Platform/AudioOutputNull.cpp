// The silent output: takes samples at the rate a speaker would and keeps
// time on the monotonic clock.

#include "Platform/AudioOutput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class AudioOutputNull final : public AudioOutput {
public:
    QString name() const override { return QStringLiteral("null"); }

    size_t waitWritable(int timeoutMs) override {
        std::unique_lock lock(m_mutex);
        const auto until = Steady::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const qint64 room = qint64(kLeadFrames) - (m_written - playedFrames());
            if (room > 0) return size_t(room);
            if (m_woken) {
                m_woken = false;
                return 0;
            }
            // Room comes back as the time passes that plays what waits.
            const auto due = m_paused ? until : std::min(until, Steady::now() + std::chrono::milliseconds(5));
            if (m_wake.wait_until(lock, due) == std::cv_status::timeout && Steady::now() >= until) return 0;
        }
    }

    void write(const float*, size_t frames) override {
        std::lock_guard lock(m_mutex);
        m_written += qint64(frames);
    }

    void setPaused(bool paused) override {
        std::lock_guard lock(m_mutex);
        if (paused == m_paused) return;
        if (paused) m_heard = heardSeconds();
        else m_resumed = Steady::now();
        m_paused = paused;
        m_wake.notify_all();
    }

    void flush(double seconds) override {
        std::lock_guard lock(m_mutex);
        m_base = seconds;
        m_heard = 0;
        m_resumed = Steady::now();
        m_written = 0;
    }

    double clock() const override {
        std::lock_guard lock(m_mutex);
        return m_base + heardSeconds();
    }

    void wake() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_wake.notify_all();
    }

private:
    using Steady = std::chrono::steady_clock;
    static constexpr int kLeadFrames = kRate / 20; // 50 ms queued, as a real output would

    // Seconds heard since the last flush: time played, never past what was
    // written (an output that ran dry stands still).
    double heardSeconds() const {
        double t = m_heard;
        if (!m_paused) t += std::chrono::duration<double>(Steady::now() - m_resumed).count();
        return std::min(t, double(m_written) / kRate);
    }
    qint64 playedFrames() const { return qint64(heardSeconds() * kRate); }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    double m_base = 0;
    double m_heard = 0; // seconds heard before the last resume
    Steady::time_point m_resumed = Steady::now();
    qint64 m_written = 0;
    bool m_paused = true;
    bool m_woken = false;
};

} // namespace

std::unique_ptr<AudioOutput> AudioOutput::createNull() { return std::make_unique<AudioOutputNull>(); }
