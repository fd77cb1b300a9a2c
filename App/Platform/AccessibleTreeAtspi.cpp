// The AT-SPI2 backend of AccessibleTree: the accessibility bus's protocol
// spoken through Qt D-Bus on a private connection. Qt D-Bus is safe from
// any thread and serves its connections on a thread of its own, so a
// lookup off the GUI thread leaves the GUI thread's event loop alone. (The
// accessibility library attaches its connections to the process's default
// GLib context, which the GUI thread's event loop runs: its handlers would
// then run on two threads at once over the same unguarded caches.)
//
// Every request waits at most a short timeout for the other application.
// Requests that do not depend on each other go out together, so a lookup
// waits about one round trip per level of the tree, and a hung application
// costs one timeout, not one per request.

#pragma push_macro("signals")
#undef signals
#include <atspi/atspi-constants.h>
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include "Platform/AccessibleTree.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QtGlobal>
#include <cmath>
#include <limits>

namespace {

AccessibleTree* g_treeOverride = nullptr;

constexpr int kTimeoutMs = 800;
constexpr int kMaxChildren = 400;

const QString kAccessible = QStringLiteral(ATSPI_DBUS_INTERFACE_ACCESSIBLE);
const QString kComponent = QStringLiteral(ATSPI_DBUS_INTERFACE_COMPONENT);
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// An object on the accessibility bus: the application's bus name and the
// object's path.
struct Node {
    QString service;
    QString path;
    bool operator==(const Node&) const = default;
};

// What one object says of itself, with its children's references.
struct Description {
    AccessibleElement element;
    std::vector<Node> children;
};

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

// The connection to the accessibility bus, made on the first request that
// has a session bus to go through (nothing without one: never a bus started
// through X from here), and made again when the bus went away. Called on the
// lookup thread only.
std::optional<QDBusConnection> bus() {
    static const QString name = QStringLiteral("framelux-accessibility");
    static bool made = false;
    if (made) {
        QDBusConnection connection(name);
        if (connection.isConnected()) return connection;
        QDBusConnection::disconnectFromBus(name);
        made = false;
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
    QByteArray address = qgetenv("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) address = accessibilityBusAddress();
    if (address.isEmpty()) return std::nullopt;
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    made = true;
    if (!connection.isConnected()) return std::nullopt;
    return connection;
}

// Requests sent together; each answer is waited for in turn, so all of
// them take about as long as the slowest.
class Batch {
public:
    explicit Batch(QDBusConnection connection) : m_connection(std::move(connection)) {}
    // The index of the answer.
    std::size_t call(const QString& service, const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        m_pending.push_back(m_connection.asyncCall(message, kTimeoutMs));
        return m_pending.size() - 1;
    }
    std::size_t call(const Node& node, const QString& interface, const QString& method,
                     const QVariantList& arguments = {}) {
        return call(node.service, node.path, interface, method, arguments);
    }
    std::size_t property(const Node& node, const QString& name) {
        return call(node, kProperties, QStringLiteral("Get"), {kAccessible, name});
    }
    // The answer's first value, or none for an error or a timeout.
    std::optional<QVariant> answer(std::size_t i) {
        QDBusPendingCall& pending = m_pending[i];
        pending.waitForFinished();
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const QVariant first = reply.arguments().constFirst();
        if (first.canConvert<QDBusVariant>()) return first.value<QDBusVariant>().variant();
        return first;
    }

private:
    QDBusConnection m_connection;
    std::vector<QDBusPendingCall> m_pending;
};

// One request on its own, and its answer's first value.
std::optional<QVariant> ask(QDBusConnection connection, const Node& node, const QString& interface,
                            const QString& method, const QVariantList& arguments = {}) {
    Batch batch(std::move(connection));
    return batch.answer(batch.call(node, interface, method, arguments));
}

// One (bus name, path) reference, read from where the argument stands.
Node readNode(const QDBusArgument& argument) {
    Node node;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> node.service >> path;
    argument.endStructure();
    node.path = path.path();
    return node;
}

std::optional<Node> nodeFrom(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) return std::nullopt;
    Node node = readNode(value.value<QDBusArgument>());
    if (node.service.isEmpty() || node.path == u"" ATSPI_DBUS_PATH_NULL) return std::nullopt;
    return node;
}

std::vector<Node> nodesFrom(const QVariant& value) {
    std::vector<Node> nodes;
    if (!value.canConvert<QDBusArgument>()) return nodes;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd() && int(nodes.size()) < kMaxChildren) nodes.push_back(readNode(argument));
    argument.endArray();
    return nodes;
}

std::optional<QRectF> frameFrom(const std::optional<QVariant>& value) {
    if (!value || !value->canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value->value<QDBusArgument>();
    int x = 0, y = 0, width = -1, height = -1;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    if (width < 0 || height < 0) return std::nullopt;
    return QRectF(x, y, width, height);
}

// The role's name as the accessibility layer gives it ("scroll pane").
QString roleName(const std::optional<QVariant>& value) {
    if (!value) return {};
    bool ok = false;
    const uint role = value->toUInt(&ok);
    if (!ok || role >= ATSPI_ROLE_COUNT || role == ATSPI_ROLE_EXTENDED) return {};
    gchar* name = atspi_role_get_name(AtspiRole(role));
    const QString out = QString::fromUtf8(name);
    g_free(name);
    return out;
}

bool hasState(const std::vector<uint>& words, AtspiStateType state) {
    const std::size_t word = std::size_t(state) / 32;
    return word < words.size() && (words[word] >> (uint(state) % 32)) & 1u;
}

// Role, frame, orientation and children of each node, the requests of all
// of them together.
std::vector<Description> describe(QDBusConnection connection, const std::vector<Node>& nodes) {
    struct Asked {
        std::size_t role, extents, state, count;
    };
    Batch first(connection);
    std::vector<Asked> asked;
    asked.reserve(nodes.size());
    for (const Node& node : nodes)
        asked.push_back({first.call(node, kAccessible, QStringLiteral("GetRole")),
                         first.call(node, kComponent, QStringLiteral("GetExtents"), {uint(ATSPI_COORD_TYPE_SCREEN)}),
                         first.call(node, kAccessible, QStringLiteral("GetState")),
                         first.property(node, QStringLiteral("ChildCount"))});

    std::vector<Description> out(nodes.size());
    Batch second(connection);
    std::vector<std::vector<std::size_t>> childCalls(nodes.size());
    std::vector<bool> wholeList(nodes.size(), false);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        AccessibleElement& e = out[i].element;
        e.role = roleName(first.answer(asked[i].role));
        e.frame = frameFrom(first.answer(asked[i].extents));
        if (e.role == u"scroll bar") {
            const std::optional<QVariant> state = first.answer(asked[i].state);
            if (state && state->canConvert<QDBusArgument>()) {
                std::vector<uint> words;
                const QDBusArgument argument = state->value<QDBusArgument>();
                argument.beginArray();
                while (!argument.atEnd()) {
                    uint word = 0;
                    argument >> word;
                    words.push_back(word);
                }
                argument.endArray();
                if (hasState(words, ATSPI_STATE_VERTICAL)) e.vertical = true;
                else if (hasState(words, ATSPI_STATE_HORIZONTAL)) e.vertical = false;
                // A hidden bar: GTK gives it a 1 x 1 frame far off screen.
                if (!hasState(words, ATSPI_STATE_SHOWING)) e.frame.reset();
            }
        }
        const std::optional<QVariant> count = first.answer(asked[i].count);
        const int n = count ? count->toInt() : 0;
        // One request for a few children; one each, for the first ones
        // only, where a view holds thousands.
        wholeList[i] = n > 0 && n <= kMaxChildren;
        if (wholeList[i]) childCalls[i].push_back(second.call(nodes[i], kAccessible, QStringLiteral("GetChildren")));
        else
            for (int c = 0; c < std::min(n, kMaxChildren); ++c)
                childCalls[i].push_back(second.call(nodes[i], kAccessible, QStringLiteral("GetChildAtIndex"), {c}));
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (wholeList[i]) {
            if (const std::optional<QVariant> answer = second.answer(childCalls[i].front()))
                out[i].children = nodesFrom(*answer);
            continue;
        }
        for (std::size_t call : childCalls[i])
            if (const std::optional<QVariant> answer = second.answer(call))
                if (std::optional<Node> child = nodeFrom(*answer)) out[i].children.push_back(std::move(*child));
    }
    return out;
}

Description describe(QDBusConnection connection, const Node& node) {
    return std::move(describe(std::move(connection), std::vector<Node>{node}).front());
}

double distance(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()) + std::abs(a.width() - b.width()) +
           std::abs(a.height() - b.height());
}

