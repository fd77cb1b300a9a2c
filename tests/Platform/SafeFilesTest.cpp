// The one way files are written for the user: complete under their name or
// not there at all, leftovers of killed writes removed (never a user's
// file), modes as the place asks, new names never taken over, and failures
// in the system's words. Reading opens only regular files, never waiting
// on a FIFO.

#include "Platform/SafeFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace inSafeFilesTest {

namespace {

QString folder(const QString& name) {
    const QString path = TestSupport::home() + u'/' + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Until commit the name holds the old file; the bytes sit in one hidden
// temporary file beside it, which the commit moves in.
TEST(SafeFiles, AFileIsCompleteUnderItsNameOrNotThere) {
    const QString dir = folder("complete");
    const QString path = dir + "/picture.png";
    put(path, "old");
    {
        SafeFiles::AtomicFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(QByteArray(200 << 10, 'n')));
        ASSERT_TRUE(file.flush());
        EXPECT_EQ(contents(path), "old");
        const QStringList during = entries(dir);
        ASSERT_EQ(during.size(), 2) << during.join(", ").toStdString();
        EXPECT_TRUE(SafeFiles::isTemporaryName(during.first())) << during.first().toStdString();
        EXPECT_EQ(QFileInfo(file.temporaryPath()).fileName(), during.first());
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(contents(path), QByteArray(200 << 10, 'n'));
    EXPECT_EQ(entries(dir), QStringList{"picture.png"});

    // Abandoned: the old file stays and nothing else is left.
    {
        SafeFiles::AtomicFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("half"));
    }
    EXPECT_EQ(contents(path), QByteArray(200 << 10, 'n'));
    EXPECT_EQ(entries(dir), QStringList{"picture.png"});
}

// What a killed write left is removed by the next write into its folder;
// a write still going on and files that only look alike are left alone.
TEST(SafeFiles, LeftoversOfKilledWritesGoAndNothingElse) {
    const QString dir = folder("leftovers");
    SafeFiles::AtomicFile running(dir + "/running.png");
    ASSERT_TRUE(running.open());
    ASSERT_TRUE(running.write("still being written"));
    ASSERT_TRUE(running.flush());
    const QString runningTemp = QFileInfo(running.temporaryPath()).fileName();
    put(dir + "/.framelux-part-Ab12Cd", "killed half-way");
    const QStringList users = {".framelux-part-notes.txt", "framelux-part-Ab12Cd", ".framelux-part-Ab12C",
                               "holiday.png"};
    for (const QString& name : users) put(dir + u'/' + name, "the user's");
    QDir().mkpath(dir + "/.framelux-part-Zz99Yy"); // a folder, not a file of ours

    EXPECT_EQ(SafeFiles::removeLeftovers(dir), 1);
    QStringList expected = users;
    expected << runningTemp << ".framelux-part-Zz99Yy";
    expected.sort();
    EXPECT_EQ(entries(dir), expected);
    ASSERT_TRUE(running.commit());
    EXPECT_EQ(contents(dir + "/running.png"), "still being written");

    // The first write into a folder in a run clears it first.
    const QString other = folder("leftovers-next");
    put(other + "/.framelux-part-Qw34Er", "killed");
    EXPECT_FALSE(SafeFiles::writeFile(other + "/next.txt", "next"));
    EXPECT_EQ(entries(other), QStringList{"next.txt"});
}

// A place the user chose gets the mode their umask gives any new file; a
// file replaced keeps its own; Framelux's own files are private.
TEST(SafeFiles, ModesFollowThePlace) {
    const QString dir = folder("modes");
    struct Case {
        const char* what;
        mode_t umask;
        SafeFiles::Access access;
        mode_t existing; // 0: a new file
        mode_t expected;
    };
    const Case cases[] = {
        {"user, 022", 022, SafeFiles::Access::user, 0, 0644},
        {"user, 077", 077, SafeFiles::Access::user, 0, 0600},
        {"user over 0600, 022", 022, SafeFiles::Access::user, 0600, 0644},
        {"own, 022", 022, SafeFiles::Access::owner, 0, 0600},
        {"as replaced, 0640", 022, SafeFiles::Access::asReplaced, 0640, 0640},
        {"as replaced, new", 002, SafeFiles::Access::asReplaced, 0, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir + "/file.txt";
        QFile::remove(path);
        if (c.existing) {
            put(path, "before");
            ::chmod(QFile::encodeName(path).constData(), c.existing);
        }
        std::optional<TestSupport::ScopedUmask> masked(std::in_place, c.umask);
        const std::optional<QString> failed = SafeFiles::writeFile(path, "after", {c.access, SafeFiles::Flush::no, true});
        masked.reset();
        ASSERT_FALSE(failed) << failed->toStdString();
        EXPECT_EQ(modeOf(path), c.expected);
        EXPECT_EQ(contents(path), "after");
    }
    // Through the helpers that take a place the user chose.
    std::optional<TestSupport::ScopedUmask> masked(std::in_place, 022);
    const SafeFiles::NewFile made = SafeFiles::writeNewFile(dir, "new.png", "png");
    const std::optional<QString> chosen = SafeFiles::replaceInPlace(dir + "/chosen.png", "png", SafeFiles::Access::user);
    masked.reset();
    ASSERT_FALSE(made.path.isEmpty()) << made.error.toStdString();
    EXPECT_EQ(modeOf(made.path), mode_t(0644));
    ASSERT_FALSE(chosen);
    EXPECT_EQ(modeOf(dir + "/chosen.png"), mode_t(0644));
}

// New files never take a name that exists, whenever it appeared; the
// folder is made when missing.
TEST(SafeFiles, NewFilesNeverReplaceOne) {
    const QString dir = TestSupport::home() + "/new/deeper";
    QDir(TestSupport::home() + "/new").removeRecursively();
    const SafeFiles::NewFile first = SafeFiles::writeNewFile(dir, "Shot.png", "1");
    const SafeFiles::NewFile second = SafeFiles::writeNewFile(dir, "Shot.png", "2");
    EXPECT_EQ(first.path, dir + "/Shot.png");
    EXPECT_EQ(second.path, dir + "/Shot (2).png");
    EXPECT_EQ(contents(first.path), "1");

    // A name taken between the look and the rename.
    SafeFiles::AtomicFile file(dir + "/Race.png", {SafeFiles::Access::user, SafeFiles::Flush::no, false});
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("late"));
    put(dir + "/Race.png", "first");
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorString(), "File exists");
    EXPECT_EQ(contents(dir + "/Race.png"), "first");
    file.discard();
    EXPECT_EQ(entries(dir), (QStringList{"Race.png", "Shot (2).png", "Shot.png"}));
}

