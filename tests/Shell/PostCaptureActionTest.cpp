#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "Shell/PostCaptureAction.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace inPostCaptureActionTest {

namespace {

QString lastToast() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Alive and not a zombie waiting to be reaped.
bool processAlive(qint64 pid) {
    const QString stat = readFile(QString("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) return false;
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

struct PostActionTest : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override {
        Prefs::registerDefaults();
        Defaults::shared().set("postAction", "script");
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void script(const QString& text) { Defaults::shared().set("postActionScript", text); }
};

} // namespace

TEST_F(PostActionTest, ScriptSeesPathNameAndVariables) {
    // Single quotes keep the temp path literal for zsh.
    script(QString("\n  print -r -- \"$0|$1|$FRAMELUX_FILE|$FRAMELUX_KIND|${+FRAMELUX_APP}[$FRAMELUX_APP]|"
                   "${+FRAMELUX_WINDOW}[$FRAMELUX_WINDOW]\" >> '%1'\n  ")
               .arg(path("seen.txt")));
    QDir::setCurrent(dir.path());
    CaptureContext ctx;
    ctx.appName = "Firefox";
    ctx.windowTitle = "News: today";
    PostCaptureAction::run("shot.png", "image", ctx);
    PostCaptureAction::run(path("clip.gif"), "gif", {}); // right after: its own process
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(path("seen.txt")).count('\n') == 2; }));
    const QStringList lines = readFile(path("seen.txt")).split('\n', Qt::SkipEmptyParts);
    const QString shot = path("shot.png"), clip = path("clip.gif");
    EXPECT_TRUE(lines.contains(QString("framelux|%1|%1|image|1[Firefox]|1[News: today]").arg(shot))) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains(QString("framelux|%1|%1|gif|1[]|1[]").arg(clip))) << lines.join("\n").toStdString();
}

TEST_F(PostActionTest, ScopeAndEmptySettingsRunNothing) {
    Toast::show("-"); // whatever an earlier test left on screen
    const QString marker = path("ran");
    script(QString("print -r -- \"$FRAMELUX_KIND\" >> '%1'").arg(marker));
    struct Case { const char* scope; const char* kind; bool runs; const char* reason; };
    const Case cases[] = {{"images", "gif", false, "it runs only after screenshots"},
                          {"images", "video", false, "it runs only after screenshots"},
                          {"recordings", "image", false, "it runs only after recordings"},
                          {"images", "image", true, ""},
                          {"recordings", "video", true, ""},
                          {"bogus", "gif", true, ""}};
    QStringList expected;
    for (const Case& c : cases) {
        Defaults::shared().set("postActionScope", c.scope);
        const PostCaptureAction::Outcome outcome = PostCaptureAction::run(path("f"), c.kind, {});
        EXPECT_EQ(outcome.started, c.runs) << c.scope << " " << c.kind;
        EXPECT_EQ(outcome.reason, c.reason) << c.scope << " " << c.kind;
        if (c.runs) {
            expected << c.kind;
            ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(marker).count('\n') == expected.size(); }));
        }
    }
    script(" \n\t \n");
    EXPECT_EQ(PostCaptureAction::run(path("f"), "image", {}).reason, "the command is empty");
    script(QString("print x >> '%1'").arg(marker));
    for (const char* action : {"none", "upload"}) {
        Defaults::shared().set("postAction", action);
        const PostCaptureAction::Outcome outcome = PostCaptureAction::run(path("f"), "image", {});
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.reason, "no action is chosen");
    }
    TestSupport::spin(400);
    EXPECT_EQ(readFile(marker).split('\n', Qt::SkipEmptyParts), expected);
    EXPECT_EQ(lastToast(), "-");
}

TEST_F(PostActionTest, FailuresReadAsDocumented) {
    struct Case { QString script; QString toast; };
    const std::vector<Case> cases = {
        {"exit 3", "Command failed: exit 3"},
        {"print -u2 ''; print -u2 '  first line '; print -u2 second; exit 1", "Command failed: first line"},
        {"printf '\\xff\\xfe\\n' >&2; exit 2", "Command failed: exit 2"},
        // Far more output than a pipe holds must not stall the script.
        {"head -c 3000000 /dev/zero | tr '\\0' x; head -c 3000000 /dev/zero | tr '\\0' y >&2; exit 4",
         "Command failed: " + QString(64 * 1024, 'y')},
    };
    for (const auto& c : cases) {
        Toast::show("-");
        script(c.script);
        PostCaptureAction::run(path("f.png"), "image", {});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return lastToast() != "-"; }, 15000)) << c.script.toStdString();
        EXPECT_EQ(lastToast().left(200), c.toast.left(200)) << c.script.toStdString();
    }
    Toast::show("-");
    script("exit 0");
    PostCaptureAction::run(path("f.png"), "image", {});
    TestSupport::spin(500);
    EXPECT_EQ(lastToast(), "-");
}

