// Prints through a private CUPS server: our own configuration, a raw queue
// whose backend (a small script of ours) keeps each job's document, and the
// printing helper pointed at the server with CUPS_SERVER.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace inImagePrinterCupsTest {

namespace {

QString pdfinfo(const QString& pdf) {
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions perms = {}) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text);
    f.close();
    return perms ? f.setPermissions(perms) : true;
}

} // namespace

TEST(ImagePrinterCups, PrintsThroughAPrivateCupsServer) {
    const QString cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/bin"});
    const QString lpadmin = QStandardPaths::findExecutable("lpadmin", {"/usr/sbin", "/usr/bin"});
    const QString exec = "/usr/lib/cups/daemon/cups-exec";
    if (cupsd.isEmpty() || lpadmin.isEmpty() || !QFile::exists(exec))
        GTEST_SKIP() << "CUPS is not installed (cupsd, lpadmin, cups-exec): install the cups package";
    if (::geteuid() != 0) GTEST_SKIP() << "a private cupsd with a root-run backend needs root";

    QTemporaryDir root(TestSupport::home() + "/cups-XXXXXX");
    const QString t = root.path();
    for (const char* d : {"etc", "spool", "tmp", "cache", "state", "log", "out", "bin/backend", "bin/daemon"})
        QDir().mkpath(t + "/" + d);
    QFile::link(exec, t + "/bin/daemon/cups-exec");
    // Mode 0700 and owned by root: CUPS runs the backend as root, so it can
    // write into this private folder.
    ASSERT_TRUE(writeFile(t + "/bin/backend/keep",
                          "#!/bin/sh\n"
                          "[ $# -eq 0 ] && { echo 'file keep \"Framelux test\" \"Keeps documents\"'; exit 0; }\n"
                          "dir=\"${DEVICE_URI#keep:}\"\n"
                          "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/job-$1.part\" || exit 1\n"
                          "printf '%s' \"$3\" > \"$dir/job-$1.title\"\n"
                          "mv \"$dir/job-$1.part\" \"$dir/job-$1.pdf\"\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString socket = t + "/cups.sock";
    ASSERT_TRUE(writeFile(t + "/etc/cups-files.conf",
                          QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                                         "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                         "PageLog %1/log/page_log\nServerBin %1/bin\nDataDir /usr/share/cups\n"
                                         "User lp\nGroup lp\nSystemGroup root\n")
                              .arg(t)
                              .toUtf8()));
    ASSERT_TRUE(writeFile(t + "/etc/cupsd.conf",
                          QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                              .arg(socket)
                              .toUtf8()));
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(cupsd, {"-f", "-c", t + "/etc/cupsd.conf", "-s", t + "/etc/cups-files.conf"});
    ASSERT_TRUE(server.waitForStarted(5000));
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(5000)) p.kill();
        }
    } stop{server};
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(socket); }, 10000)) << "cupsd did not start";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", socket);
    QProcess admin;
    admin.setProcessEnvironment(env);
    admin.start(lpadmin, {"-p", "framelux-test", "-E", "-v", "keep:" + t + "/out", "-m", "raw"});
    ASSERT_TRUE(admin.waitForFinished(15000));
    ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();

    // A picture much taller than wide: several pages.
    QProcess job;
    job.setProcessEnvironment(env);
    job.start(TestSupport::binFolder() + "/framelux_print_job", {"framelux-test", "Scrolling capture", "100", "1500"});
    ASSERT_TRUE(job.waitForFinished(60000));
    ASSERT_EQ(job.exitCode(), 0) << job.readAllStandardError().toStdString();

    QString pdf;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QStringList done = QDir(t + "/out").entryList({"job-*.pdf"}, QDir::Files);
            if (!done.isEmpty()) pdf = t + "/out/" + done.front();
            return !done.isEmpty();
        },
        20000))
        << "the job never reached the queue's backend";
    const QString info = pdfinfo(pdf);
    EXPECT_TRUE(QRegularExpression("Title:\\s+Scrolling capture\n").match(info).hasMatch()) << info.toStdString();
    const auto pages = QRegularExpression(R"(Pages:\s+(\d+))").match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    EXPECT_GE(pages.captured(1).toInt(), 2);
    QFile title(QString(pdf).replace(".pdf", ".title"));
    ASSERT_TRUE(title.open(QIODevice::ReadOnly));
    EXPECT_EQ(title.readAll(), "Scrolling capture");
}

} // namespace inImagePrinterCupsTest
