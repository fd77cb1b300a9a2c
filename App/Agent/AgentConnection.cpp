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

class AgentConnection::Stream : public AgentIOLoop::Source, public std::enable_shared_from_this<Stream> {
public:
    Stream(int descriptor, std::shared_ptr<AgentIOLoop> l, Limits lim) : fd(descriptor), loop(std::move(l)), limits(lim) {}
    ~Stream() override {
        ::close(fd); // once, when the loop and the connection object both let go
        --loop->openConnections();
    }

    const int fd;
    const std::shared_ptr<AgentIOLoop> loop;
    const Limits limits;
    // Set before the loop serves the stream.
    bool decode = true;
    QuickAnswer quick;
    Prepare prepare;
    OwnerWanted wantOwner;

    mutable std::mutex lock; // guards everything below up to the loop-only part
    bool closed = false;
    bool started = false;
    bool registered = false;
    bool finishing = false;
    bool inputEnded = false;
    bool roomWanted = false; // the owner waits for the queued replies to shrink
    qsizetype roomReserved = 0; // ... to below the limit less this much
    uint32_t interest = 0;
    std::string outbox;
    size_t outHead = 0;
    qsizetype inFlight = 0;
    int64_t lastProgressMs = 0;
    AgentConnection* owner = nullptr; // cleared when the connection object goes
    // Batches go to the owner only once it has started; until then they
    // wait here, in order.
    bool claimed = false;
    std::vector<std::shared_ptr<Batch>> held;
    bool ownerAsked = false;
    int toOwner = 0; // batches handed over and not yet delivered

    // Loop thread only.
    AgentWire::LineSplitter splitter;

