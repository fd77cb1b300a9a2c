// framelux-share's parts on their own: which arguments name files, which
// files are copied to the inbox and how, the inbox's own rules, and the
// hand-off over a socket or by starting the app.

#include "ShareCollector.h"
#include "ShareHandoff.h"
#include "ShareInbox.h"
#include "SharedImage.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace inShareCollectorTest {

namespace {

std::string str(const QString& s) { return QFile::encodeName(s).toStdString(); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray pngBytes(int w = 7, int h = 5) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// Sets a file's modification time to `days` ago (links themselves).
void age(const std::string& path, double days) {
    timespec t[2];
    ::clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= time_t(days * 86400);
    t[1] = t[0];
    ::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A temporary folder, a home and an inbox of their own.
struct Scene {
    QTemporaryDir root;
    QString temp, home, cache;
    ShareCollector::Places places;
    Scene() {
        temp = root.filePath("tmp");
        home = root.filePath("home");
        cache = root.filePath("cache");
        QDir().mkpath(temp);
        QDir().mkpath(home);
        places.home = str(home);
        places.temporary = {str(temp)};
        places.workingFolder = str(home);
    }
    QString inbox() const { return cache + "/Framelux/Share"; }
};

// A socket server that takes one hand-off: its lines, answered "ok" unless silent.
struct FakeApp {
    std::string path;
    int listener = -1;
    bool answer = true;
    std::atomic<int> connections{0};
    std::vector<std::string> lines;
    std::thread thread;

    explicit FakeApp(const QString& where, bool answers = true) : path(str(where)), answer(answers) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        thread = std::thread([this] { serve(); });
    }
    ~FakeApp() {
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }
    void serve() {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        ++connections;
        std::string pending;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, size_t(n));
            size_t nl;
            bool last = false;
            while ((nl = pending.find('\n')) != std::string::npos) {
                lines.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                last = lines.back().find("\"more\":true") == std::string::npos;
            }
            if (last) break;
        }
        if (answer) (void)!::send(fd, "ok\n", 3, MSG_NOSIGNAL);
        else ::recv(fd, buf, sizeof buf, 0); // holds on until the client gives up
        ::close(fd);
    }
    // The paths of every link received, decoded as the app reads them.
    QStringList paths() const {
        QStringList out;
        for (const std::string& line : lines)
            for (const auto& link : QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("open").toArray())
                out += QUrlQuery(QUrl(link.toString())).allQueryItemValues("path", QUrl::FullyDecoded);
        return out;
    }
};

} // namespace

