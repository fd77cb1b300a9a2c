// Runs the built framelux-mcp against a socket server of the test's own at
// the path the application would listen on, and against stand-ins for the
// application that it starts.

#include "Agent/LaunchEnvironment.h"
#include "Relay.h"
#include "Agent/AgentSocket.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace inBridgeTest {

namespace {

const QString kUnavailable =
    "Framelux isn't running and could not be started. Open Framelux, then reconnect this MCP server.";

// A one-connection agent socket: sends a greeting, then echoes every byte
// back until the client half-closes (or closes right after the greeting).
// Holding after the half-close, it keeps the connection until the client
// has closed it too, as the app does while a call of the client's runs.
class FakeAgentSocket {
public:
    FakeAgentSocket(const QString& path, std::string greeting, bool closeAfterGreeting = false,
                    bool holdAfterHalfClose = false)
        : m_greeting(std::move(greeting)), m_closeAfterGreeting(closeAfterGreeting), m_hold(holdAfterHalfClose) {
        const QByteArray p = QFile::encodeName(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        if (size_t(p.size()) < sizeof addr.sun_path) std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_listen, 4) == 0;
        if (m_ok) m_thread = std::thread([this] { serve(); });
    }
    ~FakeAgentSocket() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    bool ok() const { return m_ok; }
    bool connected() const { return m_connected; }
    std::string received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    bool finished() const { return m_finished; }

private:
    void serve() {
        pollfd p {m_listen, POLLIN, 0};
        while (!m_stop && ::poll(&p, 1, 50) == 0) {}
        if (m_stop) return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        m_connected = true;
        (void)!::write(fd, m_greeting.data(), m_greeting.size());
        char buf[4096];
        while (!m_closeAfterGreeting && !m_stop) {
            pollfd c {fd, POLLIN, 0};
            if (::poll(&c, 1, 50) == 0) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0 && m_hold) {
                // Only the client's full close (or its end) wakes this.
                pollfd hangup {fd, 0, 0};
                while (!m_stop && ::poll(&hangup, 1, 50) == 0) {}
            }
            if (n <= 0) break;
            {
                std::lock_guard lock(m_mutex);
                m_received.append(buf, size_t(n));
            }
            (void)!::write(fd, buf, size_t(n));
        }
        ::close(fd);
        m_finished = true;
    }

    std::string m_greeting;
    bool m_closeAfterGreeting;
    bool m_hold;
    int m_listen = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop {false}, m_connected {false}, m_finished {false};
    std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};

// The environment an MCP client gives the programs it starts.
QProcessEnvironment clientEnvironment() {
    QProcessEnvironment env;
    env.insert("HOME", TestSupport::home());
    env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    env.insert("USER", qEnvironmentVariable("USER", "tester"));
    env.insert("LOGNAME", qEnvironmentVariable("USER", "tester"));
    env.insert("SHELL", "/bin/sh");
    env.insert("TERM", "dumb");
    // Nothing may start a real Framelux from here, and failures come quickly.
    env.insert("FRAMELUX_MCP_APP", TestSupport::home() + "/no-such-framelux");
    env.insert("FRAMELUX_MCP_RETRIES", "3");
    env.insert("FRAMELUX_MCP_RETRY_MS", "20");
    return env;
}

struct Bridge {
    QProcess process;
    explicit Bridge(const QProcessEnvironment& env, const QStringList& args = {}) {
        process.setProcessEnvironment(env);
        process.setProgram(TestSupport::binFolder() + "/framelux-mcp");
        process.setArguments(args);
        process.start();
        EXPECT_TRUE(process.waitForStarted());
    }
    QByteArray out;
    QByteArray readOut() { return out += process.readAllStandardOutput(); }
    bool waitForOutput(const QByteArray& text, int ms = 5000) {
        return TestSupport::waitUntil([&] { return readOut().contains(text); }, ms);
    }
    bool finish(int ms = 5000) {
        const bool done = process.waitForFinished(ms);
        readOut();
        return done && process.exitStatus() == QProcess::NormalExit;
    }
    QString err() { return QString::fromUtf8(process.readAllStandardError()); }
};

