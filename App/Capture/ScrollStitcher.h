#pragma once
// Turns the frames of a scrolling capture into one long image: locates the
// scroll bar's band (from the accessibility answer, else from the frames'
// pixels), cuts a classic bar off the edge, or erases an overlay knob with
// the help of a frame re-captured once the bar has faded.

#include "Capture/ScrollerRemoval.h"
#include "Platform/Task.h"

#include <QImage>
#include <functional>
#include <optional>
#include <vector>

namespace ScrollStitcher {

using Range = ScrollerRemoval::Range;

struct Input {
    std::vector<QImage> frames;              // equal sizes, the first frame first
    std::vector<int> positions;              // scroll position of each frame, pixels
    std::vector<ScrollerRemoval::Piece> pieces;
    bool horizontal = false;
    double scale = 1;                        // pixels per point
    int frozenLead = 0;
    int trailCut = 0;
    bool overlayScrollers = false;
    std::optional<Range> barBand;            // from accessibility, frame pixels across
};

// The last frame re-captured once the bar in `band` has faded; none when
// it did not settle in time or the page moved.
using FadedFrame = std::function<QCoro::Task<std::optional<QImage>>(QImage last, Range band)>;

// Null only without frames.
QCoro::Task<QImage> stitch(Input input, FadedFrame fadedFrame);

// The scroll bar's band found in the frames' pixels near either edge.
std::optional<Range> scrollerInFrames(const std::vector<QImage>& frames, const std::vector<int>& positions,
                                      bool horizontal, int crossSize, double scale, int frozenLead, int trailCut,
                                      bool overlayScrollers);

// An accessibility bar frame (area pixels across, lo..hi) accepted as a
// band when it is 4 to 32 points wide.
std::optional<Range> acceptedBand(double lo, double hi, int crossSize, double scale);

} // namespace ScrollStitcher
