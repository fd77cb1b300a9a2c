#include "Agent/LaunchEnvironment.h"
#include "SessionVariables.h"
#include "TestSupport.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inLaunchEnvironmentTest {

namespace {

QMap<QString, QString> readRecord() {
    QMap<QString, QString> out;
    QFile f(LaunchEnvironment::filePath());
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const int eq = line.indexOf('=');
        out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(LaunchEnvironmentTest, recordsTheSessionOwnerOnlyAndSkipsWhatTheBridgeWouldRefuse) {
    const QString home = TestSupport::home();
    qputenv("DISPLAY", ":3");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus,guid=1");
    qputenv("XDG_STATE_HOME", "relative/state");  // the bridge takes absolute folders only
    qputenv("LANGUAGE", "de:en\nDISPLAY=:9");     // a line break would forge another entry
    qputenv("SOME_TOKEN", "secret");              // not one of the names the bridge needs
    qunsetenv("WAYLAND_DISPLAY");

    // An older record that others could read is replaced by an owner-only one.
    QFile old(LaunchEnvironment::filePath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("DISPLAY=:0\n");
    old.close();
    ::chmod(QFile::encodeName(LaunchEnvironment::filePath()).constData(), 0644);

    ASSERT_TRUE(LaunchEnvironment::record());
    EXPECT_EQ(LaunchEnvironment::filePath(), home + "/.config/Framelux/launch-environment");
    EXPECT_EQ(modeOf(LaunchEnvironment::filePath()), mode_t(0600));
    const auto record = readRecord();
    EXPECT_EQ(record.value("DISPLAY"), ":3");
    EXPECT_EQ(record.value("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus,guid=1");
    EXPECT_EQ(record.value("XDG_DATA_HOME"), home + "/.local/share");
    EXPECT_EQ(record.value("XDG_RUNTIME_DIR"), home + "/run");
    for (const char* absent : {"XDG_STATE_HOME", "LANGUAGE", "SOME_TOKEN", "WAYLAND_DISPLAY"})
        EXPECT_FALSE(record.contains(absent)) << absent;
    for (const QString& name : record.keys()) EXPECT_TRUE(SessionVariables::known(name.toStdString())) << name.toStdString();
}

} // namespace inLaunchEnvironmentTest