// A data folder whose socket path is exactly `length` bytes long.
QString dataHomeForSocketLength(int length) {
    const QString suffix = "/Framelux/agent.sock";
    QString base = TestSupport::home() + "/d";
    base += QString(length - int(base.toUtf8().size() + suffix.size()), QChar('x'));
    return base;
}

} // namespace

TEST(BridgeTest, versionPrintsOneLineAndTouchesNothing) {
    auto env = clientEnvironment();
    env.insert("FRAMELUX_MCP_RETRIES", "1000"); // would hang if it tried to connect
    Bridge bridge(env, {"-x", "--version"});
    ASSERT_TRUE(bridge.finish(2000));
    EXPECT_EQ(bridge.process.exitCode(), 0);
    EXPECT_EQ(bridge.out, "framelux-mcp 1.0: MCP bridge for Framelux\n");
    EXPECT_EQ(bridge.err(), "");
}

TEST(BridgeTest, relaysBytesUnchangedBothWaysAndEndsWhenInputEnds) {
    const QString dataHome = TestSupport::home() + "/.local/share";
    FakeAgentSocket server(dataHome + "/Framelux/agent.sock", "{\"hello\":1}\n");
    ASSERT_TRUE(server.ok());
    auto env = clientEnvironment();
    env.insert("XDG_DATA_HOME", dataHome);
    Bridge bridge(env);

    ASSERT_TRUE(bridge.waitForOutput("{\"hello\":1}\n"));
    // Two messages in one chunk, then one split over two writes.
    const QByteArray first = "{\"id\":1,\"method\":\"a\"}\n{\"id\":2,\"method\":\"b\"}\n";
    bridge.process.write(first);
    ASSERT_TRUE(bridge.waitForOutput(first));
    bridge.process.write("{\"id\":3,\"me");
    TestSupport::spin(50);
    bridge.process.write("thod\":\"\xc3\xa9\"}\r\n");
    ASSERT_TRUE(bridge.waitForOutput("\"\xc3\xa9\"}\r\n"));
    // Larger than both relay buffers: nothing lost in partial reads and writes.
    const QByteArray big = "{\"id\":4,\"data\":\"" + QByteArray(1 << 20, 'z') + "\"}\n";
    bridge.process.write(big);
    ASSERT_TRUE(bridge.waitForOutput("z\"}\n", 10000));
    bridge.process.closeWriteChannel();

    ASSERT_TRUE(bridge.finish());
    EXPECT_EQ(bridge.process.exitCode(), 0);
    const QByteArray all = first + "{\"id\":3,\"method\":\"\xc3\xa9\"}\r\n" + big;
    EXPECT_EQ(bridge.out, "{\"hello\":1}\n" + all);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.finished(); }));
    EXPECT_EQ(server.received(), all.toStdString());
    EXPECT_EQ(bridge.err(), ""); // connected at once: nothing logged, nothing started
}

