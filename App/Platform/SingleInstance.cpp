#include "Platform/SingleInstance.h"
#include "Platform/InstanceHandoff.h"
#include "Platform/NativeNames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <optional>
#include <unistd.h>

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

QString SingleInstance::defaultSocketPath() {
    return QFile::decodeName(QByteArray::fromStdString(InstanceHandoff::socketPath()));
}

namespace {

InstanceHandoff::Request requestOf(const QStringList& urlsAndFiles, bool service) {
    InstanceHandoff::Request r;
    r.service = service;
    for (const QString& item : urlsAndFiles) r.open.push_back(QFile::encodeName(item).toStdString());
    return r;
}

// A link or file name as the launcher sends it: a string, or the bytes of a
// name that is not UTF-8 ({"bytes":[...]}); null when it is neither.
std::optional<QString> itemOf(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    const QJsonValue list = v.toObject().value(QLatin1String("bytes"));
    if (!list.isArray()) return std::nullopt;
    QByteArray name;
    for (const QJsonValue& b : list.toArray()) {
        const int byte = b.toInt(-1);
        if (byte < 1 || byte > 255 || b.toDouble() != byte) return std::nullopt;
        name.append(char(byte));
    }
    return NativeNames::toPath(name);
}

} // namespace

bool SingleInstance::forwardToRunning(const QStringList& urlsAndFiles, int timeoutMs) {
    return InstanceHandoff::forward(requestOf(urlsAndFiles, false), timeoutMs, QFile::encodeName(m_path).toStdString())
               .kind == InstanceHandoff::Outcome::forwarded;
}

bool SingleInstance::forwardServiceRequest(int timeoutMs) {
    return InstanceHandoff::forward(requestOf({}, true), timeoutMs, QFile::encodeName(m_path).toStdString()).kind ==
           InstanceHandoff::Outcome::forwarded;
}

bool SingleInstance::listen(int lockFd) {
    if (lockFd < 0) lockFd = InstanceHandoff::claim(QFile::encodeName(m_path).toStdString());
    if (lockFd < 0) {
        qWarning("Framelux: another Framelux holds %s", qPrintable(m_path + ".lock"));
        return false;
    }
    m_lockFd = lockFd;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket file here is a leftover of a crashed run.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        qWarning("Framelux: cannot listen on %s: %s", qPrintable(m_path), qPrintable(m_server->errorString()));
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Batches of links and files gather here until the last line.
        auto gathered = std::make_shared<QStringList>();
        auto size = std::make_shared<qint64>(0);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, gathered, size] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(qint64(InstanceHandoff::kMaxLine) + 1);
                *size += line.size();
                if (!line.endsWith('\n') || *size > qint64(InstanceHandoff::kMaxTotal)) {
                    socket->abort();
                    return;
                }
                const QJsonObject msg = QJsonDocument::fromJson(line).object();
                for (const auto& v : msg.value("open").toArray())
                    if (const std::optional<QString> item = itemOf(v)) gathered->append(*item);
                if (msg.value("more").toBool()) continue;

                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                if (msg.value("service").toBool()) {
                    emit serviceRequested();
                } else if (msg.value("reopen").toBool()) {
                    emit reopenRequested();
                } else if (!gathered->isEmpty()) {
                    emit openRequested(*gathered);
                }
                return;
            }
            // A line longer than the protocol allows is refused.
            if (socket->bytesAvailable() > qint64(InstanceHandoff::kMaxLine)) socket->abort();
        });
    }
}
