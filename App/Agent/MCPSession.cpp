#include "Agent/MCPSession.h"

#include "Agent/ToolArgs.h"

#include "Agent/AgentWire.h"
#include "Agent/ToolOutput.h"
#include "Agent/ToolRegistry.h"
#include "AppInfo.h"
#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"

#include <algorithm>
#include <coroutine>
#include <vector>

namespace {

constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;

const char* const knownVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

// Methods answered with an empty result and nothing else: they read and
// change nothing of a session.
bool acknowledgedOnly(std::string_view method) { return method == "ping" || method == "logging/setLevel"; }

Json resultMessage(const Json& id, const Json& result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}; }

Json errorMessage(const Json& id, int code, const QString& message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message.toStdString()}}}};
}

std::optional<QString> text(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The approval prompt currently awaited; every caller waits for its answer.
struct MCPSession::Approval {
    bool done = false;
    bool value = false;
    CancellationToken token;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<Approval> approval;
        bool await_ready() const noexcept { return approval->done; }
        void await_suspend(std::coroutine_handle<> h) { approval->waiters.push_back(h); }
        bool await_resume() const noexcept { return approval->value; }
    };
    void finish(bool answer) {
        done = true;
        value = answer;
        auto resumable = std::move(waiters);
        waiters.clear();
        for (auto h : resumable) h.resume();
    }
};

MCPSession::MCPSession(std::shared_ptr<AgentConnection> connection, PeerIdentity peer)
    : m_connection(std::move(connection)), m_peer(std::move(peer)), m_connectedAt(Clock::current().now()) {}

MCPSession::~MCPSession() {
    for (auto& r : m_running) r.token.cancel();
}

void MCPSession::receive(const QByteArray& line) {
    AgentWire::Decoded d = AgentWire::decode(std::string_view(line.constData(), size_t(line.size())));
    AgentLine decoded;
    decoded.tooDeep = d.kind == AgentWire::LineKind::tooDeep;
    decoded.bytes = line.size();
    if (d.kind == AgentWire::LineKind::message) decoded.json = std::move(d.value);
    prepare(decoded);
    receive(decoded);
}

namespace {

bool isCall(const Json& message) {
    const auto method = message.find("method");
    return method != message.end() && method->is_string() && method->get_ref<const std::string&>() == "tools/call";
}

} // namespace

void MCPSession::prepare(AgentLine& line) {
    line.prepared = true;
    if (!line.json) return;
    const auto check = [&](Json& message, size_t index) {
        if (!message.is_object() || !isCall(message)) return;
        const auto params = message.find("params");
        if (params == message.end() || !params->is_object()) return;
        const auto arguments = params->find("arguments");
        if (arguments == params->end() || !arguments->is_object()) return;
        if (std::optional<QString> refusal = ToolArgs::oversized(*arguments)) {
            line.refusals.emplace_back(index, std::move(*refusal));
            params->erase(arguments); // freed here, not where the call is answered
        }
    };
    if (line.json->is_array()) {
        for (size_t i = 0; i < line.json->size(); ++i) check((*line.json)[i], i);
    } else {
        check(*line.json, 0);
    }
}

std::optional<std::string> MCPSession::answerWithoutSession(const AgentLine& line) {
    // Nothing of a line nested too deep is trusted, not even its id.
    if (line.tooDeep) return AgentJSON::wire(errorMessage(nullptr, invalidRequest, QStringLiteral("Invalid request")));
    if (!line.json) return AgentJSON::wire(errorMessage(nullptr, parseError, QStringLiteral("Parse error")));
    const Json& message = *line.json;
    if (!message.is_object()) return std::nullopt;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string() || !acknowledgedOnly(method->get_ref<const std::string&>()))
        return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end()) return std::string(); // a notification
    return AgentJSON::wire(resultMessage(*id, Json::object())).value_or(std::string());
}

