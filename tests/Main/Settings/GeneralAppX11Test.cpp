// The real framelux, run from a build folder whose path has a space, its
// "Launch at login" switch clicked from outside: the autostart entry
// appears (Python splits its Exec as the desktop-entry rules do; the
// validator passes) and the switch shows on; the entry goes when switched
// off, and a read-only autostart folder gives one toast and no entry.
//
// The switch is found on the screen by the flash of its row: the search
// opens "launch" on the General tab, the row's plate lights up and goes
// out 2.4 s later; the difference of two grabs is the plate, and the
// switch stands at its right end.

#include "Platform/Defaults.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace inGeneralAppX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

QString entry() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base)) base = TestSupport::home() + "/.config";
    return base + "/autostart/framelux.desktop";
}

// The one visible window named Framelux as large as the main window.
QString mainWindow() {
    for (const QString& id :
         run("xdotool", {"search", "--onlyvisible", "--name", "^Framelux$"}).split('\n', Qt::SkipEmptyParts)) {
        const auto m = QRegularExpression("Width:\\s+(\\d+)").match(run("xwininfo", {"-id", id}));
        if (m.captured(1).toInt() >= 980) return id;
    }
    return {};
}

QString grab(const QString& name) {
    const QString file = TestSupport::home() + "/" + name + ".png";
    run("import", {"-window", "root", file});
    return file;
}

// The box where two grabs differ clearly (a faint backdrop glide aside).
QRect differing(const QString& a, const QString& b, const QRect& within = {}) {
    QStringList args{a, b, "-compose", "difference", "-composite"};
    if (within.isValid())
        args << "-crop" << QString("%1x%2+%3+%4").arg(within.width()).arg(within.height()).arg(within.x()).arg(within.y());
    args << "-colorspace" << "gray" << "-threshold" << "12%" << "-format" << "%@" << "info:";
    const QString box = run("convert", args);
    const auto m = QRegularExpression("(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)").match(box);
    if (!m.hasMatch()) return {};
    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

// The windows of a process that are mapped now (a toast is one of them).
int mappedWindows(qint64 pid) {
    return int(run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                   .split('\n', Qt::SkipEmptyParts)
                   .size());
}

// The entry's Exec split by the desktop-entry rules, as Python does it:
// string unescaping, then quoting like a shell's double quotes.
QString execByPython() {
    const QString script =
        "import configparser,shlex,sys,json\n"
        "c=configparser.RawConfigParser(interpolation=None,strict=False); c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "v=c['Desktop Entry']['Exec'].replace('\\\\\\\\','\\\\')\n"
        "print(json.dumps(shlex.split(v)))\n";
    return run("python3", {"-c", script, entry()}).trimmed();
}

} // namespace