    size_t queued() const { return outbox.size() - outHead; }
    bool hasRoom(qsizetype reserved) const { return qsizetype(queued()) + reserved < limits.maxQueuedBytes; }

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
        if (roomWanted && hasRoom(roomReserved)) {
            roomWanted = false;
            postLocked([](AgentConnection& c) { c.deliverRoom(); });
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
    // Queues one message and its line feed (lock held). Nothing queued
    // before it: sent at once where the socket takes it (saves a hop to the
    // loop per reply); the rest waits for the loop. False when the peer is
    // gone: shut() it once the lock is let go.
    bool queue(std::string_view message) {
        const bool wasEmpty = queued() == 0;
        outbox.append(message);
        outbox.push_back('\n');
        if (wasEmpty) lastProgressMs = AgentIOLoop::nowMs();
        if (started && wasEmpty && !flush()) return false;
        updateInterest();
        return true;
    }
    // Ends the stream once everything queued is sent (lock held); true
    // when that is now: shut() it once the lock is let go.
    bool finishLocked() {
        finishing = true;
        if (queued() == 0 || !started) return true;
        updateInterest();
        return false;
    }

    // Runs fn with the connection on the GUI thread, if it still exists then.
    void post(std::function<void(AgentConnection&)> fn) {
        std::lock_guard g(lock);
        postLocked(std::move(fn));
    }
    void postLocked(std::function<void(AgentConnection&)> fn) {
        if (!owner) return;
        AgentConnection* target = owner;
        QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }
    // Hands a batch to the owner, or keeps it until the owner starts (lock held).
    void handOver(std::shared_ptr<Batch> batch) {
        ++toOwner;
        if (!claimed) held.push_back(std::move(batch));
        else postLocked([batch](AgentConnection& c) { c.deliver(*batch); });
    }
    // Whether the owner is to be asked for now (lock held); call askOwner()
    // once the lock is let go.
    bool ownerDue() {
        if (!wantOwner || claimed || ownerAsked || closed) return false;
        ownerAsked = true;
        return true;
    }
    void askOwner() { wantOwner(shared_from_this()); }
    // The owner has started: what waited for it is delivered in order.
    void claim() {
        std::lock_guard g(lock);
        claimed = true;
        for (auto& batch : held) postLocked([batch](AgentConnection& c) { c.deliver(*batch); });
        held.clear();
        if (closed) postLocked([](AgentConnection& c) { c.deliverClose(); });
    }

    void shut() {
        {
            std::lock_guard g(lock);
            if (closed) return;
            closed = true;
            outbox.clear();
            outHead = 0;
            held.clear();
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
        // Long lines stay in the pieces they arrived in until they are
        // decoded: nothing here copies or regrows a big message.
        std::vector<AgentWire::Pieces> raw;
        const auto keep = [&](AgentWire::Pieces&& line) {
            if (line.size > 0 && !(line.parts.size() == 1 && AgentWire::isBlank(line.parts.front())))
                raw.push_back(std::move(line));
        };
        const bool ended = n == 0;
        if (ended) {
            // The peer has half-closed: what it sent is answered, then the
            // connection ends (see finish()).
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
        if (raw.empty() && !ended) return;
        qsizetype bytes = 0;
        for (const auto& line : raw) bytes += qsizetype(line.size) + 1;
        {
            std::lock_guard g(lock);
            inFlight += bytes;
            if (ended) inputEnded = true;
            updateInterest();
        }
        if (bytes >= maxLinesInFlight) {
            // Large: decoded on the pool, so other connections keep moving.
            // Reading this one waits until its lines are taken, which keeps
            // them in order.
            loop->pool().start([self = shared_from_this(), raw = std::move(raw), bytes, ended]() mutable {
                self->take(std::move(raw), bytes, ended);
            });
        } else {
            take(std::move(raw), bytes, ended);
        }
    }

    // Decodes lines that were read (and counted in inFlight), answers those
    // that need nothing of the GUI thread while none of this stream's lines
    // is on its way there, and hands the rest over in order.
    void take(std::vector<AgentWire::Pieces> raw, qsizetype bytes, bool ended) {
        auto batch = std::make_shared<Batch>();
        batch->bytes = bytes;
        batch->inputEnded = ended;
        bool answering = false;
        if (quick) {
            std::lock_guard g(lock);
            answering = toOwner == 0;
        }
        std::vector<std::string> replies;
        for (auto& pieces : raw) {
            const qsizetype received = qsizetype(pieces.size);
            std::string line = std::move(pieces).join();
            AgentWire::Decoded d = AgentWire::decode(line);
            std::string().swap(line);
            AgentLine out;
            out.bytes = received;
            out.tooDeep = d.kind == AgentWire::LineKind::tooDeep;
            if (d.kind == AgentWire::LineKind::message) out.json = std::move(d.value);
            if (prepare) prepare(out);
            if (answering) {
                if (auto reply = quick(out)) {
                    if (!reply->empty()) replies.push_back(std::move(*reply));
                    continue;
                }
                answering = false; // from here on, every line keeps its place behind this one
            }
            batch->lines.push_back(std::move(out));
        }
        std::unique_lock g(lock);
        if (closed) {
            inFlight -= bytes;
            return;
        }
        bool gone = false;
        for (const auto& reply : replies) gone = gone || !queue(reply);
        if (batch->lines.empty() && !ended) {
            inFlight -= bytes; // everything was answered here
            updateInterest();
        } else if (batch->lines.empty() && !claimed && toOwner == 0) {
            // The end of input of a stream nobody has taken over, with
            // nothing left for its owner: no call of its can be running,
            // so it ends here once the replies are out.
            inFlight -= bytes;
            gone = finishLocked() || gone;
        } else {
            handOver(std::move(batch));
        }
        const bool ask = !gone && !claimed && ownerDue();
        g.unlock();
        if (gone) shut();
        if (ask) askOwner();
    }

    void tick(int64_t nowMs) override {
        std::unique_lock g(lock);
        if (ownerDue()) {
            // Still here a tick after it came: it gets its session now.
            g.unlock();
            askOwner();
            g.lock();
        }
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

std::shared_ptr<AgentConnection::Stream> AgentConnection::serve(int fd, std::shared_ptr<AgentIOLoop> loop, Limits limits,
                                                                QuickAnswer quick, OwnerWanted wantOwner, Prepare prepare) {
    auto stream = std::make_shared<Stream>(fd, loop, limits);
    stream->quick = std::move(quick);
    stream->prepare = std::move(prepare);
    stream->wantOwner = std::move(wantOwner);
    stream->started = true;
    loop->add(fd, stream);
    return stream;
}

bool AgentConnection::isClosed(const Stream& stream) {
    std::lock_guard g(stream.lock);
    return stream.closed;
}

void AgentConnection::close(Stream& stream) { stream.shut(); }

AgentConnection::AgentConnection(int fd, std::shared_ptr<AgentIOLoop> loop, Limits limits)
    : m_stream(std::make_shared<Stream>(fd, std::move(loop), limits)) {
    m_stream->owner = this;
}

AgentConnection::AgentConnection(std::shared_ptr<Stream> stream) : m_stream(std::move(stream)) {
    std::lock_guard g(m_stream->lock);
    m_stream->owner = this;
}

AgentConnection::~AgentConnection() {
    m_stream->shut();
    std::lock_guard g(m_stream->lock);
    m_stream->owner = nullptr;
}

int AgentConnection::fd() const { return m_stream->fd; }

bool AgentConnection::isClosed() const { return isClosed(*m_stream); }

void AgentConnection::start() {
    if (m_started) return;
    m_started = true;
    bool serving = false;
    {
        std::lock_guard g(m_stream->lock);
        serving = m_stream->started;
        if (!serving) {
            m_stream->decode = bool(onMessage);
            m_stream->started = true;
        }
    }
    m_stream->claim();
    if (!serving) m_stream->loop->add(m_stream->fd, m_stream);
}

void AgentConnection::send(QByteArray data) {
    std::unique_lock g(m_stream->lock);
    if (m_stream->closed) return;
    if (m_stream->queue(std::string_view(data.constData(), size_t(data.size())))) return;
    g.unlock();
    m_stream->shut();
}

void AgentConnection::close() { m_stream->shut(); }

qsizetype AgentConnection::queuedBytes() const {
    std::lock_guard g(m_stream->lock);
    return qsizetype(m_stream->queued());
}

bool AgentConnection::hasRoom(qsizetype reserved) const {
    std::lock_guard g(m_stream->lock);
    return m_stream->hasRoom(reserved);
}

void AgentConnection::waitForRoom(qsizetype reserved) {
    std::lock_guard g(m_stream->lock);
    if (m_stream->closed) return;
    if (m_stream->hasRoom(reserved)) {
        m_stream->postLocked([](AgentConnection& c) { c.deliverRoom(); });
        return;
    }
    m_stream->roomWanted = true; // flush() answers once the peer has read enough
    m_stream->roomReserved = reserved;
}

void AgentConnection::finish() {
    std::unique_lock g(m_stream->lock);
    if (m_stream->closed || !m_stream->finishLocked()) return;
    g.unlock();
    m_stream->shut();
}

void AgentConnection::deliver(Batch& batch) {
    QPointer<AgentConnection> alive(this);
    const auto stream = m_stream;
    for (AgentLine& line : batch.lines) {
        // Lines still in flight when the connection closed are dropped.
        if (!alive || isClosed(*stream) || !onMessage) break;
        auto handler = onMessage; // the handler may end this connection's life
        handler(line);
        // What the handler left of a large line is freed off this thread.
        if (line.json) AgentJSON::release(std::move(*line.json), line.bytes);
    }
    {
        std::lock_guard g(stream->lock);
        stream->inFlight -= batch.bytes;
        --stream->toOwner;
        stream->updateInterest();
    }
    if (!alive || !batch.inputEnded || isClosed(*stream)) return;
    if (auto handler = onInputEnd) handler();
    else finish();
}

void AgentConnection::deliverRoom() {
    if (isClosed()) return;
    if (auto handler = onRoom) handler();
}

void AgentConnection::deliverClose() {
    if (m_closeDelivered) return;
    m_closeDelivered = true;
    if (auto handler = onClose) handler(); // nothing may touch this object after it
}
