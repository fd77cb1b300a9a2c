// End to end with a real MCP client: the official TypeScript SDK (tests/node)
// starts the built framelux-mcp with its minimal environment, the bridge
// connects to the real framelux under the strict peer check, and the user
// answers the first-use prompt with a click. Python reads the activity log.

#include "Agent/AgentAccess.h"
#include "Agent/AgentSocket.h"
#include "Agent/AgentTools.h"
#include "Agent/MCPSession.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <csignal>

namespace inMCPClientX11Test {

namespace {

using TestSupport::Child;
using TestSupport::nodeFolder;

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// The window's frame as the window manager draws it: the client area in
// root coordinates grown by _NET_FRAME_EXTENTS (left, right, top, bottom).
Json frameOf(const QString& windowId) {
    const QString info = run("xwininfo", {"-id", windowId});
    auto field = [&](const char* name) {
        return QRegularExpression(QString(name) + ":\\s+(-?\\d+)").match(info).captured(1).toDouble();
    };
    QRectF r(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    const QStringList ext = run("xprop", {"-id", windowId, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
    if (ext.size() == 4)
        r.adjust(-ext[0].trimmed().toDouble(), -ext[2].trimmed().toDouble(), ext[1].trimmed().toDouble(),
                 ext[3].trimmed().toDouble());
    return AgentJSON::rect(r);
}

// The app processes of this test's home (the one the bridge started runs
// as framelux-app: the framelux command execs it).
std::vector<qint64> ourApps() {
    std::vector<qint64> out;
    const QString exe = QFileInfo(TestSupport::binFolder() + "/framelux-app").canonicalFilePath();
    for (qint64 pid : TestSupport::processesOfThisHome())
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == exe) out.push_back(pid);
    return out;
}

QString runNode(const Json& config, QString* output) {
    const QString path = TestSupport::home() + "/e2e.json";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray::fromStdString(config.dump()));
    f.close();
    QProcess node;
    node.setWorkingDirectory(nodeFolder());
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start("node", {"mcp_client_e2e.mjs", path});
    if (!node.waitForFinished(90000)) node.kill();
    *output = QString::fromUtf8(node.readAll());
    return node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0 ? QString() : QStringLiteral("failed");
}

// The activity log as Python reads it: [tool, outcome, client, summary] newest first.
Json activityByPython(size_t atLeast) {
    const QString script =
        "import json,sys\n"
        "entries=json.load(open(sys.argv[1]))\n"
        "print(json.dumps([[e['tool'],e['outcome'],e['client'],e['summary']] for e in entries]))\n";
    Json entries;
    TestSupport::waitUntil([&] {
        const QString out = run("python3", {"-c", script, AgentAccess::shared().activityPath()});
        entries = Json::parse(out.toStdString(), nullptr, false);
        return entries.is_array() && entries.size() >= atLeast;
    }, 10000);
    return entries;
}

} // namespace

TEST(MCPClientX11, OfficialClientThroughTheBridge) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER"); // the bridge must pass the real peer check

