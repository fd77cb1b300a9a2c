// The rules of a recording's time line: where screen frames, sound and
// camera frames go, before the first frame, across pauses, at the stop and
// when a source fails.

#include "Recording/RecordingTimeBase.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace inRecordingTimeBaseTest {

namespace {

constexpr qint64 kMs = 1000000;
constexpr qint64 kFrameNs = 1000000000LL / 30;
constexpr int kSystem = 0, kMic = 1;

// One thing that reaches the time base, in the order it arrives.
struct Event {
    enum Kind { frame, sound, pause, resume, stop, fail } kind;
    double ms = 0;    // capture moment (frame, sound) or moment (pause, resume, stop, fail)
    qint64 index = 0; // frame: its tick; sound, fail: its input
    int samples = 0;  // sound: how many
};
Event frameAt(qint64 index) { return {Event::frame, double(index) * 1000.0 / 30, index}; }
Event soundAt(double ms, int samples, int input = kMic) { return {Event::sound, ms, input, samples}; }

// What went into the movie: "f<place>" for a frame, "s<input>:<pts>+<n>" for sound.
std::vector<std::string> run(RecordingTimeBase& time, const std::vector<Event>& events) {
    std::vector<std::string> out;
    auto add = [&out](const RecordingTimeBase::Placed& p) {
        for (const auto& s : p.sound)
            out.push_back("s" + std::to_string(s.input) + ":" + std::to_string(s.pts) + "+" + std::to_string(s.chunk.frames()));
        if (p.frame) out.push_back("f" + std::to_string(*p.frame));
    };
    for (const Event& e : events) {
        const qint64 ns = qint64(e.ms * kMs);
        switch (e.kind) {
        case Event::frame: add(time.frame(ns, e.index)); break;
        case Event::sound: {
            AudioChunk chunk;
            chunk.channels = 1;
            chunk.samples.assign(size_t(e.samples), 0.5f);
            chunk.timeNs = ns;
            add(time.sound(int(e.index), chunk));
            break;
        }
        case Event::pause: time.pause(ns); break;
        case Event::resume: time.resume(ns); break;
        case Event::stop: time.stop(ns); break;
        case Event::fail: time.fail(int(e.index), ns); break;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
    return s;
}

} // namespace

// Sound goes where it was captured; the picture starts with its first frame
// and never waits for sound.
TEST(RecordingTimeBase, SoundGoesWhereItWasCaptured) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::string movie;
    };
    const std::vector<Case> cases{
        // Sound from before the first frame waits for it; what lies before
        // its moment is left out, the rest starts the track at once.
        {"sound before the first frame",
         {soundAt(90, 960), soundAt(110, 960), frameAt(3), frameAt(4)},
         "s1:0+480 s1:480+960 f0 f1"},
        // A source that delivers late (a block, a slow server): the frames
        // go on, and its samples land at their capture moment, not at
        // their arrival.
        {"late delivery", {frameAt(0), frameAt(1), frameAt(2), frameAt(3), soundAt(40, 960)}, "f0 f1 f2 f3 s1:1920+960"},
        // Each input has its own track and place.
        {"two inputs", {frameAt(0), soundAt(10, 480, kSystem), soundAt(5, 480)}, "f0 s0:480+480 s1:240+480"},
        // The stop: what was captured before it is kept, however late it
        // comes; nothing after it, and no frame whose interval runs past it.
        {"the stop",
         {frameAt(0), {Event::stop, 1000}, frameAt(29), frameAt(30), soundAt(980, 1920), soundAt(1000, 960)},
         "f0 f29 s1:47040+960"},
        // A pause leaves out its time: the frame whose interval runs into
        // it, sound captured in it, and after the resume what was captured
        // before (a frame of the pause); the first frame after the resume
        // follows the last one before it. Sound from before the pause that
        // comes after the resume keeps its place before it.
        {"a pause",
         {frameAt(0), frameAt(14), {Event::pause, 500}, frameAt(15), soundAt(490, 960), soundAt(1000, 960),
          {Event::resume, 1500}, soundAt(480, 480), frameAt(44), soundAt(1533.333, 960), frameAt(46), frameAt(47)},
         "f0 f14 s1:23520+480 s1:23040+480 s1:24000+960 f15 f16"},
        // A source that has not delivered yet gets nothing written ahead of
        // it: a source that delivers in blocks sends a block's sound long
        // after its moment, and it lands there (silence written ahead of
        // it lost the 1.7 s a first block covered).
        {"a source that has not delivered yet",
         {frameAt(0), frameAt(15), frameAt(30), soundAt(100, 960), frameAt(31)}, "f0 f15 f30 s1:4800+960 f31"},
        // A failed source is silence from there, step by step with the
        // picture; its samples after the failure stay out.
        {"a failed source",
         {frameAt(0), soundAt(0, 960), {Event::fail, 30, kMic}, soundAt(20, 960), frameAt(1), frameAt(2)},
         "f0 s1:0+960 s1:960+2240 f1 s1:3200+1600 f2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTimeBase time(kFrameNs);
        time.setTrack(kSystem, true, 1);
        time.setTrack(kMic, true, 1);
        EXPECT_EQ(joined(run(time, c.events)), c.movie);
    }
}

// The stop waits for each input until its samples reach the stop's moment;
// a failed input, or one without a track, is complete at once. At the close,
// every track reaches the picture's end with silence.
TEST(RecordingTimeBase, TheStopWaitsForEachInputAndTheTracksReachThePictureEnd) {
    RecordingTimeBase time(kFrameNs);
    time.setTrack(kSystem, true, 2);
    time.setTrack(kMic, true, 1);
    run(time, {frameAt(0), soundAt(0, 960, kSystem), soundAt(0, 960, kMic), frameAt(59)});
    EXPECT_FALSE(time.complete(kSystem));
    time.stop(2000 * kMs);
    EXPECT_FALSE(time.complete(kMic));
    run(time, {soundAt(1990, 960)}); // reaches 2010 ms
    EXPECT_TRUE(time.complete(kMic));
    EXPECT_FALSE(time.complete(kSystem)); // delivered up to 20 ms only
    time.fail(kSystem, 2100 * kMs);
    EXPECT_TRUE(time.complete(kSystem));
    EXPECT_EQ(time.pictureEnd(), 96000);
    std::vector<std::string> closing;
    for (auto sounds = time.closing(); !sounds.empty(); sounds = time.closing())
        for (const auto& s : sounds) {
            closing.push_back(std::to_string(s.input) + ":" + std::to_string(s.pts) + "+" + std::to_string(s.chunk.frames()));
            EXPECT_EQ(s.chunk.channels, s.input == kSystem ? 2 : 1);
        }
    // The system track held 20 ms, the microphone's up to 2000 ms.
    EXPECT_EQ(joined(closing), "0:960+48000 0:48960+47040");
}

// Camera frames wait until a screen frame shows their moment; those of a
// pause stay out.
TEST(RecordingTimeBase, CameraFramesWaitForTheScreen) {
    RecordingTimeBase time(kFrameNs);
    auto cameraAt = [&time](double ms) {
        std::vector<qint64> placed;
        for (const auto& c : time.camera(CameraFrame{QImage(), qint64(ms * kMs)}).camera) placed.push_back(c.ns / kMs);
        return placed;
    };
    EXPECT_TRUE(cameraAt(5).empty()); // before the movie
    time.frame(0, 0);
    EXPECT_EQ(cameraAt(20), std::vector<qint64>{20});  // the screen shows 0–33 ms
    EXPECT_TRUE(cameraAt(40).empty());                 // waits for the next screen frame
    std::vector<qint64> shown;
    for (const auto& c : time.frame(kFrameNs, 1).camera) shown.push_back(c.ns / kMs);
    EXPECT_EQ(shown, std::vector<qint64>{40});
    time.pause(60 * kMs);
    EXPECT_TRUE(cameraAt(70).empty());
    time.resume(1000 * kMs);
    EXPECT_TRUE(cameraAt(65).empty()); // of the pause, arriving late
    EXPECT_TRUE(cameraAt(1010).empty());
    shown.clear();
    for (const auto& c : time.frame(31 * kFrameNs, 31).camera) shown.push_back(c.ns / kMs);
    EXPECT_EQ(shown, std::vector<qint64>{43}); // 1010 ms less the 29 ticks left out
}

} // namespace inRecordingTimeBaseTest