// A client killed while its call is pending (the server holds the
// connection after the half-close): the bridge ends at once and closes the
// connection, which tells the server the client has gone, whether the
// client gave it pipes (as Python does) or socket pairs (as Node does).
TEST(BridgeTest, endsWhenItsClientIsKilledWhileACallIsPending) {
    const char* client = R"(
import socket, subprocess, sys, time
if sys.argv[2] == "pipes":
    bridge = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    replies = bridge.stdout
else:
    ours_in, theirs_in = socket.socketpair()
    ours_out, theirs_out = socket.socketpair()
    bridge = subprocess.Popen([sys.argv[1]], stdin=theirs_in.fileno(), stdout=theirs_out.fileno())
    theirs_in.close()
    theirs_out.close()
    replies = ours_out.makefile("rb")
print(bridge.pid, flush=True)
sys.stdout.write(replies.readline().decode())
sys.stdout.flush()
time.sleep(600)
)";
    const QString dataHome = TestSupport::home() + "/.local/share";
    for (const char* plumbing : {"pipes", "socket pairs"}) {
        SCOPED_TRACE(plumbing);
        QFile::remove(dataHome + "/Framelux/agent.sock");
        FakeAgentSocket server(dataHome + "/Framelux/agent.sock", "{\"hello\":1}\n", false, true);
        ASSERT_TRUE(server.ok());
        auto env = clientEnvironment();
        env.insert("XDG_DATA_HOME", dataHome);
        QProcess python;
        TestSupport::endWithThisProcess(python);
        python.setProcessEnvironment(env);
        python.start("python3", {"-c", client, TestSupport::binFolder() + "/framelux-mcp",
                                 QString(plumbing).section(' ', -1)});
        QByteArray out;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (out += python.readAllStandardOutput()).count('\n') == 2; }))
            << out.constData() << python.readAllStandardError().constData();
        const qint64 bridge = out.left(out.indexOf('\n')).toLongLong();
        ASSERT_GT(bridge, 0);
        EXPECT_TRUE(out.endsWith("{\"hello\":1}\n")); // relaying

        python.kill();
        python.waitForFinished(5000);
        QElapsedTimer clock;
        clock.start();
        // Not at all before; at once now (the bound is for a busy machine).
        const bool ended = TestSupport::waitUntil([&] { return TestSupport::processEnded(bridge); }, 3000);
        if (!ended) ::kill(pid_t(bridge), SIGKILL);
        EXPECT_TRUE(ended) << "the bridge still ran " << clock.elapsed() << " ms after its client was killed";
        EXPECT_TRUE(TestSupport::waitUntil([&] { return server.finished(); }, 3000));
    }
}

TEST(BridgeTest, endsWithZeroWhenTheServerCloses) {
    FakeAgentSocket server(TestSupport::home() + "/.local/share/Framelux/agent.sock",
                           "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32001}}\n", true);
    ASSERT_TRUE(server.ok());
    Bridge bridge(clientEnvironment()); // standard input stays open
    ASSERT_TRUE(bridge.finish());
    EXPECT_EQ(bridge.process.exitCode(), 0);
    EXPECT_EQ(bridge.out, "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32001}}\n");
}

TEST(BridgeTest, findsTheSocketWhereTheAppListens) {
    const QString home = TestSupport::home();
    const QString uid = QString::number(::getuid());
    struct Case {
        int length;            // of the data-folder socket path
        bool runtimeIsPrivate; // XDG_RUNTIME_DIR owned by us with mode 0700
        QString expected;      // empty: the data-folder path
    };
    const Case cases[] = {
        {99, true, ""},
        {100, true, home + "/run/framelux-agent.sock"},
        {100, false, home + "/tmp/framelux-" + uid + "/framelux-agent.sock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const QString dataHome = dataHomeForSocketLength(c.length);
        const QString path = c.expected.isEmpty() ? dataHome + "/Framelux/agent.sock" : c.expected;
        ASSERT_EQ(QFile::encodeName(dataHome + "/Framelux/agent.sock").size(), c.length);
        ::chmod(QFile::encodeName(home + "/run").constData(), c.runtimeIsPrivate ? 0700 : 0755);
        QDir().mkpath(home + "/tmp/framelux-" + uid);
        ::chmod(QFile::encodeName(home + "/tmp/framelux-" + uid).constData(), 0700);

        // The app's server computes the same place.
        qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());
        qputenv("TMPDIR", (home + "/tmp").toUtf8());
        EXPECT_EQ(AgentSocket::pathFor(dataHome + "/Framelux"), path);
        qunsetenv("TMPDIR");

        FakeAgentSocket server(path, "found\n", true);
        ASSERT_TRUE(server.ok());
        auto env = clientEnvironment();
        env.insert("XDG_DATA_HOME", dataHome);
        env.insert("XDG_RUNTIME_DIR", home + "/run");
        env.insert("TMPDIR", home + "/tmp");
        Bridge bridge(env);
        ASSERT_TRUE(bridge.finish());
        EXPECT_EQ(bridge.out, "found\n");
        EXPECT_TRUE(server.connected());
        QFile::remove(path);
    }
    ::chmod(QFile::encodeName(home + "/run").constData(), 0700);
}

