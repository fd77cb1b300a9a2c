// The single-instance hand-off: batching, who becomes the app, and what a
// launcher does when the app that holds the lock does not answer.

#include "Platform/InstanceHandoff.h"
#include "Platform/SingleInstance.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <cstdio>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace inInstanceHandoffTest {

using InstanceHandoff::Outcome;

namespace {

std::string socketIn(const char* name) { return QFile::encodeName(TestSupport::home() + "/" + name).toStdString(); }

// A socket bound at path; listening (but never accepting) when listening.
int bound(const std::string& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    if (listening && ::listen(fd, 8) != 0) return -1;
    return fd;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

InstanceHandoff::Request opening(std::vector<std::string> items) {
    InstanceHandoff::Request r;
    r.open = std::move(items);
    return r;
}

} // namespace

TEST(InstanceHandoff, BatchesLargeHandoffsIntoBoundedLines) {
    std::string error;
    EXPECT_EQ(InstanceHandoff::encode({}, &error), std::vector<std::string>{"{\"reopen\":true}\n"});
    InstanceHandoff::Request service;
    service.service = true;
    service.open = {"/a.png"};
    EXPECT_EQ(InstanceHandoff::encode(service, &error), std::vector<std::string>{"{\"service\":true}\n"});

    // 3 MiB of names with characters that need escaping.
    std::vector<std::string> items;
    for (int i = 0; i < 30; ++i) items.push_back("/tmp/\"q\"\\\n" + std::to_string(i) + std::string(100 * 1024, 'x'));
    const auto lines = InstanceHandoff::encode(opening(items), &error);
    ASSERT_GT(lines.size(), 2u);
    QStringList decoded;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), InstanceHandoff::kMaxLine);
        EXPECT_EQ(lines[i].back(), '\n');
        QJsonParseError err{};
        const QJsonObject msg = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i]), &err).object();
        ASSERT_EQ(err.error, QJsonParseError::NoError) << i;
        EXPECT_EQ(msg.value("more").toBool(), i + 1 < lines.size()) << i;
        for (const auto& v : msg.value("open").toArray()) decoded << v.toString();
    }
    ASSERT_EQ(decoded.size(), 30);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(decoded[i].toStdString(), items[size_t(i)]);

    // One name longer than a line cannot be handed over: said plainly.
    EXPECT_TRUE(InstanceHandoff::encode(opening({std::string(InstanceHandoff::kMaxLine, 'y')}), &error).empty());
    EXPECT_NE(error.find("too long"), std::string::npos);
}

TEST(InstanceHandoff, LinksAndFilesFromArguments) {
    const std::string home = QFile::encodeName(TestSupport::home()).toStdString();
    // A file whose name looks like a link is still a file.
    QFile(TestSupport::home() + "/framelux:notes").open(QIODevice::WriteOnly);
    EXPECT_EQ(InstanceHandoff::openItems({"--background", "framelux:stop", "FRAMELUX://ocr", "a b.png", "/x/y.mov",
                                          "https://example.com/a.png", "framelux:notes"},
                                         home),
              (std::vector<std::string>{"framelux:stop", "FRAMELUX://ocr", home + "/a b.png", "/x/y.mov",
                                        "https://example.com/a.png", home + "/framelux:notes"}));
}

