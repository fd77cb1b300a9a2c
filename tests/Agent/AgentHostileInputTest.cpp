// The agent socket under hostile input and load: nesting that would
// exhaust a stack, clients that never read, more connections than any
// client needs, half-closed input, and the accept path's speed.

#include "Agent/AgentAccess.h"
#include "Agent/AgentServer.h"
#include "Agent/MCPSession.h"
#include "Agent/AgentWire.h"
#include "Agent/ToolArgs.h"
#include "LogCapture.h"
#include "SocketClient.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace inAgentHostileInputTest {

namespace {

std::string ping(int id) { return R"({"jsonrpc":"2.0","method":"ping","id":)" + std::to_string(id) + "}"; }

// Another client on a duplicate of `fd`: a ping and a tools/list in turn,
// each timed from its line to its answer, on a thread of its own.
class OtherClient {
public:
    explicit OtherClient(int fd) : m_fd(::dup(fd)), m_thread([this] { run(); }) {}
    ~OtherClient() { finish(); }
    // Ends it and gives each request's time in milliseconds. The request of
    // the moment is answered (and timed) too: the calling thread, the GUI
    // thread, serves the app meanwhile.
    std::vector<qint64> finish() {
        m_stop = true;
        TestSupport::waitUntil([&] { return m_done.load(); }, 30000);
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
        return m_timesMs;
    }

private:
    void run() {
        const auto done = qScopeGuard([&] { m_done = true; });
        std::string buffer;
        for (int id = 1; !m_stop; ++id) {
            const std::string line =
                (id % 2 ? ping(id) : R"({"jsonrpc":"2.0","method":"tools/list","id":)" + std::to_string(id) + "}") + "\n";
            QElapsedTimer clock;
            clock.start();
            if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return;
            while (buffer.find('\n') == std::string::npos) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 20000) <= 0) return;
                char chunk[65536];
                const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) return;
                buffer.append(chunk, size_t(n));
            }
            buffer.erase(0, buffer.find('\n') + 1);
            m_timesMs.push_back(clock.elapsed());
            ::usleep(20000);
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false}, m_done{false};
    std::vector<qint64> m_timesMs; // read once the thread has ended
    std::thread m_thread;
};

// Sends all of `data` on a duplicate of `fd` from a thread of its own,
// waiting whenever the socket is full; `written` once it is all out.
std::thread sendAll(int fd, const std::string& data, std::atomic<bool>& written) {
    return std::thread([fd = ::dup(fd), &data, &written] {
        const auto closing = qScopeGuard([fd] { ::close(fd); });
        for (size_t done = 0; done < data.size();) {
            const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            if (n <= 0) return;
            done += size_t(n);
        }
        written = true;
    });
}

std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

const Json invalidRequest = Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");

// A value of /proc/self/status, in its own unit (kB for sizes).
long procStatus(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
        if (word == std::string(key) + ":") {
            long value = 0;
            in >> value;
            return value;
        }
    return -1;
}

// Room for this process to hold both ends of many connections.
bool raiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class AgentHostileInputTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("FRAMELUX_AGENT_TRUST_ANY_PEER", "1"); }
    void TearDown() override { server.stop(); }
    void start(const AgentServer::Limits& limits = {}) {
        server.setLimits(limits);
        server.start();
        ASSERT_TRUE(server.listening()) << server.lastError().value_or("").toStdString();
    }
    // Initialises a session for each client and lets both use the history
    // tools without asking.
    void approveSessions(SocketClient& a, SocketClient& b) {
        AgentAccess& access = AgentAccess::shared();
        access.setEnabled(true);
        access.setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
        for (SocketClient* c : {&a, &b}) {
            c->send(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                         {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                     {"clientInfo", {{"name", "probe"}, {"version", "1"}}}}}});
            ASSERT_TRUE(c->readJson(10000));
            c->send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 2; }));
        for (const auto& session : server.sessions())
            access.approve(session->approvalKey(), session->displayName(), std::nullopt);
    }
    AgentServer server;
};

} // namespace

