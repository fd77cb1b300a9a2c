// The agent socket server: path rule, start and stop, framing, the size cap,
// ordering, and who may connect.

#include "Agent/AgentServer.h"
#include "Agent/AgentSocket.h"
#include "Agent/CodeIdentity.h"
#include "Agent/PeerIdentity.h"
#include "SocketClient.h"
#include "Platform/ProcessInfo.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace inAgentServerTest {

namespace {

const char* const refusalLine = R"({"error":{"code":-32001,"message":"Only Framelux's own framelux-mcp helper may connect."},"id":null,"jsonrpc":"2.0"})";

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode;
}

std::string ping(int id) { return R"({"jsonrpc":"2.0","method":"ping","id":)" + std::to_string(id) + "}"; }

// Runs the raw Python client against the socket while this process keeps
// serving; returns its output lines.
QStringList runPythonClient(const QString& socketPath, const QStringList& lines, const QStringList& prefix = {}) {
    QFile script(TestSupport::fixture("agent_client.py"));
    script.open(QIODevice::ReadOnly);
    QProcess process;
    QStringList args = prefix;
    args << "/usr/bin/python3" << "-c" << QString::fromUtf8(script.readAll()) << socketPath << lines;
    process.start(args.takeFirst(), args);
    process.waitForStarted();
    TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty()) qWarning("client: %s", errors.constData());
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Reads until `lines` line feeds or the end of the stream arrive, without
// running the Qt event loop: whatever comes back did not need this thread.
// The end of the stream shows as a last "EOF" line.
std::vector<std::string> readWithoutEvents(int fd, size_t lines, int timeoutMs = 5000) {
    std::string buffer;
    std::vector<std::string> out;
    QDeadlineTimer deadline(timeoutMs);
    while (out.size() < lines && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            out.push_back("EOF");
            break;
        }
        if (n < 0) continue;
        buffer.append(chunk, size_t(n));
        for (size_t at; (at = buffer.find('\n')) != std::string::npos; buffer.erase(0, at + 1))
            out.push_back(buffer.substr(0, at));
    }
    return out;
}

Json idOf(const std::string& line) { return Json::parse(line, nullptr, false).value("id", Json("unreadable")); }

class AgentServerTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("FRAMELUX_AGENT_TRUST_ANY_PEER", "1"); }
    void TearDown() override { server.stop(); }
    AgentServer server;
};

} // namespace

TEST(AgentSocket, PathRuleSwitchesToTheShortFolderPast99Bytes) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const auto folderFor = [](int socketPathLength) {
        const int folderLength = socketPathLength - int(strlen("/agent.sock"));
        return "/d" + QString(folderLength - 2, u'x');
    };
    EXPECT_EQ(AgentSocket::pathFor(folderFor(99)), folderFor(99) + "/agent.sock");
    EXPECT_EQ(AgentSocket::pathFor(folderFor(100)), runtime + "/framelux-agent.sock");

    // A runtime folder others may enter is not used: a private folder in TMPDIR is.
    QTemporaryDir tmp(TestSupport::home() + "/tmpXXXXXX");
    qputenv("TMPDIR", tmp.path().toUtf8());
    ::chmod(QFile::encodeName(runtime).constData(), 0755);
    const QString fallback = tmp.path() + QStringLiteral("/framelux-%1").arg(::getuid());
    EXPECT_EQ(AgentSocket::pathFor(folderFor(100)), fallback + "/framelux-agent.sock");
    EXPECT_EQ(modeOf(fallback) & 07777, 0700u);
    // Someone else's folder under that name (here: a symbolic link) is refused.
    ::chmod(QFile::encodeName(fallback).constData(), 0700);
    QDir(fallback).removeRecursively();
    QFile::link(tmp.path(), fallback);
    EXPECT_EQ(AgentSocket::shortFolder(), std::nullopt);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);

    EXPECT_TRUE(AgentSocket::address(QString(107, u'a')).has_value());
    EXPECT_FALSE(AgentSocket::address(QString(108, u'a')).has_value());
}

