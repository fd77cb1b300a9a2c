#include "Platform/AudioClock.h"

#include <gtest/gtest.h>
#include <vector>

namespace inAudioClockTest {

namespace {
constexpr int kRate = 48000;
constexpr int kChunk = 960;             // 20 ms
constexpr qint64 kChunkNs = 20000000;
constexpr qint64 kStart = 5000000000LL; // sample 0 is captured here
} // namespace

// Chunks follow each other by their samples, whatever the delivery jitter,
// and the earliest arrival sets where they start.
TEST(AudioClock, ChunksFollowEachOtherAndTheEarliestArrivalSetsTheStart) {
    AudioClock clock(kRate);
    // Delivery delays in ms: the first chunk is late, the third is the quickest.
    const std::vector<qint64> delays{40, 9, 2, 15, 3, 30, 6};
    std::vector<qint64> stamps;
    for (size_t k = 0; k < delays.size(); ++k)
        stamps.push_back(clock.stamp(kChunk, kStart + qint64(k + 1) * kChunkNs + delays[k] * 1000000));
    EXPECT_EQ(stamps[0], kStart + 40000000);             // all it knows then
    EXPECT_EQ(stamps[1], kStart + kChunkNs + 9000000);    // an earlier arrival moves it at once
    for (size_t k = 3; k < stamps.size(); ++k) {
        EXPECT_EQ(stamps[k], kStart + qint64(k) * kChunkNs + 2000000) << k;
    }
}

// An input whose clock runs slow against the monotonic one is followed; a
// spell of late deliveries moves the stamps by little.
TEST(AudioClock, FollowsASlowInputAndShrugsOffLateSpells) {
    struct Case {
        const char* name;
        double ppm;             // the input's samples take this much longer than nominal
        qint64 lateFromS, lateToS, lateMs;
        qint64 maxErrorMs;      // at the end, against the true time of the chunk
        qint64 maxErrorAnyMs;   // at any time
    };
    for (const Case& c : std::vector<Case>{{"slow by 300 ppm", 300, 0, 0, 0, 3, 6},
                                           {"late for 8 s", 0, 18, 26, 60, 2, 7}}) {
        SCOPED_TRACE(c.name);
        AudioClock clock(kRate);
        qint64 worst = 0, error = 0;
        const int chunks = 60 * kRate / kChunk;
        for (int k = 0; k < chunks; ++k) {
            const qint64 captured = kStart + qint64(double(k) * kChunkNs * (1 + c.ppm / 1e6));
            const qint64 secs = qint64(k) * kChunk / kRate;
            const qint64 delay = (1 + k % 7) * 1000000 + (secs >= c.lateFromS && secs < c.lateToS ? c.lateMs * 1000000 : 0);
            const qint64 arrival = captured + qint64(kChunkNs * (1 + c.ppm / 1e6)) + delay;
            error = std::abs(clock.stamp(kChunk, arrival) - captured - 1000000);
            worst = std::max(worst, error);
        }
        EXPECT_LE(error, c.maxErrorMs * 1000000);
        EXPECT_LE(worst, c.maxErrorAnyMs * 1000000);
    }
}

} // namespace inAudioClockTest
