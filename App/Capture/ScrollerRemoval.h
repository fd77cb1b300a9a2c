#pragma once
// The pixel work behind stitching a scrolling capture: drawing the frames'
// pieces one after the other, and keeping the scroll bar out of the result.
// A classic bar is cut off at the edge; an overlay knob is erased by
// copying the same content lines of its band from a frame where the knob
// was elsewhere (or had faded).
//
// A band is a strip of positions across the scroll axis (columns of a
// vertical capture, rows of a sideways one), stored so that lines always
// run along the scroll axis. All functions are pure.

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ScrollerRemoval {

// A range lo..<hi of positions.
struct Range {
    int lo = 0;
    int hi = 0;
    int size() const { return hi - lo; }
    bool operator==(const Range&) const = default;
};

struct Band {
    std::vector<std::uint8_t> data; // line r, position c at r * width + c
    int length = 0;                 // lines along the scroll axis
    int width = 0;                  // positions across the band
    std::span<const std::uint8_t> line(int r) const { return {data.data() + std::size_t(r) * width, std::size_t(width)}; }
    std::uint8_t at(int r, int c) const { return data[std::size_t(r) * width + c]; }
};

// One slice of a frame in the output: lines start..start+length of frame.
struct Piece {
    int frame = 0;
    int start = 0;
    int length = 0;
    bool operator==(const Piece&) const = default;
};

// Band positions of output lines outputStart.. copied from another frame.
struct Patch {
    int source = 0;
    int sourceStart = 0;
    int outputStart = 0;
    int length = 0;
    bool operator==(const Patch&) const = default;
};

std::optional<Band> band(const QImage& image, Range across, bool horizontal);
// Whether at least two pairs differ by 11 or more.
bool differ(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// +1 where the knob is lighter than what it covers, −1 darker, 0 unclear.
std::optional<std::vector<int>> knobSigns(const Band& dirty, const Band& clean);
std::vector<int> fallbackSigns(const Band& band);
// The positions where content-aligned lines of consecutive frames disagree
// most often: the moving knob.
std::optional<Range> knobColumns(const std::vector<Band>& bands, const std::vector<int>& positions, int lead,
                                 int trailCut, int maxWidth);
// A classic bar's knob widened across its track, away from the frame edge.
std::optional<Range> track(Range knob, const Band& band, bool towardsLower, int maxWidth, int border);
std::vector<Patch> patches(const std::vector<Band>& bands, const std::vector<int>& positions,
                           const std::vector<Piece>& pieces, const std::vector<int>& signs, int lead, int trailCut,
                           std::optional<int> cleanFrame);

// The pieces drawn one after the other (pixel-exact); the first frame when
// they add up to nothing; a null image without frames. With `keep`, only
// those positions across (the image is that wide). Frames handed over
// (moved in) are freed one by one as soon as they are drawn.
QImage plain(std::vector<QImage> frames, const std::vector<Piece>& pieces, bool horizontal,
             std::optional<Range> keep = std::nullopt);
// plain() with the patches' band positions drawn over it.
QImage compose(std::vector<QImage> frames, const std::vector<Piece>& pieces, const std::vector<Patch>& patches,
               std::optional<Range> band, bool horizontal, std::optional<Range> keep = std::nullopt);
// The positions left when a classic bar at `band` is cut off: none when it
// does not lie at an edge.
std::optional<Range> kept(Range band, int across, double scale);

} // namespace ScrollerRemoval