TEST(BridgeTest, unavailableModeAnswersEveryRequestWithMinus32000) {
    Bridge bridge(clientEnvironment());
    const QByteArray input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n"
                             "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                             "\n"
                             "not json\n"
                             "[1,2]\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":\"a/b\",\"method\":\"tools/list\"}\r\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":7,\"met";
    bridge.process.write(input);
    ASSERT_TRUE(bridge.waitForOutput("\"id\":null"));
    bridge.process.write("hod\":\"tools/call\"}\n");
    ASSERT_TRUE(bridge.waitForOutput("\"id\":7"));
    bridge.process.closeWriteChannel();
    ASSERT_TRUE(bridge.finish());
    EXPECT_EQ(bridge.process.exitCode(), 1);

    const QList<QByteArray> lines = bridge.out.split('\n');
    ASSERT_EQ(lines.size(), 5); // four replies and the empty rest after the last line feed
    EXPECT_EQ(lines.last(), "");
    const QJsonValue ids[] = {1, "a/b", QJsonValue::Null, 7};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject reply = QJsonDocument::fromJson(lines[i]).object();
        EXPECT_EQ(reply["jsonrpc"], "2.0");
        EXPECT_EQ(reply["id"], ids[i]) << lines[i].constData();
        EXPECT_TRUE(reply.contains("id"));
        EXPECT_EQ(reply["error"]["code"].toInt(), -32000);
        EXPECT_EQ(reply["error"]["message"].toString(), kUnavailable);
    }
    const QString err = bridge.err();
    EXPECT_TRUE(err.startsWith("framelux-mcp: starting Framelux\u2026\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("framelux-mcp: " + kUnavailable + "\n")) << err.toStdString();
}

namespace {

// A stand-in for Framelux: reports how it was started, then serves the
// agent socket in its own data folder after a moment (so the bridge has to
// retry), greets, echoes until the bridge half-closes, and exits.
const char* kFakeApp = R"(#!/usr/bin/python3
import json, os, socket, sys, time
home = os.environ["HOME"]
names = ["DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
         "LANG", "LD_PRELOAD", "XDG_CACHE_HOME", "FRAMELUX_EVIL"]
report = {"argv": sys.argv, "env": {n: os.environ.get(n) for n in names},
          "sid": os.getsid(0), "pid": os.getpid(), "ppid": os.getppid(), "cwd": os.getcwd(),
          "fds": [os.readlink("/proc/self/fd/%d" % i) for i in range(3)]}
with open(home + "/launched.tmp", "w") as f:
    json.dump(report, f)
os.rename(home + "/launched.tmp", home + "/launched.json")
data = os.environ.get("XDG_DATA_HOME") or home + "/.local/share"
os.makedirs(data + "/Framelux", exist_ok=True)
time.sleep(0.3)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(data + "/Framelux/agent.sock")
server.listen(1)
server.settimeout(10)
conn, _ = server.accept()
conn.sendall(b"ready\n")
while True:
    chunk = conn.recv(65536)
    if not chunk:
        break
    conn.sendall(chunk)
conn.close()
os.unlink(data + "/Framelux/agent.sock")
)";

QJsonObject runBridgeThatStartsTheApp(QString* bridgeErr = nullptr, qint64* bridgePid = nullptr) {
    const QString home = TestSupport::home();
    const QString app = home + "/fake framelux";
    QFile f(app);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kFakeApp);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto env = clientEnvironment();
    env.insert("FRAMELUX_MCP_APP", app);
    env.insert("FRAMELUX_MCP_RETRIES", "100");
    env.insert("FRAMELUX_MCP_RETRY_MS", "50");
    env.insert("LANG", "C.UTF-8"); // the bridge's own value wins over the record
    Bridge bridge(env);
    if (bridgePid) *bridgePid = bridge.process.processId();
    EXPECT_TRUE(bridge.waitForOutput("ready\n", 10000));
    bridge.process.write("{\"id\":1}\n");
    EXPECT_TRUE(bridge.waitForOutput("{\"id\":1}\n"));
    bridge.process.closeWriteChannel();
    EXPECT_TRUE(bridge.finish());
    EXPECT_EQ(bridge.process.exitCode(), 0);
    EXPECT_EQ(bridge.out, "ready\n{\"id\":1}\n");
    if (bridgeErr) *bridgeErr = bridge.err();

    QFile report(home + "/launched.json");
    EXPECT_TRUE(report.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(report.readAll()).object();
}

} // namespace