// The frame of the process's application whose extents are nearest the window's.
std::optional<Node> windowOf(QDBusConnection connection, qint64 pid, const QRectF& windowFrame) {
    const Node desktop{QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), QStringLiteral(ATSPI_DBUS_PATH_ROOT)};
    const std::optional<QVariant> listed = ask(connection, desktop, kAccessible, QStringLiteral("GetChildren"));
    const std::vector<Node> apps = listed ? nodesFrom(*listed) : std::vector<Node>{};
    // Each application's process, from the bus itself.
    std::vector<Node> ours;
    {
        Batch batch(connection);
        std::vector<std::size_t> calls;
        for (const Node& app : apps)
            calls.push_back(batch.call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("GetConnectionUnixProcessID"), {app.service}));
        for (std::size_t i = 0; i < apps.size(); ++i) {
            const std::optional<QVariant> answer = batch.answer(calls[i]);
            if (answer && qint64(answer->toUInt()) == pid) ours.push_back(apps[i]);
        }
    }
    std::vector<Node> frames;
    for (const Description& app : describe(connection, ours))
        frames.insert(frames.end(), app.children.begin(), app.children.end());
    const std::vector<Description> described = describe(connection, frames);
    std::optional<Node> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::optional<QRectF>& r = described[i].element.frame;
        if (!r) continue;
        const double d = distance(*r, windowFrame);
        if (d < bestDistance) {
            bestDistance = d;
            best = frames[i];
        }
    }
    return best;
}

