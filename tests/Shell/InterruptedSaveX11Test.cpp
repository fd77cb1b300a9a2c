// The real framelux executable killed in the middle of writing a large
// file for the user: nothing incomplete is ever left under the file's final
// name, and the next launch removes the temporary file the write left.

#include "Platform/Defaults.h"
#include "Platform/SafeFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>

namespace inInterruptedSaveX11Test {

namespace {

using App = TestSupport::RunningApp;

bool send(const QString& link) {
    QProcess second;
    second.start(TestSupport::binFolder() + "/framelux", {link});
    return second.waitForFinished(15000) && second.exitCode() == 0;
}

QStringList temporaryFiles(const QString& folder) {
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (SafeFiles::isTemporaryName(name)) out << name;
    return out;
}

// Whether a PNG file is whole, as Python reads it: every chunk's CRC right
// and the end chunk there. Prints what is wrong.
QString pngProblem(const QString& path) {
    const char* script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
if data[:8] != b'\x89PNG\r\n\x1a\n': sys.exit('not a PNG')
at = 8
while True:
    if at + 12 > len(data): sys.exit('truncated at byte %d of %d' % (at, len(data)))
    size, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + size]
    if len(body) < size or at + 12 + size > len(data): sys.exit('truncated in a chunk at byte %d' % at)
    crc, = struct.unpack('>I', data[at + 8 + size:at + 12 + size])
    if zlib.crc32(kind + body) & 0xffffffff != crc: sys.exit('bad CRC at byte %d' % at)
    at += 12 + size
    if kind == b'IEND': break
)";
    QProcess p;
    p.start("python3", {"-c", script, path});
    if (!p.waitForFinished(60000)) return "python3 did not finish";
    if (p.exitStatus() != QProcess::NormalExit) return "python3 crashed";
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError()).trimmed();
}

} // namespace

TEST(InterruptedSaveX11, AKilledSaveLeavesNoPartialFileAndTheNextLaunchClearsIt) {
    REQUIRE_X_SERVER();
    if (QProcess::execute("python3", {"-c", "import zlib"}) != 0) GTEST_FAIL() << "python3 is needed to check the files";
    // A picture of noise, 5000 × 4000: its PNG takes seconds to encode and
    // write, and about 60 MB.
    const QString big = TestSupport::home() + "/big.png";
    {
        QImage image(5000, 4000, QImage::Format_RGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < image.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.width());
        QImageWriter writer(big, "png");
        writer.setCompression(0);
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    }
    const QString saves = TestSupport::home() + "/Pictures";
    Defaults::shared().set("onboarded", true);
    Defaults::shared().set("saveDirectory", saves);
    Defaults::shared().set("imageFormat", "png");
    Defaults::shared().flush();

    {
        App app;
        ASSERT_TRUE(app.ready()) << app.log.constData();
        ASSERT_TRUE(send("framelux://open-file?path=" + QString::fromLatin1(QUrl::toPercentEncoding(big))))
            << app.log.constData();
        // The editor, as the window manager has it; Return performs Done.
        QString id;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            id = TestSupport::output("xdotool", {"search", "--onlyvisible", "--name", "Annotate$"}).split('\n').value(0).trimmed();
            return !id.isEmpty();
        }, 30000)) << app.log.constData();
        TestSupport::output("xdotool", {"windowactivate", "--sync", id});
        TestSupport::output("xdotool", {"key", "--window", id, "Return"});
        // Killed once the write is well under way.
        QString temp;
        const bool writing = TestSupport::waitUntil([&] {
            const QStringList found = temporaryFiles(saves);
            if (found.isEmpty()) return false;
            temp = saves + "/" + found.first();
            return QFileInfo(temp).size() > (4 << 20);
        }, 60000);
        ASSERT_TRUE(writing) << "no write seen: " << QDir(saves).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString()
                             << "\n" << app.log.constData();
        ::kill(pid_t(app.process.processId()), SIGKILL);
        ASSERT_TRUE(app.process.waitForFinished(10000));
        // What the kill left: the temporary file, and nothing under a final name
        // but whole files.
        const QStringList left = QDir(saves).entryList(QDir::Files | QDir::Hidden);
        ASSERT_FALSE(temporaryFiles(saves).isEmpty()) << "the write ended before the kill: " << left.join(", ").toStdString();
        for (const QString& name : QDir(saves).entryList(QDir::Files)) {
            const QString problem = pngProblem(saves + "/" + name);
            EXPECT_TRUE(problem.isEmpty()) << name.toStdString() << ": " << problem.toStdString();
        }
        EXPECT_TRUE(QDir(saves).entryList(QDir::Files).isEmpty()) << left.join(", ").toStdString();
    }

    // The next launch removes the leftover, and only it.
    QFile mine(saves + "/holiday.png");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own");
    mine.close();
    App again;
    ASSERT_TRUE(again.ready()) << again.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return temporaryFiles(saves).isEmpty(); }, 20000))
        << temporaryFiles(saves).join(", ").toStdString();
    EXPECT_EQ(QDir(saves).entryList(QDir::Files | QDir::Hidden), QStringList{"holiday.png"});
}

} // namespace inInterruptedSaveX11Test