// A write that fails says why as the system does, and leaves nothing.
TEST(SafeFiles, AFailedWriteGivesTheSystemsReason) {
    const QString dir = folder("failing");
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100 << 10;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::optional<QString> big = SafeFiles::writeFile(dir + "/big.png", QByteArray(1 << 20, 'x'));
    const SafeFiles::NewFile bigNew = SafeFiles::writeNewFile(dir, "big.png", QByteArray(1 << 20, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &before, nullptr);
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, "File too large");
    EXPECT_EQ(bigNew.error, "File too large");
    EXPECT_TRUE(bigNew.path.isEmpty());
    EXPECT_EQ(entries(dir), QStringList());

    put(TestSupport::home() + "/a-file", "x");
    const std::optional<QString> under = SafeFiles::writeFile(TestSupport::home() + "/a-file/inside.png", "x");
    ASSERT_TRUE(under);
    EXPECT_EQ(*under, "Not a directory");
}

// Reading opens only regular files, and never waits: a FIFO, a folder, a
// device, a socket, and links to them are refused at once with a reason; a
// link is followed unless links are refused.
TEST(SafeFiles, OnlyRegularFilesAreReadAndNothingWaits) {
    const QString dir = folder("reading");
    put(dir + "/plain.txt", "plain words");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0600), 0);
    QDir().mkpath(dir + "/folder");
    ASSERT_EQ(::symlink("pipe", QFile::encodeName(dir + "/to-pipe").constData()), 0);
    ASSERT_EQ(::symlink("plain.txt", QFile::encodeName(dir + "/to-plain").constData()), 0);
    struct Case {
        QString path;
        SafeFiles::Links links;
        QByteArray read;   // empty: refused
        QString reason;    // why
        int error;         // the system's reason, 0: no regular file
    };
    const SafeFiles::Links follow = SafeFiles::Links::follow, refuse = SafeFiles::Links::refuse;
    const Case cases[] = {
        {dir + "/plain.txt", follow, "plain words", {}, 0},
        {dir + "/to-plain", follow, "plain words", {}, 0},
        {dir + "/to-plain", refuse, {}, "Could not open to-plain: Too many levels of symbolic links", ELOOP},
        {dir + "/pipe", follow, {}, "pipe is not a regular file", 0},
        {dir + "/to-pipe", follow, {}, "to-pipe is not a regular file", 0},
        {dir + "/folder", follow, {}, "folder is not a regular file", 0},
        {"/dev/zero", follow, {}, "zero is not a regular file", 0},
        {dir + "/missing", follow, {}, "Could not open missing: No such file or directory", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SafeFiles::Refusal refusal;
        const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(c.path, 1 << 20, &refusal, c.links);
        SafeFiles::RegularFile file(c.path, c.links);
        const bool opened = file.openForReading();
        if (c.read.isEmpty()) {
            EXPECT_FALSE(bytes);
            EXPECT_EQ(refusal.reason, c.reason);
            EXPECT_EQ(refusal.error, c.error);
            EXPECT_FALSE(opened);
            EXPECT_EQ(file.refusal().reason, c.reason);
        } else {
            EXPECT_EQ(bytes.value_or("<refused>"), c.read) << refusal.reason.toStdString();
            ASSERT_TRUE(opened) << file.refusal().reason.toStdString();
            EXPECT_EQ(file.readAll(), c.read);
            // Blocking again, closed on exec; the path stays its name.
            EXPECT_EQ(::fcntl(file.handle(), F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(file.handle(), F_GETFD) & FD_CLOEXEC, 0);
            EXPECT_EQ(file.fileName(), c.path);
        }
    }
    // Past the bound.
    SafeFiles::Refusal refusal;
    EXPECT_FALSE(SafeFiles::readRegularFile(dir + "/plain.txt", 5, &refusal));
    EXPECT_EQ(refusal.reason, "plain.txt is too large to open");
}

} // namespace inSafeFilesTest
