#pragma once
// One Framelux per user, the app's side. The first process holds the
// instance lock and listens on a private local socket; a later launch
// hands over its links, files, the "open with" service or a bare "reopen"
// (see InstanceHandoff for the protocol and the launcher's side) and exits.
// A socket left by a crashed run is replaced; a live app's never is.

#include <QObject>
#include <QStringList>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // Tries to hand the arguments to a running instance. True when one took
    // them; never starts or claims anything.
    bool forwardToRunning(const QStringList& urlsAndFiles, int timeoutMs = 2000);
    // Hands the "open with Framelux" service request to a running instance.
    bool forwardServiceRequest(int timeoutMs = 2000);
    // Starts listening. lockFd is the instance lock this process already
    // holds (from the hand-off); -1 takes it here. False when another
    // process holds the lock or the socket cannot be made.
    bool listen(int lockFd = -1);

signals:
    // A later launch asked to open these (links and absolute file paths).
    void openRequested(const QStringList& urlsAndFiles);
    // A later launch with nothing to open: the user asked for the app again.
    void reopenRequested();
    // A later launch asked for the "open with Framelux" service.
    void serviceRequested();

private:
    void onConnection();
    QString m_path;
    QLocalServer* m_server = nullptr;
    int m_lockFd = -1;
};
