// The recording tools end to end: the official MCP client SDK (tests/node)
// drives the built framelux-mcp against the real framelux on the X display,
// with a PulseAudio server of the test's own for the sound. Movies are
// read back with ffprobe, windows with xdotool; the user's answers to the
// record prompts are clicked on the real prompt. Each phase is one client
// script run against a fresh app.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "History/HistoryManager.h"
#include "NodeClient.h"
#include "Platform/Defaults.h"
#include "Recording/RecordingTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

namespace inRecordingToolsX11Test {

namespace {

using TestSupport::Child;

void runPhase(const char* phase, const char* recordPolicy, QProcessEnvironment appEnvironment = {},
              const RecordingTest::PulseServer::Sources& sound = RecordingTest::PulseServer::Sources{}) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(TestSupport::nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    for (const char* tool : {"ffprobe", "xdotool", "xterm", "identify", "pulseaudio"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    // Tones on the output and on a microphone unless the phase asks for other sources.
    const auto pulse = sound.script.isEmpty() ? std::make_unique<RecordingTest::PulseServer>()
                                              : std::make_unique<RecordingTest::PulseServer>(sound);
    ASSERT_TRUE(pulse->ready()) << "the private PulseAudio server did not start";

    Defaults::shared().set("agentPolicies", QVariantMap{{"record", recordPolicy}, {"history", "allow"}});
    Defaults::shared().set("recShowHUD", true);
    Defaults::shared().set("recCountdown", 0);
    Defaults::shared().set("captureSound", false);
    Defaults::shared().set("showQuickAccess", false);
    Defaults::shared().flush();

    const QString scratch = TestSupport::home() + "/recording-e2e";
    QDir().mkpath(scratch);
    Child xterm;
    const QString title = "recording-e2e";
    xterm.process.start("xterm", {"-T", title, "-geometry", "60x12+200+200", "-e", "sleep", "600"});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return !TestSupport::output("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).trimmed().isEmpty();
    }, 15000));

    const QString log = scratch + "/app.log";
    Child app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(appEnvironment);
    app.process.setProcessEnvironment(environment);
    app.process.setStandardOutputFile(log);
    app.process.setStandardErrorFile(log, QIODevice::Append);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const Json config{
        {"phase", phase},
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"launcher", (TestSupport::binFolder() + "/framelux").toStdString()},
        {"appPid", app.process.processId()},
        {"scratch", scratch.toStdString()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/recording-prompt.png").toStdString()},
        {"history", HistoryManager::shared().directory().toStdString()},
        {"xtermTitle", title.toStdString()},
    };
    const NodeClient::Run node = NodeClient::run("e2e_recording.mjs", config, scratch + "/config.json", 300000);
    QFile appLog(log);
    const QByteArray tail = appLog.open(QIODevice::ReadOnly) ? appLog.readAll().right(4000) : QByteArray();
    EXPECT_TRUE(node.ok) << "the app's log ends:\n" << tail.toStdString();
}

} // namespace

// tools/list, a clip with system audio, and the start arguments.
TEST(RecordingToolsX11, DeclarationsClipAndArguments) { runPhase("basics", "allow"); }
// Pause and resume, the safety stop, restarts and a clip whose client gives up.
TEST(RecordingToolsX11, ControlStopAndSafety) { runPhase("control", "allow"); }
// Two clients and the user with the record policy "ask".
TEST(RecordingToolsX11, OthersRecordingsAsk) { runPhase("clients", "ask"); }
// A clip whose first frame comes late: the progress still only rises.
TEST(RecordingToolsX11, ProgressRisesWhenTheFirstFrameIsLate) {
    QProcessEnvironment late;
    late.insert("FRAMELUX_FIRST_FRAME_DELAY_MS", "1500");
    runPhase("late", "allow", late);
}

// A microphone asked for where the sound server has none: each recording
// tool's reply names it as silent, and not the system audio, which works.
TEST(RecordingToolsX11, EveryToolNamesASilentMicrophone) {
    runPhase("silent", "allow", {}, RecordingTest::PulseServer::toneWithoutMicrophone());
}

} // namespace inRecordingToolsX11Test
