// framelux-share with the real app on a display with a window manager, run
// the way file managers run it: the installed "Send to Framelux" entry
// through gio, a pipe, URIs, files that vanish, an app that is not running
// and one that hangs.

#include "Platform/SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

namespace inShareX11Test {

namespace {

struct Ran {
    int code = -1;
    QString err;
    qint64 ms = 0;
};

// Runs a program to its end without blocking the event loop.
Ran run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 30000) {
    QProcess p;
    p.setProcessEnvironment(env);
    TestSupport::endWithThisProcess(p);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    Ran r;
    if (!TestSupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.ms = t.elapsed();
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString share() { return TestSupport::binFolder() + "/framelux-share"; }

// Without a display: a failure's window would stay for its 10 s.
QProcessEnvironment headless() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

QString sh(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

void makeImage(const QString& path, int w = 40, int h = 30) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

QString inbox() { return qEnvironmentVariable("XDG_CACHE_HOME") + "/Framelux/Share"; }

QStringList inboxFiles() { return QDir(inbox()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

QStringList visibleWindows(const QString& title, qint64 pid = 0) {
    QProcess p;
    QStringList args{"search", "--onlyvisible"};
    if (pid) args << "--all" << "--pid" << QString::number(pid);
    args << "--name" << "^" + QRegularExpression::escape(title) + "$"; // the pattern comes last
    p.start("xdotool", args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

const QString kEditor = QStringLiteral("Framelux \u00b7 Annotate");
const QString kVideoEditor = QStringLiteral("Framelux \u00b7 Video Editor");

// The pids of the running app processes of this test's home.
std::vector<qint64> apps() {
    std::vector<qint64> out;
    for (qint64 pid : TestSupport::processesOfThisHome()) {
        QFile comm(QString("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "framelux-app") out.push_back(pid);
    }
    return out;
}

// Lines of the app's log that report opened files, in order.
QStringList opened(const QByteArray& log) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(log).split('\n'))
        if (line.startsWith("Framelux: open file ")) out << line.section(' ', 3);
    return out;
}

struct EndApps {
    ~EndApps() { TestSupport::endProcessesOfThisHome(); }
};

} // namespace

TEST(ShareX11, SendsFilesAsTheyAreAndCopiesWhatVanishes) {
    REQUIRE_X_SERVER();
    EndApps cleanup;
    TestSupport::RunningApp app;
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }, 20000))
        << app.log.toStdString();

    // The entries, installed as a user installs them.
    ASSERT_EQ(run(TestSupport::sourceFolder() + "/scripts/install-desktop-entry", {TestSupport::binFolder() + "/framelux"})
                  .code,
              0);
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString entry = data + "/applications/framelux-share.desktop";
    EXPECT_EQ(run("desktop-file-validate", {entry}).code, 0);
    EXPECT_TRUE(QFile::exists(data + "/Thunar/sendto/framelux-share.desktop"));
    EXPECT_TRUE(QFileInfo(data + "/kio/servicemenus/framelux-share.desktop").isExecutable());

    // Files of the user's own, one with every awkward character, and a movie.
    QDir().mkpath(TestSupport::home() + "/Pictures");
    const QString a = TestSupport::home() + "/Pictures/a.png";
    const QString b = TestSupport::home() + "/Pictures/b c#&+%41\u00e9.png";
    const QString m = TestSupport::home() + "/Pictures/m.mp4";
    makeImage(a);
    makeImage(b, 50, 20);
    ASSERT_EQ(run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-pix_fmt",
                             "yuv420p", m})
                  .code,
              0)
        << "ffmpeg is needed";
    const Ran launched = run("gio", {"launch", entry, a, b, m});
    ASSERT_EQ(launched.code, 0) << launched.err.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opened(app.log).size() == 3; }, 20000)) << app.log.toStdString();
    EXPECT_EQ(opened(app.log), (QStringList{a, b, m}));
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return visibleWindows(kEditor).size() == 2 && visibleWindows(kVideoEditor).size() == 1; }, 20000));
    EXPECT_TRUE(inboxFiles().isEmpty()) << inboxFiles().join(", ").toStdString();

    // URIs: only this machine's files.
    const Ran web = run(share(), {"https://h" + a, "file://otherhost" + a}, headless());
    EXPECT_EQ(web.code, 1);
    EXPECT_TRUE(web.err.contains("Nothing Framelux can open")) << web.err.toStdString();
    const QString spaced = TestSupport::home() + "/Pictures/with space.png";
    makeImage(spaced);
    EXPECT_EQ(run(share(), {"file://localhost" + QString(spaced).replace(" ", "%20")}, headless()).code, 0);

    // A file in a temporary folder, deleted as the share ends, still opens
    // from the inbox copy; text there gives nothing.
    QTemporaryDir temp(QDir::tempPath() + "/share-XXXXXX");
    ASSERT_FALSE(temp.path().startsWith(TestSupport::home() + "/"));
    QDir().mkpath(temp.filePath("x"));
    const QString shot = temp.filePath("x/shot.png");
    makeImage(shot);
    EXPECT_EQ(run(share(), {shot}, headless()).code, 0);
    QFile::remove(shot);
    QFile(temp.filePath("x/notes.txt")).open(QIODevice::WriteOnly);
    const Ran text = run(share(), {temp.filePath("x/notes.txt")}, headless());
    EXPECT_EQ(text.code, 1);
    EXPECT_TRUE(text.err.contains("Nothing Framelux can open")) << text.err.toStdString();

    // A piped image becomes "Shared <uuid>.png"; noise gives nothing.
    EXPECT_EQ(run("bash", {"-c", "convert rose: png:- | " + sh(share()) + " -"}, headless()).code, 0);
    EXPECT_EQ(run("bash", {"-c", "head -c 65536 /dev/urandom | " + sh(share()) + " -"}, headless()).code, 1);

    // Ten paths in one share arrive in order.
    QStringList ten;
    for (int i = 0; i < 10; ++i) {
        ten << TestSupport::home() + QString("/Pictures/ten-%1.png").arg(i);
        makeImage(ten.back(), 8 + i, 8);
    }
    EXPECT_EQ(run(share(), ten, headless()).code, 0);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return opened(app.log).size() == 3 + 1 + 1 + 1 + 10; }, 30000))
        << app.log.toStdString();
    const QStringList all = opened(app.log);
    EXPECT_EQ(all[3], spaced);
    const QStringList files = inboxFiles();
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    const QString copy = inbox() + "/" + files.filter(QRegularExpression("-shot\\.png$")).value(0);
    EXPECT_EQ(all[4], copy);
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QRegularExpression("/Shared [0-9A-F-]{36}\\.png$").match(all[5]).hasMatch()) << all[5].toStdString();
    EXPECT_EQ(all.mid(6), ten);
}

