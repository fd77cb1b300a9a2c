// The MCP session end to end: a raw client on a real agent socket. The peer
// check is switched off here (the bridge is tested in AgentServerTest).

#include "Agent/AgentServer.h"
#include "Agent/ToolOutput.h"
#include "Agent/ToolRegistry.h"
#include "SocketClient.h"
#include "Platform/Clock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <set>

namespace inMCPSessionTest {

namespace {

// Tools for the tests: "echo" answers its arguments, "wait" finishes when
// the manual clock passes 1 s, "progress" reports twice then finishes,
// "big" answers a MiB of text at once, "slowbig" a MiB and a half once the
// manual clock passes 1 s.
class FakeRegistry final : public ToolRegistry {
public:
    std::vector<CancellationToken> tokens;
    std::vector<int> started; // the argument "n" of each call, as it started
    Json tools = Json::array({Json{{"name", "echo"}}});

    Json definitions() const override { return tools; }

    QCoro::Task<Json> call(ToolCall call, std::shared_ptr<MCPSession> session) override {
        tokens.push_back(call.cancellation);
        started.push_back(call.arguments ? call.arguments->value("n", -1) : -1);
        if (call.name == u"big") {
            ToolOutput out;
            out.json = Json{{"text", std::string(1 << 20, 'x')}};
            co_return out.result();
        }
        if (call.name == u"slowbig") {
            co_await Clock::current().sleep(1000);
            ToolOutput out;
            out.json = Json{{"text", std::string(3 << 19, 'x')}};
            co_return out.result();
        }
        if (call.name == u"echo") {
            ToolOutput out;
            out.json = call.arguments.value_or(Json::object());
            co_return out.result();
        }
        if (call.name == u"wait") {
            co_await Clock::current().sleep(1000);
            co_return ToolOutput().result();
        }
        if (call.name == u"progress") {
            if (call.progressToken) {
                session->notify("notifications/progress", Json{{"progressToken", *call.progressToken}, {"progress", 1}, {"total", 2}});
                session->notify("notifications/progress", Json{{"progressToken", *call.progressToken}, {"progress", 2}});
            }
            co_return ToolOutput().result();
        }
        co_return unknownTool(call.name);
    }
};

Json request(const Json& id, const char* method, const Json& params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

Json callTool(const Json& id, const char* name, const Json& extra = Json::object()) {
    Json params = extra;
    params["name"] = name;
    return request(id, "tools/call", params);
}

// `count` numbered calls of the tool, ids and "n" 0, 1, ..., as one write.
std::string numberedCalls(const char* tool, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += callTool(i, tool, Json{{"arguments", {{"n", i}}}}).dump() + "\n";
    return lines;
}

class MCPSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("FRAMELUX_AGENT_TRUST_ANY_PEER", "1");
        ToolRegistry::setCurrent(&registry);
        Clock::setCurrent(&clock);
        server.start();
        ASSERT_TRUE(server.listening()) << server.lastError().value_or("").toStdString();
        ASSERT_TRUE(client.connectTo(server.socketPath()));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1; }));
    }
    void TearDown() override {
        server.stop();
        Clock::setCurrent(nullptr);
        ToolRegistry::setCurrent(nullptr);
    }
    MCPSession& session() { return *server.sessions().front(); }

    FakeRegistry registry;
    ManualClock clock;
    AgentServer server;
    SocketClient client;
};

} // namespace

