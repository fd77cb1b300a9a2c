#include "Platform/AudioClock.h"

#include <gtest/gtest.h>
#include <vector>

namespace inAudioClockTest {

namespace {
constexpr int kRate = 48000;
constexpr int kChunk = 960;             // 20 ms
constexpr qint64 kChunkNs = 20000000;
constexpr qint64 kStart = 5000000000LL; // sample 0 is captured here

// A read of one chunk that arrived at `arrivalNs`, as an input that
// delivers steadily has them: the stamp of its first sample.
qint64 readOne(AudioClock& clock, qint64 arrivalNs) {
    const qint64 first = clock.samples();
    clock.add(kChunk, arrivalNs);
    clock.burstEnded();
    return clock.timeOf(first);
}
} // namespace

// Chunks follow each other by their samples, whatever the delivery jitter,
// and the earliest arrival sets where they start.
TEST(AudioClock, ChunksFollowEachOtherAndTheEarliestArrivalSetsTheStart) {
    AudioClock clock(kRate);
    // Delivery delays in ms: the first chunk is late, the third is the quickest.
    const std::vector<qint64> delays{40, 9, 2, 15, 3, 30, 6};
    std::vector<qint64> stamps;
    for (size_t k = 0; k < delays.size(); ++k)
        stamps.push_back(readOne(clock, kStart + qint64(k + 1) * kChunkNs + delays[k] * 1000000));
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
            error = std::abs(readOne(clock, arrival) - captured - 1000000);
            worst = std::max(worst, error);
        }
        EXPECT_LE(error, c.maxErrorMs * 1000000);
        EXPECT_LE(worst, c.maxErrorAnyMs * 1000000);
    }
}

// Nothing is stamped before the first read ends; what came in it at once (a
// block of a source that delivers in blocks) is spread back over the time
// it was captured in, and later reads follow on. A delay that every chunk
// has on its way stays in the stamps.
TEST(AudioClock, TheFirstReadIsPlacedByItsEarliestBound) {
    struct Case {
        const char* name;
        int blockChunks;  // chunks delivered in one read, when the block is complete
        qint64 delayMs;   // from a block's end to its arrival
        double longestMs; // the longest delay seen, from a chunk's stamp to its arrival
    };
    const std::vector<Case> cases{
        {"steady, 45 ms on the way", 1, 45, 20},
        {"blocks of 2 s", 100, 0, 2000},
        {"blocks of 2 s, 30 ms on the way", 100, 30, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioClock clock(kRate);
        double worst = 0;
        for (int k = 0; k < 400; ++k) {
            const qint64 arrival = kStart + qint64((k / c.blockChunks + 1) * c.blockChunks) * kChunkNs + c.delayMs * 1000000;
            clock.add(kChunk, arrival);
            if ((k + 1) % c.blockChunks != 0) {
                EXPECT_EQ(clock.settled(), k >= c.blockChunks) << k;
                continue;
            }
            clock.burstEnded();
            ASSERT_TRUE(clock.settled());
            for (int j = k + 1 - c.blockChunks; j <= k; ++j)
                worst = std::max(worst, std::abs(double(clock.timeOf(qint64(j) * kChunk) -
                                                        (kStart + qint64(j) * kChunkNs + c.delayMs * 1000000))) / 1e6);
        }
        EXPECT_LE(worst, 0.5);
        EXPECT_NEAR(double(clock.longestDelayNs()) / 1e6, c.longestMs, 1.0);
    }
}

} // namespace inAudioClockTest