    // Two terminals; the second opens in front of the first.
    Child first, second;
    Json frames = Json::object();
    for (auto [child, title] : {std::pair{&first, "e2e-first"}, std::pair{&second, "e2e-second"}}) {
        child->process.start("xterm", {"-T", title, "-geometry", "60x12+40+" + QString::number(child == &first ? 80 : 160),
                                       "-e", "sleep", "120"});
        QString id;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            id = run("xdotool", {"search", "--onlyvisible", "--name", QString("^") + title + "$"}).trimmed();
            return !id.isEmpty() && !run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).contains("not found");
        }, 10000)) << title;
        TestSupport::spin(300);
        frames[title] = frameOf(id);
    }

    Child app;
    app.process.setProcessChannelMode(QProcess::ForwardedChannels);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const QString shot = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home()) + "/agent-approval-prompt.png";
    Json config{
        {"phase", "main"},
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"screenshot", shot.toStdString()},
        {"tools", AgentTools::definitions()},
        {"instructions", MCPSession::instructions().toStdString()},
        {"xtermTitles", {"e2e-second", "e2e-first"}},
        {"frames", frames},
    };
    QString output;
    EXPECT_EQ(runNode(config, &output), "") << output.toStdString();
    std::cout << output.toStdString();
    EXPECT_TRUE(QFileInfo(shot).size() > 0);
    const QString youAre = QRegularExpression("you_are: (.*)\\n").match(output).captured(1);

    const Json log = activityByPython(3);
    ASSERT_TRUE(log.is_array() && log.size() == 3) << log.dump();
    const std::string client = youAre.toStdString();
    EXPECT_EQ(log, (Json{{"list_windows", "ok", client, "Listed 2 windows"},
                         {"list_styles", "ok", client, "Listed styles"},
                         {"get_status", "ok", client, "Checked status"}}));

    // Agents switched off while Framelux is not running: the bridge starts it
    // and the call is refused with the sentence that names the setting.
    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(10000));
    Defaults::shared().set("agentEnabled", false);
    Defaults::shared().flush();
    config["phase"] = "off";
    config["switchedOffText"] = AgentAccess::switchedOffText().toStdString();
    EXPECT_EQ(runNode(config, &output), "") << output.toStdString();
    std::cout << output.toStdString();
    const Json after = activityByPython(4);
    ASSERT_TRUE(after.is_array() && after.size() == 4) << after.dump();
    EXPECT_EQ(after[0], (Json{"get_status", "denied", client, "Refused"}));
    const std::vector<qint64> launched = ourApps();
    EXPECT_EQ(launched.size(), 1u) << "the bridge starts the app once";
    for (qint64 pid : launched) ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(TestSupport::waitUntil([] { return ourApps().empty(); }, 10000));
}

// The history category set to "ask" in the settings file before launch:
// search_history prompts, the user answers with clicks, an unanswered
// prompt refuses after the (shortened) timeout, and Always Allow sticks.
TEST(MCPClientX11, HistoryCategoryPrompt) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");

    Defaults::shared().set("agentPolicies", QVariantMap{{"history", "ask"}});
    Defaults::shared().flush();
    const QString settingsFile = Paths::configFolder() + "/Framelux.json";
    ASSERT_TRUE(QFileInfo::exists(settingsFile));

    // Two real captures, the receipt first (older).
    const QString history = Paths::dataFolder() + "/History";
    QDir().mkpath(history);
    const QStringList captures{"e2e receipt.png", "e2e invoice.png"};
    for (const QString& name : captures) {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(name.contains("receipt") ? Qt::white : Qt::yellow);
        ASSERT_TRUE(image.save(history + "/" + name));
        TestSupport::spin(50);
    }

    // Long enough for a click on a busy two-core machine (15 s was not),
    // short enough to wait out once.
    constexpr int timeoutMs = 40000;
    Child app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FRAMELUX_AGENT_PROMPT_TIMEOUT_MS", QString::number(timeoutMs));
    app.process.setProcessEnvironment(env);
    app.process.setProcessChannelMode(QProcess::ForwardedChannels);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const QString shot = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home()) + "/agent-category-prompt.png";
    Json config{
        {"phase", "history"},
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"screenshot", shot.toStdString()},
        {"scratchShot", (TestSupport::home() + "/scratch.png").toStdString()},
        {"settingsFile", settingsFile.toStdString()},
        {"promptTimeoutMs", timeoutMs},
        {"captures", {captures[0].toStdString(), captures[1].toStdString()}},
    };
    QString output;
    EXPECT_EQ(runNode(config, &output), "") << output.toStdString();
    std::cout << output.toStdString();
    EXPECT_TRUE(QFileInfo(shot).size() > 0);

    const Json log = activityByPython(5);
    ASSERT_TRUE(log.is_array() && log.size() == 5) << log.dump();
    std::vector<Json> rows;
    for (const Json& e : log) rows.push_back(Json{e[0], e[1], e[3]});
    EXPECT_EQ(Json(rows), (Json{{"search_history", "ok", "Searched history for \u201C\u201D (2 found)"},
                                {"search_history", "ok", "Searched history for \u201C\u201D (2 found)"},
                                {"search_history", "denied", "The user declined: search your capture history."},
                                {"search_history", "ok", "Searched history for \u201Creceipt\u201D (1 found)"},
                                {"get_status", "ok", "Checked status"}}));
}

} // namespace inMCPClientX11Test