TEST_F(MCPSessionTest, AnswersProtocolMessagesAsSpecified) {
    struct Case {
        std::string line;
        std::vector<std::string> replies; // compact JSON, compared as values
    };
    const Case cases[] = {
        {"42", {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"}},
        {"{\"id\": 1, \"method\": \"ping\"", {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"}},
        {"[1]", {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"}},
        {"[{\"id\":1,\"method\":\"ping\"}, 2]", {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"}},
        {"[]", {}},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":"b","method":"prompts/list"}])",
         {R"({"jsonrpc":"2.0","id":1,"result":{}})", R"({"jsonrpc":"2.0","id":"b","result":{"prompts":[]}})"}},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", {R"({"jsonrpc":"2.0","id":null,"result":{}})"}},
        {R"({"jsonrpc":"2.0","method":"ping"})", {}},
        {R"({"jsonrpc":"2.0","id":5,"method":"frobnicate"})",
         {R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: frobnicate"}})"}},
        {R"({"jsonrpc":"2.0","id":null,"method":"frobnicate"})", {}},
        {R"({"jsonrpc":"2.0","method":"frobnicate"})", {}},
        {R"({"jsonrpc":"2.0","id":6,"method":7})", {}},
        {R"({"jsonrpc":"2.0","id":6})", {}},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}},
        {R"({"jsonrpc":"2.0","id":7,"method":"initialized"})", {}},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})", {R"({"jsonrpc":"2.0","id":8,"result":{"tools":[{"name":"echo"}]}})"}},
        {R"({"jsonrpc":"2.0","id":9,"method":"resources/list"})", {R"({"jsonrpc":"2.0","id":9,"result":{"resources":[]}})"}},
        {R"({"jsonrpc":"2.0","id":10,"method":"resources/templates/list"})",
         {R"({"jsonrpc":"2.0","id":10,"result":{"resourceTemplates":[]}})"}},
        {R"({"jsonrpc":"2.0","id":11,"method":"logging/setLevel","params":{"level":"debug"}})", {R"({"jsonrpc":"2.0","id":11,"result":{}})"}},
        {R"({"jsonrpc":"2.0","id":12.0,"method":"ping"})", {R"({"jsonrpc":"2.0","id":12.0,"result":{}})"}},
        {R"({"jsonrpc":"2.0","id":"x/y","method":"tools/call","params":{"name":"echo","arguments":{"a":"\u00e9/"}}})",
         {R"({"jsonrpc":"2.0","id":"x/y","result":{"content":[{"type":"text","text":"{\n  \"a\" : \"\u00e9/\"\n}"}],"isError":false}})"}},
        {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"nope"}})",
         {R"({"jsonrpc":"2.0","id":13,"result":{"content":[{"type":"text","text":"Unknown tool \u201cnope\u201d. Call tools/list for the available tools."}],"isError":true}})"}},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo"}})", {}},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(client.sendLine(c.line));
        const auto replies = client.repliesBeforeSentinel();
        ASSERT_EQ(replies.size(), c.replies.size()) << c.line;
        for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i], Json::parse(c.replies[i])) << c.line;
    }
    // The raw bytes: compact, "/" and non-ASCII text as they are.
    client.send(callTool(1, "echo", Json{{"arguments", {{"p", "a/\u00e9"}}}}));
    const auto raw = client.readLine();
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->find("a/\u00e9"), std::string::npos) << *raw;
    EXPECT_EQ(raw->find("\\/"), std::string::npos) << *raw;
    EXPECT_EQ(raw->find("\": "), std::string::npos) << *raw;
    EXPECT_EQ(raw->find(", \""), std::string::npos) << *raw;
    EXPECT_EQ(session().callCount(), 3);
}

TEST_F(MCPSessionTest, InitializeEchoesKnownVersionsAndKeepsTheClient) {
    for (const char* version : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
        client.send(request(1, "initialize", {{"protocolVersion", version}, {"clientInfo", {{"name", "claude-code"}}}}));
        const auto reply = client.readJson();
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["protocolVersion"], version);
    }
    const Json result = (*[&] {
        client.send(request("i", "initialize", {{"protocolVersion", "2030-01-01"}, {"clientInfo", {{"title", "Some Title"}, {"version", "2.1"}}}}));
        return client.readJson();
    }())["result"];
    EXPECT_EQ(result["protocolVersion"], "2025-06-18");
    EXPECT_EQ(result["capabilities"], Json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(result["serverInfo"], Json::parse(R"({"name":"framelux","title":"Framelux","version":"1.0.0"})"));
    const std::string instructions = result["instructions"];
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 9);
    EXPECT_EQ(instructions.rfind("Framelux is a Linux screenshot and screen-recording app running on this computer.", 0), 0u);
    EXPECT_NE(instructions.find("\n\nHow to use it well:\n- Every capture"), std::string::npos);
    EXPECT_NE(instructions.find("(Framelux \u25B8 AI Agents) rather than retrying."), std::string::npos);
    EXPECT_NE(instructions.find("(editor, Quick Access thumbnail, Files)."), std::string::npos);
    EXPECT_EQ(instructions.back(), '.');
    EXPECT_EQ(session().clientName(), QString("Some Title"));
    EXPECT_EQ(session().clientVersion(), QString("2.1"));
    EXPECT_EQ(session().protocolVersion(), "2025-06-18");

    // A notification-style initialize updates the client without an answer.
    bool announced = false;
    QObject::connect(&server, &AgentServer::changed, [&] { announced = true; });
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "initialize"}, {"params", {{"clientInfo", {{"name", "zed"}}}}}});
    EXPECT_TRUE(client.repliesBeforeSentinel().empty());
    EXPECT_EQ(session().clientName(), QString("zed"));
    EXPECT_TRUE(announced);
}

