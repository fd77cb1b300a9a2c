#include "Platform/ClipboardServing.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <xcb/xcb.h>

namespace {

// A requestor that stops reading for this long is dropped, as Qt does.
constexpr int kIdleMs = 5000;

// One paste in progress: the bytes, how far they have gone and when the
// requestor last took a piece.
struct Transfer {
    QByteArray data;
    xcb_atom_t type = XCB_NONE;
    qsizetype sent = 0;
    QDeadlineTimer expires;
};

class Server final : public QAbstractNativeEventFilter {
public:
    explicit Server(xcb_connection_t* c) : m_c(c) {
        m_clipboard = atom(QByteArrayLiteral("CLIPBOARD"));
        m_incr = atom(QByteArrayLiteral("INCR"));
        m_sweep.setInterval(1000);
        QObject::connect(&m_sweep, &QTimer::timeout, [this] { dropIdle(); });
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        switch (ev->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST: return request(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
        case XCB_PROPERTY_NOTIFY: return progress(*reinterpret_cast<xcb_property_notify_event_t*>(ev));
        default: return false;
        }
    }

private:
    using Key = std::pair<xcb_window_t, xcb_atom_t>; // requestor window, property

    xcb_atom_t atom(const QByteArray& name) {
        const auto known = m_atoms.constFind(name);
        if (known != m_atoms.constEnd()) return *known;
        xcb_atom_t a = XCB_NONE;
        if (auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, quint16(name.size()), name.constData()),
                                                nullptr)) {
            a = reply->atom;
            std::free(reply);
        }
        if (a != XCB_NONE) m_atoms.insert(name, a);
        return a;
    }

    // The bytes of the clipboard format the target names, when this
    // process owns the clipboard and holds them as more than one piece.
    QByteArray largeData(xcb_atom_t target) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard || !clipboard->ownsClipboard()) return {};
        const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
        if (!data) return {};
        for (const QString& format : data->formats()) {
            if (!format.contains(u'/') || atom(format.toUtf8()) != target) continue;
            QByteArray bytes = data->data(format);
            return bytes.size() > ClipboardServing::pieceBytes ? bytes : QByteArray();
        }
        return {};
    }

    bool request(const xcb_selection_request_event_t& r) {
        // Old-style requests without a property, and everything while the
        // application shuts down (Qt then hands the clipboard to a
        // clipboard manager in one piece), stay Qt's.
        if (r.selection != m_clipboard || r.property == XCB_NONE || QCoreApplication::closingDown()) return false;
        QByteArray bytes = largeData(r.target);
        if (bytes.isEmpty()) return false;

        // The requestor deletes the property after each piece; that
        // deletion asks for the next one.
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, r.requestor, XCB_CW_EVENT_MASK, &mask);
        const quint32 total = quint32(std::min<qsizetype>(bytes.size(), 0xffffffff));
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, m_incr, 32, 1, &total);
        m_transfers[{r.requestor, r.property}] =
            Transfer{std::move(bytes), r.target, 0, QDeadlineTimer(kIdleMs)};
        notify(r, r.property);
        if (!m_sweep.isActive()) m_sweep.start();
        return true;
    }

    void notify(const xcb_selection_request_event_t& r, xcb_atom_t property) {
        // Events are sent as 32 bytes.
        alignas(4) char buffer[32] = {};
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(buffer);
        n->response_type = XCB_SELECTION_NOTIFY;
        n->time = r.time;
        n->requestor = r.requestor;
        n->selection = r.selection;
        n->target = r.target;
        n->property = property;
        xcb_send_event(m_c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
        xcb_flush(m_c);
    }

    bool progress(const xcb_property_notify_event_t& p) {
        const auto it = m_transfers.find({p.window, p.atom});
        if (it == m_transfers.end()) return false;
        if (p.state != XCB_PROPERTY_DELETE) return true; // our own piece arriving
        Transfer& t = it->second;
        const qsizetype n = std::min(ClipboardServing::pieceBytes, t.data.size() - t.sent);
        // A piece of no bytes after the last one ends the transfer.
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, p.window, p.atom, t.type, 8, quint32(n),
                            t.data.constData() + t.sent);
        t.sent += n;
        t.expires = QDeadlineTimer(kIdleMs);
        if (n == 0) finish(it);
        xcb_flush(m_c);
        return true;
    }

    void finish(std::map<Key, Transfer>::iterator it) {
        const xcb_window_t window = it->first.first;
        m_transfers.erase(it);
        for (const auto& [key, transfer] : m_transfers)
            if (key.first == window) return; // still reading another property
        const quint32 none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &none);
    }

    void dropIdle() {
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            auto next = std::next(it);
            if (it->second.expires.hasExpired()) finish(it);
            it = next;
        }
        if (m_transfers.empty()) m_sweep.stop();
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    std::map<Key, Transfer> m_transfers;
    QTimer m_sweep;
};

} // namespace

void ClipboardServing::install() {
    static const bool installed = [] {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c) return false;
        // Lives as long as the application; its filter is never removed.
        QCoreApplication::instance()->installNativeEventFilter(new Server(c));
        return true;
    }();
    Q_UNUSED(installed);
}