TEST(GeneralAppX11, LaunchAtLoginFromAFolderWithASpaceAndARefusingFolder) {
    REQUIRE_X_SERVER();
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is needed (package desktop-file-utils)";
    for (const char* tool : {"import", "convert", "xdotool", "xwininfo"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";

    // This build's programs, linked into a folder with a space.
    const QString folder = TestSupport::home() + "/build dir/bin";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"framelux", "framelux-app"}) {
        const QString from = TestSupport::binFolder() + "/" + name, to = folder + "/" + name;
        QFile::remove(to);
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            ASSERT_TRUE(QFile::copy(from, to)) << name;
    }
    Defaults& d = Defaults::shared();
    d.set("onboarded", true);
    d.set("statsAsked", true);
    d.flush();
    QFile::remove(entry());

    QByteArray log; // outlives the process, which may still write while it is ended
    TestSupport::Child app;
    app.process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&app.process, &QProcess::readyRead, [&] { log += app.process.readAll(); });
    app.process.start(folder + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains("activation policy"); }, 20000)) << log.constData();
    QProcess link;
    link.start(folder + "/framelux", {"framelux://settings"});
    ASSERT_TRUE(link.waitForFinished(10000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains("main window shows settings"); }, 10000))
        << log.constData();
    QString id;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(id = mainWindow()).isEmpty(); }, 10000));
    run("xdotool", {"mousemove", "0", "0"});

    // The row, by its flash. Keys sent while the page is still being built
    // can be lost: the query goes again then.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        run("xdotool", {"windowactivate", "--sync", id});
        run("xdotool", {"key", "--clearmodifiers", "ctrl+f"});
        run("xdotool", {"type", "--delay", "20", "launch"});
        run("xdotool", {"key", "Return"});
        opened = TestSupport::waitUntil([&] { return log.contains("settings opens launchAtLogin on general"); }, 5000);
    }
    ASSERT_TRUE(opened) << log.constData();
    TestSupport::spin(1200); // the scroll and the flash have settled
    const QString lit = grab("lit");
    TestSupport::spin(3500); // the flash is out
    const QRect plate = differing(lit, grab("unlit"));
    const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    if (!shots.isEmpty()) {
        QFile::remove(shots + "/general-app-row-lit.png");
        QFile::copy(lit, shots + "/general-app-row-lit.png");
    }
    ASSERT_TRUE(plate.width() > 300 && plate.height() > 30 && plate.height() < 160)
        << "no row plate found: " << plate.x() << "," << plate.y() << " " << plate.width() << "x" << plate.height();
    // The switch (38 points wide) ends 10 points inside the plate (row
    // margin 16, plate inset 6). Whether it shows on: the strip around it
    // differs from its grab while off.
    const QPoint knob(plate.right() - 29, plate.center().y());
    // On, the knob stands at the right end and the track's left half is
    // blue; off, the knob covers the left half.
    const auto showsOn = [&] {
        const QColor left = QImage(grab("now")).pixelColor(knob.x() - 9, knob.y());
        return left.blue() > left.red() + 60;
    };
    ASSERT_FALSE(showsOn()) << "the switch shows on before any click";
    const auto click = [&] {
        run("xdotool", {"mousemove", "--sync", QString::number(knob.x()), QString::number(knob.y()), "click", "1"});
        run("xdotool", {"mousemove", "0", "0"});
    };

    click();
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(entry()); }, 5000)) << "no autostart entry";
    EXPECT_EQ(execByPython(), "[\"" + folder + "/framelux\", \"--login-item\"]");
    QProcess validate;
    validate.start(validator, {entry()});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil(showsOn, 3000)) << "the switch shows on";

    const QString shots2 = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    if (!shots2.isEmpty()) QFile::copy(grab("on"), shots2 + "/general-app-launch-on.png");

    click();
    ASSERT_TRUE(TestSupport::waitUntil([] { return !QFileInfo::exists(entry()); }, 5000)) << "the entry stays";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !showsOn(); }, 3000)) << "the switch shows off";

    // A folder the entry cannot be written to: one toast, no entry.
    // (Permissions do not stop root: there the folder's place is taken by
    // a file, which stops everyone.)
    const QString folderPath = QFileInfo(entry()).absolutePath();
    const QByteArray autostart = QFile::encodeName(folderPath);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(autostart.constData(), 0555), 0);
    } else {
        ASSERT_TRUE(QDir(folderPath).removeRecursively());
        QFile stand(folderPath);
        ASSERT_TRUE(stand.open(QIODevice::WriteOnly));
    }
    const int before = mappedWindows(app.process.processId());
    click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return mappedWindows(app.process.processId()) == before + 1; }, 3000))
        << "a toast says why";
    TestSupport::spin(800); // a second try would show a second toast by now
    EXPECT_EQ(mappedWindows(app.process.processId()), before + 1) << "one toast";
    EXPECT_FALSE(QFileInfo::exists(entry()));
    if (::geteuid() != 0) ::chmod(autostart.constData(), 0755);
    else QFile::remove(folderPath);
}

} // namespace inGeneralAppX11Test
