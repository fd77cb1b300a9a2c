#pragma once
// One accepted connection of the agent socket: newline-framed messages in
// both directions. A reader thread turns the byte stream into lines (and
// decodes their JSON, so large messages never stall the GUI thread) and
// hands them to the GUI thread in arrival order; a writer thread sends
// messages in the order send() was called, so a slow peer never blocks the
// GUI thread.

#include "Agent/AgentJSON.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// One received line: its decoded JSON object or array, or, when it is not
// that (or the connection does not decode), its bytes without the line feed
// (a carriage return kept).
struct AgentLine {
    QByteArray bytes;
    std::optional<Json> json;
};

class AgentConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int readChunk = 256 * 1024;
    static constexpr qsizetype maxPendingLine = 64 * 1024 * 1024;

    // Takes ownership of a connected descriptor.
    explicit AgentConnection(int fd);
    ~AgentConnection() override;

    int fd() const;
    // Begins reading. Set onMessage / onClose first.
    void start();
    // Queues one message (JSON bytes without the line feed); any thread.
    void send(QByteArray data);
    // Ends the connection; any thread, any number of times.
    void close();
    bool isClosed() const;

    // Both are called on the GUI thread; onClose once, after the close.
    std::function<void(const AgentLine&)> onMessage;
    std::function<void()> onClose;

private:
    struct State;
    void deliver(const std::vector<AgentLine>& lines);
    void deliverClose();
    static void readLoop(std::shared_ptr<State> state);
    static void writeLoop(std::shared_ptr<State> state);
    static void closeState(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    bool m_started = false;
    bool m_closeDelivered = false;
};
