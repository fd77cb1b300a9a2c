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
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

Json busy() {
    return Json{{"jsonrpc", "2.0"}, {"id", nullptr},
                {"error", {{"code", -32000}, {"message", "Framelux is serving too many agent connections. Close some, then reconnect."}}}};
}

// Room for every connection the server allows besides the app's own files.
void raiseDescriptorLimit(int connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = rlim_t(connections) + 1024;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Binds fd to path so that nobody else can reach the socket at any moment,
// without touching the process's umask (other threads create the user's
// files meanwhile): the socket is made in a new folder that only this user
// may enter, given mode 0600 there, and only then linked into place. A
// connection is made by the socket's file, which the link shares. The
// name inside the folder is shorter than the path's own last part, so it
// fits wherever the path does. 0, or the errno of what failed.
int bindPrivately(int fd, const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    if (!AgentSocket::address(path)) return ENAMETOOLONG;
    QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.XXXXXX";
    if (!::mkdtemp(folder.data())) return errno; // mode 0700
    const QByteArray inside = folder + "/s";
    const auto address = AgentSocket::address(QFile::decodeName(inside));
    int error = address ? 0 : ENAMETOOLONG;
    if (!error && ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) error = errno;
    // A link, not a rename: a socket another copy bound meanwhile stays
    // its own (EEXIST), as a plain bind would have refused it.
    if (!error && (::chmod(inside.constData(), 0600) != 0 || ::link(inside.constData(), target.constData()) != 0))
        error = errno;
    ::unlink(inside.constData());
    ::rmdir(folder.constData());
    return error;
}

Json refusal() {
    return Json{{"jsonrpc", "2.0"}, {"id", nullptr},
                {"error", {{"code", -32001}, {"message", "Only Framelux's own framelux-mcp helper may connect."}}}};
}

} // namespace

// Names the client's launcher on the pool, then gives the stream its
// session on the GUI thread.
void AgentServer::nameAndAdopt(AgentIOLoop& loop, AgentServer* server, const std::shared_ptr<AgentConnection::Stream>& stream,
                               pid_t pid) {
    const AgentIOLoop* servedBy = &loop;
    loop.pool().start([server, stream, pid, servedBy] {
        if (AgentConnection::isClosed(*stream)) return; // gone meanwhile: no session to make
        const PeerIdentity peer = PeerIdentity::resolve(pid);
        // Qt drops the hand-over if the server is deleted before it runs.
        QMetaObject::invokeMethod(
            server, [server, stream, peer, servedBy] { server->adopt(stream, peer, servedBy); }, Qt::QueuedConnection);
    });
}

// The listening descriptor, watched by the I/O loop. Accepting checks only
// what must be checked while the peer is surely the one that connected
// (its user and its executable). A trusted peer is served from then on:
// what needs no session is answered at once; its session is made once a
// line needs it or a tick after it came.
struct AgentServer::Acceptor : AgentIOLoop::Source {
    int listenFd = -1;
    QString bridgePath;
    int maxConnections = 0;
    AgentConnection::Limits connectionLimits;
    AgentServer* server = nullptr; // outlives the loop: stop() joins it
    std::weak_ptr<AgentIOLoop> loop;
    int64_t resumeAtMs = 0; // out of descriptors: accepting waits until then

    ~Acceptor() override {
        if (listenFd >= 0) ::close(listenFd);
    }

    void attached() override {
        if (auto l = loop.lock()) l->watch(listenFd, EPOLLIN);
    }

    void tick(int64_t nowMs) override {
        if (resumeAtMs == 0 || nowMs < resumeAtMs) return;
        resumeAtMs = 0;
        if (auto l = loop.lock()) l->modify(listenFd, EPOLLIN);
    }

