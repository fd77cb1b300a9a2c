#include "Agent/AgentServer.h"

#include "Agent/AgentSocket.h"
#include "Agent/CodeIdentity.h"
#include "Platform/Clock.h"
#include "Platform/ProcessInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Whether another server answers at path. A full backlog (EAGAIN) means one
// is there, just busy.
bool someoneServes(const QString& path) {
    const auto address = AgentSocket::address(path);
    if (!address) return false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    const bool answered = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return answered;
}

Json refusal() {
    return Json{{"jsonrpc", "2.0"}, {"id", nullptr},
                {"error", {{"code", -32001}, {"message", "Only Framelux's own framelux-mcp helper may connect."}}}};
}

} // namespace

// The listening descriptor and the thread that accepts on it.
struct AgentServer::Acceptor {
    int listenFd = -1;
    int wakeFd = -1;
    QString bridgePath;
    std::thread thread;

    void run(AgentServer* server) {
        const uid_t self = ::getuid();
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            for (;;) {
                const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    // Out of descriptors: the pending peer stays queued; pause
                    // instead of spinning on a listener that stays readable.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::poll(nullptr, 0, 100);
                    break;
                }
                const auto cred = ProcessInfo::peerCredentials(fd);
                if (!cred || cred->uid != self) {
                    ::close(fd); // another user: not a word
                    continue;
                }
                const bool trusted = CodeIdentity::peerIsTrusted(fd, bridgePath);
                PeerIdentity peer;
                peer.helperPID = cred->pid;
                if (trusted) peer = PeerIdentity::resolve(cred->pid);
                // The descriptor travels in a holder so it is closed if the
                // server is gone before the hand-over runs.
                auto holder = std::shared_ptr<int>(new int(fd), [](int* p) {
                    if (*p >= 0) ::close(*p);
                    delete p;
                });
                // The server outlives this thread (stop() joins it), and Qt
                // drops the hand-over if the server is deleted before it runs.
                QMetaObject::invokeMethod(
                    server,
                    [server, holder, trusted, peer] {
                        const int adopted = std::exchange(*holder, -1);
                        server->adopt(adopted, trusted, peer);
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    ~Acceptor() {
        if (thread.joinable()) {
            const uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof one);
            thread.join();
        }
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

AgentServer& AgentServer::shared() {
    static AgentServer* server = new AgentServer();
    return *server;
}

AgentServer::AgentServer() = default;

AgentServer::~AgentServer() { stop(); }

void AgentServer::fail(const QString& message) {
    m_lastError = message;
    emit lastErrorChanged();
}

void AgentServer::setListening(bool listening) {
    if (m_listening == listening) return;
    m_listening = listening;
    emit listeningChanged();
}

void AgentServer::start() {
    if (m_listening) return;
    m_socketPath = AgentSocket::path();
    const QByteArray path = QFile::encodeName(m_socketPath);
    QDir().mkpath(QFileInfo(m_socketPath).absolutePath());

    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (someoneServes(m_socketPath)) {
            fail(QStringLiteral("Another copy of Framelux is already serving AI agents."));
            return;
        }
        ::unlink(path.constData()); // a leftover of an earlier run
    }

    auto acceptor = std::make_unique<Acceptor>();
    acceptor->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (acceptor->listenFd < 0) {
        fail(QStringLiteral("Could not create the agent socket (") + systemError(errno) + QStringLiteral(")."));
        return;
    }
    const auto address = AgentSocket::address(m_socketPath);
    int rc = -1;
    int error = ENAMETOOLONG;
    if (address) {
        // Nobody else may touch the socket, not even between bind and chmod.
        const mode_t previous = ::umask(0177);
        rc = ::bind(acceptor->listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        error = errno;
        ::umask(previous);
    }
    if (rc != 0) {
        fail(QStringLiteral("Could not open the agent socket (") + systemError(error) + QStringLiteral(")."));
        return;
    }
    ::chmod(path.constData(), 0600);
    if (::listen(acceptor->listenFd, backlog) != 0) {
        fail(QStringLiteral("Could not listen for agents (") + systemError(errno) + QStringLiteral(")."));
        ::unlink(path.constData());
        return;
    }
    ::fcntl(acceptor->listenFd, F_SETFL, ::fcntl(acceptor->listenFd, F_GETFL) | O_NONBLOCK);
    acceptor->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    acceptor->bridgePath = CodeIdentity::bridgeExecutable();
    if (CodeIdentity::trustsAnyPeer())
        qWarning("Framelux: FRAMELUX_AGENT_TRUST_ANY_PEER=1: every program of this user may use the agent socket");
    Acceptor* raw = acceptor.get();
    acceptor->thread = std::thread([raw, this] { raw->run(this); });
    m_acceptor = std::move(acceptor);

    setListening(true);
    if (m_lastError) {
        m_lastError.reset();
        emit lastErrorChanged();
    }
}

void AgentServer::adopt(int fd, bool trusted, const PeerIdentity& peer) {
    auto connection = std::make_shared<AgentConnection>(fd);
    if (!m_listening) return; // stopped meanwhile: the connection closes with its object
    if (trusted) {
        auto session = std::make_shared<MCPSession>(connection, peer);
        std::weak_ptr<MCPSession> weak = session;
        QPointer<AgentServer> server(this);
        connection->onMessage = [weak](const AgentLine& line) {
            if (auto s = weak.lock()) s->receive(line);
        };
        connection->onClose = [weak, server] {
            auto s = weak.lock();
            if (!s) return;
            s->cancelAll();
            if (server) server->removeSession(s.get());
        };
        connect(session.get(), &MCPSession::changed, this, &AgentServer::changed);
        m_sessions.push_back(session);
        emit sessionsChanged();
        connection->start();
        return;
    }
    // Same user, but not our bridge: one error line, then the door closes.
    // Whatever the peer sends meanwhile is read and dropped.
    connection->send(QByteArray::fromStdString(*AgentJSON::wire(refusal())));
    std::weak_ptr<AgentConnection> weak = connection;
    QPointer<AgentServer> server(this);
    connection->onClose = [weak, server] {
        if (!server) return;
        auto& refused = server->m_refused;
        const auto c = weak.lock();
        std::erase_if(refused, [&](const Refused& r) { return r.connection == c; });
        // The connection object dies after this callback returns.
        QMetaObject::invokeMethod(server.data(), [c] {}, Qt::QueuedConnection);
    };
    connection->start();
    TimerHandle timer = Clock::current().schedule(refusalCloseDelayMs, [weak] {
        if (auto c = weak.lock()) c->close();
    });
    m_refused.push_back(Refused{connection, timer});
}

void AgentServer::removeSession(const MCPSession* session) {
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const auto& s) { return s.get() == session; });
    if (it == m_sessions.end()) return;
    // Keep the session (and its connection, whose callback is running) alive
    // until the event loop comes round again.
    auto keep = *it;
    m_sessions.erase(it);
    QMetaObject::invokeMethod(this, [keep] {}, Qt::QueuedConnection);
    emit sessionsChanged();
}

void AgentServer::stop() {
    for (const auto& session : m_sessions) session->connection().close();
    for (const auto& refused : m_refused) refused.connection->close();
    m_acceptor.reset(); // wakes and joins the accept thread, closes the descriptor
    if (!m_socketPath.isEmpty() && m_listening) ::unlink(QFile::encodeName(m_socketPath).constData());
    setListening(false);
}
