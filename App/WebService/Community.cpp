#include "WebService/Community.h"

#include "AppInfo.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSysInfo>
#include <QUuid>
#include <memory>

namespace Community {
namespace {

QNetworkAccessManager& manager() {
    // Lives for the whole process on the GUI thread, like a shared URL session.
    static auto* nam = new QNetworkAccessManager();
    return *nam;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString majorMinor(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    return parts.mid(0, 2).join(QLatin1Char('.'));
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

bool isAllowedServer(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    // Plain http only where nothing leaves the machine (local test servers).
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QUrl server() {
    QString text = qEnvironmentVariable("FRAMELUX_SERVICE_URL");
    if (text.isEmpty()) text = QStringLiteral(FRAMELUX_SERVICE_URL);
    QUrl url(text, QUrl::StrictMode);
    if (!isAllowedServer(url)) return {};
    if (!url.path().endsWith(QLatin1Char('/'))) url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

QString installID() {
    static const QString id = [] {
        Defaults& d = Defaults::shared();
        if (auto stored = d.string(QStringLiteral("communityInstallID")); stored && !stored->isEmpty()) return *stored;
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        d.set(QStringLiteral("communityInstallID"), fresh);
        return fresh;
    }();
    return id;
}

QString osVersion() {
    QString version = majorMinor(QSysInfo::productVersion());
    QString product = QSysInfo::productType();
    if (product == QLatin1String("unknown") || version == QLatin1String("unknown")) {
        product.clear();
        version = majorMinor(QSysInfo::kernelVersion());
    }
    QString text = platformWord(QStringLiteral("macOS"));
    if (!product.isEmpty()) text += QLatin1Char(' ') + product;
    return text + QLatin1Char(' ') + version;
}

QJsonObject basics() {
    return QJsonObject{
        {QStringLiteral("install"), installID()},
        {QStringLiteral("version"), AppInfo::version},
        {QStringLiteral("os"), osVersion()},
    };
}

QCoro::Task<QJsonObject> post(QString path, QJsonObject body) {
    const QUrl base = server();
    if (!base.isValid()) {
        qWarning("Framelux: the web-service address is not an https URL; nothing was sent");
        throw Failure(kUnreachable);
    }
    QUrl url = base;
    url.setPath(base.path() + path);

    const QJsonObject common = basics();
    for (auto it = common.begin(); it != common.end(); ++it)
        if (!body.contains(it.key())) body.insert(it.key(), it.value());
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager().post(request, data));

    // A whole-request deadline, so a server that trickles or stalls never hangs a caller.
    QPointer<QNetworkReply> guard(reply.get());
    TimerHandle deadline = Clock::current().schedule(kTimeoutMs, [guard] {
        if (guard && guard->isRunning()) guard->abort();
    });
    if (reply->isRunning()) co_await qCoro(reply.get()).waitForFinished();
    deadline.cancel();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status == 0 && reply->error() != QNetworkReply::NoError) throw Failure(kUnreachable);

    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject answer = doc.isObject() ? doc.object() : QJsonObject();
    if (status >= 200 && status <= 299) co_return answer;
    const QJsonValue message = answer.value(QStringLiteral("message"));
    throw Failure(message.isString() ? message.toString() : kSomethingWrong);
}

} // namespace Community