TEST_F(MCPSessionTest, CancelledCallsAreNeverAnsweredAndKeysKeepTheirType) {
    client.send(callTool(3, "wait"));
    client.send(callTool("3", "wait"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().runningCalls() == 2; }));
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 3}}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().runningCalls() == 1; }));
    EXPECT_TRUE(registry.tokens.at(0).isCancelled());
    EXPECT_FALSE(registry.tokens.at(1).isCancelled());
    clock.advance(1000); // both tools complete normally now
    const auto replies = client.repliesBeforeSentinel();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], "3");
    EXPECT_EQ(session().runningCalls(), 0);
}

TEST_F(MCPSessionTest, ADuplicateIdDoesNotReplaceTheRunningCall) {
    client.send(callTool(4, "wait"));
    client.send(callTool(4, "echo"));
    const auto duplicate = client.readJson();
    ASSERT_TRUE(duplicate);
    EXPECT_EQ((*duplicate)["id"], 4);
    EXPECT_EQ((*duplicate)["error"]["code"], -32600);
    clock.advance(1000);
    const auto replies = client.repliesBeforeSentinel();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["result"]["content"][0]["text"], "Done.");
    // And the first call could still be cancelled while it ran.
    client.send(callTool(4, "wait"));
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 4}}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().runningCalls() == 0; }));
    clock.advance(1000);
    EXPECT_TRUE(client.repliesBeforeSentinel().empty());
}

TEST_F(MCPSessionTest, ProgressNotificationsCarryTheTokenAsSent) {
    client.send(callTool(1, "progress", Json{{"_meta", {{"progressToken", "tok-1"}}}}));
    const std::vector<Json> lines = {*client.readJson(), *client.readJson(), *client.readJson()};
    EXPECT_EQ(lines[0], Json::parse(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"tok-1","progress":1,"total":2}})"));
    EXPECT_EQ(lines[1]["params"], Json::parse(R"({"progressToken":"tok-1","progress":2})"));
    EXPECT_EQ(lines[2]["id"], 1);
    client.send(callTool(2, "progress"));
    const auto replies = client.repliesBeforeSentinel();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], 2);
}

TEST_F(MCPSessionTest, ClosingTheConnectionCancelsCallsAndDropsTheSession) {
    client.send(callTool(1, "wait"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().runningCalls() == 1; }));
    std::weak_ptr<MCPSession> weak = server.sessions().front();
    client.close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().empty(); }));
    EXPECT_TRUE(registry.tokens.at(0).isCancelled());
    clock.advance(1000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return weak.expired(); }));
}

TEST_F(MCPSessionTest, AHalfClosedClientGetsItsRunningCallsAnsweredBeforeTheEnd) {
    client.send(callTool(1, "wait"));
    client.send(callTool(2, "echo", Json{{"arguments", {{"a", 1}}}}));
    ASSERT_EQ(::shutdown(client.fd(), SHUT_WR), 0);
    const auto echo = client.readJson();
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["id"], 2);
    EXPECT_FALSE(client.closedByPeer(200)); // the first call still runs
    EXPECT_EQ(session().runningCalls(), 1);
    clock.advance(1000);
    const auto waited = client.readJson();
    ASSERT_TRUE(waited);
    EXPECT_EQ((*waited)["id"], 1);
    EXPECT_EQ((*waited)["result"]["content"][0]["text"], "Done.");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_FALSE(registry.tokens.at(0).isCancelled());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.sessions().empty(); }));
}