TEST(BridgeTest, startsTheAppDetachedWithTheRecordedSessionFromAMinimalEnvironment) {
    const QString home = TestSupport::home();
    qputenv("DISPLAY", ":42");
    qputenv("XAUTHORITY", QFile::encodeName(home + "/.Xauthority"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/elsewhere")); // socket found only through the record
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("FRAMELUX_EVIL", "1");
    ASSERT_TRUE(LaunchEnvironment::record());
    // Lines the application never writes are not taken from the file.
    QFile record(LaunchEnvironment::filePath());
    ASSERT_TRUE(record.open(QIODevice::Append));
    record.write("LD_PRELOAD=/nonexistent/evil.so\nFRAMELUX_EVIL=1\nXDG_CACHE_HOME=relative/cache\n");
    record.close();

    QString err;
    qint64 bridgePid = 0;
    const QJsonObject launched = runBridgeThatStartsTheApp(&err, &bridgePid);
    EXPECT_EQ(launched["argv"].toArray(), (QJsonArray {home + "/fake framelux", "--agent-launch"}));
    const QJsonObject env = launched["env"].toObject();
    EXPECT_EQ(env["DISPLAY"], ":42");
    EXPECT_EQ(env["XAUTHORITY"], home + "/.Xauthority");
    EXPECT_EQ(env["DBUS_SESSION_BUS_ADDRESS"], "unix:path=/run/user/1/bus");
    EXPECT_EQ(env["XDG_DATA_HOME"], home + "/elsewhere");
    EXPECT_EQ(env["XDG_RUNTIME_DIR"], home + "/run");
    EXPECT_EQ(env["LANG"], "C.UTF-8");
    EXPECT_TRUE(env["LD_PRELOAD"].isNull());
    EXPECT_TRUE(env["FRAMELUX_EVIL"].isNull());
    EXPECT_TRUE(env["XDG_CACHE_HOME"].isNull() || env["XDG_CACHE_HOME"] == home + "/.cache");
    // Detached: its own session, not the bridge's child, streams on /dev/null.
    EXPECT_NE(launched["sid"].toInteger(), ::getsid(0));
    EXPECT_NE(launched["ppid"].toInteger(), bridgePid);
    EXPECT_EQ(launched["fds"].toArray(), (QJsonArray {"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(launched["cwd"], home);
    EXPECT_EQ(err, "framelux-mcp: starting Framelux\u2026\n");
}

TEST(BridgeTest, ignoresARecordOthersCouldHaveWritten) {
    qputenv("DISPLAY", ":42");
    ASSERT_TRUE(LaunchEnvironment::record());
    ::chmod(QFile::encodeName(LaunchEnvironment::filePath()).constData(), 0620);
    const QJsonObject launched = runBridgeThatStartsTheApp();
    EXPECT_TRUE(launched["env"]["DISPLAY"].isNull());
}

TEST(BridgeTest, endsWithZeroWhenTheClientStopsReading) {
    FakeAgentSocket server(TestSupport::home() + "/.local/share/Framelux/agent.sock", "");
    ASSERT_TRUE(server.ok());
    // Standard output is a pipe whose reader is already gone.
    int pipeFDs[2];
    ASSERT_EQ(::pipe(pipeFDs), 0);
    ::close(pipeFDs[0]);
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.setProgram(TestSupport::binFolder() + "/framelux-mcp");
    process.setChildProcessModifier([fd = pipeFDs[1]] { ::dup2(fd, STDOUT_FILENO); });
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    ::close(pipeFDs[1]);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.connected(); }));
    process.write("{\"id\":1}\n"); // its echo cannot be written
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit); // not ended by SIGPIPE
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(BridgeTest, unavailableModeRefusesDeepNestingAndLinesPastTheCap) {
    Bridge bridge(clientEnvironment());
    // The line that would exhaust a stack is refused and the bridge goes on.
    const QByteArray deep(100000, '[');
    bridge.process.write("{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":" + deep + QByteArray(100000, ']') + "}\n");
    bridge.process.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    ASSERT_TRUE(bridge.waitForOutput("\"id\":1"));
    QList<QByteArray> lines = bridge.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object(),
              QJsonDocument::fromJson(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})").object());

    const QByteArray block(1 << 20, 'x');
    // A line past the application's cap ends the bridge, which says why.
    for (int i = 0; i < 65; ++i) {
        bridge.process.write(block);
        if (!TestSupport::waitUntil([&] { return bridge.process.bytesToWrite() < (4 << 20) || bridge.process.state() != QProcess::Running; }, 10000)) break;
    }
    ASSERT_TRUE(bridge.finish(10000));
    EXPECT_EQ(bridge.process.exitCode(), 1);
    EXPECT_TRUE(bridge.err().contains("framelux-mcp: a message longer than 64 MiB arrived; closing\n"));
}

TEST(BridgeFraming, SplitsLinesOnceWhateverTheReads) {
    const std::string stream = "{\"a\":1}\r\n\n[2]\ntail";
    for (size_t step = 1; step <= stream.size(); ++step) {
        Relay::LineBuffer buffer;
        std::vector<std::string> lines;
        for (size_t i = 0; i < stream.size(); i += step)
            ASSERT_TRUE(buffer.feed(stream.data() + i, std::min(step, stream.size() - i),
                                    [&](std::string_view line) { lines.emplace_back(line); }));
        EXPECT_EQ(lines, (std::vector<std::string>{"{\"a\":1}\r", "", "[2]"})) << step;
    }
    // A long line in small pieces is searched once: searching all that was
    // held again at every piece would take well over a minute here.
    Relay::LineBuffer buffer;
    const std::string piece(1024, 'x');
    constexpr size_t length = 16 << 20;
    QElapsedTimer timer;
    timer.start();
    int lines = 0;
    for (size_t held = 0; held < length; held += piece.size())
        ASSERT_TRUE(buffer.feed(piece.data(), piece.size(), [&](std::string_view) { ++lines; }));
    ASSERT_TRUE(buffer.feed("\n", 1, [&](std::string_view line) { lines += line.size() == length; }));
    EXPECT_EQ(lines, 1);
    EXPECT_LT(timer.elapsed(), 10000);

    EXPECT_FALSE(Relay::nestsTooDeep(std::string(128, '[') + std::string(128, ']')));
    EXPECT_TRUE(Relay::nestsTooDeep(std::string(129, '[') + std::string(129, ']')));
    // The text before a NUL byte is not a request of its own.
    EXPECT_EQ(Relay::unavailableReply(std::string("{\"id\":1}\0x", 10), "unavailable"), "");
    EXPECT_NE(Relay::unavailableReply("{\"id\":1}", "unavailable"), "");
    EXPECT_FALSE(Relay::nestsTooDeep("{\"a\":\"" + std::string(500, '[') + "\\\"\"}"));
}

} // namespace inBridgeTest
