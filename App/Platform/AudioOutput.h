#pragma once
// Plays a movie's sound and keeps the clock its pictures follow.
//
// Samples are 48 kHz interleaved stereo floats. The clock is the movie time
// of the sample being heard now: the time given to the last flush() plus
// what has been heard since, standing still while paused, before the
// first samples reach the speaker and while the output runs dry. One thread writes (waitWritable, write);
// any thread may read the clock.
//
// Backends: `AudioOutputPulse` (a PulseAudio playback stream; its clock is
// what the server reports as played of the samples written) and `AudioOutputNull` (no sound;
// a monotonic clock). create() picks one at run time and logs which and why;
// FRAMELUX_AUDIO_OUTPUT=null forces the null one. Qt's own audio sink is not
// used: it counts bytes handed over rather than heard and cannot drop what
// it has queued.

#include <QString>
#include <cstddef>
#include <memory>

class AudioOutput {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    virtual ~AudioOutput() = default;

    // "pulse" or "null".
    virtual QString name() const = 0;
    // Frames that may be written now, waiting up to `timeoutMs` for room;
    // 0 when none came (or the output failed).
    virtual size_t waitWritable(int timeoutMs) = 0;
    virtual void write(const float* samples, size_t frames) = 0;
    // Holds or resumes playback; what is queued stays.
    virtual void setPaused(bool paused) = 0;
    // Drops everything queued; the next sample written is heard at movie
    // time `seconds`.
    virtual void flush(double seconds) = 0;
    // Seconds of movie time being heard now.
    virtual double clock() const = 0;
    // Ends a waitWritable() of another thread at once.
    virtual void wake() = 0;

    // The PulseAudio output unless the environment asks for none, the
    // movie has no sound (`hasSound` false) or no server answers.
    static std::unique_ptr<AudioOutput> create(bool hasSound);
    static std::unique_ptr<AudioOutput> createNull();
};