TEST(MCPSessionNames, DisplayNamesAndApprovalKeys) {
    struct Case {
        std::optional<QString> client, host, bundle, launcher;
        QString display, key;
    };
    const Case cases[] = {
        {"  Claude Code\t", std::nullopt, std::nullopt, "zsh", "Claude Code", "  claude code|zsh"},
        {"cursor", "Cursor", "cursor", "cursor", "Cursor", "cursor|cursor"},
        {"claude", "Terminal", "org.gnome.Terminal", "bash", "Claude (Terminal)", "claude|org.gnome.Terminal"},
        {"My Agent", "My Agent Host", std::nullopt, std::nullopt, "My Agent", "my agent|unknown"},
        {std::nullopt, "Konsole", "org.kde.konsole", "fish", "Konsole", "unknown|org.kde.konsole"},
        {std::nullopt, std::nullopt, std::nullopt, "node", "node", "unknown|node"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "AI agent", "unknown|unknown"},
        {"VSCode", std::nullopt, std::nullopt, std::nullopt, "VS Code", "vscode|unknown"},
        {"codex_cli_rs", std::nullopt, std::nullopt, std::nullopt, "Codex", "codex_cli_rs|unknown"},
        {" \t", std::nullopt, std::nullopt, "sh", "sh", " |sh"},
    };
    for (const auto& c : cases) {
        PeerIdentity peer;
        peer.hostAppName = c.host;
        peer.hostBundleID = c.bundle;
        peer.launcherName = c.launcher;
        if (c.launcher) peer.launcherPath = "/usr/bin/" + *c.launcher;
        auto session = std::make_shared<MCPSession>(nullptr, peer);
        if (c.client) {
            Json init = request(1, "initialize", {{"clientInfo", {{"name", c.client->toStdString()}}}});
            init.erase("id");
            session->receive(QByteArray::fromStdString(init.dump()));
        }
        EXPECT_EQ(session->displayName(), c.display) << c.display.toStdString();
        // The launcher's path ends the key: a client name alone cannot claim an approval.
        const QString launcherPath = c.launcher ? "/usr/bin/" + *c.launcher : QStringLiteral("unknown");
        EXPECT_EQ(session->approvalKey(), c.key + "|" + launcherPath) << c.display.toStdString();
    }
    // Declared names lose control and format characters and are cut short.
    EXPECT_EQ(MCPSession::cleanName(QString("Evil\u202E\u0007\nName") + QString(200, u'x'))->size(), 64);
    EXPECT_EQ(MCPSession::cleanName("Evil\u202E\u0007\nName"), QString("EvilName"));
}

TEST(MCPSessionApproval, ConcurrentCallersShareOnePromptAndARefusalDenies) {
    auto session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    int prompts = 0;
    bool answer = false;
    bool answered = false;
    CancellationToken promptToken;
    auto prompt = [&](CancellationToken token) -> QCoro::Task<bool> {
        ++prompts;
        promptToken = token;
        while (!answered && !token.isCancelled()) co_await Clock::current().sleep(5);
        co_return answer;
    };
    std::vector<std::optional<bool>> results(2);
    auto waiter = [&](int i) -> QCoro::Task<> { results[size_t(i)] = co_await session->awaitApproval(prompt); };
    auto first = waiter(0);
    auto second = waiter(1);
    TestSupport::spin(30);
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(results[0].has_value());
    answered = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return results[0] && results[1]; }));
    EXPECT_EQ(results[0], false);
    EXPECT_EQ(results[1], false);
    EXPECT_TRUE(session->denied);

    // A prompt ended by the connection's close is no refusal by the user.
    auto other = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    answered = false;
    std::optional<bool> result;
    auto third = [&]() -> QCoro::Task<> { result = co_await other->awaitApproval(prompt); };
    auto task = third();
    TestSupport::spin(20);
    other->cancelAll();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(promptToken.isCancelled());
    EXPECT_FALSE(other->denied);
}

TEST_F(MCPSessionTest, CallsPastTheRunningLimitWaitInOrderAndPastTheWaitingLimitAreBusy) {
    const int admitted = MCPSession::maxRunningCalls + MCPSession::maxWaiting;
    const int sent = admitted + 5;
    ASSERT_TRUE(client.write(numberedCalls("wait", sent)));
    std::vector<Json> replies;
    while (replies.size() < 5) {
        const auto reply = client.readJson();
        ASSERT_TRUE(reply);
        replies.push_back(*reply);
    }
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i]["id"], admitted + int(i));
        EXPECT_EQ(replies[i]["error"]["code"], MCPSession::busyCode);
    }
    EXPECT_EQ(session().runningCalls(), MCPSession::maxRunningCalls);
    EXPECT_EQ(session().waitingRequests(), MCPSession::maxWaiting);
    EXPECT_EQ(registry.tokens.size(), size_t(MCPSession::maxRunningCalls));

    // A waiting call that is cancelled never starts and is never answered.
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 10}}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().waitingRequests() == MCPSession::maxWaiting - 1; }));

    std::set<int> answered;
    while (int(answered.size()) < admitted - 1) {
        clock.advance(1000);
        while (const auto reply = client.readJson(100)) {
            EXPECT_EQ((*reply)["result"]["content"][0]["text"], "Done.") << reply->dump();
            answered.insert((*reply)["id"].get<int>());
        }
        ASSERT_LE(session().runningCalls(), MCPSession::maxRunningCalls);
    }
    EXPECT_EQ(answered.count(10), 0u);
    std::vector<int> expected;
    for (int i = 0; i < admitted; ++i)
        if (i != 10) expected.push_back(i);
    EXPECT_EQ(registry.started, expected); // started in the order sent
}