TEST(ShareX11, StartsOneAppAndReportsOneThatHangs) {
    REQUIRE_X_SERVER();
    EndApps cleanup;
    QDir().mkpath(TestSupport::home() + "/Pictures");
    const QString a = TestSupport::home() + "/Pictures/first.png";
    const QString b = TestSupport::home() + "/Pictures/second.png";
    makeImage(a);
    makeImage(b);

    // Nobody runs: two shares at once start one app, and both files open.
    // (The app they start gets their environment, the display included.)
    QProcess one, two;
    for (auto [p, f] : {std::pair{&one, a}, std::pair{&two, b}}) {
        TestSupport::endWithThisProcess(*p);
        p->start(share(), {f});
    }
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return one.state() == QProcess::NotRunning && two.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(one.exitCode(), 0) << one.readAllStandardError().toStdString();
    EXPECT_EQ(two.exitCode(), 0) << two.readAllStandardError().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([] { return visibleWindows(kEditor).size() == 2; }, 30000));
    ASSERT_EQ(apps().size(), 1u);
    const qint64 pid = apps().front();

    // A hanging app: the share gives up in time, says so on standard error
    // and in its window, and starts no second app.
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FRAMELUX_FORWARD_TIMEOUT_MS", "1500");
    QProcess stalled;
    stalled.setProcessEnvironment(env);
    TestSupport::endWithThisProcess(stalled);
    QElapsedTimer t;
    t.start();
    stalled.start(share(), {a});
    QByteArray err;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            err += stalled.readAllStandardError();
            return err.contains("Framelux could not be opened");
        },
        10000));
    EXPECT_LT(t.elapsed(), 6000);
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            window = visibleWindows("Framelux", stalled.processId()).value(0);
            return !window.isEmpty();
        },
        5000));
    const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        TestSupport::spin(300); // the new text is painted
        run("import", {"-window", window, shots + "/share-failure.png"});
    }
    // The message stays for 10 s, then the share ends with status 1.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stalled.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(stalled.exitCode(), 1);
    EXPECT_GE(t.elapsed(), 10000);
    EXPECT_EQ(apps().size(), 1u);

    // Resumed, the app opens what the stalled share sent, once: the share
    // sent after it opens after it, and then there are exactly four editors.
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    EXPECT_EQ(run(share(), {b}, headless()).code, 0);
    EXPECT_TRUE(TestSupport::waitUntil([] { return visibleWindows(kEditor).size() >= 4; }, 20000));
    EXPECT_EQ(visibleWindows(kEditor).size(), 4);
    EXPECT_EQ(apps().size(), 1u);
}