TEST(ShareCollector, ArgumentsNameLocalFilesOnly) {
    struct Case {
        const char* argument;
        const char* path;
    } cases[] = {
        {"/a/b c.png", "/a/b c.png"},
        {"rel/x.png", "/work/rel/x.png"},
        {"file:///a%20b%23.png", "/a b#.png"},
        {"file://localhost/x/%41%C3%A9.png", "/x/A\xC3\xA9.png"},
        {"FILE://LocalHost/x.png", "/x.png"},
        {"file:/x.png", "/x.png"},
        {"file:///x.png?query#frag", "/x.png"},
        // Another host's file, a web address or a broken escape name nothing here.
        {"file://otherhost/a.png", ""},
        {"https://h/home/u/a.png", ""},
        {"file:a.png", ""},
        {"file:///a%00b.png", ""},
        {"file:///a%zz.png", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareCollector::localPath(c.argument, "/work"), c.path) << c.argument;
}

TEST(ShareCollector, TemporaryFoldersButNeverTheHome) {
    ShareCollector::Places inTmp;
    inTmp.home = "/tmp/h";
    inTmp.temporary = {"/tmp", "/var/tmp", "/run/user/7"};
    ShareCollector::Places tmpInHome;
    tmpInHome.home = "/home/u";
    tmpInHome.temporary = {"/home/u/tmp", "/tmp"};
    struct Case {
        const ShareCollector::Places* places;
        const char* path;
        bool temporary;
    } cases[] = {
        {&inTmp, "/tmp/x.png", true},         {&inTmp, "/var/tmp/a/b.mov", true},
        {&inTmp, "/run/user/7/x.png", true},  {&inTmp, "/tmp/h/x.png", false},
        {&inTmp, "/tmp/hx/y.png", true},      {&inTmp, "/tmpx/y.png", false},
        {&inTmp, "/home/u/x.png", false},     {&tmpInHome, "/home/u/tmp/x.png", true},
        {&tmpInHome, "/home/u/x.png", false}, {&tmpInHome, "/tmp/x.png", true},
    };
    for (const Case& c : cases) EXPECT_EQ(ShareCollector::isTemporary(c.path, *c.places), c.temporary) << c.path;
}

TEST(ShareCollector, KnowsImagesAndMoviesByTheirBytes) {
    struct Case {
        std::string bytes;
        const char* kind;
    } cases[] = {
        {pngBytes().toStdString(), "png"},
        {std::string("\xff\xd8\xff\xe0", 4) + "JFIF", "jpg"},
        {"GIF89a....", "gif"},
        {std::string("II*\0\x08\0\0\0", 8), "tiff"},
        {std::string("MM\0*\0\0\0\x08", 8), "tiff"},
        {std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16), "heic"},
        {std::string("\0\0\0\x18" "ftypmif1\0\0\0\0", 16), "heic"},
        {std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16), "mp4"},
        {std::string("\0\0\0\x14" "ftypqt  \0\0\0\0", 16), "mov"},
        {std::string("\0\0\0\x08" "wide\0\0\0\0", 12), "mov"},
        {std::string("\0\0\0\x18" "ftypM4A \0\0\0\0", 16), ""},
        {"hello, world\n", ""},
        {"\x89PN", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareCollector::mediaKind(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.kind)
            << c.bytes;
}

TEST(ShareCollector, OwnFilesAsTheyAreAndTemporaryOnesCopied) {
    Scene s;
    const QByteArray png = pngBytes();
    writeFile(s.home + "/mine.png", png);
    writeFile(s.home + "/notes.txt", "text");
    QDir().mkpath(s.temp + "/x");
    writeFile(s.temp + "/x/shot.png", png);
    writeFile(s.temp + "/x/noext", png);
    writeFile(s.temp + "/x/text.png", "just text");
    writeFile(s.temp + "/x/locked.png", png);
    ::chmod(str(s.temp + "/x/locked.png").c_str(), 0);
    ASSERT_EQ(::mkfifo(str(s.temp + "/x/fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(str(s.home + "/fifo.png").c_str(), 0600), 0);
    ::symlink(str(s.temp + "/x/shot.png").c_str(), str(s.home + "/link.png").c_str());

    ShareInbox inbox(str(s.cache));
    ASSERT_TRUE(inbox.isOpen()) << inbox.error();
    const std::vector<std::string> someArgs{
        str(s.home + "/mine.png"),  "notes.txt",          str(s.temp + "/x/shot.png"), str(s.temp + "/x/text.png"),
        str(s.temp + "/x/fifo.png"), str(s.home + "/fifo.png"), str(s.temp),            "/dev/null",
        str(s.temp + "/x/noext"), "link.png", "missing.png"};
    std::vector<std::string> args = someArgs;
    // Root reads everything: an unreadable file exists only for others.
    const bool root = ::geteuid() == 0;
    if (!root) args.push_back(str(s.temp + "/x/locked.png"));
    const ShareCollector::Result r = ShareCollector::collect(args, inbox, s.places, -1, SharedImage::toPng);

    // Files of the user's own that Framelux opens go as they are, in order;
    // text, FIFOs, devices, folders, unreadable files and text in temporary
    // folders give nothing, each with its name and why.
    std::string lines;
    for (const ShareCollector::Skipped& k : r.skipped) lines += k.line() + "\n";
    ASSERT_EQ(r.paths.size(), 4u) << lines;
    EXPECT_EQ(r.paths[0], str(s.home + "/mine.png"));
    const std::string notOpenable = "not an image, movie or Framelux project", special = "not a regular file";
    std::vector<std::pair<std::string, std::string>> refused{
        {"notes.txt", notOpenable}, {"text.png", notOpenable}, {"fifo.png", special},
        {"fifo.png", special},      {str(QFileInfo(s.temp).fileName()), special}, {"null", special},
        {"missing.png", "No such file or directory"}};
    if (!root) refused.push_back({"locked.png", "Permission denied"});
    ASSERT_EQ(r.skipped.size(), refused.size()) << lines;
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(r.skipped[i].name, refused[i].first) << lines;
        EXPECT_EQ(r.skipped[i].why, refused[i].second) << lines;
    }

    // Temporary ones are copied, 0600, named "<uuid>-<name>"; a name with no
    // extension gets the one its bytes call for; a link into a temporary
    // folder counts where it points.
    const QStringList copied{QString::fromStdString(r.paths[1]), QString::fromStdString(r.paths[2]),
                             QString::fromStdString(r.paths[3])};
    const QRegularExpression uuidName("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}-");
    const QStringList names{"shot.png", "noext.png", "link.png"};
    for (int i = 0; i < 3; ++i) {
        const QFileInfo info(copied[i]);
        EXPECT_EQ(info.path(), s.inbox());
        EXPECT_TRUE(uuidName.match(info.fileName()).hasMatch()) << info.fileName().toStdString();
        EXPECT_TRUE(info.fileName().endsWith("-" + names[i])) << info.fileName().toStdString();
        EXPECT_EQ(modeOf(copied[i]), 0600u);
        QFile f(copied[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), png);
    }
    // Nothing else was left in the inbox, no temporary file either.
    EXPECT_EQ(entries(s.inbox()).size(), 3);
}

TEST(ShareCollector, PipedImagesBecomePngsAndAnythingElseNothing) {
    Scene s;
    ShareInbox inbox(str(s.cache));
    const auto pipeOf = [](const QByteArray& bytes) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        std::thread([fd = fds[1], bytes] {
            (void)!::write(fd, bytes.data(), size_t(bytes.size()));
            ::close(fd);
        }).detach();
        return fds[0];
    };
    int in = pipeOf(pngBytes(31, 17));
    ShareCollector::Result r = ShareCollector::collect({"-"}, inbox, s.places, in, SharedImage::toPng);
    ::close(in);
    ASSERT_EQ(r.paths.size(), 1u);
    const QString name = QFileInfo(QString::fromStdString(r.paths[0])).fileName();
    EXPECT_TRUE(QRegularExpression("^Shared [0-9A-F-]{36}\\.png$").match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(QImage(QString::fromStdString(r.paths[0])).size(), QSize(31, 17));

    QByteArray noise(100000, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) ^ (i >> 3));
    in = pipeOf(noise);
    r = ShareCollector::collect({"-"}, inbox, s.places, in, SharedImage::toPng);
    ::close(in);
    EXPECT_TRUE(r.paths.empty());
    EXPECT_EQ(entries(s.inbox()).size(), 1);
}

TEST(ShareInbox, RefusesPlantedLinksAndPrunesByAge) {
    Scene s;
    // A link planted where the inbox goes: refused, its target untouched.
    const QString target = s.root.filePath("target");
    QDir().mkpath(target);
    QDir().mkpath(s.cache + "/Framelux");
    ASSERT_EQ(::symlink(str(target).c_str(), str(s.inbox()).c_str()), 0);
    {
        ShareInbox planted(str(s.cache));
        EXPECT_FALSE(planted.isOpen());
        std::string error;
        EXPECT_FALSE(planted.write("x.png", [](int, std::string*) { return true; }, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(entries(target).isEmpty());
    ::unlink(str(s.inbox()).c_str());

    // The inbox itself: 0700 even when it was made wider.
    ASSERT_TRUE(QDir().mkpath(s.inbox()));
    ::chmod(str(s.inbox()).c_str(), 0755);
    ShareInbox inbox(str(s.cache));
    ASSERT_TRUE(inbox.isOpen()) << inbox.error();
    struct stat st {};
    ASSERT_EQ(::stat(str(s.inbox()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Eight days old goes, six days stays; a link goes or stays by its own
    // age and what it points at is never touched.
    writeFile(s.inbox() + "/old.png", "o");
    writeFile(s.inbox() + "/new.png", "n");
    writeFile(target + "/kept.png", "k");
    ::symlink(str(target + "/kept.png").c_str(), str(s.inbox() + "/old-link.png").c_str());
    ::symlink(str(target).c_str(), str(s.inbox() + "/new-link").c_str());
    age(str(s.inbox() + "/old.png"), 8);
    age(str(s.inbox() + "/new.png"), 6);
    age(str(s.inbox() + "/old-link.png"), 9);
    age(str(target + "/kept.png"), 30);
    inbox.prune();
    EXPECT_EQ(entries(s.inbox()), (QStringList{"new-link", "new.png"}));
    EXPECT_EQ(entries(target), QStringList{"kept.png"});
}

TEST(ShareInbox, AFailedCopyLeavesNoPartialFile) {
    Scene s;
    ShareInbox inbox(str(s.cache));
    writeFile(s.temp + "/big.mov", QByteArray(4 << 20, 'm'));
    const int source = ::open(str(s.temp + "/big.mov").c_str(), O_RDONLY);
    // A file size limit fails the write part way, as a full disk does.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const auto copy = inbox.copy(source, "big.mov", &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ::close(source);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(entries(s.inbox()).isEmpty());
}

TEST(ShareInbox, LongNamesAreShortenedKeepingTheirExtension) {
    const std::string prefix = ShareNames::uuid() + "-";
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9"; // é, two bytes each
    const std::string fitted = ShareNames::fitted(prefix, longName + ".png");
    EXPECT_LE(fitted.size(), 255u);
    EXPECT_EQ(fitted.rfind(prefix, 0), 0u);
    EXPECT_EQ(fitted.substr(fitted.size() - 4), ".png");
    EXPECT_TRUE(QString::fromUtf8(QByteArray::fromStdString(fitted)).toUtf8().toStdString() == fitted)
        << "a character was cut in half";
    EXPECT_EQ(ShareNames::fitted(prefix, "short.png"), prefix + "short.png");
    EXPECT_NE(ShareNames::uuid(), ShareNames::uuid());
}

TEST(ShareHandoff, LinksCarryEveryPathInOrder) {
    EXPECT_EQ(ShareHandoff::percentEncoded("/a/b c#&+%41\xC3\xA9~_-.png"), "/a/b%20c%23%26%2B%2541%C3%A9~_-.png");
    EXPECT_EQ(ShareHandoff::links({"/a.png", "/b c.png"}, 1000),
              std::vector<std::string>{"framelux://open-file?path=/a.png&path=/b%20c.png"});
    std::vector<std::string> paths;
    for (int i = 0; i < 50; ++i) paths.push_back("/p/" + std::to_string(i) + ".png");
    const auto links = ShareHandoff::links(paths, 120);
    ASSERT_GT(links.size(), 5u);
    QStringList decoded;
    for (const auto& link : links) {
        EXPECT_LE(link.size(), 120u);
        decoded += QUrlQuery(QUrl(QString::fromStdString(link))).allQueryItemValues("path", QUrl::FullyDecoded);
    }
    ASSERT_EQ(decoded.size(), 50);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(decoded[i].toStdString(), paths[size_t(i)]);
}

TEST(ShareHandoff, TheRunningAppGetsThousandsOfPathsInOrder) {
    QTemporaryDir dir;
    FakeApp app(dir.filePath("s"));
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i) {
        std::string p = "/share/" + std::to_string(i) + " \xC3\xA9&#%+";
        p += std::string(250 - p.size(), 'x');
        paths.push_back(p);
    }
    ShareHandoff::Ways ways{app.path, str(dir.filePath("never-started")), 5000};
    const ShareHandoff::Outcome out = ShareHandoff::handOver(paths, ways);
    EXPECT_TRUE(out.delivered) << out.detail;
    const QStringList got = app.paths();
    ASSERT_EQ(got.size(), 5000);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(got[i].toStdString(), paths[size_t(i)]) << i;
}

TEST(ShareHandoff, AnAppThatNeverAnswersIsReportedAndNotBypassed) {
    QTemporaryDir dir;
    FakeApp app(dir.filePath("s"), false);
    const QString marker = dir.filePath("started");
    const QString program = dir.filePath("framelux");
    writeFile(program, ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    ShareHandoff::Ways ways{app.path, str(program), 400};
    QElapsedTimer t;
    t.start();
    const ShareHandoff::Outcome out = ShareHandoff::handOver({"/a.png"}, ways);
    EXPECT_FALSE(out.delivered);
    EXPECT_EQ(out.message, "Framelux could not be opened");
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ShareHandoff, NobodyListeningStartsTheAppWithTheLinks) {
    QTemporaryDir dir;
    const QString args = dir.filePath("args");
    const QString program = dir.filePath("framelux");
    writeFile(program, ("#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > '" + args + ".part'; mv '" + args +
                        ".part' '" + args + "'\n")
                           .toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    // A socket file with nobody behind it counts as nobody.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = str(dir.filePath("s"));
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);

    ShareHandoff::Ways ways{socketPath, str(program), 5000};
    const ShareHandoff::Outcome out = ShareHandoff::handOver({"/a b.png", "/c.mov"}, ways);
    EXPECT_TRUE(out.delivered) << out.detail;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(args); }, 10000));
    QFile f(args);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "framelux://open-file?path=/a%20b.png&path=/c.mov\n");

    // A program that cannot run is a failure, said at once.
    ways.appProgram = str(dir.filePath("missing"));
    const ShareHandoff::Outcome missing = ShareHandoff::handOver({"/a.png"}, ways);
    EXPECT_FALSE(missing.delivered);
    EXPECT_EQ(missing.message, "Framelux could not be opened");
    EXPECT_NE(missing.detail.find("No such file"), std::string::npos) << missing.detail;
}

TEST(ShareHandoff, MoreThanOneHandoffCarriesIsRefusedWholly) {
    QTemporaryDir dir;
    FakeApp app(dir.filePath("s"));
    std::vector<std::string> paths(70000, "/" + std::string(1000, 'n'));
    ShareHandoff::Ways ways{app.path, str(dir.filePath("never-started")), 2000};
    const ShareHandoff::Outcome out = ShareHandoff::handOver(paths, ways);
    EXPECT_FALSE(out.delivered);
    EXPECT_EQ(out.message, "Too many files to hand to Framelux at once");
    EXPECT_EQ(app.connections.load(), 0);
}

} // namespace inShareCollectorTest
