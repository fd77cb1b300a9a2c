// The caption on screen at a moment, found by binary search: the same line
// as a walk over every line finds (the first that starts, of those that
// show), for lines in order, out of order, overlapping, touching, empty and
// with times that are not numbers; and quick for half a million lines.

#include "Recording/Captions/CaptionLookup.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <cmath>
#include <iostream>

namespace inCaptionLookupTest {

namespace {

std::vector<CaptionLine> lines(std::initializer_list<std::pair<double, double>> times) {
    std::vector<CaptionLine> out;
    for (const auto& [start, end] : times) out.push_back({QUuid::createUuid(), start, end, QString()});
    return out;
}

// What the look-up answers by its definition: of the lines that show at t,
// the one that starts first, the earlier in the list on a tie.
std::optional<size_t> walked(const std::vector<CaptionLine>& lines, double t) {
    std::optional<size_t> best;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].start <= t && t < lines[i].end && (!best || lines[i].start < lines[*best].start)) best = i;
    return best;
}

} // namespace

TEST(CaptionLookup, FindsTheLineAWalkFinds) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<CaptionLine> lines;
    };
    const std::vector<Case> cases{
        {"none", {}},
        {"in order, with gaps", lines({{0.5, 1.3}, {1.5, 2.3}, {4, 5}})},
        {"touching", lines({{0, 1}, {1, 2}, {2, 3}})},
        {"overlapping", lines({{0, 10}, {1, 2}, {3, 4}, {9, 12}})},
        {"a long one under short ones", lines({{1, 2}, {0, 100}, {5, 6}})},
        {"out of order", lines({{5, 6}, {0, 1}, {2, 3}, {1, 2.5}})},
        {"same start", lines({{1, 2}, {1, 5}, {1, 3}})},
        {"empty and reversed", lines({{1, 1}, {3, 2}, {4, 5}})},
        {"not numbers", lines({{nan, 5}, {1, nan}, {2, 3}, {-INFINITY, 0.5}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaptionLookup lookup(c.lines);
        for (double t = -1; t <= 13; t += 0.25) EXPECT_EQ(lookup.at(t), walked(c.lines, t)) << t;
        EXPECT_EQ(lookup.at(nan), std::nullopt);
    }
    // Many random lines, in order and shuffled.
    QRandomGenerator random(7);
    std::vector<CaptionLine> many;
    for (int i = 0; i < 2000; ++i) {
        const double start = random.bounded(600.0);
        many.push_back({QUuid::createUuid(), start, start + random.bounded(4.0), QString()});
    }
    for (bool sorted : {false, true}) {
        if (sorted)
            std::stable_sort(many.begin(), many.end(), [](const CaptionLine& a, const CaptionLine& b) { return a.start < b.start; });
        const CaptionLookup lookup(many);
        for (int k = 0; k < 3000; ++k) {
            const double t = random.bounded(610.0) - 5;
            ASSERT_EQ(lookup.at(t), walked(many, t)) << t << (sorted ? " sorted" : " shuffled");
        }
    }
}

// Half a million lines (the most a sidecar may hold): built in well under
// a frame's worth of work per look-up, every look-up a few microseconds.
TEST(CaptionLookup, HalfAMillionLinesStayQuick) {
    std::vector<CaptionLine> many;
    many.reserve(500000);
    for (int i = 0; i < 500000; ++i) many.push_back({QUuid::createUuid(), i * 0.002, i * 0.002 + 0.0015, QString()});
    QElapsedTimer clock;
    clock.start();
    const CaptionLookup lookup(many);
    const qint64 buildMs = clock.elapsed();
    clock.restart();
    size_t found = 0;
    for (int frame = 0; frame < 100000; ++frame) found += lookup.at(frame * 0.01 + 0.0005).has_value();
    const qint64 lookMs = clock.elapsed();
    std::cout << "500,000 lines: built in " << buildMs << " ms, 100,000 look-ups in " << lookMs << " ms\n";
    EXPECT_EQ(found, 100000u);
    EXPECT_LT(buildMs, 2000);
    EXPECT_LT(lookMs, 2000);
}

} // namespace inCaptionLookupTest
