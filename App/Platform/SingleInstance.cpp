#include "Platform/SingleInstance.h"
#include "Platform/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
}

QString SingleInstance::defaultSocketPath() { return Paths::privateTempFolder() + "/instance.sock"; }

bool SingleInstance::forwardToRunning(const QStringList& urlsAndFiles, int timeoutMs) {
    QJsonObject msg;
    if (urlsAndFiles.isEmpty()) msg.insert("reopen", true);
    else msg.insert("open", QJsonArray::fromStringList(urlsAndFiles));
    return send(msg, timeoutMs);
}

bool SingleInstance::forwardServiceRequest(int timeoutMs) { return send(QJsonObject{{"service", true}}, timeoutMs); }

bool SingleInstance::send(const QJsonObject& msg, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QJsonDocument(msg).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running app answers "ok" once it has taken the message.
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Nobody answered forwardToRunning(), so a socket file here is a leftover.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path)) {
            qWarning("Framelux: cannot listen on %s: %s", qPrintable(m_path), qPrintable(m_server->errorString()));
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 1 << 20) socket->abort();
                return;
            }
            const QJsonObject msg = QJsonDocument::fromJson(socket->readLine()).object();
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (msg.value("service").toBool()) {
                emit serviceRequested();
                return;
            }
            if (msg.value("reopen").toBool()) {
                emit reopenRequested();
                return;
            }
            QStringList items;
            for (const auto& v : msg.value("open").toArray())
                if (v.isString()) items << v.toString();
            if (!items.isEmpty()) emit openRequested(items);
        });
    }
}
