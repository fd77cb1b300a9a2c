#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "ServiceStub.h"
#include "WebService/Community.h"
#include "WebService/CrashReporter.h"
#include "WebService/CrashReportWriter.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace inCrashReporterTest {

namespace {

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Checks the fixed lines of a report and returns its title and detail.
std::pair<QString, QString> parseReport(const QString& path) {
    const QString text = readText(path);
    const QStringList lines = text.split('\n');
    EXPECT_GE(lines.size(), 7) << text.toStdString();
    if (lines.size() < 7) return {};
    EXPECT_EQ(lines[0], "Framelux 1.0.0 (com.tarnwick.framelux)");
    EXPECT_TRUE(lines[1].startsWith("Linux ")) << lines[1].toStdString();
    const QString stamp = QFileInfo(path).completeBaseName().section(' ', 2, 2);
    EXPECT_EQ(lines[2], "Date: " + stamp);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[5], "");
    if (!lines.mid(6).join('\n').isEmpty()) EXPECT_FALSE(text.endsWith('\n'));
    return {lines[4], lines.mid(6).join('\n')};
}

const QRegularExpression kReportName(R"(^Framelux crash (\d{4}-\d\d-\d\dT\d\d\.\d\d\.\d\dZ)( \d+)?\.txt$)");

int recurse(volatile int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth < 0) return frame[0]; // never true; keeps the recursion from being folded
    return recurse(depth + 1) + frame[0];
}

} // namespace

// The crashing child of the tests below: installs the reporter and dies the
// way FRAMELUX_CRASH_CHILD says, writing into the parent's data folder.
// Disabled: not a test of its own, only its parents run it.
TEST(CrashChild, DISABLED_Run) {
    const QByteArray mode = qgetenv("FRAMELUX_CRASH_CHILD");
    if (mode.isEmpty()) GTEST_SKIP() << "runs only as the crashing child of the CrashReporter tests";
    qputenv("XDG_DATA_HOME", qgetenv("FRAMELUX_CRASH_DATA"));
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    CrashReporter::install();
    if (mode == "segv") std::raise(SIGSEGV);
    if (mode == "abort") std::abort();
    if (mode == "overflow") recurse(1);
    if (mode == "exception") {
        // Thrown on a plain thread with nobody to catch it.
        std::thread([] { throw std::runtime_error("boom: the index is gone"); }).join();
    }
    FAIL() << "still alive";
}

TEST(CrashReporter, WritesReportsThatNeverOverwriteEachOther) {
    EXPECT_TRUE(CrashReporter::reports().isEmpty());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    CrashReporter::write("Uncaught exception: std::out_of_range", "index 3 beyond bounds\n\n0 frame\n1 frame");
    CrashReporter::write("Signal 6", "0 frame");
    CrashReporter::write("Signal 11", "");

    const QStringList reports = CrashReporter::reports();
    ASSERT_EQ(reports.size(), 3);
    for (const QString& path : reports) {
        const auto m = kReportName.match(QFileInfo(path).fileName());
        ASSERT_TRUE(m.hasMatch()) << path.toStdString();
        QString stamp = m.captured(1);
        stamp.replace('.', ':');
        const QDateTime when = QDateTime::fromString(stamp, Qt::ISODate);
        EXPECT_LE(std::abs(when.secsTo(before)), 2);
    }
    EXPECT_EQ(parseReport(reports[2]),
              (std::pair<QString, QString>{"Uncaught exception: std::out_of_range", "index 3 beyond bounds\n\n0 frame\n1 frame"}));
    EXPECT_EQ(parseReport(reports[1]), (std::pair<QString, QString>{"Signal 6", "0 frame"}));
    EXPECT_EQ(parseReport(reports[0]).first, "Signal 11");

    // Only .txt files count; hidden files and other extensions do not.
    QFile(CrashReporter::directory() + "/notes.TXT").open(QIODevice::WriteOnly);
    QFile(CrashReporter::directory() + "/.hidden.txt").open(QIODevice::WriteOnly);
    EXPECT_EQ(CrashReporter::reports(), reports);
    CrashReporter::clear();
    EXPECT_TRUE(CrashReporter::reports().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(CrashReporter::directory() + "/notes.TXT"));
}

TEST(CrashReporter, StampIsUtcWithDots) {
    char out[32];
    const struct { long long seconds; const char* stamp; } cases[] = {
        {0, "1970-01-01T00.00.00Z"},
        {1740824130, "2025-03-01T10.15.30Z"},
        {951782400, "2000-02-29T00.00.00Z"},
        {4102444799, "2099-12-31T23.59.59Z"},
    };
    for (const auto& c : cases) {
        CrashReportWriter::formatStamp(c.seconds, out);
        EXPECT_STREQ(out, c.stamp);
    }
}

