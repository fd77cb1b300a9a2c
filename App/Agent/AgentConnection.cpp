#include "Agent/AgentConnection.h"

#include "Agent/AgentWire.h"
#include "Platform/ProcessInfo.h"

#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <mutex>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

static_assert(AgentConnection::maxPendingLine == qsizetype(AgentWire::maxLineBytes));

// Lines read in one go, decoded, on their way to the GUI thread.
struct AgentConnection::Batch {
    std::vector<AgentLine> lines;
    qsizetype bytes = 0;
    bool inputEnded = false;
};

struct AgentConnection::State : AgentIOLoop::Source, std::enable_shared_from_this<State> {
    State(int descriptor, std::shared_ptr<AgentIOLoop> l, Limits lim) : fd(descriptor), loop(std::move(l)), limits(lim) {}
    ~State() override {
        ::close(fd); // once, when the loop and the connection object both let go
        --loop->openConnections();
    }

    const int fd;
    const std::shared_ptr<AgentIOLoop> loop;
    const Limits limits;
    bool decode = true; // set before start

    mutable std::mutex lock; // guards everything below up to the loop-only part
    bool closed = false;
    bool started = false;
    bool registered = false;
    bool finishing = false;
    bool inputEnded = false;
    uint32_t interest = 0;
    std::string outbox;
    size_t outHead = 0;
    qsizetype inFlight = 0;
    int64_t lastProgressMs = 0;
    AgentConnection* owner = nullptr; // cleared when the connection object goes

    // Loop thread only.
    AgentWire::LineSplitter splitter;

    size_t queued() const { return outbox.size() - outHead; }