// What a file manager's user sees when nothing opens: the window names each
// file and why (read back by OCR), and the status is 1, for a missing file
// and for a file of a kind Framelux does not open alike.
TEST(ShareX11, TheWindowNamesEachFileAndWhyAndNothingOpenedIsStatusOne) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"import", "convert", "tesseract", "xdotool"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";
    EndApps cleanup;
    const QString notes = TestSupport::home() + "/Documents/notes.txt";
    QDir().mkpath(QFileInfo(notes).path());
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("a shopping list\n");
    text.close();
    const QString missing = TestSupport::home() + "/Pictures/missing-shot.png";

    // Each alone, without a display: status 1 and the reason on standard error.
    struct Case {
        QString path;
        QString reason;
    };
    for (const Case& c : {Case{missing, "No such file or directory"}, Case{notes, "not an image, movie or Framelux project"}}) {
        const Ran r = run(share(), {c.path}, headless());
        EXPECT_EQ(r.code, 1) << c.path.toStdString();
        EXPECT_TRUE(r.err.contains(c.path + ": " + c.reason)) << r.err.toStdString();
    }
    EXPECT_TRUE(apps().empty()) << "nothing was handed to Framelux";

    // Both, with a display: the window lists them.
    QProcess both;
    TestSupport::endWithThisProcess(both);
    both.start(share(), {missing, notes});
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            window = visibleWindows("Framelux", both.processId()).value(0);
            return !window.isEmpty();
        },
        10000));
    TestSupport::spin(500); // the message is painted
    const QString shot = TestSupport::home() + "/share-window.png";
    run("import", {"-window", window, shot});
    const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    if (!shots.isEmpty()) QFile::copy(shot, shots + "/share-not-opened.png");
    const QString large = TestSupport::home() + "/share-window-large.png";
    run("convert", {shot, "-resize", "300%", "-colorspace", "gray", large});
    QProcess ocr;
    ocr.start("tesseract", {large, "-", "--psm", "6"});
    ASSERT_TRUE(ocr.waitForFinished(30000));
    const QString seen = QString::fromUtf8(ocr.readAllStandardOutput()).simplified();
    for (const char* words : {"cannot open these files", "missing-shot.png", "No such file or directory", "notes.txt",
                              "not an image, movie or Framelux project"})
        EXPECT_TRUE(seen.contains(words, Qt::CaseInsensitive)) << words << " not in: " << seen.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return both.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(both.exitCode(), 1);
}

} // namespace inShareX11Test