    void ready(uint32_t) override {
        const auto l = loop.lock();
        if (!l) return;
        const uid_t self = ::getuid();
        for (int i = 0; i < 64; ++i) { // then the other sources get their turn
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: the pending peers stay queued; pause
                // instead of spinning on a listener that stays readable.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    l->modify(listenFd, 0);
                    resumeAtMs = AgentIOLoop::nowMs() + 100;
                }
                return;
            }
            const auto cred = ProcessInfo::peerCredentials(fd);
            if (!cred || cred->uid != self) {
                ::close(fd); // another user: not a word
                continue;
            }
            if (l->openConnections() >= maxConnections) {
                const std::string line = *AgentJSON::wire(busy()) + '\n';
                (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
                continue;
            }
            const bool trusted = CodeIdentity::peerIsTrusted(fd, bridgePath);
            ++l->openConnections();
            const pid_t pid = cred->pid;
            AgentServer* target = server;
            if (trusted) {
                const std::weak_ptr<AgentIOLoop> servedBy = l;
                AgentConnection::serve(fd, l, connectionLimits, &MCPSession::answerWithoutSession,
                                       [target, pid, servedBy](const std::shared_ptr<AgentConnection::Stream>& stream) {
                                           if (const auto loop = servedBy.lock()) nameAndAdopt(*loop, target, stream, pid);
                                       },
                                       &MCPSession::prepare);
                continue;
            }
            // The descriptor travels in a holder, so it is closed (and its
            // place given back) if nobody adopts it.
            auto holder = std::shared_ptr<int>(new int(fd), [l](int* p) {
                if (*p >= 0) {
                    ::close(*p);
                    --l->openConnections();
                }
                delete p;
            });
            QMetaObject::invokeMethod(target, [target, holder] { target->refuse(holder); }, Qt::QueuedConnection);
        }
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

    auto acceptor = std::make_shared<Acceptor>();
    acceptor->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (acceptor->listenFd < 0) {
        fail(QStringLiteral("Could not create the agent socket (") + systemError(errno) + QStringLiteral(")."));
        return;
    }
    if (const int error = bindPrivately(acceptor->listenFd, m_socketPath)) {
        fail(QStringLiteral("Could not open the agent socket (") + systemError(error) + QStringLiteral(")."));
        return;
    }
    if (::listen(acceptor->listenFd, backlog) != 0) {
        fail(QStringLiteral("Could not listen for agents (") + systemError(errno) + QStringLiteral(")."));
        ::unlink(path.constData());
        return;
    }
    ::fcntl(acceptor->listenFd, F_SETFL, ::fcntl(acceptor->listenFd, F_GETFL) | O_NONBLOCK);
    auto loop = std::make_shared<AgentIOLoop>();
    if (!loop->start(m_limits.tickMs)) {
        fail(QStringLiteral("Could not listen for agents (") + systemError(errno) + QStringLiteral(")."));
        ::unlink(path.constData());
        return;
    }
    raiseDescriptorLimit(m_limits.maxConnections);
    acceptor->bridgePath = CodeIdentity::bridgeExecutable();
    acceptor->maxConnections = m_limits.maxConnections;
    acceptor->connectionLimits = m_limits.connection;
    acceptor->server = this;
    acceptor->loop = loop;
    if (CodeIdentity::trustsAnyPeer())
        qWarning("Framelux: FRAMELUX_AGENT_TRUST_ANY_PEER=1: every program of this user may use the agent socket");
    const int listenFd = acceptor->listenFd;
    loop->add(listenFd, std::move(acceptor));
    m_loop = std::move(loop);
    // Installed applications are read once now, not when the first client waits.
    m_loop->pool().start([] { PeerIdentity::warmUp(); });

    setListening(true);
    if (m_lastError) {
        m_lastError.reset();
        emit lastErrorChanged();
    }
}

void AgentServer::adopt(const std::shared_ptr<AgentConnection::Stream>& stream, const PeerIdentity& peer,
                        const AgentIOLoop* servedBy) {
    if (!m_listening || m_loop.get() != servedBy) {
        AgentConnection::close(*stream); // stopped (and maybe started again) meanwhile
        return;
    }
    // A client that has left already never becomes a session.
    if (AgentConnection::isClosed(*stream)) return;
    auto connection = std::make_shared<AgentConnection>(stream);
    auto session = std::make_shared<MCPSession>(connection, peer);
    std::weak_ptr<MCPSession> weak = session;
    QPointer<AgentServer> server(this);
    connection->onMessage = [weak](AgentLine& line) {
        if (auto s = weak.lock()) s->receive(line);
    };
    connection->onInputEnd = [weak] {
        if (auto s = weak.lock()) s->inputEnded();
    };
    connection->onRoom = [weak] {
        if (auto s = weak.lock()) s->startWaiting();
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
}

void AgentServer::refuse(const std::shared_ptr<int>& fd) {
    if (!m_listening || !m_loop) return; // stopped meanwhile: the holder closes it
    auto connection = std::make_shared<AgentConnection>(std::exchange(*fd, -1), m_loop, m_limits.connection);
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
    m_refused.push_back(Refused{connection, std::move(timer)});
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
    if (m_loop) {
        m_loop->stop(); // joins the I/O thread, closes the listening descriptor
        m_loop.reset();
    }
    if (!m_socketPath.isEmpty() && m_listening) ::unlink(QFile::encodeName(m_socketPath).constData());
    setListening(false);
}
