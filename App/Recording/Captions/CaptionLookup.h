#pragma once
// The caption line on screen at a moment, found among any number of lines
// without walking them: the lines in order of their start once, and for
// each the latest end among it and those before it, so that a look-up is
// two binary searches. Built once per list of lines (milliseconds for half
// a million), asked on every frame. A plain value; any thread.

#include "Recording/Timeline/RecordingTimeline.h"

#include <cstdint>
#include <optional>
#include <vector>

class CaptionLookup {
public:
    CaptionLookup() = default;
    explicit CaptionLookup(const std::vector<CaptionLine>& lines);

    // The index into the lines of the one that shows at t (start <= t <
    // end); of several, the one that starts first, the earlier in the list
    // when they start together. None between lines, and for lines whose
    // times are not numbers.
    std::optional<size_t> at(double t) const;

private:
    std::vector<double> m_starts;    // ascending
    std::vector<double> m_reach;     // the latest end up to here, never less than the one before
    std::vector<uint32_t> m_indices; // into the lines, by position here; empty when the lines came in order
};
