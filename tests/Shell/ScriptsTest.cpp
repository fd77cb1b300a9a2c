// The scripts a user runs, in a copy of the tree whose heavy steps (apt,
// the build, the display) are stand-ins that only say they ran.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace inScriptsTest {

namespace {

void write(const QString& path, const QByteArray& text, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

struct ScriptTree {
    QString root = TestSupport::home() + "/tree";
    QString log = TestSupport::home() + "/calls.log";
    ScriptTree() {
        QDir().mkpath(root + "/scripts");
        QFile::copy(TestSupport::sourceFolder() + QStringLiteral("/scripts/run"), root + "/scripts/run");
        QFile::copy(TestSupport::sourceFolder() + QStringLiteral("/scripts/setup"), root + "/scripts/setup");
        // Nothing is installed: the stand-ins of dpkg-query, apt-get and sudo
        // say so and log what would be installed.
        write(root + "/scripts/packages.txt", "# what the app needs\napp-package\n");
        write(root + "/scripts/packages-test.txt", "# what the tests need\ntest-package\n");
        write(root + "/fakebin/dpkg-query", "#!/bin/sh\nexit 1\n", true);
        write(root + "/fakebin/apt-get", "#!/bin/sh\necho apt-get \"$@\" >> " + log.toUtf8() + "\n", true);
        write(root + "/fakebin/sudo", "#!/bin/sh\nexec \"$@\"\n", true);
        for (const char* stub : {"build", "install-desktop-entry", "with-display"})
            write(root + "/scripts/" + stub, "#!/bin/sh\necho " + QByteArray(stub) + " >> " + log.toUtf8() + "\n", true);
        write(root + "/tests/node/package.json", "{}\n");
        write(root + "/fakebin/npm", "#!/bin/sh\necho npm \"$@\" >> " + log.toUtf8() + "\n", true);
    }
    QString run(const QString& script) {
        QFile::remove(log);
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", root + "/fakebin:" + env.value("PATH"));
        p.setProcessEnvironment(env);
        p.start("bash", {root + "/scripts/" + script});
        p.waitForFinished(20000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

TEST(Scripts, RunStartsTheAppWithoutInstallingTestClients) {
    ScriptTree tree;
    const QString ran = tree.run("run");
    EXPECT_TRUE(ran.contains("build")) << ran.toStdString();
    EXPECT_TRUE(ran.contains("with-display")) << ran.toStdString();
    EXPECT_FALSE(ran.contains("npm")) << ran.toStdString();
    EXPECT_TRUE(ran.contains("app-package")) << ran.toStdString();
    EXPECT_FALSE(ran.contains("test-package")) << ran.toStdString();
    // The test set-up installs the tests' packages and clients too.
    const QString setup = tree.run("setup");
    EXPECT_TRUE(setup.contains("npm ci")) << "the npm stand-in is not reached";
    EXPECT_TRUE(setup.contains("app-package") && setup.contains("test-package")) << setup.toStdString();
}

} // namespace inScriptsTest
