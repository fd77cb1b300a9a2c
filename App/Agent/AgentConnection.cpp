#include "Agent/AgentConnection.h"

#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

struct AgentConnection::State {
    explicit State(int descriptor) : fd(descriptor) {}
    ~State() { ::close(fd); } // the descriptor is closed once, when the last thread lets go

    const int fd;
    bool decodeJson = true;

    std::mutex lock; // guards closed, outbox and owner
    std::condition_variable wake;
    bool closed = false;
    bool started = false;
    bool writing = false; // the writer thread is sending a batch
    std::deque<QByteArray> outbox;
    AgentConnection* owner = nullptr; // cleared when the connection object goes

    // Runs fn with the connection on the GUI thread, if it still exists then.
    void post(std::function<void(AgentConnection&)> fn) {
        std::lock_guard g(lock);
        if (!owner) return;
        AgentConnection* target = owner;
        QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }
};

AgentConnection::AgentConnection(int fd) : m_state(std::make_shared<State>(fd)) { m_state->owner = this; }

AgentConnection::~AgentConnection() {
    closeState(m_state);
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
    m_state->decodeJson = bool(onMessage);
    {
        std::lock_guard g(m_state->lock);
        m_state->started = true;
    }
    std::thread(readLoop, m_state).detach();
    std::thread(writeLoop, m_state).detach();
}

void AgentConnection::send(QByteArray data) {
    std::unique_lock g(m_state->lock);
    if (m_state->closed) return;
    data.append('\n');
    if (m_state->started && !m_state->writing && m_state->outbox.empty()) {
        // Nothing is queued before it: try to send at once without waiting
        // (saves a thread hop per reply); what does not fit goes to the writer.
        const ssize_t n = ::send(m_state->fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == data.size()) return;
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            g.unlock();
            closeState(m_state);
            return;
        }
        if (n > 0) data.remove(0, n);
    }
    m_state->outbox.push_back(std::move(data));
    m_state->wake.notify_one();
}

void AgentConnection::close() { closeState(m_state); }

void AgentConnection::closeState(const std::shared_ptr<State>& state) {
    {
        std::lock_guard g(state->lock);
        if (state->closed) return;
        state->closed = true;
        state->outbox.clear();
        state->wake.notify_all();
    }
    ::shutdown(state->fd, SHUT_RDWR); // wakes the reader; the peer sees the end at once
    state->post([](AgentConnection& c) { c.deliverClose(); });
}

void AgentConnection::deliver(const std::vector<AgentLine>& lines) {
    QPointer<AgentConnection> alive(this);
    for (const AgentLine& line : lines) {
        // Lines still in flight when the connection closed are dropped.
        if (!alive || isClosed() || !onMessage) return;
        auto handler = onMessage; // the handler may end this connection's life
        handler(line);
    }
}

void AgentConnection::deliverClose() {
    if (m_closeDelivered) return;
    m_closeDelivered = true;
    if (auto handler = onClose) handler(); // nothing may touch this object after it
}

namespace {

bool isBlankLine(const char* begin, const char* end) {
    for (const char* p = begin; p != end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r') return false;
    return true;
}

AgentLine makeLine(const char* begin, const char* end, bool decode) {
    AgentLine line;
    if (decode) {
        Json value = Json::parse(begin, end, nullptr, false);
        // Only objects and arrays are messages; a bare number or text is not.
        if (!value.is_discarded() && value.is_structured()) {
            line.json = std::move(value);
            return line; // the decoded form stands in for the bytes
        }
    }
    line.bytes = QByteArray(begin, qsizetype(end - begin));
    return line;
}

} // namespace

void AgentConnection::readLoop(std::shared_ptr<State> state) {
    std::string buffer;
    size_t scanned = 0; // bytes of buffer already searched for a line feed
    std::vector<char> chunk(readChunk);
    for (;;) {
        const ssize_t n = ::read(state->fd, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        buffer.append(chunk.data(), size_t(n));

        auto lines = std::make_shared<std::vector<AgentLine>>();
        size_t consumed = 0;
        for (size_t at; (at = buffer.find('\n', scanned)) != std::string::npos; scanned = at + 1) {
            const char* begin = buffer.data() + consumed;
            const char* end = buffer.data() + at;
            if (!isBlankLine(begin, end)) lines->push_back(makeLine(begin, end, state->decodeJson));
            consumed = at + 1;
        }
        scanned = buffer.size();
        if (consumed > 0) {
            buffer.erase(0, consumed);
            scanned -= consumed;
        }
        if (!lines->empty()) state->post([lines](AgentConnection& c) { c.deliver(*lines); });
        if (buffer.size() > size_t(maxPendingLine)) break;
    }
    closeState(state);
}

void AgentConnection::writeLoop(std::shared_ptr<State> state) {
    for (;;) {
        QByteArray batch;
        {
            std::unique_lock g(state->lock);
            state->wake.wait(g, [&] { return state->closed || !state->outbox.empty(); });
            if (state->closed) return;
            // Everything queued so far leaves in one write, in send() order.
            while (!state->outbox.empty()) {
                batch.append(state->outbox.front());
                state->outbox.pop_front();
            }
            state->writing = true;
        }
        const auto finished = qScopeGuard([&] {
            std::lock_guard g(state->lock);
            state->writing = false;
        });
        const char* p = batch.constData();
        qsizetype left = batch.size();
        while (left > 0) {
            const ssize_t n = ::send(state->fd, p, size_t(left), MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                closeState(state);
                return;
            }
            p += n;
            left -= n;
        }
    }
}
