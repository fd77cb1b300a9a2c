#pragma once
// How two consecutive frames of a scrolling capture relate: how far the
// content moved, how tall the frozen bands at the edges are (a sticky header
// or footer), whether the overlap really shows the same content, and
// whether a re-captured frame shows the same scroll position.
//
// Every function is pure and may run on any thread; the capture runs them
// off the GUI thread, one at a time. Frames are equal-size images of the
// same area. A line is one row of pixels across the scroll axis (a column
// when scrolling sideways), numbered from the leading edge. When the view
// scrolls by s lines, line k of the current frame shows what line k + s of
// the previous one showed.

#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

namespace FrameMatching {

// A grayscale copy, one byte per pixel, rows top-down.
struct Gray {
    std::vector<std::uint8_t> data;
    int w = 0;
    int h = 0;
    int along(bool horizontal) const { return horizontal ? w : h; }
    int across(bool horizontal) const { return horizontal ? h : w; }
    // The byte of line `line` at position `pos` across.
    std::uint8_t at(bool horizontal, int line, int pos) const {
        return horizontal ? data[std::size_t(pos) * w + line] : data[std::size_t(line) * w + pos];
    }
};

// The image scaled by `scale` (smoothly); none for a null image.
std::optional<Gray> gray(const QImage& image, double scale);
// The image squeezed into at most size × size samples (aspect not kept).
std::optional<Gray> samples(const QImage& image, int size);

// The movement in pixels between the frames, measured by phase correlation
// between the frozen bands; never negative, 0 when nothing can be measured.
double offset(const QImage& previous, const QImage& current, bool horizontal, int skipLead, int skipTrail);
// A search of every shift up to 1.15 × expected (half scale, then full
// scale around the best); candidate unless a shift matches clearly better.
double bestOffset(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail,
                  double candidate, double expected);
// The best full-scale shift within radius of around; around when none can be scored.
double refine(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, double around,
              int radius);

// The lines at the leading (trailing) edge that are the same in both
// frames, in frame pixels; 0 when none, or when they reach 30 % (25 %) of
// the frame. Where the content is too sparse for the sample grid to see it
// move (short text on a plain ground), any change beyond a caret's width
// ends the band.
int frozenLeadingPixels(const QImage& first, const QImage& second, bool horizontal);
int frozenTrailingPixels(const QImage& first, const QImage& second, bool horizontal);

// Whether the lines both frames share after a movement of offset show the
// same content; true when too little overlaps to tell.
bool overlapMatches(const QImage& previous, const QImage& current, double offset, bool horizontal, int skipLead,
                    int skipTrail);

// The mean line difference of shift s at full scale; infinity when it
// cannot be scored.
double shiftDifference(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, int s);

// How clearly shift s explains the frames: the mean line difference at s
// (full scale, positions sampled across) and the median of those of
// shifts spread over every movement the frames can show, those within 2
// lines of s left out. A frame that shows what the last one showed moved
// by s scores far below the others; one that jumped elsewhere (the view
// was reset, a key moved it) scores about as badly at s as anywhere.
struct MatchContrast {
    double atShift = 0; // infinity when s cannot be scored
    double typical = 0; // 0 when no other shift can be scored
};
MatchContrast matchContrast(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail,
                            int s);
// Whether a contrast shows a clear match: s differs by no more than noise
// (a caret, a faded knob), or clearly less than the other shifts do.
bool clearMatch(const MatchContrast& contrast);

// Whether a shift other than s (more than 2 lines from it, up to
// maxShift, no movement included) explains the frames as well as s does,
// all positions across compared: lines repeated all the way.
bool ambiguous(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, int s,
               int maxShift);

// The share (0 to 1) of the lines between the bands that differ between the
// frames as they stand (no shift) beyond a caret's width: near 0 for a view
// that did not move (a blinking caret, a hover), high for one that did,
// also where its lines look alike at many shifts.
double changedShare(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail);

// The sideways shift (within ±reach lines across) that best aligns the
// lines both frames share after a movement of s along the scroll axis; 0
// unless another aligns them clearly better. A page scrolled down must not
// move sideways as well: its frames would not stitch.
int drift(const QImage& previous, const QImage& current, bool horizontal, int lead, int trail, int s, int reach);

// Whether two frames look the same outside the band lo..<hi of positions
// across the scroll axis (the larger side of the band is checked).
bool sameScroll(const QImage& a, const QImage& b, int lo, int hi, bool horizontal);

// Mean absolute difference of line lead + s + i of a and line lead + i of b
// over the shared lines, sampling about 160 positions across; none when
// fewer than 9 lines remain.
std::optional<double> shiftScore(const Gray& a, const Gray& b, bool horizontal, int lead, int trail, int s);

} // namespace FrameMatching
