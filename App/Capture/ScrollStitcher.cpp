#include "Capture/ScrollStitcher.h"

#include <algorithm>
#include <cmath>

namespace ScrollStitcher {

namespace R = ScrollerRemoval;

namespace {

std::optional<std::vector<R::Band>> bandsOf(const std::vector<QImage>& frames, Range across, bool horizontal) {
    std::vector<R::Band> bands;
    for (const QImage& f : frames) {
        std::optional<R::Band> b = R::band(f, across, horizontal);
        if (!b) return std::nullopt;
        bands.push_back(std::move(*b));
    }
    return bands;
}

} // namespace

std::optional<Range> acceptedBand(double lo, double hi, int crossSize, double scale) {
    const int l = std::clamp(int(std::floor(lo)), 0, crossSize), h = std::clamp(int(std::ceil(hi)), 0, crossSize);
    const int width = h - l;
    if (width < int(4 * scale) || width > int(32 * scale)) return std::nullopt;
    return Range{l, h};
}

std::optional<Range> scrollerInFrames(const std::vector<QImage>& frames, const std::vector<int>& positions,
                                      bool horizontal, int crossSize, double scale, int frozenLead, int trailCut,
                                      bool overlayScrollers) {
    const int edge = std::min(crossSize / 4, int(48 * scale));
    for (const bool trailing : {true, false}) {
        const Range strip = trailing ? Range{crossSize - edge, crossSize} : Range{0, edge};
        const std::optional<std::vector<R::Band>> bands = bandsOf(frames, strip, horizontal);
        if (!bands) continue;
        const std::optional<Range> cols = R::knobColumns(*bands, positions, frozenLead, trailCut, int(16 * scale));
        if (!cols) continue;
        if (overlayScrollers) return Range{strip.lo + cols->lo, strip.lo + cols->hi};
        const int distance = trailing ? edge - cols->hi : cols->lo;
        if (distance > int(20 * scale)) continue;
        const std::optional<Range> track = R::track(*cols, bands->front(), trailing, int(12 * scale), int(scale));
        if (!track) continue;
        return trailing ? Range{strip.lo + track->lo, crossSize} : Range{0, strip.lo + track->hi};
    }
    return std::nullopt;
}

// The pixel work runs on the thread pool; only the wait for the faded frame
// (screen captures) stays on the calling thread.
QCoro::Task<QImage> stitch(Input in, FadedFrame fadedFrame) {
    if (in.frames.empty()) co_return QImage();
    const int across = in.horizontal ? in.frames.front().height() : in.frames.front().width();

    // Where the bar is: from accessibility, else from the pixels.
    std::optional<Range> located = in.barBand;
    if (!located) {
        auto locating = runBlocking([frames = in.frames, positions = in.positions, horizontal = in.horizontal, across,
                                     scale = in.scale, lead = in.frozenLead, cut = in.trailCut,
                                     overlay = in.overlayScrollers] {
            return scrollerInFrames(frames, positions, horizontal, across, scale, lead, cut, overlay);
        });
        located = co_await std::move(locating);
    }

    // A classic bar is cut off when it lies at an edge: only the other
    //    positions are drawn.
    if (!in.overlayScrollers) {
        const std::optional<Range> keep = located ? R::kept(*located, across, in.scale) : std::nullopt;
        auto drawing = runBlocking([in = std::move(in), keep]() mutable {
            return R::plain(std::move(in.frames), in.pieces, in.horizontal, keep);
        });
        co_return co_await std::move(drawing);
    }

    // An overlay knob is erased inside its band (widened by 2), or in the
    //    trailing edge's strip when the band could not be found.
    const bool fallback = !located;
    const Range removal = located ? Range{std::max(located->lo - 2, 0), std::min(located->hi + 2, across)}
                                  : Range{across - int(24 * in.scale), across};

    // The last frame once the bar has faded gives the knob's look.
    std::optional<std::vector<int>> signs;
    std::optional<int> cleanFrame;
    if (fadedFrame) {
        auto waiting = fadedFrame(in.frames.back(), removal);
        const std::optional<QImage> faded = co_await std::move(waiting);
        if (faded) {
            const std::optional<R::Band> dirty = R::band(in.frames.back(), removal, in.horizontal);
            const std::optional<R::Band> clean = R::band(*faded, removal, in.horizontal);
            if (dirty && clean) {
                signs = R::knobSigns(*dirty, *clean);
                in.frames.back() = *faded;
                cleanFrame = int(in.frames.size()) - 1;
            }
        }
    }

    // Every frame's band, then the lines to copy from elsewhere.
    auto composing = runBlocking([in = std::move(in), fallback, signs, cleanFrame, removal]() mutable {
        if (fallback && !signs) return R::plain(std::move(in.frames), in.pieces, in.horizontal);
        const std::optional<std::vector<R::Band>> bands = bandsOf(in.frames, removal, in.horizontal);
        if (!bands) return R::plain(std::move(in.frames), in.pieces, in.horizontal);
        if (!signs) signs = R::fallbackSigns(bands->front());
        const std::vector<R::Patch> patches =
            R::patches(*bands, in.positions, in.pieces, *signs, in.frozenLead, in.trailCut, cleanFrame);
        return R::compose(std::move(in.frames), in.pieces, patches, removal, in.horizontal);
    });
    co_return co_await std::move(composing);
}

} // namespace ScrollStitcher
