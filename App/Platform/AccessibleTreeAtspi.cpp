// The AT-SPI2 backend of AccessibleTree. Runs on whichever single thread
// calls it (libatspi is not thread-safe); every request waits at most a
// short timeout for the other application.

#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include "Platform/AccessibleTree.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>
#include <cmath>
#include <deque>
#include <limits>

namespace {

AccessibleTree* g_treeOverride = nullptr;

constexpr int kTimeoutMs = 800;
constexpr int kMaxChildren = 400;

// Owns one reference of a GObject.
template <typename T>
struct Ref {
    T* p = nullptr;
    explicit Ref(T* ptr = nullptr) : p(ptr) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p) g_object_unref(p);
        p = nullptr;
    }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

using Acc = Ref<AtspiAccessible>;

void clear(GError*& error) {
    if (error) g_error_free(error);
    error = nullptr;
}

// The accessibility bus's address as the session bus's launcher gives it;
// empty when nothing answers.
QByteArray accessibilityBusAddress() {
    const QString name = QStringLiteral("framelux-accessibility-lookup");
    QByteArray address;
    {
        QDBusConnection session =
            QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), name);
        if (session.isConnected()) {
            const QDBusMessage reply = session.call(
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                address = reply.arguments().constFirst().toString().toUtf8();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return address;
}

// Connects on the first request that has a session bus to go through;
// false while there is none. Without a session bus libdbus would try to
// start one through X: never from here. The library looks for the
// accessibility bus in a property of the X root window before it asks the
// session bus, and ends the process when that bus is gone (a launcher that
// died leaves its property behind): so the address comes from the session
// bus, and without one there is no accessibility. Called on the lookup
// thread only.
bool connected() {
    static bool ok = false;
    if (ok) return true;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    if (qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) {
        const QByteArray address = accessibilityBusAddress();
        if (address.isEmpty()) return false;
        qputenv("AT_SPI_BUS_ADDRESS", address);
    }
    const int status = atspi_init();
    if (status != 0 && status != 1) return false;
    atspi_set_timeout(kTimeoutMs, 2 * kTimeoutMs);
    ok = true;
    return true;
}

std::optional<QRectF> extents(AtspiAccessible* a) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(a));
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    clear(error);
    if (!r) return std::nullopt;
    const QRectF frame(r->x, r->y, r->width, r->height);
    g_free(r);
    if (frame.width() < 0 || frame.height() < 0) return std::nullopt;
    return frame;
}

AccessibleElement element(AtspiAccessible* a) {
    AccessibleElement e;
    GError* error = nullptr;
    if (gchar* role = atspi_accessible_get_role_name(a, &error)) {
        e.role = QString::fromUtf8(role);
        g_free(role);
    }
    clear(error);
    e.frame = extents(a);
    if (e.role == u"scroll bar") {
        Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
        if (states) {
            if (atspi_state_set_contains(states.get(), ATSPI_STATE_VERTICAL)) e.vertical = true;
            else if (atspi_state_set_contains(states.get(), ATSPI_STATE_HORIZONTAL)) e.vertical = false;
            // A hidden bar: GTK gives it a 1 x 1 frame far off screen.
            if (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) e.frame.reset();
        }
    }
    return e;
}

std::vector<Acc> children(AtspiAccessible* a) {
    std::vector<Acc> out;
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(a, &error);
    clear(error);
    for (int i = 0; i < std::min(n, kMaxChildren); ++i) {
        Acc child(atspi_accessible_get_child_at_index(a, i, &error));
        clear(error);
        if (child) out.push_back(std::move(child));
    }
    return out;
}

double distance(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()) + std::abs(a.width() - b.width()) +
           std::abs(a.height() - b.height());
}

// The frame of the process's application whose extents are nearest the window's.
Acc windowOf(qint64 pid, const QRectF& windowFrame) {
    if (!connected()) return Acc();
    Acc desktop(atspi_get_desktop(0));
    if (!desktop) return Acc();
    Acc best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (Acc& app : children(desktop.get())) {
        GError* error = nullptr;
        const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
        clear(error);
        if (qint64(appPid) != pid) continue;
        for (Acc& frame : children(app.get())) {
            const std::optional<QRectF> r = extents(frame.get());
            if (!r) continue;
            const double d = distance(*r, windowFrame);
            if (d < bestDistance) {
                bestDistance = d;
                best = std::move(frame);
            }
        }
    }
    return best;
}

class AccessibleTreeAtspi final : public AccessibleTree {
public:
    std::vector<AccessibleElement> ancestorsAt(qint64 pid, QRectF windowFrame, QPointF point, int limit) override {
        std::vector<AccessibleElement> chain;
        Acc current = windowOf(pid, windowFrame);
        if (!current) return chain;
        // Down to the deepest element at the point.
        for (int depth = 0; depth < 64; ++depth) {
            Ref<AtspiComponent> component(atspi_accessible_get_component_iface(current.get()));
            if (!component) break;
            GError* error = nullptr;
            Acc hit(atspi_component_get_accessible_at_point(component.get(), int(std::lround(point.x())),
                                                           int(std::lround(point.y())), ATSPI_COORD_TYPE_SCREEN,
                                                           &error));
            clear(error);
            if (!hit || hit.get() == current.get()) break;
            current = std::move(hit);
        }
        // Then up, each element with its own children.
        while (current && int(chain.size()) < limit) {
            AccessibleElement e = element(current.get());
            for (Acc& child : children(current.get())) {
                AccessibleElement c = element(child.get());
                if (c.role == u"filler")
                    for (Acc& inner : children(child.get())) c.children.push_back(element(inner.get()));
                e.children.push_back(std::move(c));
            }
            const bool top = e.role == u"application";
            chain.push_back(std::move(e));
            if (top) break;
            GError* error = nullptr;
            Acc parent(atspi_accessible_get_parent(current.get(), &error));
            clear(error);
            current = std::move(parent);
        }
        return chain;
    }

    std::optional<AccessibleElement> window(qint64 pid, QRectF windowFrame, int maxElements, int maxDepth) override {
        Acc top = windowOf(pid, windowFrame);
        if (!top) return std::nullopt;
        AccessibleElement root = element(top.get());
        struct Item {
            Acc acc;
            AccessibleElement* node;
            int depth;
        };
        std::deque<Item> queue;
        queue.push_back({std::move(top), &root, 0});
        int taken = 0;
        while (!queue.empty() && taken < maxElements) {
            Item item = std::move(queue.front());
            queue.pop_front();
            ++taken;
            if (item.depth >= maxDepth) continue;
            std::vector<Acc> kids = children(item.acc.get());
            // Sized once, so the pointers queued below stay valid.
            item.node->children.reserve(kids.size());
            for (Acc& kid : kids) item.node->children.push_back(element(kid.get()));
            for (std::size_t i = 0; i < kids.size(); ++i)
                queue.push_back({std::move(kids[i]), &item.node->children[i], item.depth + 1});
        }
        return root;
    }
};

} // namespace

AccessibleTree& systemAccessibleTree() {
    static AccessibleTreeAtspi tree;
    return tree;
}

AccessibleTree& AccessibleTree::current() { return g_treeOverride ? *g_treeOverride : systemAccessibleTree(); }
void AccessibleTree::setCurrent(AccessibleTree* tree) { g_treeOverride = tree; }
