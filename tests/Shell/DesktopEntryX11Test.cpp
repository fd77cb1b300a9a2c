// Links and files reach the running app the way the desktop sends them: the
// installed desktop entry makes xdg-open start framelux, which hands the link
// to the running instance.

#include "Platform/SingleInstance.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace inDesktopEntryX11Test {

namespace {

class RunningApp {
public:
    RunningApp() {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    }
    ~RunningApp() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool ready() {
        return TestSupport::waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }, 10000);
    }
    // Waits for a line of the app's log.
    bool logs(const QString& line, int timeoutMs = 10000) {
        return TestSupport::waitUntil(
            [&] {
                m_output += QString::fromUtf8(m_process.readAll());
                return m_output.split(QLatin1Char('\n')).contains(line);
            },
            timeoutMs);
    }
    const QString& output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

// Runs a program without blocking the event loop (the clipboard must answer meanwhile).
int run(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!TestSupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000)) return -1;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString encoded(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

} // namespace

TEST(DesktopEntry, LinksAndFilesReachTheRunningApp) {
    REQUIRE_X_SERVER();
    RunningApp app;
    ASSERT_TRUE(app.ready()) << app.output().toStdString();

    ASSERT_EQ(run(TestSupport::sourceFolder() + QStringLiteral("/scripts/install-desktop-entry"),
                  {TestSupport::binFolder() + "/framelux"}),
              0);
    const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/framelux.desktop";
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_EQ(run("desktop-file-validate", {entry}), 0);
    QString handler;
    ASSERT_EQ(run("xdg-mime", {"query", "default", "x-scheme-handler/framelux"}, &handler), 0);
    EXPECT_EQ(handler, "framelux.desktop");

    ASSERT_EQ(run("xdg-open", {"framelux://capture?x=10&y=10&w=200&h=100&copy=1"}), 0);
    EXPECT_TRUE(app.logs("Framelux: captureRect 10 10 200 100 display=none copyOnly=1 requested"))
        << app.output().toStdString();

    // A path with spaces, "&", "#", "%" and accents arrives intact.
    QTemporaryDir dir;
    const QString movie = dir.filePath("my clip & #2 100% \u00e9t\u00e9.mov");
    QFile(movie).open(QIODevice::WriteOnly);
    ASSERT_EQ(run("xdg-open", {"framelux://open-file?path=" + encoded(movie)}), 0);
    EXPECT_TRUE(app.logs("Framelux: open movie " + movie)) << app.output().toStdString();

    // The "open copied files or image" action of the entry.
    const QString copied = dir.filePath("copied clip.mp4");
    QFile(copied).open(QIODevice::WriteOnly);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(copied)});
    QGuiApplication::clipboard()->setMimeData(data);
    ASSERT_EQ(run(TestSupport::binFolder() + "/framelux", {"--service"}), 0);
    EXPECT_TRUE(app.logs("Framelux: open movie " + copied)) << app.output().toStdString();
}

} // namespace inDesktopEntryX11Test
