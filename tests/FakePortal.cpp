// The desktop's settings portal on the session bus, as far as the colour
// scheme goes: it owns org.freedesktop.portal.Desktop, answers Read,
// ReadOne and ReadAll for org.freedesktop.appearance color-scheme, and
// emits SettingChanged whenever a new value comes on its standard input
// (one number a line: 0 no preference, 1 dark, 2 light). It prints "ready"
// once it owns the name.
//
//   framelux_fake_portal [initial value]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QVariantMap>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

class Portal final : public QDBusVirtualObject {
public:
    uint value = 0;

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.Settings\">"
            "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"v\" direction=\"out\"/></method>"
            "<method name=\"ReadOne\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"v\" direction=\"out\"/></method>"
            "<method name=\"ReadAll\"><arg type=\"as\" direction=\"in\"/>"
            "<arg type=\"a{sa{sv}}\" direction=\"out\"/></method>"
            "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/><arg type=\"v\"/></signal>"
            "<property name=\"version\" type=\"u\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface) return false;
        const QList<QVariant> args = message.arguments();
        const bool ours = args.size() == 2 && args[0].toString() == kNamespace && args[1].toString() == kKey;
        if (message.member() == QLatin1String("Read") || message.member() == QLatin1String("ReadOne")) {
            if (!ours) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                         QStringLiteral("Requested setting not found")));
                return true;
            }
            // Read wraps the value in a second variant, as the portal does.
            const QVariant inner = QVariant::fromValue(QDBusVariant(value));
            const QVariant reply = message.member() == QLatin1String("Read")
                                       ? QVariant::fromValue(QDBusVariant(inner))
                                       : inner;
            connection.send(message.createReply(reply));
            return true;
        }
        if (message.member() == QLatin1String("ReadAll")) {
            QMap<QString, QVariantMap> all;
            all[kNamespace][kKey] = QVariant::fromValue(QDBusVariant(value));
            connection.send(message.createReply(QVariant::fromValue(all)));
            return true;
        }
        return false;
    }

    void change(uint now, QDBusConnection& connection) {
        value = now;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << kNamespace << kKey << QVariant::fromValue(QDBusVariant(now));
        connection.send(signal);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal;
    if (argc > 1) portal.value = uint(QString::fromLocal8Bit(argv[1]).toUInt());
    if (!bus.registerVirtualObject(kPath, &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own the portal's name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[32] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        portal.change(uint(QByteArray(line, int(n)).trimmed().toUInt()), bus);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