    uint32_t wanted() const {
        if (closed) return 0;
        uint32_t events = 0;
        const bool reading = !inputEnded && !finishing && inFlight < maxLinesInFlight &&
                             qsizetype(queued()) < limits.maxQueuedBytes;
        if (reading) events |= EPOLLIN | EPOLLRDHUP;
        if (queued() > 0) events |= EPOLLOUT;
        return events;
    }
    void updateInterest() {
        if (!registered) return;
        const uint32_t events = wanted();
        if (events != interest && loop->modify(fd, events)) interest = events;
    }
    // Sends what the socket takes now; false when the peer is gone.
    bool flush() {
        while (queued() > 0) {
            const ssize_t n = ::send(fd, outbox.data() + outHead, queued(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                outHead += size_t(n);
                lastProgressMs = AgentIOLoop::nowMs();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return false;
        }
        if (queued() == 0) {
            outbox.clear();
            outHead = 0;
        } else if (outHead > (1u << 20) && outHead > outbox.size() / 2) {
            outbox.erase(0, outHead);
            outHead = 0;
        }
        return true;
    }

    // Runs fn with the connection on the GUI thread, if it still exists then.
    void post(std::function<void(AgentConnection&)> fn) {
        std::lock_guard g(lock);
        if (!owner) return;
        AgentConnection* target = owner;
        QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }

    void shut() {
        {
            std::lock_guard g(lock);
            if (closed) return;
            closed = true;
            outbox.clear();
            outHead = 0;
        }
        ::shutdown(fd, SHUT_RDWR); // the peer sees the end at once
        loop->remove(fd, this);
        post([](AgentConnection& c) { c.deliverClose(); });
    }

    void attached() override {
        {
            std::lock_guard g(lock);
            if (!closed) {
                interest = wanted();
                registered = loop->watch(fd, interest);
            }
            if (registered) return;
        }
        shut();
    }

    void ready(uint32_t events) override {
        const auto self = shared_from_this(); // shut() may drop the loop's reference
        if (events & (EPOLLERR | EPOLLHUP)) {
            // Both directions are gone: nobody is left to read a reply.
            shut();
            return;
        }
        if (events & EPOLLOUT) {
            std::unique_lock g(lock);
            const bool ok = flush();
            const bool done = finishing && queued() == 0;
            if (ok && !done) updateInterest();
            g.unlock();
            if (!ok || done) {
                shut();
                return;
            }
        }
        if (events & (EPOLLIN | EPOLLRDHUP)) readSome();
    }

    void readSome() {
        {
            std::lock_guard g(lock);
            if (closed || !(interest & EPOLLIN)) return;
        }
        static thread_local std::vector<char> chunk(readChunk);
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0) {
            shut();
            return;
        }
        auto batch = std::make_shared<Batch>();
        // Long lines stay in the pieces they arrived in until the pool
        // joins them: nothing here copies or regrows a big message.
        std::vector<AgentWire::Pieces> raw;
        const auto keep = [&](AgentWire::Pieces&& line) {
            if (line.size > 0 && !(line.parts.size() == 1 && AgentWire::isBlank(line.parts.front())))
                raw.push_back(std::move(line));
        };
        if (n == 0) {
            // The peer has half-closed: what it sent is answered, then the
            // connection ends (see finish()).
            batch->inputEnded = true;
            if (decode) keep(splitter.takeRest());
        } else if (decode) {
            const bool framed = splitter.feed(
                chunk.data(), size_t(n),
                [&](std::string_view line) {
                    if (!AgentWire::isBlank(line)) raw.push_back({{std::string(line)}, line.size()});
                },
                keep);
            if (!framed) {
                shut(); // a line past the cap
                return;
            }
        }
        if (raw.empty() && !batch->inputEnded) return;
        for (const auto& line : raw) batch->bytes += qsizetype(line.size) + 1;
        {
            std::lock_guard g(lock);
            inFlight += batch->bytes;
            if (batch->inputEnded) inputEnded = true;
            updateInterest();
        }
        auto decodeAndPost = [self = shared_from_this(), batch, raw = std::move(raw)]() mutable {
            batch->lines.reserve(raw.size());
            for (auto& pieces : raw) {
                std::string line = std::move(pieces).join();
                AgentWire::Decoded d = AgentWire::decode(line);
                std::string().swap(line);
                AgentLine out;
                out.tooDeep = d.kind == AgentWire::LineKind::tooDeep;
                if (d.kind == AgentWire::LineKind::message) out.json = std::move(d.value);
                batch->lines.push_back(std::move(out));
            }
            self->post([batch](AgentConnection& c) { c.deliver(*batch); });
        };
        if (batch->bytes >= maxLinesInFlight) {
            // Large: decoded on the pool, so other connections keep moving.
            // Reading this one waits until the batch is delivered, which
            // keeps its lines in order.
            loop->pool().start(std::move(decodeAndPost));
        } else {
            decodeAndPost();
        }
    }

    void tick(int64_t nowMs) override {
        std::unique_lock g(lock);
        if (closed || queued() == 0) return;
        if (qsizetype(queued()) < limits.maxQueuedBytes && !finishing) return;
        if (nowMs - lastProgressMs < limits.stalledReaderMs) return;
        const size_t waiting = queued();
        g.unlock();
        const auto peer = ProcessInfo::peerCredentials(fd);
        qWarning("Framelux: an agent client (pid %d) read none of its %zu waiting reply bytes for %lld ms; disconnected",
                 peer ? int(peer->pid) : 0, waiting, qlonglong(limits.stalledReaderMs));
        shut();
    }
};

AgentConnection::AgentConnection(int fd, std::shared_ptr<AgentIOLoop> loop, Limits limits)
    : m_state(std::make_shared<State>(fd, std::move(loop), limits)) {
    m_state->owner = this;
}

AgentConnection::~AgentConnection() {
    m_state->shut();
    std::lock_guard g(m_state->lock);
    m_state->owner = nullptr;
}

int AgentConnection::fd() const { return m_state->fd; }

bool AgentConnection::isClosed() const {
    std::lock_guard g(m_state->lock);
    return m_state->closed;
}

void AgentConnection::start() {
    if (m_started) return;
    m_started = true;
    m_state->decode = bool(onMessage);
    {
        std::lock_guard g(m_state->lock);
        m_state->started = true;
    }
    m_state->loop->add(m_state->fd, m_state);
}

void AgentConnection::send(QByteArray data) {
    std::unique_lock g(m_state->lock);
    State& s = *m_state;
    if (s.closed) return;
    const bool wasEmpty = s.queued() == 0;
    s.outbox.append(data.constData(), size_t(data.size()));
    s.outbox.push_back('\n');
    if (wasEmpty) s.lastProgressMs = AgentIOLoop::nowMs();
    // Nothing queued before it: sent at once where the socket takes it
    // (saves a hop to the loop per reply); the rest waits for the loop.
    if (s.started && wasEmpty && !s.flush()) {
        g.unlock();
        s.shut();
        return;
    }
    s.updateInterest();
}

void AgentConnection::close() { m_state->shut(); }

void AgentConnection::finish() {
    std::unique_lock g(m_state->lock);
    if (m_state->closed) return;
    m_state->finishing = true;
    if (m_state->queued() == 0 || !m_state->started) {
        g.unlock();
        m_state->shut();
        return;
    }
    m_state->updateInterest();
}

void AgentConnection::deliver(const Batch& batch) {
    QPointer<AgentConnection> alive(this);
    const auto state = m_state;
    for (const AgentLine& line : batch.lines) {
        // Lines still in flight when the connection closed are dropped.
        if (!alive || isClosed() || !onMessage) break;
        auto handler = onMessage; // the handler may end this connection's life
        handler(line);
    }
    {
        std::lock_guard g(state->lock);
        state->inFlight -= batch.bytes;
        state->updateInterest();
    }
    if (!alive || !batch.inputEnded || isClosed()) return;
    if (auto handler = onInputEnd) handler();
    else finish();
}

void AgentConnection::deliverClose() {
    if (m_closeDelivered) return;
    m_closeDelivered = true;
    if (auto handler = onClose) handler(); // nothing may touch this object after it
}