TEST_F(AgentServerTest, StartStopLeftoversAndASecondServer) {
    // A leftover socket nobody serves is replaced.
    const QString path = AgentSocket::path();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const auto address = AgentSocket::address(path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    server.start();
    ASSERT_TRUE(server.listening()) << server.lastError().value_or("").toStdString();
    EXPECT_EQ(server.socketPath(), path);
    EXPECT_EQ(path, TestSupport::home() + "/.local/share/Framelux/agent.sock");
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
    EXPECT_FALSE(server.lastError().has_value());
    server.start(); // a second start changes nothing
    EXPECT_TRUE(server.listening());
    SocketClient client(path);
    EXPECT_EQ(client.repliesBeforeSentinel().size(), 0u);

    AgentServer second;
    second.start();
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(second.lastError(), QString("Another copy of Framelux is already serving AI agents."));
    second.stop(); // must not take the first server's socket away
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(SocketClient(path).isConnected());

    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1; }));
    server.stop();
    EXPECT_FALSE(server.listening());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.sessions().empty(); }));

    // Started again after a stop, and a bind failure is reported.
    server.start();
    EXPECT_TRUE(server.listening());
    server.stop();
    qputenv("XDG_DATA_HOME", (TestSupport::home() + "/" + QString(120, u'd')).toUtf8());
    qputenv("XDG_RUNTIME_DIR", "/nonexistent");
    qputenv("TMPDIR", "/nonexistent");
    server.start();
    EXPECT_FALSE(server.listening());
    EXPECT_EQ(server.lastError(), QString("Could not open the agent socket (File name too long)."));
}

// The socket is private from the moment it exists, and making it so never
// changes the umask of the whole process: files that other threads create
// meanwhile (an auto-saved capture, say) keep the mode the user's umask
// gives them.
TEST_F(AgentServerTest, MakingTheSocketPrivateLeavesOtherThreadsFilesAlone) {
    const mode_t previous = ::umask(022);
    const QByteArray file = QFile::encodeName(TestSupport::home() + "/made-meanwhile");
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::atomic<mode_t> wrongMode{0};
    std::thread maker([&] {
        while (!stop) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            struct stat st {};
            ::fstat(fd, &st);
            ::close(fd);
            ::unlink(file.constData());
            if ((st.st_mode & 07777) != 0644) wrongMode = st.st_mode & 07777;
            ++made;
        }
    });
    const QString path = AgentSocket::path();
    const QString folder = QFileInfo(path).absolutePath();
    for (int round = 0; round < 150 && wrongMode == 0; ++round) {
        server.start();
        ASSERT_TRUE(server.listening()) << server.lastError().value_or("").toStdString();
        ASSERT_TRUE(S_ISSOCK(modeOf(path)));
        ASSERT_EQ(modeOf(path) & 07777, 0600u);
        server.stop();
    }
    stop = true;
    maker.join();
    ::umask(previous);
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(wrongMode.load(), 0u) << "a file made while the socket was bound got mode " << std::oct << wrongMode.load();
    // Nothing of the making is left beside the socket's place.
    EXPECT_EQ(QDir(folder).entryList({".??????"}, QDir::AllEntries | QDir::Hidden | QDir::System), QStringList());
    // Clients still find it where they look.
    server.start();
    SocketClient client(path);
    client.sendLine(ping(1));
    EXPECT_EQ(client.readJson(), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
}

TEST_F(AgentServerTest, ALongDataPathListensInTheShortFolder) {
    qputenv("XDG_DATA_HOME", (TestSupport::home() + "/" + QString(120, u'd')).toUtf8());
    server.start();
    ASSERT_TRUE(server.listening()) << server.lastError().value_or("").toStdString();
    EXPECT_EQ(server.socketPath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + "/framelux-agent.sock");
    SocketClient client(server.socketPath());
    client.sendLine(ping(1));
    EXPECT_EQ(client.readJson(), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
}

TEST_F(AgentServerTest, FramesLinesInOrderWhateverTheReads) {
    server.start();
    SocketClient client(server.socketPath());
    // Two messages in one write, blank lines between, CRLF endings.
    ASSERT_TRUE(client.write(ping(1) + "\r\n \t\r\n\n" + ping(2) + "\n"));
    EXPECT_EQ(client.readJson()->at("id"), 1);
    EXPECT_EQ(client.readJson()->at("id"), 2);
    // One message over several writes is answered once, at its line feed.
    const std::string message = ping(3);
    for (size_t i = 0; i < message.size(); i += 7) {
        client.write(message.substr(i, 7));
        TestSupport::spin(5);
    }
    EXPECT_FALSE(client.readLine(200).has_value());
    client.write("\n");
    EXPECT_EQ(client.readJson()->at("id"), 3);
    EXPECT_TRUE(client.repliesBeforeSentinel().empty());
    // A multi-megabyte message is read whole.
    const std::string big = R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{"pad":")" + std::string(8 << 20, 'p') + "\"}}\n";
    ASSERT_TRUE(client.write(big));
    EXPECT_EQ(client.readJson(15000)->at("id"), 4);
}

TEST_F(AgentServerTest, ALineOver64MiBClosesOnlyThatConnection) {
    server.start();
    SocketClient greedy(server.socketPath()), bystander(server.socketPath());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 2; }));
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(greedy.write(block));
    bystander.sendLine(ping(1));
    EXPECT_EQ(bystander.readJson()->at("id"), 1);
    EXPECT_EQ(server.sessions().size(), 2u); // exactly 64 MiB is still held
    greedy.write("x");
    EXPECT_TRUE(greedy.closedByPeer(15000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1; }));
    bystander.sendLine(ping(2));
    EXPECT_EQ(bystander.readJson()->at("id"), 2);
}

