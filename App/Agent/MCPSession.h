#pragma once
#include "Agent/AgentAccess.h"
// One MCP client on one agent connection: JSON-RPC 2.0 dispatch, the
// housekeeping methods, one task per tools/call (through ToolRegistry), and
// what the rest of the agent code keeps per client. Lives on the GUI thread.
//
// One client's work is bounded: at most maxRunningCalls tool calls run at
// once, and nothing new is started while the connection holds its limit of
// unread replies (the replies its running calls are making counted as if
// queued). Requests that cannot start wait, in order (a cancelled
// one leaves the line); past maxWaiting of them, or maxWaitingBytes, a
// request is answered with the busy error at once.

#include "Agent/AgentConnection.h"
#include "Agent/AgentJSON.h"
#include "Agent/PeerIdentity.h"
#include "Platform/Task.h"
#include "Recording/RecordingDelivery.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct ToolCall;

class MCPSession : public QObject, public AgentCaller, public std::enable_shared_from_this<MCPSession> {
    Q_OBJECT
public:
    static inline const QString defaultProtocolVersion = QStringLiteral("2025-06-18");
    // Names a client declares are cut to this many characters.
    static constexpr int maxClientNameLength = 64;
    static constexpr int maxRunningCalls = 4;
    static constexpr int maxWaiting = 64;
    static constexpr qsizetype maxWaitingBytes = 64 * 1024 * 1024;
    static constexpr int busyCode = -32000;

    MCPSession(std::shared_ptr<AgentConnection> connection, PeerIdentity peer);
    ~MCPSession() override;

    const QUuid& id() const { return m_id; }
    AgentConnection& connection() const { return *m_connection; }
    const PeerIdentity& peer() const { return m_peer; }
    const QDateTime& connectedAt() const { return m_connectedAt; }
    const std::optional<QString>& clientName() const { return m_clientName; }
    const std::optional<QString>& clientVersion() const { return m_clientVersion; }
    int callCount() const { return m_callCount; }
    const std::optional<QDateTime>& lastActivity() const { return m_lastActivity; }
    const QString& protocolVersion() const { return m_protocolVersion; }
    int runningCalls() const { return int(m_running.size()); }
    int waitingRequests() const { return int(m_waiting.size()); }

    // Per-client state that tools keep between calls.
    bool denied = false;
    QSet<QString> ownedCaptures;
    RecordingDelivery lastRecording; // its file none when there is none, with why when it ended by itself
    bool lastRecordingReturned = true;
    std::optional<QDateTime> recordingToken;

    // One received line (decoded on the connection's reader thread); what
    // the session keeps is taken out of it.
    void receive(AgentLine& line);
    // Done for every line where it was decoded, off the GUI thread
    // (AgentConnection::Prepare): the arguments of each tool call are checked
    // there (ToolArgs::oversized), and those past any use are dropped there
    // with the reason kept, so the GUI thread neither walks nor frees them.
    static void prepare(AgentLine& line);
    // The reply to a line that needs nothing of a session (a ping, a level
    // change, a line that is no request): empty when nothing is to be sent;
    // none when a session must answer it. Any thread: the connection gives
    // such lines their answer without the GUI thread.
    static std::optional<std::string> answerWithoutSession(const AgentLine& line);
    void receive(const QByteArray& line);
    // The client has sent its last message: once every call it made is
    // answered, the connection ends.
    void inputEnded();
    // The connection has ended: running calls and a pending approval are
    // cancelled and never answered; waiting requests are dropped.
    void cancelAll();
    // Starts what waits, as far as the limits allow (the connection calls it
    // once its peer has read enough of the replies).
    void startWaiting();

    void sendResult(const Json& id, Json result);
    void sendError(const Json& id, int code, const QString& message);
    void notify(const QString& method, const Json& params);

    // Runs the client-approval prompt, at most one at a time per session:
    // concurrent callers share the pending prompt's answer. A "no" marks the
    // session denied. The prompt's token fires when the connection closes.
    QCoro::Task<bool> awaitApproval(ApprovalPrompt prompt) override;

    // Where the user's approval of this client is kept: lower-cased client
    // name, "|", host application id or launcher name, "|", the launcher's
    // full path.
    QString approvalKey() const override;
    QString displayName() const override;
    std::optional<QString> hostAppName() const override { return m_peer.hostAppName; }
    bool isDenied() const override { return denied; }
    static std::optional<QString> friendlyName(const std::optional<QString>& clientName);
    // A name fit to show: control and format characters removed, at most
    // maxClientNameLength characters.
    static std::optional<QString> cleanName(const QString& text);

    static QString instructions();

signals:
    // Client details, call count or activity changed.
    void changed();

private:
    struct Running {
        quint64 serial;
        CancellationToken token;
    };
    struct Approval;

    // One request or notification on its way: its share of the line's
    // bytes, and the check of its arguments when prepare() made it.
    struct Waiting {
        Json message;
        qsizetype bytes = 0;
        bool checked = false;
        std::optional<QString> refused;
    };
    void admit(Waiting incoming);
    bool canStart(const Json& message) const;
    qsizetype replyBytesBeingMade() const;
    void handle(Waiting& incoming);
    void initialize(const Json& id, bool hasId, const Json& params);
    void startCall(const Json& id, Json* params, const Waiting& incoming);
    void cancelCall(const Json& params);
    void send(const Json& message);
    void finishIfDone();
    static QString key(const Json& id);
    static QCoro::Task<> runCall(std::weak_ptr<MCPSession> weak, Json id, QString key, quint64 serial, ToolCall call);
    static QCoro::Task<> runApproval(std::weak_ptr<MCPSession> weak, std::shared_ptr<Approval> approval, ApprovalPrompt prompt);

    QUuid m_id = QUuid::createUuid();
    std::shared_ptr<AgentConnection> m_connection;
    PeerIdentity m_peer;
    QDateTime m_connectedAt;
    std::optional<QString> m_clientName;
    std::optional<QString> m_clientVersion;
    int m_callCount = 0;
    std::optional<QDateTime> m_lastActivity;
    QString m_protocolVersion = defaultProtocolVersion;
    QHash<QString, Running> m_running;
    std::deque<Waiting> m_waiting;
    qsizetype m_waitingBytes = 0;
    qsizetype m_largestReply = 0; // the largest message sent so far
    bool m_startingWaiting = false;
    quint64 m_nextSerial = 1;
    std::shared_ptr<Approval> m_pendingApproval;
    bool m_inputEnded = false;
};