void MCPSession::receive(AgentLine& line) {
    if (auto reply = answerWithoutSession(line)) {
        if (!reply->empty() && m_connection) m_connection->send(QByteArray::fromStdString(*reply));
        return;
    }
    // Taken out of the line, never copied: it may be megabytes.
    Json value = std::move(*line.json);
    line.json.reset();
    const auto refusalOf = [&](size_t index) -> std::optional<QString> {
        for (const auto& [at, why] : line.refusals)
            if (at == index) return why;
        return std::nullopt;
    };
    if (value.is_array()) {
        for (const auto& item : value) {
            if (!item.is_object()) {
                sendError(nullptr, invalidRequest, QStringLiteral("Invalid request"));
                AgentJSON::release(std::move(value), line.bytes);
                return;
            }
        }
        // Each element is answered on its own line; "[]" gets no answer.
        const auto keepAlive = weak_from_this().lock();
        const qsizetype share = value.empty() ? 0 : line.bytes / qsizetype(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            admit(Waiting{std::move(value[i]), share, line.prepared, refusalOf(i)});
        return;
    }
    admit(Waiting{std::move(value), line.bytes, line.prepared, refusalOf(0)});
}

void MCPSession::admit(Waiting incoming) {
    const Json& message = incoming.message;
    // Notifications are never answered and cost nothing to take: a
    // cancellation reaches the request it names also while that waits.
    if (!text(message, "method")) { // a response of the client's, or no request
        AgentJSON::release(std::move(incoming.message), incoming.bytes);
        return;
    }
    const auto idIt = message.find("id");
    if (idIt == message.end()) {
        handle(incoming);
        return;
    }
    if (m_waiting.empty() && canStart(message)) {
        handle(incoming);
        return;
    }
    if (int(m_waiting.size()) >= maxWaiting || m_waitingBytes + incoming.bytes > maxWaitingBytes) {
        sendError(*idIt, busyCode,
                  QStringLiteral("Busy: this client has %1 requests running or waiting. Send more once some are "
                                 "answered.")
                      .arg(m_running.size() + m_waiting.size()));
        AgentJSON::release(std::move(incoming.message), incoming.bytes);
        return;
    }
    m_waitingBytes += incoming.bytes;
    m_waiting.push_back(std::move(incoming));
    if (m_connection && !m_connection->hasRoom(replyBytesBeingMade())) m_connection->waitForRoom(replyBytesBeingMade());
}

qsizetype MCPSession::replyBytesBeingMade() const {
    // Each running call is taken to answer as much as the largest reply so
    // far: a client that sends many heavy calls gets its heavy replies counted.
    return qsizetype(m_running.size()) * m_largestReply;
}

bool MCPSession::canStart(const Json& message) const {
    // Replies still unread, and those the running calls are making, count
    // against the connection's limit; nothing new is made until the peer has
    // taken enough of them.
    if (m_connection && !m_connection->hasRoom(replyBytesBeingMade())) return false;
    return !isCall(message) || m_running.size() < maxRunningCalls;
}

void MCPSession::startWaiting() {
    if (m_startingWaiting) return; // a call that ended at once, inside the loop below
    const auto keepAlive = weak_from_this().lock();
    m_startingWaiting = true;
    while (!m_waiting.empty() && canStart(m_waiting.front().message)) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waitingBytes -= next.bytes;
        handle(next);
    }
    m_startingWaiting = false;
    if (!m_waiting.empty() && m_connection && !m_connection->hasRoom(replyBytesBeingMade()))
        m_connection->waitForRoom(replyBytesBeingMade());
    finishIfDone();
}

void MCPSession::handle(Waiting& incoming) {
    // Whatever is left of a large message is freed off the GUI thread.
    struct Release {
        Waiting& incoming;
        ~Release() { AgentJSON::release(std::move(incoming.message), incoming.bytes); }
    } release{incoming};
    Json& message = incoming.message;
    const auto method = text(message, "method");
    if (!method) return;
    const auto idIt = message.find("id");
    const bool hasId = idIt != message.end();
    const Json id = hasId ? *idIt : Json();
    // params is read in place: it may be megabytes.
    static const Json noParams = Json::object();
    const auto paramsIt = message.find("params");
    const bool hasParams = paramsIt != message.end() && paramsIt->is_object();
    const Json& params = hasParams ? *paramsIt : noParams;

    const auto reply = [&](Json result) {
        if (hasId) sendResult(id, result);
    };
    const QString& m = *method;
    if (m == u"initialize") initialize(id, hasId, params);
    else if (m == u"notifications/initialized" || m == u"initialized") return;
    else if (acknowledgedOnly(m.toStdString())) reply(Json::object());
    else if (m == u"tools/list") reply(Json{{"tools", ToolRegistry::current().definitions()}});
    else if (m == u"tools/call") {
        if (hasId) startCall(id, hasParams ? &*paramsIt : nullptr, incoming);
    } else if (m == u"notifications/cancelled") cancelCall(params);
    else if (m == u"resources/list") reply(Json{{"resources", Json::array()}});
    else if (m == u"resources/templates/list") reply(Json{{"resourceTemplates", Json::array()}});
    else if (m == u"prompts/list") reply(Json{{"prompts", Json::array()}});
    else if (hasId && !id.is_null()) sendError(id, methodNotFound, QStringLiteral("Method not found: ") + m);
}