TEST_F(AgentServerTest, RepliesKeepTheirOrderAcrossManyConnections) {
    server.start();
    constexpr int connections = 50, perConnection = 200;
    std::vector<SocketClient> clients;
    for (int c = 0; c < connections; ++c) clients.emplace_back(server.socketPath());
    for (int c = 0; c < connections; ++c) {
        std::string burst;
        for (int i = 0; i < perConnection; ++i) burst += ping(c * 1000 + i) + "\n";
        ASSERT_TRUE(clients[size_t(c)].write(burst));
    }
    for (int c = 0; c < connections; ++c) {
        for (int i = 0; i < perConnection; ++i) {
            const auto reply = clients[size_t(c)].readJson();
            ASSERT_TRUE(reply) << c << " " << i;
            ASSERT_EQ(reply->at("id"), c * 1000 + i);
        }
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == size_t(connections); }));
}

TEST_F(AgentServerTest, WhatNeedsNoSessionIsAnsweredOffTheGUIThreadInItsTurn) {
    server.start();
    // This thread is the GUI thread; until it runs events, no session exists.
    SocketClient client(server.socketPath());
    ASSERT_TRUE(client.write(ping(1) + "\nnot json\n" + std::string(200, '[') + std::string(200, ']') + "\n"));
    auto lines = readWithoutEvents(client.fd(), 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Json::parse(lines[0]), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    EXPECT_EQ(Json::parse(lines[1]), Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
    EXPECT_EQ(Json::parse(lines[2]), Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"));
    EXPECT_TRUE(server.sessions().empty());

    // A line the session answers holds back every reply after it, before
    // and after the session exists.
    const auto request = [](int id, const char* method) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
               R"(","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"t"}}})";
    };
    for (int round = 0; round < 2; ++round) {
        const int first = 2 + round * 10;
        ASSERT_TRUE(client.write(request(first, "tools/list") + "\n" + ping(first + 1) + "\n" +
                                 request(first + 2, "initialize") + "\n" + ping(first + 3) + "\n"));
        EXPECT_TRUE(readWithoutEvents(client.fd(), 1, 300).empty()) << round;
        for (int id = first; id <= first + 3; ++id) {
            const auto reply = client.readJson();
            ASSERT_TRUE(reply) << id;
            EXPECT_EQ(reply->at("id"), id);
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1; }));
        // With nothing waiting for the session, pings go straight back again.
        ASSERT_TRUE(client.sendLine(ping(100 + round)));
        lines = readWithoutEvents(client.fd(), 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(idOf(lines[0]), 100 + round);
    }
    EXPECT_EQ(server.sessions().front()->clientName().value_or("").toStdString(), "t");

    // A client that pings and leaves before the GUI thread gets to it is
    // answered, closed and never becomes a session.
    SocketClient brief(server.socketPath());
    ASSERT_TRUE(brief.write(ping(7) + "\n" + ping(8)));
    ASSERT_EQ(::shutdown(brief.fd(), SHUT_WR), 0);
    lines = readWithoutEvents(brief.fd(), 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(idOf(lines[0]), 7);
    EXPECT_EQ(idOf(lines[1]), 8);
    EXPECT_EQ(lines[2], "EOF");
    TestSupport::spin(300);
    EXPECT_EQ(server.sessions().size(), 1u);
}

TEST_F(AgentServerTest, AForeignProgramOfTheSameUserGetsTheRefusalLineOnly) {
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    server.start();
    const QStringList out = runPythonClient(server.socketPath(), {QString::fromStdString(ping(1)), "{\"id\":2,\"method\":\"tools/list\"}"});
    ASSERT_EQ(out.size(), 2) << out.join('\n').toStdString();
    EXPECT_EQ(Json::parse(out[0].toStdString()), Json::parse(refusalLine));
    ASSERT_TRUE(out[1].startsWith("EOF ")) << out[1].toStdString();
    const double seconds = out[1].mid(4).toDouble();
    EXPECT_GE(seconds, 0.25);
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(server.sessions().empty());
    // So does this test program itself.
    SocketClient self(server.socketPath());
    EXPECT_EQ(self.readJson(), Json::parse(refusalLine));
    EXPECT_TRUE(self.closedByPeer());
}

TEST_F(AgentServerTest, APeerOfAnotherUserIsClosedWithoutAWord) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    if (!QFileInfo::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    server.start();
    // Let the other user reach the socket; only the credential check stands.
    for (QString dir = QFileInfo(server.socketPath()).absolutePath(); dir != "/" && dir.startsWith(TestSupport::home());
         dir = QFileInfo(dir).absolutePath())
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    ::chmod(QFile::encodeName(server.socketPath()).constData(), 0666);
    const QStringList out = runPythonClient(server.socketPath(), {QString::fromStdString(ping(1))},
                                            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_EQ(out.size(), 1) << out.join('\n').toStdString();
    EXPECT_TRUE(out[0].startsWith("EOF ") || out[0].startsWith("RESET ")) << out[0].toStdString();
    EXPECT_TRUE(server.sessions().empty());
}

TEST(PeerTrust, OnlyOurOwnBridgeIsTrusted) {
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");
    const QString bridge = TestSupport::binFolder() + "/framelux-mcp";
    ASSERT_TRUE(QFileInfo::exists(bridge));
    EXPECT_EQ(QFileInfo(CodeIdentity::bridgeExecutable()).canonicalFilePath(), QFileInfo(bridge).canonicalFilePath());

    const QString path = TestSupport::home() + "/trust.sock";
    const auto address = AgentSocket::address(path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    // This test program is not the bridge.
    {
        SocketClient self(path);
        const int accepted = ::accept(listener, nullptr, nullptr);
        EXPECT_FALSE(CodeIdentity::peerIsTrusted(accepted, bridge));
        ::close(accepted);
    }

    // A child connects, then becomes the bridge: execve under ptrace stops it
    // right after the exec, so it is still running the bridge when checked.
    const QByteArray bridgeBytes = QFile::encodeName(bridge);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) ::_exit(2);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
        char* const argv[] = {const_cast<char*>(bridgeBytes.constData()), nullptr};
        ::execv(bridgeBytes.constData(), argv);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFSTOPPED(status)) GTEST_SKIP() << "ptrace is not permitted here (status " << status << ")";
    const int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(ProcessInfo::peerCredentials(accepted)->pid, child);
    EXPECT_EQ(QFileInfo(*ProcessInfo::executablePath(child)).canonicalFilePath(), QFileInfo(bridge).canonicalFilePath());
    EXPECT_TRUE(CodeIdentity::peerIsTrusted(accepted, bridge));
    EXPECT_TRUE(ProcessInfo::processRunsExecutable(child, bridge));
    EXPECT_FALSE(CodeIdentity::peerIsTrusted(accepted, "/usr/bin/python3"));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // Once the peer is gone its pid proves nothing.
    EXPECT_FALSE(CodeIdentity::peerIsTrusted(accepted, bridge));
    ::close(accepted);
    ::close(listener);

    qputenv("FRAMELUX_AGENT_TRUST_ANY_PEER", "1");
    EXPECT_TRUE(CodeIdentity::trustsAnyPeer());
    qputenv("FRAMELUX_AGENT_TRUST_ANY_PEER", "yes");
    EXPECT_FALSE(CodeIdentity::trustsAnyPeer());
}

TEST(PeerIdentity, NamesTheLauncherAndTheHostApplication) {
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    const pid_t pid = pid_t(child.processId());
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    PeerIdentity plain = PeerIdentity::resolve(pid);
    EXPECT_EQ(plain.helperPID, pid);
    EXPECT_EQ(plain.launcherName, self);

    // This test program, installed as an application, becomes the host.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/vendor";
    QDir().mkpath(apps);
    QFile entry(apps + "/test-host.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test Host\nExec=env FOO=1 \"" +
                QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" %U\n[Desktop Action x]\nName=Other\n");
    entry.close();
    const PeerIdentity hosted = PeerIdentity::resolve(pid);
    EXPECT_EQ(hosted.hostAppName, QString("Test Host"));
    EXPECT_EQ(hosted.hostBundleID, QString("vendor-test-host"));
    EXPECT_EQ(hosted.hostAppPath, entry.fileName());
    EXPECT_EQ(hosted.launcherName, self);

    EXPECT_EQ(ProcessInfo::parentPid(pid), ::getpid());
    EXPECT_EQ(ProcessInfo::parentPid(1), std::nullopt);
    child.kill();
    child.waitForFinished();
    EXPECT_EQ(PeerIdentity::resolve(999999999).launcherName, std::nullopt);
}

} // namespace inAgentServerTest
