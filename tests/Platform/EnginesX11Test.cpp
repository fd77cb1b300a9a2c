#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace inEnginesX11Test {

namespace {

// The shared libraries a process has mapped.
QSet<QString> mappedLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QString> out;
    if (!maps.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so")) out.insert(QString::fromLocal8Bit(line.mid(slash)));
    }
    return out;
}

} // namespace

// The app waiting in the tray maps none of the heavy engines (movies, text
// recognition, speech, PDF pages, HEIF pictures, the sound server, image
// analysis) nor Qt's image format plugins: each comes with the first use of
// its feature.
TEST(EnginesX11, TheAppWaitingInTheTrayMapsNoEngine) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    Defaults::shared().set("onboarded", true);
    Defaults::shared().set("statsAsked", true);
    Defaults::shared().flush();
    TestSupport::RunningApp app;
    ASSERT_TRUE(app.waitForLog("activation policy", 20000)) << app.log.constData();
    const qint64 pid = app.process.processId();
    const QStringList heavy = {"libavcodec", "libavformat", "libtesseract", "libpoppler", "libpocketsphinx",
                               "libheif", "libpulse", "libopencv_ximgproc", "libopencv_objdetect", "/imageformats/",
                               "/lib/framelux/"};
    // Through the rest of the launch (its later steps run from the event
    // loop), looked at every tenth of a second.
    QSet<QString> libraries;
    QString found;
    TestSupport::waitUntil([&] {
        libraries = mappedLibraries(pid);
        for (const QString& library : libraries)
            for (const QString& name : heavy)
                if (library.contains(name)) found = library;
        return !found.isEmpty();
    }, 4000);
    EXPECT_TRUE(found.isEmpty()) << qPrintable(found) << " is mapped at idle";
    EXPECT_GT(libraries.size(), 20) << "the maps were read";
    RecordProperty("libraries", int(libraries.size()));
}

} // namespace inEnginesX11Test