TEST(AgentWire, DecodesWithANestingLimit) {
    using AgentWire::LineKind;
    struct Case {
        std::string line;
        LineKind kind;
    };
    const std::string deepId = R"({"jsonrpc":"2.0","method":"ping","id":)" + nested(100000) + "}";
    const Case cases[] = {
        {R"({"id":1,"method":"ping"})", LineKind::message},
        {"[1,2]", LineKind::message},
        {nested(128), LineKind::message},
        {nested(129), LineKind::tooDeep},
        {"{\"a\":" + nested(127) + "}", LineKind::message},
        {"{\"a\":" + nested(128) + "}", LineKind::tooDeep},
        {deepId, LineKind::tooDeep},
        {std::string(100000, '['), LineKind::tooDeep}, // never closed: refused all the same
        {std::string(100000, '{'), LineKind::malformed},
        {"{\"a\":\"" + std::string(1000, '[') + "\"}", LineKind::message}, // brackets in text are text
        {"42", LineKind::malformed},
        {"\"text\"", LineKind::malformed},
        {"{\"id\":1} x", LineKind::malformed},
        {std::string("{\"id\":1}\0", 9) + nested(200), LineKind::malformed}, // nothing after a NUL goes unread
        {std::string("{\"id\":\"a\0\"}", 12), LineKind::malformed},
        {"{\"id\":1", LineKind::malformed},
        {"{\"s\":\"\xff\"}", LineKind::malformed},
        {"", LineKind::malformed},
    };
    for (const auto& c : cases) {
        const auto decoded = AgentWire::decode(c.line);
        EXPECT_EQ(decoded.kind, c.kind) << c.line.substr(0, 60);
        if (c.kind != LineKind::message) EXPECT_TRUE(decoded.value.is_null());
    }
    EXPECT_EQ(AgentWire::decode(R"({"b":[1,{"c":null}],"a":"\u00e9"})").value,
              Json::parse(R"({"a":"é","b":[1,{"c":null}]})"));
}

TEST(AgentWire, SplitsLinesHoweverTheBytesArrive) {
    const std::string stream = "{\"a\":1}\r\n\n  \n[2]\n{\"b\":\"x\\ny\"}\ntail";
    const std::vector<std::string> expected = {"{\"a\":1}\r", "", "  ", "[2]", "{\"b\":\"x\\ny\"}"};
    // Long lines (past the threshold, here 4 bytes or 1 MiB) are handed
    // over as pieces and must join to the same lines.
    for (const size_t longLine : {size_t(4), AgentWire::LineSplitter::defaultLongLine}) {
        for (size_t step = 1; step <= stream.size(); ++step) {
            AgentWire::LineSplitter splitter(longLine);
            std::vector<std::string> lines;
            for (size_t i = 0; i < stream.size(); i += step)
                ASSERT_TRUE(splitter.feed(stream.data() + i, std::min(step, stream.size() - i),
                                          [&](std::string_view line) { lines.emplace_back(line); }));
            EXPECT_EQ(lines, expected) << step << " " << longLine;
            EXPECT_EQ(splitter.takeRest().join(), "tail");
            EXPECT_EQ(splitter.pending(), 0u);
        }
    }
    // A line that keeps growing is refused past the cap (end to end: the
    // server test of a 64 MiB line).
    EXPECT_TRUE(AgentWire::isBlank(" \t\r"));
    EXPECT_FALSE(AgentWire::isBlank(" x"));
}

TEST_F(AgentHostileInputTest, DeepNestingIsRefusedAndTheServerKeepsServing) {
    start();
    SocketClient client(server.socketPath());
    const std::string deep = nested(100000);
    const std::string lines[] = {
        R"({"jsonrpc":"2.0","method":"ping","id":)" + deep + "}",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_status","arguments":{"x":)" + deep + "}}}",
        std::string("[") + R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"p":)" + nested(200) + "}}]",
    };
    for (const auto& line : lines) {
        ASSERT_TRUE(client.sendLine(line));
        const auto replies = client.repliesBeforeSentinel();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], invalidRequest);
    }
    // Just inside the limit the id comes back as sent.
    const Json deepestId = Json::parse(nested(126));
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "ping"}, {"id", deepestId}});
    const auto reply = client.readJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("id"), deepestId);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1; }));
    EXPECT_EQ(server.sessions().front()->callCount(), 0);
}