void MCPSession::initialize(const Json& id, bool hasId, const Json& params) {
    static const Json noInfo = Json::object();
    const auto infoIt = params.find("clientInfo");
    const Json& info = infoIt != params.end() && infoIt->is_object() ? *infoIt : noInfo;
    auto name = text(info, "name");
    if (!name) name = text(info, "title");
    m_clientName = name ? cleanName(*name) : std::nullopt;
    const auto version = text(info, "version");
    m_clientVersion = version ? cleanName(*version) : std::nullopt;

    m_protocolVersion = defaultProtocolVersion;
    if (const auto asked = text(params, "protocolVersion")) {
        for (const char* known : knownVersions)
            if (*asked == QLatin1String(known)) m_protocolVersion = *asked;
    }
    emit changed();
    if (!hasId) return;
    sendResult(id, Json{
        {"protocolVersion", m_protocolVersion.toStdString()},
        {"capabilities", {{"tools", {{"listChanged", false}}}}},
        {"serverInfo", {{"name", "framelux"}, {"title", AppInfo::name.toStdString()}, {"version", AppInfo::version.toStdString()}}},
        {"instructions", instructions().toStdString()},
    });
}

void MCPSession::startCall(const Json& id, Json* given, const Waiting& incoming) {
    static const Json noParams = Json::object();
    const Json& params = given ? *given : noParams;
    const QString callKey = key(id);
    if (m_running.contains(callKey)) {
        // Replacing the running call would answer one id twice and leave the
        // first call beyond reach of cancellation.
        sendError(id, invalidRequest, QStringLiteral("Invalid request: a call with this id is still running"));
        return;
    }
    ToolCall call;
    call.name = text(params, "name").value_or(QString());
    // Past what any tool can use: refused unread. prepare() checked the
    // arguments where the line was decoded and dropped refused ones there.
    if (incoming.checked) call.refused = incoming.refused;
    if (const auto it = params.find("arguments"); it != params.end() && it->is_object()) {
        if (!incoming.checked) call.refused = ToolArgs::oversized(*it);
        if (!call.refused) call.arguments = std::move(*given->find("arguments")); // taken, never copied
    }
    call.bytes = incoming.bytes;
    if (const auto meta = params.find("_meta"); meta != params.end() && meta->is_object()) {
        if (const auto token = meta->find("progressToken"); token != meta->end()) call.progressToken = *token;
    }
    ++m_callCount;
    m_lastActivity = Clock::current().now();
    emit changed();

    const quint64 serial = m_nextSerial++;
    m_running.insert(callKey, Running{serial, call.cancellation});
    detach(runCall(weak_from_this(), id, callKey, serial, std::move(call)));
}

QCoro::Task<> MCPSession::runCall(std::weak_ptr<MCPSession> weak, Json id, QString key, quint64 serial, ToolCall call) {
    Json result;
    {
        auto session = weak.lock();
        if (!session) co_return;
        const CancellationToken token = call.cancellation;
        try {
            result = co_await ToolRegistry::current().call(std::move(call), session);
        } catch (const std::exception& e) {
            result = ToolOutput::error(describeError(e));
        }
        if (token.isCancelled()) co_return; // a cancelled call is never answered
    }
    auto session = weak.lock();
    if (!session) co_return;
    const auto it = session->m_running.find(key);
    if (it != session->m_running.end() && it->serial == serial) session->m_running.erase(it);
    session->sendResult(id, std::move(result));
    session->startWaiting();
}

