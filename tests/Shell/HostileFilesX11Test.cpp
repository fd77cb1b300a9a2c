// The real framelux with a FIFO, a folder or a link to a FIFO where it
// keeps its settings or its history index, at launch or put there while it
// runs: it starts and answers on its socket, a capture link answers in its
// usual time and the capture lands, Settings opens, and SIGTERM ends it at
// once with status 0; an agent's change to the settings that cannot be
// stored is an error that says why. Nothing writes to the FIFOs: a reader
// that waits for a writer would wait for ever.
//
// This process never makes the settings store or the history index of its
// own: they would read the same files.

#include "Agent/AgentJSON.h"
#include "Agent/NodeClient.h"
#include "Platform/Paths.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace inHostileFilesX11Test {

namespace {

using TestSupport::Hostile;
using TestSupport::kHostileKinds;

void plant(const QString& path, Hostile hostile) { ASSERT_TRUE(TestSupport::putHostile(path, hostile)); }
void clear(const QString& path) { TestSupport::clearHostile(path); }

QString settingsFile() { return Paths::defaultsFile(); }
QString indexFile() { return Paths::dataFolder() + "/index.json"; }

// Settings a test launch starts from: no welcome tour, no usage question;
// an agent may change settings without asking.
void writeSettings() {
    QDir().mkpath(Paths::configFolder());
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"onboarded": true, "statsAsked": true, "agentPolicies": {"manage": "allow"}})");
}

int captures() {
    return int(QDir(Paths::historyFolder()).entryList({"*.png"}, QDir::Files).size());
}

// Whether the app got through its launch: it says so once it has read its
// settings, and then its event loop answers a probe on its socket (each
// probe waits 300 ms at most), which it does only after the launch has
// also chosen its first window. A test that replaces the settings file
// before then would have the launch read what it planted (on a busy
// machine the welcome tour then opened over the agent's prompt).
bool started(TestSupport::RunningApp& app) {
    return app.waitForLog("activation policy", 20000) && app.ready(20000);
}

// A second launch handing the app a link: whether it was handed over
// within the time a link takes.
bool send(const QString& link) {
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(TestSupport::binFolder() + "/framelux", {link});
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished(2000);
        return false;
    }
    return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

// What a user does with the app: a capture by link lands in History and
// Settings opens (from the library, so that it opens anew each time).
void usable(TestSupport::RunningApp& app) {
    const int before = captures();
    ASSERT_TRUE(send("framelux://capture-fullscreen")) << "the capture link was not taken\n" << app.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return captures() == before + 1; }, 15000))
        << "no capture in History\n" << app.log.constData();
    const int library = int(app.log.count("main window shows library"));
    ASSERT_TRUE(send("framelux://history")) << "the history link was not taken\n" << app.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return app.log.count("main window shows library") > library; }, 10000))
        << "the library did not open\n" << app.log.constData();
    const int shown = int(app.log.count("main window shows settings"));
    ASSERT_TRUE(send("framelux://settings")) << "the settings link was not taken\n" << app.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return app.log.count("main window shows settings") > shown; }, 10000))
        << "Settings did not open\n" << app.log.constData();
}

void endsAtSigterm(TestSupport::RunningApp& app) {
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.process.waitForFinished(10000)) << "still running 10 s after SIGTERM\n" << app.log.constData();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << app.log.constData();
    EXPECT_EQ(app.process.exitCode(), 0) << app.log.constData();
}

// One launch with the hostile kind at path.
void launchWith(const QString& path, Hostile hostile) {
    clear(settingsFile());
    clear(indexFile());
    writeSettings();
    QDir().mkpath(QFileInfo(path).absolutePath());
    plant(path, hostile);
    TestSupport::RunningApp app;
    ASSERT_TRUE(started(app)) << app.log.constData();
    usable(app);
    endsAtSigterm(app);
    // A folder is left alone; nothing of a FIFO is kept aside.
    if (hostile == Hostile::folder) EXPECT_TRUE(QFileInfo(path).isDir());
    const QString folder = QFileInfo(path).absolutePath();
    EXPECT_EQ(QDir(folder).entryList({"*.damaged-*"}, QDir::AllEntries | QDir::System), QStringList());
}

} // namespace

TEST(HostileFilesX11, AtLaunchTheAppStartsAndEnds) {
    REQUIRE_X_SERVER();
    for (const auto& [name, path] : {std::pair{"settings file", settingsFile()}, std::pair{"history index", indexFile()}}) {
        for (const TestSupport::HostileKind& kind : kHostileKinds) {
            SCOPED_TRACE(std::string("the ") + name + " is " + kind.name);
            launchWith(path, kind.hostile);
        }
    }
}

TEST(HostileFilesX11, SettingsReplacedWhileRunning) {
    REQUIRE_X_SERVER();
    writeSettings();
    TestSupport::RunningApp app;
    ASSERT_TRUE(started(app)) << app.log.constData();
    for (const TestSupport::HostileKind& kind : kHostileKinds) {
        SCOPED_TRACE(std::string("the settings file is ") + kind.name);
        const int noticed = int(app.log.count("settings file"));
        clear(settingsFile());
        plant(settingsFile(), kind.hostile);
        // The app watches the file: it reads it again at once and says
        // that it cannot.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return app.log.count("settings file") > noticed; }, 10000))
            << app.log.constData();
        usable(app);
    }
    endsAtSigterm(app);
    EXPECT_EQ(QDir(Paths::configFolder()).entryList({"*.damaged-*"}, QDir::AllEntries | QDir::System), QStringList());
}

// The settings file replaced by a folder while the app runs: an agent's
// update_settings is an error that gives the reason, never a success.
TEST(HostileFilesX11, AnAgentsChangeThatCannotBeStoredIsAnError) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(TestSupport::nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    writeSettings();
    TestSupport::RunningApp app;
    ASSERT_TRUE(started(app)) << app.log.constData();
    // In one step: a settings file that is gone for a moment is no settings
    // at all (what an agent was allowed included).
    plant(settingsFile(), Hostile::folder);
    const QString scratch = TestSupport::home() + "/settings-e2e";
    QDir().mkpath(scratch);
    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/settings-prompt.png").toStdString()},
    };
    const NodeClient::Run node = NodeClient::run("e2e_settings_store.mjs", config, scratch + "/config.json");
    EXPECT_TRUE(node.ok) << node.output.toStdString() << app.log.constData();
    EXPECT_TRUE(QFileInfo(settingsFile()).isDir());
    endsAtSigterm(app);
}

} // namespace inHostileFilesX11Test
