#pragma once
// One Framelux per user. The first process listens on a private local
// socket; a later one hands over its links, files or a bare "reopen" and
// exits. A socket left by a crashed run is detected and replaced.

#include <QObject>
#include <QStringList>

class QJsonObject;
class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // Tries to hand the arguments to a running instance. True when one took
    // them (this process should then exit).
    bool forwardToRunning(const QStringList& urlsAndFiles, int timeoutMs = 2000);
    // Hands the "open with Framelux" service request to a running instance.
    bool forwardServiceRequest(int timeoutMs = 2000);
    // Starts listening. False when the socket cannot be made.
    bool listen();

signals:
    // A later launch asked to open these (links and absolute file paths).
    void openRequested(const QStringList& urlsAndFiles);
    // A later launch with nothing to open: the user asked for the app again.
    void reopenRequested();
    // A later launch asked for the "open with Framelux" service.
    void serviceRequested();

private:
    void onConnection();
    bool send(const QJsonObject& message, int timeoutMs);
    QString m_path;
    QLocalServer* m_server = nullptr;
};