void MCPSession::inputEnded() {
    m_inputEnded = true;
    finishIfDone();
}

void MCPSession::finishIfDone() {
    if (m_inputEnded && m_running.isEmpty() && m_waiting.empty() && m_connection) m_connection->finish();
}

void MCPSession::cancelCall(const Json& params) {
    const auto it = params.find("requestId");
    if (it == params.end()) return;
    const QString cancelled = key(*it);
    const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& w) {
        return isCall(w.message) && key(w.message.at("id")) == cancelled;
    });
    if (waiting != m_waiting.end()) {
        m_waitingBytes -= waiting->bytes;
        m_waiting.erase(waiting);
        finishIfDone();
        return;
    }
    const auto running = m_running.find(cancelled);
    if (running == m_running.end()) return;
    const CancellationToken token = running->token;
    m_running.erase(running);
    token.cancel();
    startWaiting();
}

void MCPSession::cancelAll() {
    m_waiting.clear();
    m_waitingBytes = 0;
    const auto running = std::move(m_running);
    m_running.clear();
    for (const auto& r : running) r.token.cancel();
    if (m_pendingApproval) m_pendingApproval->token.cancel();
}

QString MCPSession::key(const Json& id) {
    if (id.is_number()) return QStringLiteral("n:") + AgentJSON::numberText(id);
    if (id.is_string()) return QStringLiteral("s:") + QString::fromStdString(id.get<std::string>());
    return QStringLiteral("s:") + QString::fromStdString(id.dump());
}

void MCPSession::send(const Json& message) {
    if (!m_connection) return;
    if (const auto bytes = AgentJSON::wire(message)) {
        m_largestReply = std::max(m_largestReply, qsizetype(bytes->size()));
        m_connection->send(QByteArray::fromStdString(*bytes));
    }
}

void MCPSession::sendResult(const Json& id, Json result) {
    if (!result.is_object() || !m_connection) return;
    if (const auto bytes = AgentJSON::wireResult(id, std::move(result))) {
        m_largestReply = std::max(m_largestReply, qsizetype(bytes->size()));
        m_connection->send(QByteArray::fromStdString(*bytes));
    }
}

void MCPSession::sendError(const Json& id, int code, const QString& message) {
    send(errorMessage(id, code, message));
}

void MCPSession::notify(const QString& method, const Json& params) {
    if (!params.is_object()) return;
    send(Json{{"jsonrpc", "2.0"}, {"method", method.toStdString()}, {"params", params}});
}

QCoro::Task<bool> MCPSession::awaitApproval(ApprovalPrompt prompt) {
    // One prompt per session at a time; every caller gets its answer.
    auto approval = m_pendingApproval;
    if (!approval) {
        approval = std::make_shared<Approval>();
        m_pendingApproval = approval;
        detach(runApproval(weak_from_this(), approval, std::move(prompt)));
    }
    // Named, not a temporary: GCC 12 may destroy a temporary awaiter twice.
    Approval::Awaiter awaiter{approval};
    co_return co_await awaiter;
}

QCoro::Task<> MCPSession::runApproval(std::weak_ptr<MCPSession> weak, std::shared_ptr<Approval> approval, ApprovalPrompt prompt) {
    bool answer = false;
    try {
        answer = co_await prompt(approval->token);
    } catch (const std::exception&) {
        answer = false;
    }
    if (auto session = weak.lock()) {
        if (session->m_pendingApproval == approval) session->m_pendingApproval.reset();
        // A prompt closed with the connection is no refusal by the user.
        if (!answer && !approval->token.isCancelled()) session->denied = true;
    }
    approval->finish(answer);
}

std::optional<QString> MCPSession::cleanName(const QString& text) {
    QString out;
    out.reserve(qMin(text.size(), qsizetype(maxClientNameLength)));
    for (const QChar c : text) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format) continue;
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph) continue;
        out.append(c);
    }
    out = out.left(maxClientNameLength);
    // Do not leave half of a surrogate pair at the cut.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