TEST(CrashReporter, ChildCrashesLeaveReports) {
    const QString crashes = CrashReporter::directory();
    const QString dataHome = QFileInfo(QFileInfo(crashes).absolutePath()).absolutePath();
    struct Case { const char* mode; QString title; QString reason; };
    const Case cases[] = {
        {"segv", "Signal 11", {}},
        {"abort", "Signal 6", {}},
        {"overflow", "Signal 11", {}},
        {"exception", "Uncaught exception: std::runtime_error", "boom: the index is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CrashReporter::clear();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FRAMELUX_CRASH_CHILD", c.mode);
        env.insert("FRAMELUX_CRASH_DATA", dataHome);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(TestSupport::home());
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=CrashChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        const QStringList reports = CrashReporter::reports();
        ASSERT_EQ(reports.size(), 1) << "one crash, one report";
        EXPECT_TRUE(kReportName.match(QFileInfo(reports[0]).fileName()).hasMatch());
        const auto [title, detail] = parseReport(reports[0]);
        EXPECT_EQ(title, c.title);
        QStringList frames = detail.split('\n');
        if (!c.reason.isEmpty()) {
            ASSERT_GE(frames.size(), 3);
            EXPECT_EQ(frames[0], c.reason);
            EXPECT_EQ(frames[1], "");
            frames = frames.mid(2);
        }
        EXPECT_GE(frames.size(), 3) << detail.toStdString();
        EXPECT_TRUE(frames[0].contains("framelux_tests")) << detail.toStdString();
    }

    // The next launch offers the newest report, once.
    ScriptedAlertPresenter alerts;
    AlertPresenter::setCurrent(&alerts);
    alerts.answers.push_back(AlertAnswer{2, {}});
    CrashReporter::reportIfNeeded();
    CrashReporter::reportIfNeeded();
    EXPECT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(Defaults::shared().string("lastReportedCrash"), QFileInfo(CrashReporter::reports().front()).fileName());
    AlertPresenter::setCurrent(nullptr);
}

TEST(CrashReporter, OffersTheNewestReportOnce) {
    ScriptedAlertPresenter alerts;
    AlertPresenter::setCurrent(&alerts);
    ServiceStub stub;

    CrashReporter::reportIfNeeded();
    EXPECT_TRUE(alerts.asked.empty()) << "no reports, no question";

    CrashReporter::write("Signal 11", "0 old frame");
    QThread::msleep(20);
    CrashReporter::write("Signal 6", "0 new frame");
    const QString newest = CrashReporter::reports().front();
    alerts.answers.push_back(AlertAnswer{2, {}}); // Ignore
    CrashReporter::reportIfNeeded();
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "Framelux quit unexpectedly last time");
    EXPECT_EQ(alerts.asked[0].informative,
              "A crash report was saved on this computer. Sending it helps us fix the problem. It contains technical "
              "details only: the app version, your Linux version and where in Framelux the crash happened. Nothing "
              "is sent unless you choose to.");
    EXPECT_EQ(alerts.asked[0].buttons, (QStringList{"Send Report", "Show Report", "Ignore"}));
    EXPECT_EQ(Defaults::shared().string("lastReportedCrash"), QFileInfo(newest).fileName());
    CrashReporter::reportIfNeeded();
    EXPECT_EQ(alerts.asked.size(), 1u) << "an ignored report is not offered again";

    // A newer report is offered; "Send Report" posts its whole text.
    QThread::msleep(20);
    CrashReporter::write("Signal 4", "0 frame");
    CrashReporter::reportIfNeeded();
    ASSERT_EQ(alerts.asked.size(), 2u);
    ASSERT_TRUE(stub.waitForRequests("v1/crash", 1));
    EXPECT_EQ(stub.requestsTo("v1/crash")[0].value("body").toObject().value("report").toString(),
              readText(CrashReporter::reports().front()));
    ASSERT_TRUE(TestSupport::waitUntil([] { return Toast::panel() && Toast::panel()->isVisible(); }));
    EXPECT_EQ(Toast::panel()->accessibleName(), "Thank you. The report was sent");

    // A report that is not UTF-8 is sent empty; a failure shows in a toast.
    QThread::msleep(20);
    CrashReporter::write("Signal 8", "bad \xff\xfe bytes");
    QFile bad(CrashReporter::reports().front());
    ASSERT_TRUE(bad.open(QIODevice::Append));
    bad.write("\xff\xfe");
    bad.close();
    stub.route("v1/crash", 502, QString("<html>Bad gateway</html>"));
    CrashReporter::reportIfNeeded();
    ASSERT_TRUE(stub.waitForRequests("v1/crash", 2));
    EXPECT_EQ(stub.requestsTo("v1/crash")[1].value("body").toObject().value("report").toString(), "");
    ASSERT_TRUE(TestSupport::waitUntil(
        [] { return Toast::panel()->accessibleName() == "Couldn't send the report: " + Community::kSomethingWrong; }));
    AlertPresenter::setCurrent(nullptr);
}

} // namespace inCrashReporterTest