TEST_F(PostActionTest, TimeLimitEndsTheWholeProcessGroup) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    // A child that ignores the polite request, and a leader that would
    // otherwise report a failure when terminated.
    script(QString("( trap '' TERM; sleep 90 ) & print $! > '%1'; trap 'exit 1' TERM; sleep 90 & wait")
               .arg(path("child")));
    Toast::show("-");
    PostCaptureAction::run(path("f.png"), "image", {});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(path("child")).trimmed().toLongLong() > 0; }));
    const qint64 child = readFile(path("child")).trimmed().toLongLong();
    clock.advance(59'000);
    TestSupport::spin(200);
    EXPECT_TRUE(processAlive(child));
    EXPECT_EQ(lastToast(), "-");
    clock.advance(1'000);
    EXPECT_EQ(lastToast(), "Command timed out after 60s");
    TestSupport::spin(500);
    EXPECT_TRUE(processAlive(child)); // it ignores TERM
    clock.advance(2'000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !processAlive(child); }));
    TestSupport::spin(300);
    EXPECT_EQ(lastToast(), "Command timed out after 60s"); // no failure toast after it
    Clock::setCurrent(nullptr);
}

TEST_F(PostActionTest, ShortcutsCannotStartHere) {
    Defaults::shared().set("postAction", "shortcut");
    Defaults::shared().set("postActionShortcut", "  Resize It \n");
    Toast::show("-"); // not the toast an earlier test left
    PostCaptureAction::run(path("f.png"), "image", {});
    ASSERT_TRUE(TestSupport::waitUntil([] { return lastToast() != "-"; }));
    EXPECT_TRUE(lastToast().startsWith(QString::fromUtf8("Shortcut \u201CResize It\u201D could not start: "))) << lastToast().toStdString();
}

// Without a shortcut runner the recording hooks are shell commands, run by
// the same shell and watchdog as the after-capture script.
TEST_F(PostActionTest, RecordingHooksRunTheirCommands) {
    ASSERT_FALSE(PostCaptureAction::hasShortcutRunner()) << "this test is about a desktop without a shortcut runner";
    const QString seen = path("hooks.txt");
    Defaults::shared().set("recStartShortcut", QString("\n  print -r -- \"start|$0|$#\" >> '%1'  ").arg(seen));
    Defaults::shared().set("recStopShortcut", QString("print -r -- \"stop|$0|$#\" >> '%1'").arg(seen));
    PostCaptureAction::recordingStarted();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(seen) == "start|framelux|0\n"; })) << readFile(seen).toStdString();
    PostCaptureAction::recordingStopped();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readFile(seen).endsWith("stop|framelux|0\n"); })) << readFile(seen).toStdString();

    Toast::show("-");
    Defaults::shared().set("recStopShortcut", "print -u2 'DND daemon not running'; exit 3");
    PostCaptureAction::recordingStopped();
    ASSERT_TRUE(TestSupport::waitUntil([] { return lastToast() != "-"; }));
    EXPECT_EQ(lastToast(), "Recording stop command failed: DND daemon not running");

    Toast::show("-");
    Defaults::shared().set("recStartShortcut", " \n ");
    PostCaptureAction::recordingStarted(); // only white space: nothing runs
    TestSupport::spin(300);
    EXPECT_EQ(lastToast(), "-");
    Defaults::shared().remove("recStartShortcut");
    Defaults::shared().remove("recStopShortcut");
}

// zsh runs the commands where it is installed; /bin/sh where it is not.
TEST_F(PostActionTest, ShellIsZshWhereInstalledElseSh) {
    QDir::setCurrent(dir.path());
    struct Case { QString zsh; QString name; };
    const Case cases[] = {{QString(), "zsh"}, {path("no-zsh-here"), "sh"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        PostCaptureAction::setZshPathForTesting(c.zsh);
        EXPECT_EQ(PostCaptureAction::shellName(), c.name);
        EXPECT_EQ(PostCaptureAction::shellPath(), c.name == "zsh" ? PostCaptureAction::zshPath : QString("/bin/sh"));
        const QString seen = path(c.name + ".txt");
        // POSIX only, so both shells read it; a file name that would break
        // out of the command stays an argument.
        script(QString("if [ -n \"$ZSH_VERSION\" ]; then s=zsh; else s=sh; fi; echo \"$s|$0|$1|$FRAMELUX_KIND\" > '%1'")
                   .arg(seen));
        const QString file = path("a'; touch pwned; '.png");
        PostCaptureAction::run(file, "image", {});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !readFile(seen).isEmpty(); }));
        EXPECT_EQ(readFile(seen), QString("%1|framelux|%2|image\n").arg(c.name, file));
        EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
        const QString hook = path(c.name + "-hook.txt");
        Defaults::shared().set("recStartShortcut",
                              QString("if [ -n \"$ZSH_VERSION\" ]; then echo zsh; else echo sh; fi > '%1'").arg(hook));
        PostCaptureAction::recordingStarted();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !readFile(hook).isEmpty(); }));
        EXPECT_EQ(readFile(hook), c.name + "\n");
    }
    PostCaptureAction::setZshPathForTesting(QString());
    Defaults::shared().remove("recStartShortcut");
}

} // namespace inPostCaptureActionTest
