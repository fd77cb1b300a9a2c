#include "Platform/Appearance.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <optional>

namespace {

// Palettes the app itself is putting in (Appearance::OwnPalette) now.
int g_ownPalettes = 0;

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Older portals wrap the value of Read() in a second variant.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

class SystemAppearance final : public Appearance {
    Q_OBJECT
public:
    SystemAppearance() {
        if (qApp) qApp->installEventFilter(this);
        m_scheme = paletteScheme();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // The whole message, not its three arguments: QtDBus turns down a
        // slot that takes a QDBusVariant here (connect() fails and no change
        // would ever arrive).
        if (!bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(onSettingChanged(QDBusMessage))))
            qWarning().noquote() << "Framelux: the desktop's colour scheme cannot be followed:"
                                 << bus.lastError().message();
        // Asked without waiting: the palette answers until the portal does.
        QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                           QStringLiteral("Read"));
        read << kNamespace << kKey;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
            bool ok = false;
            const uint value = unwrap(reply.arguments().first()).toUInt(&ok);
            if (ok) setPortal(fromPortalValue(value));
        });
    }

    Scheme scheme() const override { return m_portal.value_or(m_scheme); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && g_ownPalettes == 0) {
            const Scheme before = scheme();
            m_scheme = paletteScheme();
            if (scheme() != before) announce();
        }
        return false;
    }

private slots:
    void onSettingChanged(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        if (args.size() != 3 || args[0].toString() != kNamespace || args[1].toString() != kKey) return;
        bool ok = false;
        const uint v = unwrap(args[2]).toUInt(&ok);
        if (ok) setPortal(fromPortalValue(v));
    }

private:
    static Scheme paletteScheme() {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        return window.lightnessF() < 0.5 ? Scheme::dark : Scheme::light;
    }
    void setPortal(std::optional<Scheme> s) {
        const Scheme before = scheme();
        m_portal = s;
        if (scheme() != before) announce();
    }

    Scheme m_scheme = Scheme::light;
    std::optional<Scheme> m_portal; // none: no preference, the palette decides
};

Appearance* g_appearanceOverride = nullptr;

SystemAppearance& systemAppearance() {
    static SystemAppearance* system = new SystemAppearance(); // lives as long as the process
    return *system;
}

} // namespace

Appearance& Appearance::current() { return g_appearanceOverride ? *g_appearanceOverride : systemAppearance(); }

void Appearance::setCurrent(Appearance* appearance) {
    g_appearanceOverride = appearance;
    emit notifier().changed();
}

void Appearance::repaintOnChange(QWidget* widget, std::function<void()> also) {
    QObject::connect(&notifier(), &AppearanceNotifier::changed, widget, [widget, also = std::move(also)] {
        if (also) also();
        widget->update();
    });
}

AppearanceNotifier& Appearance::notifier() {
    static AppearanceNotifier* hub = new AppearanceNotifier(); // lives as long as the process
    return *hub;
}

void Appearance::announce() {
    if (&current() == this) emit notifier().changed();
}

std::optional<Appearance::Scheme> Appearance::fromPortalValue(uint value) {
    if (value == 1) return Scheme::dark;
    if (value == 2) return Scheme::light;
    return std::nullopt;
}

Appearance::OwnPalette::OwnPalette() { ++g_ownPalettes; }
Appearance::OwnPalette::~OwnPalette() { --g_ownPalettes; }

void FakeAppearance::setScheme(Scheme scheme) {
    if (m_scheme == scheme) return;
    m_scheme = scheme;
    announce();
}

#include "Appearance.moc"
