#pragma once
// The time line of a screen recording's movie, and where the samples of its
// sources go on it: screen frames, the sound of each input, camera frames.
// Every sample comes with its capture moment on the monotonic clock; the
// rules here alone turn those moments into movie time.
//
// - The movie starts with its first screen frame, whatever the sound does:
//   the picture never waits. Sound of that frame's moment and later is
//   placed at its capture moment; sound from before it is left out, and a
//   track whose source has not delivered yet is silence there once the
//   source delivers (a source that delivers in blocks sends a block's sound
//   long after its moment: nothing is written ahead of it).
// - A pause leaves out its time: screen frames whose interval ends after
//   the pause's moment, sound captured after it, and, after the resume,
//   whatever was captured before the resume (it arrives late). The first
//   screen frame after the resume follows the last one before the pause by
//   one frame interval; sound after the resume waits for it to say where it
//   goes.
// - The stop (or a planned end) is a moment like the pause's: nothing
//   captured after it is in the movie, however late it arrives, and each
//   input is complete once its samples reach that moment.
// - A track whose source failed is silence from then on, up to the picture's
//   end; every track reaches the picture's end when the movie closes.
// - Camera frames wait until a screen frame shows their moment, so both
//   movies keep the same time before a pause.
// - Sound is placed by its stamps alone, without looking at what the track
//   holds already: a chunk that overlaps it (a stamp moved back) or leaves
//   a gap is handed on as it is. The movie writer meets its stamps: it takes
//   up a few milliseconds smoothly, trims a larger overlap and fills a
//   larger gap with silence.
//
// Not thread safe: the recorder's sample queue alone calls it.

#include "Platform/AudioSource.h"
#include "Platform/CameraSource.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

class RecordingTimeBase {
public:
    static constexpr int kInputs = 2; // AudioInput::system, ::microphone
    static constexpr int kRate = AudioSource::kRate;
    // Sound held for a screen frame that has not come yet, at most.
    static constexpr qint64 kHeldSoundNs = 5000000000LL;
    // Camera frames waiting for a screen that stopped delivering, at most
    // (about a second).
    static constexpr int kCameraFramesWaiting = 30;
    // Silence written at once for a failed track, at most (the rest follows
    // with the next frames).
    static constexpr qint64 kSilenceStep = kRate;

    // Sound for an input's track: `chunk`'s samples from `pts` on (in
    // samples from the movie's start).
    struct Sound {
        int input = 0;
        AudioChunk chunk;
        qint64 pts = 0;
    };
    // A camera frame at `ns` from the movie's start.
    struct Camera {
        CameraFrame frame;
        qint64 ns = 0;
    };
    // What a sample adds to the movie, in the order to write it.
    struct Placed {
        std::optional<qint64> frame; // the screen frame's place, in frame intervals from the movie's start
        bool first = false;          // the frame starts the movie
        std::vector<Sound> sound;
        std::vector<Camera> camera;
    };

    RecordingTimeBase() : RecordingTimeBase(1000000000LL / 30) {}
    explicit RecordingTimeBase(qint64 frameNs);

    // Which inputs have a track, of how many channels; a chunk of another
    // input is left out.
    void setTrack(int input, bool track, int channels = 2) {
        m_input[size_t(input)].track = track;
        m_input[size_t(input)].channels = std::max(channels, 1);
    }

    // Moments on the monotonic clock.
    void pause(qint64 atNs);
    void resume(qint64 atNs);
    // The first stop counts.
    void stop(qint64 atNs);
    // The planned end of a recording of a set length (none while paused).
    void setEnd(std::optional<qint64> atNs) { m_endNs = atNs; }
    // Samples captured at or after this are not in the movie.
    std::optional<qint64> cut() const;
    std::optional<qint64> stopNs() const { return m_stopNs; }

    // A screen frame of tick `index` captured at `timeNs`. `beforeStop`: taken
    // before the stop also when its interval runs past it.
    Placed frame(qint64 timeNs, qint64 index, bool beforeStop = false);
    Placed sound(int input, const AudioChunk& chunk);
    Placed camera(const CameraFrame& frame);
    // The input's source failed at `atNs`: its track is silence from there.
    void fail(int input, qint64 atNs);

    bool started() const { return m_started; }
    qint64 startNs() const { return m_startNs; }
    // Whether the input has delivered all its samples up to the stop (or a
    // failed input: all it will deliver).
    bool complete(int input) const;
    // The capture moment of the end of the input's newest samples.
    std::optional<qint64> heardUntil(int input) const { return m_input[size_t(input)].heardUntil; }
    // The silence that brings every track to the picture's end, once the
    // movie closes; call until it returns nothing.
    std::vector<Sound> closing();
    // The end of the picture, in samples from the movie's start.
    qint64 pictureEnd() const;

private:
    struct Input {
        bool track = false;
        int channels = 2;
        std::optional<qint64> heardUntil;
        std::optional<qint64> failedNs;
        std::optional<qint64> written; // the track's end, in samples
    };
    void place(Placed& out, int input, const AudioChunk& chunk);
    void fillSilence(Placed& out, qint64 until);
    void writeShownCamera(Placed& out);
    qint64 movieNs(qint64 ns) const { return ns - m_startNs - m_offset * m_frameNs; }
    static qint64 samplesOf(qint64 ns);
    static qint64 nsOf(qint64 samples);

    // A stretch of recorded time: from the start or a resume to the next
    // pause, with the ticks left out before it.
    struct Span {
        qint64 fromNs = 0;
        std::optional<qint64> untilNs;
        qint64 offset = 0;
    };

    qint64 m_frameNs;
    std::array<Input, kInputs> m_input;
    std::optional<qint64> m_pausedNs, m_stopNs, m_endNs, m_resumedNs;
    bool m_started = false;
    qint64 m_startIndex = 0; // tick of the first frame
    qint64 m_startNs = 0;    // its moment
    qint64 m_offset = 0;     // ticks left out by pauses
    std::optional<qint64> m_lastIndex;
    std::optional<qint64> m_lastPlace;
    std::vector<Span> m_spans;
    bool m_afterResume = false; // the pause's length is not known yet
    // Sound that waits for a screen frame to say where it goes.
    std::deque<std::pair<int, AudioChunk>> m_heldSound;
    std::deque<CameraFrame> m_pendingCamera;
    qint64 m_screenShownUntilNs = 0;
};
