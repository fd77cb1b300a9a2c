// An agent's client killed while its call waits for the user's answer: the
// bridge framelux-mcp ends with it, the prompt on screen closes, and nothing
// the call asked for is done. A small Python client owns the bridge's pipes,
// as an MCP client app does; the app and the bridge are the real ones, under
// the strict peer check.

#include "Agent/AgentAccess.h"
#include "Agent/MCPSession.h"
#include "Agent/PeerIdentity.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <csignal>
#include <iostream>

namespace inAgentClientGoneX11Test {

namespace {

using TestSupport::Child;

// Starts the bridge on pipes of its own, prints its process id, sends the
// handshake and one call, then copies what the bridge answers.
const char* kClient = R"(
import json, subprocess, sys
bridge = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
print(bridge.pid, flush=True)
def send(message):
    bridge.stdin.write((json.dumps(message) + "\n").encode())
    bridge.stdin.flush()
send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
      "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "gone-client", "version": "1"}}})
send({"jsonrpc": "2.0", "method": "notifications/initialized"})
send({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
      "params": {"name": "record_screen", "arguments": {"duration_seconds": 1}}})
for line in bridge.stdout:
    sys.stdout.write(line.decode())
    sys.stdout.flush()
)";

const QByteArray kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"gone-client","version":"1"}}})";

// Whether the app shows an agent's prompt: its visible window 420 wide.
bool promptShown(qint64 appPid) {
    const QStringList ids = TestSupport::output("xdotool", {"search", "--onlyvisible", "--pid", QString::number(appPid)})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
        if (TestSupport::output("xwininfo", {"-id", id}).contains(QRegularExpression("Width: 420\\b"))) return true;
    return false;
}

// The activity log's entries for a tool, as [outcome, summary].
QList<QStringList> activityOf(const QString& tool) {
    QFile file(AgentAccess::shared().activityPath());
    QList<QStringList> out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QJsonValue& e : QJsonDocument::fromJson(file.readAll()).array())
        if (e["tool"].toString() == tool) out << QStringList{e["outcome"].toString(), e["summary"].toString()};
    return out;
}

int filesIn(const QString& folder) { return int(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).size()); }

} // namespace

TEST(AgentClientGoneX11, AKilledClientEndsItsBridgeItsPromptAndItsCall) {
    REQUIRE_X_SERVER();
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    const struct {
        const char* name;
        bool approved;        // the client is known: its call asks to record
        const char* question; // what the prompt on screen asks
    } cases[] = {
        {"the client's first-use prompt", false, "to use Framelux?"},
        {"the prompt to record the screen", true, "wants to record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::endProcessesOfThisHome();
        Defaults::shared().set("agentPolicies", QVariantMap{{"record", "ask"}});
        Defaults::shared().set("recCountdown", 0);
        Defaults::shared().flush();
        const QString history = Paths::historyFolder();
        QDir().mkpath(history);
        const int stored = filesIn(history);
        const qsizetype calls = activityOf("record_screen").size();

        // The client and its bridge first: the bridge waits for the app,
        // which starts once the client is known (when the case wants it).
        Child client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FRAMELUX_MCP_APP", "/bin/true");
        env.insert("FRAMELUX_MCP_RETRIES", "600");
        env.insert("FRAMELUX_MCP_RETRY_MS", "50");
        client.process.setProcessEnvironment(env);
        client.process.start("python3", {"-c", kClient, TestSupport::binFolder() + "/framelux-mcp"});
        ASSERT_TRUE(client.process.waitForReadyRead(10000)) << client.process.readAllStandardError().constData();
        const qint64 bridge = client.process.readLine().trimmed().toLongLong();
        ASSERT_GT(bridge, 0);
        if (c.approved) {
            // The key the app will compute for this client: the same
            // session over the same peer.
            auto known = std::make_shared<MCPSession>(nullptr, PeerIdentity::resolve(pid_t(bridge)));
            known->receive(kInitialize);
            AgentAccess::shared().approve(known->approvalKey(), known->displayName(), known->hostAppName());
            Defaults::shared().flush();
        }

        TestSupport::RunningApp app;
        ASSERT_TRUE(app.ready()) << app.log.constData();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return client.process.canReadLine(); }, 20000))
            << "no answer to initialize; app log:\n" << app.log.constData();
        const qint64 appPid = app.process.processId();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return promptShown(appPid); }, 20000)) << app.log.constData();
        ASSERT_TRUE(app.waitForLog(c.question, 5000)) << app.log.constData();

        // The client dies, as a killed client app does.
        ::kill(pid_t(client.process.processId()), SIGKILL);
        client.process.waitForFinished(5000);
        QElapsedTimer clock;
        clock.start();
        // Bounds for a busy machine; today's bridge and panel stay for good.
        const bool bridgeEnded = TestSupport::waitUntil([&] { return TestSupport::processEnded(bridge); }, 5000);
        const qint64 bridgeMs = clock.elapsed();
        if (!bridgeEnded) ::kill(pid_t(bridge), SIGKILL);
        const bool promptClosed = TestSupport::waitUntil([&] { return !promptShown(appPid); }, 5000);
        std::cerr << c.name << ": the bridge " << (bridgeEnded ? "ended " : "still ran ") << bridgeMs
                  << " ms after its client was killed; the prompt " << (promptClosed ? "closed" : "stayed") << "\n";
        EXPECT_TRUE(bridgeEnded);
        EXPECT_TRUE(promptClosed) << app.log.constData();

        // The call has ended (the activity log says so), and nothing was
        // recorded or stored for it.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return activityOf("record_screen").size() > calls; }, 10000))
            << app.log.constData();
        EXPECT_EQ(activityOf("record_screen").front(), (QStringList{"error", "Cancelled."}));
        EXPECT_EQ(filesIn(history), stored);
        EXPECT_EQ(filesIn(Paths::dataFolder() + "/InProgress"), 0);
        EXPECT_FALSE(app.log.contains("the recording's")) << app.log.constData();
    }
}

} // namespace inAgentClientGoneX11Test
