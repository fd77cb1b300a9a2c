#pragma once
// Read-only views of other applications' accessibility trees, as snapshots
// of plain values. The AT-SPI2 backend asks over the accessibility bus with
// a short timeout per request; with no bus, no answering application or no
// such window it gives nothing. Every call blocks while the other
// application answers: callers run it off the GUI thread (see
// ScrollAreaFinder). Tests install a FakeAccessibleTree.
//
// Frames and points are pixels of the X screen, top-left origin, y
// downwards; callers convert from and to points.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

struct AccessibleElement {
    // The role as the accessibility layer names it: "scroll pane",
    // "scroll bar", "filler", "frame", ...
    QString role;
    std::optional<QRectF> frame;
    // Scroll bars: whether the bar is vertical, from its state; none when
    // the state says neither.
    std::optional<bool> vertical;
    // In a walk upwards, the element's own children (one level, and one
    // more under a filler child, where toolkits wrap scroll bars).
    std::vector<AccessibleElement> children;
};

class AccessibleTree {
public:
    virtual ~AccessibleTree() = default;
    // The deepest element at the point inside the window's application
    // (found through the window's process and its frame nearest to
    // `windowFrame`), then its ancestors, at most `limit` elements in all,
    // each with its children as above. Empty when nothing answers.
    virtual std::vector<AccessibleElement> ancestorsAt(qint64 pid, QRectF windowFrame, QPointF point, int limit) = 0;
    // The elements of that window, breadth first: element i's children are
    // listed in `children` down to `maxDepth`, at most `maxElements` in all.
    // None when nothing answers.
    virtual std::optional<AccessibleElement> window(qint64 pid, QRectF windowFrame, int maxElements, int maxDepth) = 0;

    static AccessibleTree& current();
    static void setCurrent(AccessibleTree* tree); // nullptr restores the system's
};

// The backend of this desktop (AT-SPI2).
AccessibleTree& systemAccessibleTree();

class FakeAccessibleTree final : public AccessibleTree {
public:
    std::vector<AccessibleElement> chain;
    std::optional<AccessibleElement> tree;
    int calls = 0;
    std::vector<AccessibleElement> ancestorsAt(qint64, QRectF, QPointF, int limit) override {
        ++calls;
        std::vector<AccessibleElement> out = chain;
        if (int(out.size()) > limit) out.resize(std::size_t(limit));
        return out;
    }
    std::optional<AccessibleElement> window(qint64, QRectF, int, int) override {
        ++calls;
        return tree;
    }
};
