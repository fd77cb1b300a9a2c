#pragma once
// Runs tests/fixtures/service_stub.py on the loopback interface and points
// the web-service client at it through FRAMELUX_SERVICE_URL.

#include "Platform/AwaitTask.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

class ServiceStub {
public:
    ServiceStub() {
        const QString folder = TestSupport::home() + "/service-stub";
        QDir().mkpath(folder);
        m_log = folder + "/requests.jsonl";
        m_routes = folder + "/routes.json";
        QFile::remove(m_log);
        writeRoutes();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        TestSupport::endWithThisProcess(m_process);
        m_process.start("python3", {TestSupport::fixture("service_stub.py"), m_log, m_routes});
        if (!m_process.waitForStarted(5000) || !TestSupport::waitUntil([&] { return m_process.canReadLine(); }, 10000)) {
            ADD_FAILURE() << "the service stub did not start";
            return;
        }
        m_port = m_process.readLine().trimmed().toInt();
        qputenv("FRAMELUX_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(m_port).toUtf8());
    }
    ~ServiceStub() {
        m_process.kill();
        m_process.waitForFinished(3000);
        qunsetenv("FRAMELUX_SERVICE_URL");
    }

    // Answers path with status and body (a string is sent as is), after delay seconds.
    void route(const QString& path, int status, const QJsonValue& body = QJsonObject(), double delay = 0) {
        m_table.insert("/" + path, QJsonObject{{"status", status}, {"body", body}, {"delay", delay}});
        writeRoutes();
    }

    // The requests received so far, oldest first: {"path", "content_type", "body"}.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
        return out;
    }
    QList<QJsonObject> requestsTo(const QString& path) const {
        QList<QJsonObject> out;
        for (const QJsonObject& r : requests())
            if (r.value("path").toString() == "/" + path) out << r;
        return out;
    }
    bool waitForRequests(const QString& path, int count, int timeoutMs = 5000) const {
        return TestSupport::waitUntil([&] { return requestsTo(path).size() >= count; }, timeoutMs);
    }

    // A loopback address where nothing listens.
    static QByteArray closedURL() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8();
    }

private:
    void writeRoutes() {
        QFile f(m_routes);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QJsonDocument(m_table).toJson());
    }

    QString m_log, m_routes;
    QJsonObject m_table;
    QProcess m_process;
    int m_port = 0;
};