TEST(InstanceHandoff, OnlyTheLockHolderBecomesTheApp) {
    const std::string path = socketIn("one.sock");
    // Nobody runs: the first caller holds the lock, a second cannot take it.
    const Outcome first = InstanceHandoff::forwardOrClaim({}, 300, path);
    ASSERT_EQ(first.kind, Outcome::first);
    EXPECT_EQ(InstanceHandoff::claim(path), -1);

    // The holder is starting up (no socket yet): a launch waits for it and
    // gives up with a message, never becoming a second app.
    const Outcome waiting = InstanceHandoff::forwardOrClaim(opening({"framelux://history"}), 300, path);
    EXPECT_EQ(waiting.kind, Outcome::failed);
    EXPECT_NE(waiting.message.find("not accepting"), std::string::npos) << waiting.message;

    // The holder stalls (listening, never answering): the launch fails in
    // time with a message, and the socket stays the holder's.
    const int stalled = bound(path, true);
    ASSERT_GE(stalled, 0);
    const ino_t inode = inodeOf(path);
    const long long started = InstanceHandoff::nowMs();
    const Outcome stall = InstanceHandoff::forwardOrClaim(opening({"/tmp/a.png"}), 400, path);
    EXPECT_EQ(stall.kind, Outcome::failed);
    EXPECT_NE(stall.message.find("did not answer"), std::string::npos) << stall.message;
    EXPECT_LT(InstanceHandoff::nowMs() - started, 2000);
    EXPECT_EQ(inodeOf(path), inode);
    ::close(stalled);

    // The holder ends (a crash drops the lock): its socket file is a
    // leftover, and the next launch becomes the app.
    ::close(first.lockFd);
    EXPECT_EQ(inodeOf(path), inode);
    const Outcome next = InstanceHandoff::forwardOrClaim({}, 300, path);
    EXPECT_EQ(next.kind, Outcome::first);
    ::close(next.lockFd);
}

TEST(InstanceHandoff, RunningAppTakesLargeHandoffsWhole) {
    const std::string path = socketIn("app.sock");
    SingleInstance app(QFile::decodeName(QByteArray::fromStdString(path)));
    // A socket of a crashed run is replaced by the lock holder.
    const int leftover = bound(path, false);
    ASSERT_GE(leftover, 0);
    ::close(leftover);
    ASSERT_TRUE(app.listen());
    SingleInstance second(QFile::decodeName(QByteArray::fromStdString(path)));
    EXPECT_FALSE(second.listen()); // the lock is taken

    QSignalSpy opened(&app, &SingleInstance::openRequested);
    std::vector<std::string> items;
    for (int i = 0; i < 24; ++i) items.push_back("/tmp/" + std::to_string(i) + std::string(100 * 1024, 'z'));
    auto handoff = std::async(std::launch::async, [&] { return InstanceHandoff::forwardOrClaim(opening(items), 5000, path); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opened.count() == 1; }, 5000));
    EXPECT_EQ(handoff.get().kind, Outcome::forwarded);
    const QStringList got = opened.first().first().toStringList();
    ASSERT_EQ(got.size(), 24);
    EXPECT_EQ(got.last().toStdString(), items.back());

    // A file name that is not UTF-8 reaches the app as a path that opens
    // the same file; the names beside it are untouched.
    const std::string latin = QFile::encodeName(TestSupport::home()).toStdString() + "/caf\xe9 \xff.txt";
    {
        std::FILE* f = std::fopen(latin.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("named in Latin-1", f);
        std::fclose(f);
    }
    auto named = std::async(std::launch::async,
                            [&] { return InstanceHandoff::forwardOrClaim(opening({"/tmp/é.png", latin}), 5000, path); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opened.count() == 2; }, 5000));
    EXPECT_EQ(named.get().kind, Outcome::forwarded);
    const QStringList names = opened.at(1).first().toStringList();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], QString("/tmp/é.png"));
    QFile latinFile(names[1]);
    ASSERT_TRUE(latinFile.open(QIODevice::ReadOnly)) << names[1].toStdString();
    EXPECT_EQ(latinFile.readAll(), "named in Latin-1");

    QSignalSpy reopened(&app, &SingleInstance::reopenRequested);
    auto bare = std::async(std::launch::async, [&] { return InstanceHandoff::forwardOrClaim({}, 5000, path); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reopened.count() == 1; }, 5000));
    EXPECT_EQ(bare.get().kind, Outcome::forwarded);
}

} // namespace inInstanceHandoffTest