class AccessibleTreeAtspi final : public AccessibleTree {
public:
    std::vector<AccessibleElement> ancestorsAt(qint64 pid, QRectF windowFrame, QPointF point, int limit) override {
        std::vector<AccessibleElement> chain;
        const std::optional<QDBusConnection> connection = bus();
        if (!connection) return chain;
        std::optional<Node> current = windowOf(*connection, pid, windowFrame);
        if (!current) return chain;
        // Down to the deepest element at the point.
        for (int depth = 0; depth < 64; ++depth) {
            const std::optional<QVariant> answer =
                ask(*connection, *current, kComponent, QStringLiteral("GetAccessibleAtPoint"),
                    {int(std::lround(point.x())), int(std::lround(point.y())), uint(ATSPI_COORD_TYPE_SCREEN)});
            const std::optional<Node> hit = answer ? nodeFrom(*answer) : std::nullopt;
            if (!hit || *hit == *current) break;
            current = hit;
        }
        // Then up, each element with its own children.
        while (current && int(chain.size()) < limit) {
            Description self = describe(*connection, *current);
            std::vector<Description> kids = describe(*connection, self.children);
            // One level more under a filler child, where toolkits wrap bars.
            std::vector<Node> wrapped;
            std::vector<std::size_t> wrappers;
            for (std::size_t i = 0; i < kids.size(); ++i)
                if (kids[i].element.role == u"filler") {
                    wrapped.insert(wrapped.end(), kids[i].children.begin(), kids[i].children.end());
                    wrappers.push_back(i);
                }
            std::vector<Description> inner = describe(*connection, wrapped);
            std::size_t next = 0;
            for (std::size_t i : wrappers)
                for (std::size_t k = 0; k < kids[i].children.size(); ++k)
                    kids[i].element.children.push_back(std::move(inner[next++].element));
            for (Description& kid : kids) self.element.children.push_back(std::move(kid.element));
            const bool top = self.element.role == u"application";
            chain.push_back(std::move(self.element));
            if (top) break;
            const std::optional<QVariant> parent =
                ask(*connection, *current, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Parent")});
            current = parent ? nodeFrom(*parent) : std::nullopt;
        }
        return chain;
    }

    std::optional<AccessibleElement> window(qint64 pid, QRectF windowFrame, int maxElements, int maxDepth) override {
        const std::optional<QDBusConnection> connection = bus();
        if (!connection) return std::nullopt;
        const std::optional<Node> top = windowOf(*connection, pid, windowFrame);
        if (!top) return std::nullopt;
        Description rootDescription = describe(*connection, *top);
        AccessibleElement root = std::move(rootDescription.element);
        // Breadth first, a level at a time: the level's elements are asked
        // together. Pointers into a level's vectors are taken once the whole
        // level is in them; later levels only fill their own vectors.
        struct Item {
            std::vector<Node> children;
            AccessibleElement* element;
        };
        std::vector<Item> level{{std::move(rootDescription.children), &root}};
        int taken = 1;
        for (int depth = 0; depth < maxDepth && !level.empty() && taken < maxElements; ++depth) {
            std::vector<Node> nodes;
            std::vector<AccessibleElement*> parents;
            for (const Item& item : level)
                for (const Node& child : item.children) {
                    if (taken + int(nodes.size()) >= maxElements) break;
                    nodes.push_back(child);
                    parents.push_back(item.element);
                }
            std::vector<Description> described = describe(*connection, nodes);
            std::vector<std::size_t> places(described.size());
            for (std::size_t i = 0; i < described.size(); ++i) {
                places[i] = parents[i]->children.size();
                parents[i]->children.push_back(std::move(described[i].element));
            }
            std::vector<Item> next;
            for (std::size_t i = 0; i < described.size(); ++i)
                next.push_back({std::move(described[i].children), &parents[i]->children[places[i]]});
            taken += int(nodes.size());
            level = std::move(next);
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