TEST_F(MCPSessionTest, UnreadRepliesHoldBackNewWorkWithinTheQueueLimit) {
    const qsizetype limit = server.limits().connection.maxQueuedBytes;
    // Calls that each answer a MiB, from a client that reads nothing yet.
    const int calls = 40;
    ASSERT_TRUE(client.write(numberedCalls("big", calls)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return int(registry.tokens.size()) + session().waitingRequests() == calls; }));
    const int startedWhileUnread = int(registry.tokens.size());
    EXPECT_LE(startedWhileUnread, int(limit >> 20) + MCPSession::maxRunningCalls) << "started " << startedWhileUnread;
    EXPECT_LE(session().connection().queuedBytes(), limit + (2 << 20));
    // Reading lets the rest start: every call is answered once, in order.
    for (int i = 0; i < calls; ++i) {
        const auto reply = client.readJson();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ((*reply)["id"], i);
    }
    EXPECT_EQ(int(registry.tokens.size()), calls);

    // The same for requests that are no calls: a large tools/list.
    registry.tools = Json::array();
    for (int i = 0; i < 100; ++i) registry.tools.push_back(Json{{"name", std::string(1000, 'a' + i % 26)}});
    const int lists = 300; // about 30 MB of answers
    std::string lines;
    for (int i = 0; i < lists; ++i) lines += request(1000 + i, "tools/list").dump() + "\n";
    ASSERT_TRUE(client.write(lines));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().waitingRequests() > 0; }));
    EXPECT_LE(session().connection().queuedBytes(), limit + (1 << 20));
    int results = 0, busy = 0;
    for (int i = 0; i < lists; ++i) {
        const auto reply = client.readJson();
        ASSERT_TRUE(reply) << i;
        if (reply->contains("result")) ++results;
        else if ((*reply)["error"]["code"] == MCPSession::busyCode) ++busy;
    }
    EXPECT_EQ(results + busy, lists);
    EXPECT_GE(results, 100);
}

TEST_F(MCPSessionTest, RepliesBeingBuiltCountAgainstTheQueueLimit) {
    // Slow calls with large answers from a client that reads nothing: the
    // replies the running calls will give count as if they were queued, so
    // unread replies never pass the limit by more than one reply.
    const qsizetype limit = server.limits().connection.maxQueuedBytes;
    const qsizetype reply = 3 << 19;
    const int calls = 30;
    ASSERT_TRUE(client.write(numberedCalls("slowbig", calls)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().runningCalls() + session().waitingRequests() == calls; }));
    qsizetype most = 0;
    for (int round = 0; round < calls && session().runningCalls() > 0; ++round) {
        const size_t before = registry.tokens.size();
        clock.advance(1000);
        // The finished calls are answered and whatever may start has started.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return registry.tokens.size() > before || session().runningCalls() == 0; }));
        QCoreApplication::processEvents();
        most = std::max(most, session().connection().queuedBytes());
        ASSERT_LE(session().connection().queuedBytes(), limit + reply + 4096) << "round " << round;
    }
    EXPECT_GE(most, limit - 2 * reply); // it did fill up to the limit
    // Reading everything lets every call finish, in order.
    std::set<int> answered;
    while (int(answered.size()) < calls) {
        clock.advance(1000);
        while (const auto got = client.readJson(100)) answered.insert((*got)["id"].get<int>());
    }
    EXPECT_EQ(int(registry.tokens.size()), calls);
}

TEST_F(MCPSessionTest, ClosingCancelsRunningCallsAndDropsWaitingOnes) {
    ASSERT_TRUE(client.write(numberedCalls("wait", 10)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session().waitingRequests() == 10 - MCPSession::maxRunningCalls; }));
    client.close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().empty(); }));
    ASSERT_EQ(registry.tokens.size(), size_t(MCPSession::maxRunningCalls));
    for (const auto& token : registry.tokens) EXPECT_TRUE(token.isCancelled());
    clock.advance(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(registry.tokens.size(), size_t(MCPSession::maxRunningCalls)); // nothing waiting ever starts
}

} // namespace inMCPSessionTest
