#pragma once
// Where other applications' scrollable views are, from their accessibility
// trees: the scroll bar of the view under a point (where its track lies and
// whether it floats over the content), and the largest scroll area of a
// window. Never fails: nothing found is none. The lookups run on one
// thread of their own, so a slow application never holds the GUI thread.
//
// A scroll area is an element with the scroll-pane role, or one with a
// scroll-bar child (toolkits that report their views as fillers), or with a
// filler child holding a scroll bar (toolkits that wrap each bar).

#include "Platform/AccessibleTree.h"
#include "Platform/Task.h"
#include "Platform/WindowList.h"

#include <QPointF>
#include <QRectF>
#include <optional>

namespace ScrollAreaFinder {

struct ScrollBar {
    // The bar's whole track: across the axis from the bar, along it from
    // the scroll area (global points).
    QRectF frame;
    // Whether content lies under the bar; none when no content has a frame.
    std::optional<bool> overlaysContent;
};

// The bar of the requested orientation of the innermost scroll area at the
// point (global points) in the topmost window there.
QCoro::Task<std::optional<ScrollBar>> scrollBar(QPointF point, bool vertical);
// The window's largest scroll area clipped to its frame, when more than
// 40 × 40 points remain.
QCoro::Task<std::optional<QRectF>> scrollArea(quint32 windowId, QRectF windowFrame);

// The topmost ordinary window of another application holding the point
// (global points).
std::optional<WindowInfo> topWindowAt(QPointF point);

// The walks themselves, on snapshots.
std::optional<ScrollBar> barIn(const std::vector<AccessibleElement>& chain, bool vertical);
std::optional<QRectF> largestArea(const AccessibleElement& window, QRectF windowFrame, int maxElements = 600,
                                  int maxDepth = 12);

} // namespace ScrollAreaFinder
