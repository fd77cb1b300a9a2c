#include "Platform/AudioClock.h"

#include <functional>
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

// With the server's latency figures, chunks are stamped at their capture
// moment: a steady latency is taken off the arrivals (the stamps wait until
// the figures agree), and a block delivered at once is spread back over the
// time it was captured in, with figures or without (then once the next
// block shows the first was all in). Figures the server had not refreshed
// since the stream delivered are not given (a monitor's first ones are
// stale): the arrivals place those chunks, and later figures move the
// stamps slowly.
TEST(AudioClock, StampsTheServersCaptureMoment) {
    struct Case {
        const char* name;
        int blockChunks;    // chunks delivered at once, when the block is complete
        qint64 delayMs;     // from a block's end to its arrival
        int figuresFrom;    // the first chunk with a latency figure
        int stampedAfter;   // chunks added before the first stamp, at most
        double toleranceMs; // of every stamp
        double longestMs;   // the longest delay seen
    };
    const std::vector<Case> cases{
        {"steady 45 ms", 1, 45, 0, 10, 0.5, 65},
        {"blocks of 2 s", 100, 0, 0, 10, 0.5, 2000},
        {"blocks of 2 s without figures", 100, 0, 1000, 101, 0.5, 2000},
        {"figures from 0.6 s on", 1, 45, 30, 2, 45.5, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioClock clock(kRate);
        int stamped = -1;
        double worst = 0;
        for (int k = 0; k < 400; ++k) {
            const qint64 captured = kStart + qint64(k) * kChunkNs;
            const qint64 arrival = kStart + qint64((k / c.blockChunks + 1) * c.blockChunks) * kChunkNs + c.delayMs * 1000000;
            clock.add(kChunk, arrival, k >= c.figuresFrom ? std::optional(arrival - captured) : std::nullopt);
            if (!clock.settled()) continue;
            if (stamped < 0) stamped = k;
            worst = std::max(worst, std::abs(double(clock.timeOf(qint64(k) * kChunk) - captured)) / 1e6);
        }
        EXPECT_LE(stamped + 1, c.stampedAfter);
        EXPECT_LE(worst, c.toleranceMs);
        for (int k = 0; k < stamped; ++k) // the held ones, stamped as they were handed on
            EXPECT_NEAR(double(clock.timeOf(qint64(k) * kChunk) - kStart - qint64(k) * kChunkNs) / 1e6, 0, c.toleranceMs);
        EXPECT_NEAR(double(clock.longestDelayNs()) / 1e6, c.longestMs, 1.0);
    }
}

} // namespace inAudioClockTest
