#pragma once
// One accepted connection of the agent socket: newline-framed messages in
// both directions, served by the server's I/O loop. Lines are framed and
// decoded off the GUI thread (large ones on the loop's pool) and handed to
// the GUI thread in arrival order; replies leave in the order send() was
// called, so a slow peer never blocks the GUI thread.
//
// Lines that need nothing of the GUI thread (a ping, say) are answered on
// the I/O side at once, as long as no earlier line of the same connection
// is still on its way to the GUI thread, so replies keep their order. Such
// a connection can be served from the moment it is accepted (serve()):
// lines that need the GUI thread wait until an AgentConnection takes it
// over.
//
// Back-pressure: the connection stops reading while its decoded lines wait
// for the GUI thread or while more than maxQueuedBytes of replies wait for
// the peer, and ends a peer that reads nothing of those replies for
// stalledReaderMs.

#include "Agent/AgentIOLoop.h"
#include "Agent/AgentJSON.h"

#include <QByteArray>
#include <QString>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One received line: its decoded JSON object or array, or none when it is
// not that. tooDeep marks a message nested deeper than the decoder allows.
struct AgentLine {
    std::optional<Json> json;
    bool tooDeep = false;
    qsizetype bytes = 0; // the line's length as received
    // What the connection's Prepare found before the line was handed over
    // (prepared: it ran): for each message of the line (its one, or the
    // elements of a batch, by index) whose tool call's arguments are past
    // any use, why; those arguments are gone from the message already.
    bool prepared = false;
    std::vector<std::pair<size_t, QString>> refusals;
};

// What one connection may hold back (see AgentConnection).
struct AgentConnectionLimits {
    qsizetype maxQueuedBytes = 16 * 1024 * 1024;
    qint64 stalledReaderMs = 60000;
};

class AgentConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int readChunk = 256 * 1024;
    static constexpr qsizetype maxPendingLine = 64 * 1024 * 1024;
    // Bytes of read lines the GUI thread has not taken yet beyond which
    // reading pauses; a batch this large is decoded on the loop's pool.
    static constexpr qsizetype maxLinesInFlight = 256 * 1024;

    using Limits = AgentConnectionLimits;
    // The answer to a line that needs nothing of the GUI thread: the reply
    // (JSON bytes without the line feed; empty when nothing is to be sent),
    // or none when the line must go to the GUI thread. Called on the I/O
    // thread or the loop's pool; must not touch GUI-thread state.
    using QuickAnswer = std::function<std::optional<std::string>(const AgentLine&)>;
    // Work on every decoded line that spares the GUI thread, done where the
    // line was decoded (the I/O thread, or the loop's pool for large lines)
    // before anything else looks at it; must not touch GUI-thread state.
    using Prepare = std::function<void(AgentLine&)>;

    // The input and output side of a connection alone.
    class Stream;
    // Asks, once, for an AgentConnection to take the stream over. Called on
    // the I/O thread or the loop's pool.
    using OwnerWanted = std::function<void(const std::shared_ptr<Stream>&)>;
    // Serves fd at once (any thread): quick answers go out, other lines
    // wait for the AgentConnection that takes the stream over. That owner
    // is asked for (wantOwner) when the first line needs it, or at the
    // loop's next tick, whichever comes first: a client that only pings and
    // leaves costs nothing more. A stream that nobody takes over must be
    // closed with close(Stream&). Takes ownership of a connected,
    // non-blocking descriptor that the loop counts among its open
    // connections.
    static std::shared_ptr<Stream> serve(int fd, std::shared_ptr<AgentIOLoop> loop, Limits limits, QuickAnswer quick,
                                         OwnerWanted wantOwner, Prepare prepare = {});
    static bool isClosed(const Stream& stream);
    static void close(Stream& stream);

    // Takes ownership of a connected, non-blocking descriptor that the
    // loop counts among its open connections; served from start() on.
    AgentConnection(int fd, std::shared_ptr<AgentIOLoop> loop, Limits limits = {});
    // Takes over a served stream (GUI thread); lines waiting for it are
    // delivered from start() on.
    explicit AgentConnection(std::shared_ptr<Stream> stream);
    ~AgentConnection() override;

    int fd() const;
    // Begins reading, or delivering what a served stream holds. Set the
    // handlers first; without onMessage, whatever the peer sends is read
    // and dropped.
    void start();
    // Queues one message (JSON bytes without the line feed); any thread.
    void send(QByteArray data);
    // Ends the connection at once; any thread, any number of times.
    void close();
    // Ends it once every queued message has been sent.
    void finish();
    bool isClosed() const;
    // Reply bytes queued and not yet taken by the peer; any thread.
    qsizetype queuedBytes() const;
    // Whether the queued replies, with `reserved` bytes of replies still
    // being made, are within the limits' maxQueuedBytes.
    bool hasRoom(qsizetype reserved = 0) const;
    // Asks for onRoom once the queued replies and `reserved` fall back within
    // the limit (at once, on the next turn of the event loop, when they are
    // already).
    void waitForRoom(qsizetype reserved = 0);

    // All are called on the GUI thread. onMessage may take what it keeps
    // out of the line (it is dropped after the call). onInputEnd: the peer
    // has sent its last line (after that line's onMessage) and waits for the
    // replies. onClose: once, after the close.
    std::function<void(AgentLine&)> onMessage;
    std::function<void()> onInputEnd;
    std::function<void()> onClose;
    // After waitForRoom(): the peer has taken enough of the replies.
    std::function<void()> onRoom;

private:
    struct Batch;
    void deliver(Batch& batch);
    void deliverClose();
    void deliverRoom();

    std::shared_ptr<Stream> m_stream;
    bool m_started = false;
    bool m_closeDelivered = false;
};