std::optional<QString> MCPSession::friendlyName(const std::optional<QString>& clientName) {
    if (!clientName) return std::nullopt;
    QString name = *clientName;
    while (!name.isEmpty() && (name.front() == u' ' || name.front() == u'\t')) name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'\t')) name.chop(1);
    if (name.isEmpty()) return std::nullopt;
    static const QHash<QString, QString> table = {
        {"claude-ai", "Claude"}, {"claude", "Claude"}, {"claude desktop", "Claude"},
        {"claude-code", "Claude Code"},
        {"cursor-vscode", "Cursor"}, {"cursor", "Cursor"},
        {"visual studio code", "VS Code"}, {"vscode", "VS Code"}, {"visual studio code - insiders", "VS Code"},
        {"windsurf-client", "Windsurf"}, {"windsurf", "Windsurf"},
        {"zed", "Zed"},
        {"codex-mcp-client", "Codex"}, {"codex", "Codex"}, {"codex_cli_rs", "Codex"},
    };
    return table.value(name.toLower(), name);
}

QString MCPSession::displayName() const {
    const auto f = friendlyName(m_clientName);
    const auto& h = m_peer.hostAppName;
    if (h && f) {
        if (f->contains(*h, Qt::CaseInsensitive) || h->contains(*f, Qt::CaseInsensitive)) return *f;
        return *f + QStringLiteral(" (") + *h + QStringLiteral(")");
    }
    if (h) return *h;
    if (f) return *f;
    if (m_peer.launcherName) return *m_peer.launcherName;
    return QStringLiteral("AI agent");
}

QString MCPSession::approvalKey() const {
    const QString client = m_clientName ? m_clientName->toLower() : QStringLiteral("unknown");
    const QString host = m_peer.hostBundleID ? *m_peer.hostBundleID
                         : m_peer.launcherName ? *m_peer.launcherName
                                               : QStringLiteral("unknown");
    // The names come from the client and anyone can claim them: the
    // launcher's own path ties the approval to the program that asked.
    const QString launcher = m_peer.launcherPath ? *m_peer.launcherPath : QStringLiteral("unknown");
    return client + u'|' + host + u'|' + launcher;
}

QString MCPSession::instructions() {
    const QStringList lines = {
        QStringLiteral("Framelux is a ") + platformWord(QStringLiteral("macOS")) +
            QStringLiteral(" screenshot and screen-recording app running on ") + platformWord(QStringLiteral("Mac")) +
            QStringLiteral(". These tools drive it: capture the screen, a window or an area; record video or GIFs; "
                           "read text (OCR) and QR codes; annotate, redact, beautify, combine and export images; trim, "
                           "zoom and convert recordings; search the user's capture history."),
        QString(),
        QStringLiteral("How to use it well:"),
        QStringLiteral("- Every capture is saved in Framelux's history and identified by `capture_id` (its file name). "
                       "Pass that id to the editing tools; each edit saves a new capture and returns its id."),
        QStringLiteral("- Screen coordinates are in points with the origin at the top-left of a display (see get_status "
                       "\u2192 displays, list_windows \u2192 frames). Image coordinates are in pixels of that image, "
                       "top-left origin. Previews you receive may be scaled down; their scale is reported \u2014 or pass "
                       "coordinates: \"normalized\" (0\u20131) or \"preview\"."),
        QStringLiteral("- To point at something in an image, prefer `target_text` (Framelux finds the text) over guessing "
                       "coordinates."),
        QStringLiteral("- Use take_screenshot with target \"window\" and an app name for a clean shot of one app."),
        QStringLiteral("- Recording asks the user for permission unless they allowed it. Use record_screen for short "
                       "clips, or start_recording/stop_recording for longer ones."),
        QStringLiteral("- The user controls what you can see: previews may be text-only, sensitive data may be blurred in "
                       "previews (never in saved files), and some powers may be turned off. If a tool is refused, tell "
                       "the user how to change it (Framelux \u25B8 AI Agents) rather than retrying."),
        QStringLiteral("- Prefer showing results to the user with show_in_framelux (editor, Quick Access thumbnail, ") +
            platformWord(QStringLiteral("Finder")) + QStringLiteral(")."),
    };
    return lines.join(u'\n');
}