TEST_F(AgentHostileInputTest, HalfClosedInputIsAnsweredThenTheConnectionEnds) {
    start();
    for (int round = 0; round < 5; ++round) {
        SocketClient client(server.socketPath());
        // The last line has no line feed: the end of the stream ends it.
        ASSERT_TRUE(client.write(ping(1) + "\n" + ping(2) + "\n\n" + ping(3)));
        ASSERT_EQ(::shutdown(client.fd(), SHUT_WR), 0);
        for (int id = 1; id <= 3; ++id) {
            const auto reply = client.readJson();
            ASSERT_TRUE(reply) << round << " " << id;
            EXPECT_EQ(reply->at("id"), id);
        }
        EXPECT_TRUE(client.closedByPeer());
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.sessions().empty(); }));
}

TEST_F(AgentHostileInputTest, AClientThatNeverReadsIsHeldBackAndOthersAreServed) {
    AgentServer::Limits limits;
    limits.connection.stalledReaderMs = 1500;
    start(limits);
    LogCapture log;
    SocketClient greedy(server.socketPath()), bystander(server.socketPath());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 2; }));
    const long idleKb = procStatus("VmRSS");

    // A million pings, written from a thread as fast as the server takes
    // them; the replies are never read.
    std::atomic<long> sent{0};
    std::atomic<bool> stop{false};
    const int fd = ::dup(greedy.fd());
    std::thread writer([&] {
        std::string burst;
        for (int i = 0; i < 1000; ++i) burst += ping(i) + "\n";
        for (int round = 0; round < 1000 && !stop; ++round) {
            size_t done = 0;
            while (done < burst.size() && !stop) {
                const ssize_t n = ::send(fd, burst.data() + done, burst.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) done += size_t(n);
                else if (n < 0 && errno == EAGAIN) ::usleep(1000);
                else return;
            }
            sent += 1000;
        }
    });
    long peakKb = 0;
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        TestSupport::spin(50);
        peakKb = std::max(peakKb, procStatus("VmRSS"));
        bystander.sendLine(ping(i));
        const auto reply = bystander.readJson(3000);
        if (reply && reply->at("id") == i) ++answered;
    }
    EXPECT_EQ(answered, 20);
    EXPECT_LT(sent.load(), 1000000) << "the server kept reading a client that reads nothing";
    EXPECT_LT(peakKb - idleKb, 100 * 1024) << "RSS grew from " << idleKb << " kB to " << peakKb << " kB";

    // It stays stalled: after the allowed time it is disconnected and says so.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1; }, 10000));
    stop = true;
    writer.join();
    ::close(fd);
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(),
                            [](const QString& l) { return l.contains("read none of its") && l.contains("disconnected"); }))
        << log.lines().join('\n').toStdString();
    bystander.sendLine(ping(99));
    EXPECT_EQ(bystander.readJson()->at("id"), 99);
}

// A call whose argument is past what any tool can use (a 35 MB capture id)
// is refused at once, unread; another client's requests meanwhile, pings
// and calls that need the GUI thread, keep their pace.
TEST_F(AgentHostileInputTest, AnArgumentPastAnyUseIsRefusedAtOnceAndOthersKeepTheirPace) {
    start();
    AgentAccess& access = AgentAccess::shared();
    SocketClient big(server.socketPath()), other(server.socketPath());
    ASSERT_NO_FATAL_FAILURE(approveSessions(big, other));

    // Made before the other client starts: this thread is the GUI thread,
    // and while it builds 35 MB nothing is served.
    const std::string huge(35u << 20, 'a');
    const std::string call = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_capture","arguments":{"capture_id":")" +
                             huge + "\"}}}\n";

    OtherClient pinger(other.fd());
    std::atomic<bool> written{false};
    std::thread writer = sendAll(big.fd(), call, written);
    QElapsedTimer clock;
    clock.start();
    const std::optional<Json> reply = big.readJson(120000);
    const qint64 answeredMs = clock.elapsed();
    writer.join();
    const std::vector<qint64> timesMs = pinger.finish();
    const size_t rounds = timesMs.size();
    const qint64 slowestMs = timesMs.empty() ? 0 : *std::max_element(timesMs.begin(), timesMs.end());
    std::cout << "35 MB argument answered " << answeredMs << " ms after its first byte; the other client's slowest of "
              << rounds << " requests took " << slowestMs << " ms\n";
    ASSERT_TRUE(reply && written);
    ASSERT_TRUE(reply->contains("result")) << reply->dump().substr(0, 300);
    EXPECT_EQ((*reply)["result"]["isError"], true);
    EXPECT_EQ((*reply)["result"]["content"][0]["text"],
              "`capture_id` is 36700160 bytes long; Framelux takes at most 4096 bytes for a path, an id or a name.");
    EXPECT_LT(answeredMs, 20000);
    EXPECT_GT(rounds, 0u);
    EXPECT_LT(slowestMs, 1000);
    // The refusal is the activity log's newest entry, like any failed call.
    ASSERT_FALSE(access.activity().empty());
    EXPECT_EQ(access.activity().front().tool, "get_capture");
    big.sendLine(ping(8));
    EXPECT_EQ(big.readJson()->at("id"), 8);
}

