#pragma once
// The agent socket server: listens on the per-user agent socket, accepts
// connections of our own user, checks that the peer is our bridge, and
// gives every trusted connection one MCPSession. Lives on the GUI thread;
// accepting, the peer checks and all socket input and output run on the
// server's one I/O thread, naming a client's launcher on its small pool.
// Messages that need no session (ping) are answered on the I/O thread.

#include "Agent/AgentIOLoop.h"
#include "Agent/MCPSession.h"
#include "Agent/PeerIdentity.h"
#include "Platform/Clock.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class AgentServer : public QObject {
    Q_OBJECT
public:
    static constexpr int backlog = 128;
    static constexpr qint64 refusalCloseDelayMs = 300;

    // Far above what real clients need (one or two connections each).
    struct Limits {
        // Open connections, refused ones still closing included; the
        // excess is refused at accept with one error line.
        int maxConnections = 1000;
        AgentConnection::Limits connection;
        int tickMs = 200; // how often stalled readers are looked for
    };
    // Takes effect at the next start().
    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }

    static AgentServer& shared();
    AgentServer();
    ~AgentServer() override;

    // Listens unless already listening; the outcome shows in listening()
    // and lastError().
    void start();
    // Closes every connection, stops accepting and removes the socket file.
    void stop();

    const std::vector<std::shared_ptr<MCPSession>>& sessions() const { return m_sessions; }
    bool listening() const { return m_listening; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const QString& socketPath() const { return m_socketPath; }

signals:
    void sessionsChanged();
    void listeningChanged();
    void lastErrorChanged();
    // A session's client details changed (its name, call count, activity).
    void changed();

private:
    struct Acceptor;
    void fail(const QString& message);
    static void nameAndAdopt(AgentIOLoop& loop, AgentServer* server, const std::shared_ptr<AgentConnection::Stream>& stream,
                             pid_t pid);
    void adopt(const std::shared_ptr<AgentConnection::Stream>& stream, const PeerIdentity& peer, const AgentIOLoop* servedBy);
    void refuse(const std::shared_ptr<int>& fd);
    void removeSession(const MCPSession* session);
    void setListening(bool listening);

    std::vector<std::shared_ptr<MCPSession>> m_sessions;
    struct Refused {
        std::shared_ptr<AgentConnection> connection;
        TimerHandle closeTimer;
    };
    std::vector<Refused> m_refused;
    bool m_listening = false;
    std::optional<QString> m_lastError;
    QString m_socketPath;
    std::shared_ptr<AgentIOLoop> m_loop;
    Limits m_limits;
};
