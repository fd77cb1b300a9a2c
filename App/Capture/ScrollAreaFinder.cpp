#include "Capture/ScrollAreaFinder.h"

#include "Platform/ScreenSource.h"
#include "Platform/WindowList.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace ScrollAreaFinder {

namespace {

constexpr int kUpwardLimit = 40;

// One thread for every lookup: the accessibility library is not thread-safe.
QThreadPool& lookupThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

template <typename Fn>
auto onLookupThread(Fn fn) -> QCoro::Task<decltype(fn())> {
    auto future = QtConcurrent::run(&lookupThread(), std::move(fn));
    auto result = co_await future;
    co_return result;
}

bool isBar(const AccessibleElement& e) { return e.role == u"scroll bar"; }

bool sameFrame(const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
    return a && b && std::abs(a->x() - b->x()) <= 1 && std::abs(a->y() - b->y()) <= 1 &&
           std::abs(a->width() - b->width()) <= 1 && std::abs(a->height() - b->height()) <= 1;
}

// A filler that only wraps a scroll bar, in the bar's own frame: some
// toolkits (Qt) put each bar of a view in a container of its own. (A filler
// with a bar and more, or larger than its bar, is a view itself.)
bool holdsBar(const AccessibleElement& e) {
    return e.role == u"filler" && e.children.size() == 1 && isBar(e.children[0]) &&
           (sameFrame(e.frame, e.children[0].frame) || !e.children[0].frame);
}

// The scroll bars of an element: its scroll-bar children, then those one
// container down.
std::vector<const AccessibleElement*> barsOf(const AccessibleElement& e) {
    std::vector<const AccessibleElement*> bars;
    for (const AccessibleElement& child : e.children)
        if (isBar(child)) bars.push_back(&child);
    for (const AccessibleElement& child : e.children)
        if (holdsBar(child))
            for (const AccessibleElement& inner : child.children)
                if (isBar(inner)) bars.push_back(&inner);
    return bars;
}

bool isArea(const AccessibleElement& e) { return e.role == u"scroll pane" || !barsOf(e).empty(); }

bool barIsVertical(const AccessibleElement& bar) {
    if (bar.vertical) return *bar.vertical;
    return bar.frame && bar.frame->height() > bar.frame->width();
}

// Pixels of the X screen to global points and back, for every display.
QRectF toPoints(const QRectF& r, const std::vector<DisplayInfo>& displays) {
    return DisplayGeometry::pointsFromPixels(r, displays);
}

void convert(AccessibleElement& e, const std::vector<DisplayInfo>& displays) {
    if (e.frame) e.frame = toPoints(*e.frame, displays);
    for (AccessibleElement& child : e.children) convert(child, displays);
}

} // namespace

std::optional<WindowInfo> topWindowAt(QPointF point) {
    for (const WindowInfo& w : WindowList::current().windows())
        if (w.onScreen && !w.isOurs && w.layer == WindowLayer::normal && w.frame.contains(point)) return w;
    return std::nullopt;
}

std::optional<ScrollBar> barIn(const std::vector<AccessibleElement>& chain, bool vertical) {
    const int n = std::min<int>(int(chain.size()), kUpwardLimit);
    for (int i = 0; i < n; ++i) {
        const AccessibleElement& area = chain[i];
        if (!isArea(area) || !area.frame) continue;
        const AccessibleElement* bar = nullptr;
        for (const AccessibleElement* candidate : barsOf(area))
            if (barIsVertical(*candidate) == vertical && candidate->frame && candidate->frame->width() > 0 &&
                candidate->frame->height() > 0) {
                bar = candidate;
                break;
            }
        if (!bar) continue;
        const QRectF a = *area.frame, b = *bar->frame;
        ScrollBar result;
        result.frame = vertical ? QRectF(b.x(), a.y(), b.width(), a.height()) : QRectF(a.x(), b.y(), a.width(), b.height());
        bool any = false, under = false;
        for (const AccessibleElement& child : area.children) {
            if (isBar(child) || holdsBar(child) || !child.frame) continue;
            any = true;
            const QRectF c = *child.frame, f = result.frame;
            if (vertical ? (c.right() > f.left() + 1 && c.left() < f.right() - 1)
                         : (c.bottom() > f.top() + 1 && c.top() < f.bottom() - 1))
                under = true;
        }
        if (any) result.overlaysContent = under;
        return result;
    }
    return std::nullopt;
}

std::optional<QRectF> largestArea(const AccessibleElement& window, QRectF windowFrame, int maxElements, int maxDepth) {
    std::deque<std::pair<const AccessibleElement*, int>> queue{{&window, 0}};
    std::optional<QRectF> best;
    int taken = 0;
    while (!queue.empty() && taken < maxElements) {
        const auto [e, depth] = queue.front();
        queue.pop_front();
        ++taken;
        if (isArea(*e) && e->frame) {
            const QRectF clipped = e->frame->intersected(windowFrame);
            if (clipped.width() > 40 && clipped.height() > 40) {
                const double area = clipped.width() * clipped.height();
                if ((!best && area > 0) || (best && area > best->width() * best->height())) best = clipped;
            }
        }
        if (depth < maxDepth)
            for (const AccessibleElement& child : e->children) queue.emplace_back(&child, depth + 1);
    }
    return best;
}

QCoro::Task<std::optional<ScrollBar>> scrollBar(QPointF point, bool vertical) {
    const std::optional<WindowInfo> window = topWindowAt(point);
    if (!window || window->ownerPid <= 0) co_return std::nullopt;
    const std::vector<DisplayInfo> displays = ScreenSource::current().displays();
    const QRectF framePx = DisplayGeometry::pixelsFromPoints(window->frame, displays);
    const QPointF pointPx = DisplayGeometry::pixelsFromPoints(QRectF(point, QSizeF(0, 0)), displays).topLeft();
    AccessibleTree* tree = &AccessibleTree::current();
    const qint64 pid = window->ownerPid;
    auto asking = onLookupThread([tree, pid, framePx, pointPx] { return tree->ancestorsAt(pid, framePx, pointPx, kUpwardLimit); });
    std::vector<AccessibleElement> chain = co_await std::move(asking);
    for (AccessibleElement& e : chain) convert(e, displays);
    co_return barIn(chain, vertical);
}

QCoro::Task<std::optional<QRectF>> scrollArea(quint32 windowId, QRectF windowFrame) {
    std::optional<WindowInfo> window;
    for (const WindowInfo& w : WindowList::current().windows())
        if (w.id == windowId) window = w;
    if (!window || window->ownerPid <= 0) co_return std::nullopt;
    const std::vector<DisplayInfo> displays = ScreenSource::current().displays();
    const QRectF framePx = DisplayGeometry::pixelsFromPoints(windowFrame, displays);
    AccessibleTree* tree = &AccessibleTree::current();
    const qint64 pid = window->ownerPid;
    auto asking = onLookupThread([tree, pid, framePx] { return tree->window(pid, framePx, 600, 12); });
    std::optional<AccessibleElement> found = co_await std::move(asking);
    if (!found) co_return std::nullopt;
    convert(*found, displays);
    co_return largestArea(*found, windowFrame);
}

} // namespace ScrollAreaFinder