// A call whose arguments are large but within every per-value limit (many
// small values, or a few texts just under the cap) is answered, and another
// client's pings and tool lists keep their pace meanwhile: nothing of it is
// decoded, checked, copied or freed on the thread every client shares.
TEST_F(AgentHostileInputTest, ALargeArgumentWithinTheLimitsLeavesOtherClientsTheirPace) {
    start();
    SocketClient big(server.socketPath()), other(server.socketPath());
    ASSERT_NO_FATAL_FAILURE(approveSessions(big, other));

    // 35 MB of arguments in three shapes, each within the per-value limits.
    const auto list = [](size_t items, const std::string& item) {
        std::string out = "[";
        for (size_t i = 0; i < items; ++i) out += (i ? "," : "") + item;
        return out + "]";
    };
    const std::string numbers = list(100000, "0");                              // 200 kB
    const std::string words = list(40000, "\"abcdefgh\"");                      // 440 kB
    const std::string text = "\"" + std::string(ToolArgs::maxTextBytes, 't') + "\""; // 1 MiB
    struct Shape {
        const char* name;
        std::string pad;
    };
    const Shape shapes[] = {
        {"17.5 million numbers", list(175, numbers)},
        {"3.2 million short texts", list(80, words)},
        {"35 texts of 1 MiB", list(35, text)},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string call = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_capture","arguments":{"capture_id":"nothing-here.png","pad":)" +
                                 shape.pad + "}}}\n";
        ASSERT_GT(call.size(), 35000000u);
        const long idleKb = procStatus("VmRSS");
        OtherClient pinger(other.fd());
        std::atomic<bool> written{false};
        std::thread writer = sendAll(big.fd(), call, written);
        QElapsedTimer clock;
        clock.start();
        long peakKb = idleKb;
        std::optional<Json> reply;
        // This thread is the GUI thread: the longest turn of its event loop
        // is how long every client waited for it.
        qint64 longestTurnMs = 0;
        while (!reply && clock.elapsed() < 120000) {
            QElapsedTimer turn;
            turn.start();
            reply = big.readJson(50);
            longestTurnMs = std::max(longestTurnMs, turn.elapsed() - 50);
            peakKb = std::max(peakKb, procStatus("VmRSS"));
        }
        const qint64 answeredMs = clock.elapsed();
        writer.join();
        std::vector<qint64> sorted = pinger.finish();
        std::sort(sorted.begin(), sorted.end());
        const qint64 p99 = sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        std::cout << shape.name << ": answered " << answeredMs << " ms after its first byte; the other client's "
                  << sorted.size() << " requests: p99 " << p99 << " ms, slowest " << (sorted.empty() ? -1 : sorted.back())
                  << " ms; the GUI thread's longest stall " << longestTurnMs << " ms; RSS " << idleKb / 1024 << " MB idle, " << peakKb / 1024 << " MB at most\n";
        ASSERT_TRUE(reply && written);
        EXPECT_EQ((*reply)["id"], 7);
        EXPECT_EQ((*reply)["result"]["isError"], true) << reply->dump().substr(0, 300);
        EXPECT_GE(sorted.size(), 10u);
        EXPECT_LT(p99, 250);
        EXPECT_LT(sorted.empty() ? -1 : sorted.back(), 1000);
        EXPECT_LT(answeredMs, 30000);
        big.sendLine(ping(8));
        EXPECT_EQ(big.readJson()->at("id"), 8);
    }
}

TEST_F(AgentHostileInputTest, ConnectionsBeyondTheCapAreRefusedWithoutNewThreads) {
    constexpr int total = 10000;
    // Room for the clients, the sessions and the rest of this process.
    if (!raiseDescriptorLimit(total + 3000)) GTEST_SKIP() << "cannot open " << total << " connections here";
    AgentServer::Limits limits;
    limits.maxConnections = 1000;
    start(limits);
    {
        // The pool's threads are there once a few clients came at once.
        std::vector<SocketClient> warm;
        for (int i = 0; i < 50; ++i) warm.emplace_back(server.socketPath());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 50; }));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().empty(); }));
    const long threads = procStatus("Threads");

    std::vector<SocketClient> clients;
    clients.reserve(total);
    for (int i = 0; i < total; ++i) {
        clients.emplace_back(server.socketPath());
        ASSERT_TRUE(clients.back().isConnected()) << i;
        if (i % 500 == 0) TestSupport::spin(1);
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() == 1000; }, 20000)) << server.sessions().size();
    EXPECT_LE(procStatus("Threads"), threads);
    // The excess got one error line each and was closed.
    int refused = 0;
    for (int i = 0; i < total; i += 97) {
        auto& c = clients[size_t(i)];
        pollfd p{c.fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue; // a session: nothing to read
        const auto line = c.readJson(1000);
        ASSERT_TRUE(line) << i;
        EXPECT_EQ((*line)["error"]["code"], -32000);
        EXPECT_EQ((*line)["error"]["message"], "Framelux is serving too many agent connections. Close some, then reconnect.");
        EXPECT_TRUE(c.closedByPeer(1000));
        ++refused;
    }
    EXPECT_GT(refused, 80);
    // Once some leave, others get in.
    for (int i = 0; i < 100; ++i) clients[size_t(i)].close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.sessions().size() < 1000; }, 10000));
    SocketClient late(server.socketPath());
    late.sendLine(ping(7));
    EXPECT_EQ(late.readJson()->at("id"), 7);
}

TEST_F(AgentHostileInputTest, AcceptingKeepsUpWithManyInstalledApplications) {
    // Thousands of desktop entries: naming a launcher must not read them
    // again for every connection.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QDir().mkpath(apps);
    for (int i = 0; i < 3000; ++i) {
        QFile f(apps + QStringLiteral("/app%1.desktop").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write("[Desktop Entry]\nType=Application\nName=App " + QByteArray::number(i) + "\nExec=/usr/bin/app" +
                QByteArray::number(i) + " %U\n");
    }
    start();
    // A burst of non-blocking connects all get in.
    std::vector<int> burst;
    int refused = 0;
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const auto address = AgentSocket::address(server.socketPath());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) ++refused;
        burst.push_back(fd);
    }
    EXPECT_EQ(refused, 0);
    for (int fd : burst) ::close(fd);

    QElapsedTimer timer;
    timer.start();
    constexpr int rounds = 100;
    for (int i = 0; i < rounds; ++i) {
        SocketClient client(server.socketPath());
        client.sendLine(ping(i));
        const auto reply = client.readJson(5000);
        ASSERT_TRUE(reply) << i;
        ASSERT_EQ(reply->at("id"), i);
    }
    const double perSecond = rounds * 1000.0 / double(std::max<qint64>(1, timer.elapsed()));
    // Reading every entry again per connection managed a few per second.
    EXPECT_GT(perSecond, 25) << perSecond << " connections per second";
}

TEST_F(AgentHostileInputTest, OneShotPipedRequestsThroughTheBridgeAreAnswered) {
    start();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FRAMELUX_MCP_APP", TestSupport::home() + "/no-such-framelux");
    env.insert("FRAMELUX_MCP_RETRIES", "1");
    for (int round = 0; round < 5; ++round) {
        QProcess bridge;
        bridge.setProcessEnvironment(env);
        bridge.start(TestSupport::binFolder() + "/framelux-mcp", {});
        ASSERT_TRUE(bridge.waitForStarted());
        // Like `printf '...\n' | framelux-mcp`: the request, then the end.
        bridge.write(QByteArray::fromStdString(ping(round)) + "\n");
        bridge.closeWriteChannel();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return bridge.state() == QProcess::NotRunning; }, 10000)) << round;
        const QByteArray out = bridge.readAllStandardOutput();
        EXPECT_EQ(Json::parse(out.toStdString(), nullptr, false),
                  Json::parse(R"({"jsonrpc":"2.0","id":)" + std::to_string(round) + R"(,"result":{}})"))
            << round << ": " << out.constData() << bridge.readAllStandardError().constData();
        EXPECT_EQ(bridge.exitCode(), 0);
    }
}

} // namespace inAgentHostileInputTest
